/*
 * Checks what the kvu functions answer for a board model: its internal sample rates, its
 * calibration rate and the ranges of its external clocks. Models are passed as plain numbers
 * through bt and expected rates as id lists through ids. The rate lists depend on channel count,
 * options, a version pair and an optional frequency limit, so cases for one model are set side by
 * side. A model without an answer makes the functions throw, except for the calibration rate,
 * which falls back to 20 MHz.
 */
#include "kvx/SampleRateCapabilities.h"
#include "tests/support/ExpectRuntimeError.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace kvx;
using korvel::test::expect_runtime_error;
using kvu::version_pair_t;

namespace {

// Plain numbers let the tests pass values without a model name too, such as 0 and 59, which the
// error texts then show as digits.
board_type_t bt(int n)
{
    return static_cast<board_type_t>(n);
}

std::vector<sample_rate_id_t> ids(std::initializer_list<int> values)
{
    std::vector<sample_rate_id_t> list;
    for (int v : values)
        list.push_back(static_cast<sample_rate_id_t>(v));
    return list;
}

const board_option_set_t no_options;
const board_option_set_t des_option{low_option_t::dual_edge_sampling};
constexpr version_pair_t rev0{0, 0};

} // namespace

TEST(InternalRates, ListsOfSelectedModels)
{
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(1), 2, no_options, rev0),
              ids({8, 10, 12, 14, 16, 18, 20, 24, 26, 28, 33, 34}));
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(11), 2, no_options, rev0),
              ids({1, 2, 4, 8, 10, 12, 14, 16, 18, 20, 24, 26, 28, 30, 34, 36, 37, 38, 39}));
    // Ids need not ascend: 192 comes between 55 and 58, and the comparison holds the function to
    // that order.
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(49), 1, no_options, rev0),
              ids({55, 192, 58, 106, 193, 117}));
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(54), 4, no_options, rev0),
              ids({14, 16, 18, 20, 24, 26, 28, 30, 34, 36, 37}));
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(51), 1, no_options, {1, 1}), ids({36, 40, 48, 53}));
    // Against the call above, both the channel count and the version differ, and ids 49 and 58
    // come in addition.
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(51), 2, no_options, {1, 2}),
              ids({36, 40, 48, 49, 53, 58}));
}

TEST(InternalRates, ChannelAndOptionDependentTops)
{
    const auto two = kvu::supported_internal_sample_rates(bt(29), 2, no_options, rev0);
    EXPECT_EQ(two.back(), sample_rate_id_t::rate_2GHz);
    const auto one = kvu::supported_internal_sample_rates(bt(29), 1, no_options, rev0);
    // One channel adds four rates above the 2 GHz at which two channels end. The size check below
    // shows the lists differ by exactly that many.
    EXPECT_EQ(std::vector<sample_rate_id_t>(one.end() - 4, one.end()), ids({106, 117, 123, 128}));
    EXPECT_EQ(one.size(), two.size() + 4);

    // Here it is the other way round: 3 GHz is listed with two channels and missing with one.
    // Counting finds the rate wherever it stands in the list.
    const auto kv155_one = kvu::supported_internal_sample_rates(bt(55), 1, no_options, rev0);
    const auto kv155_two = kvu::supported_internal_sample_rates(bt(55), 2, no_options, rev0);
    EXPECT_EQ(std::count(kv155_one.begin(), kv155_one.end(), sample_rate_id_t::rate_3GHz), 0);
    EXPECT_EQ(std::count(kv155_two.begin(), kv155_two.end(), sample_rate_id_t::rate_3GHz), 1);

    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(35), 1, no_options, rev0).back(),
              sample_rate_id_t::rate_500MHz);
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(35), 1, des_option, rev0).back(),
              sample_rate_id_t::rate_1GHz);
    // The option lifts the top to 1 GHz with one channel only; with two it stays at 500 MHz.
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(35), 2, des_option, rev0).back(),
              sample_rate_id_t::rate_500MHz);
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(25), 1, no_options, rev0).back(),
              sample_rate_id_t::rate_1_8GHz);
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(25), 1, des_option, rev0).back(),
              sample_rate_id_t::rate_3_6GHz);

    const auto kv156_two = kvu::supported_internal_sample_rates(bt(56), 2, no_options, rev0);
    EXPECT_EQ(std::vector<sample_rate_id_t>(kv156_two.end() - 3, kv156_two.end()), ids({162, 192, 193}));
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(56), 1, no_options, rev0).size(), 27u);
}

TEST(InternalRates, LimitCountsDoubleForOneChannelDualEdge)
{
    // With one channel a limit of 1e9 counts as 2e9 for this model, which lets through the same
    // list that two channels get without a limit. With two channels it stays 1e9.
    const auto one = kvu::supported_internal_sample_rates(bt(29), 1, no_options, rev0, 1e9);
    EXPECT_EQ(one.back(), sample_rate_id_t::rate_2GHz);
    EXPECT_EQ(one, kvu::supported_internal_sample_rates(bt(29), 2, no_options, rev0));
    const auto two = kvu::supported_internal_sample_rates(bt(29), 2, no_options, rev0, 1e9);
    EXPECT_EQ(two.back(), sample_rate_id_t::rate_1GHz);

    // Option-dependent doubling: without the option a one-channel limit stays as it is.
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(35), 1, no_options, rev0, 250e6).back(),
              sample_rate_id_t::rate_250MHz);
    // With the option set, 250e6 counts as 500e6.
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(35), 1, des_option, rev0, 250e6).back(),
              sample_rate_id_t::rate_500MHz);
    // This model doubles without the option: 375e6 counts as 750e6.
    EXPECT_EQ(kvu::supported_internal_sample_rates(bt(51), 1, no_options, {1, 2}, 375e6).back(),
              sample_rate_id_t::rate_750MHz);
    // A limit that leaves no rate gives an empty list, not an exception.
    EXPECT_TRUE(kvu::supported_internal_sample_rates(bt(46), 1, no_options, rev0, 1e9).empty());
}

TEST(InternalRates, ModelsWithoutInternalRates)
{
    expect_runtime_error([] { kvu::supported_internal_sample_rates(bt(4), 1, no_options, rev0); },
                         "Invalid board type in kvu::supported_internal_sample_rates: KV104");
    expect_runtime_error([] { kvu::supported_internal_sample_rates(bt(39), 1, no_options, rev0); },
                         "Invalid board type in kvu::supported_internal_sample_rates: KV139");
    expect_runtime_error([] { kvu::supported_internal_sample_rates(bt(0), 1, no_options, rev0); },
                         "Invalid board type in kvu::supported_internal_sample_rates: 0");
}

TEST(CalibrationRate, PerModelAndLimited)
{
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(25)), sample_rate_id_t::rate_1_8GHz);
    // A limit below the model's own 1.8 GHz replaces it, and one above it changes nothing. 1.7e9
    // is below it as well, but it throws rather than being rounded to a neighbouring rate.
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(25), 1e9), sample_rate_id_t::rate_1GHz);
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(25), 2e9), sample_rate_id_t::rate_1_8GHz);
    expect_runtime_error([] { kvu::calibration_sample_rate_id(bt(25), 1.7e9); }, "Invalid frequency");
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(56)), sample_rate_id_t::rate_5_2GHz);
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(23)), sample_rate_id_t::rate_500MHz);
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(5)), sample_rate_id_t::rate_20MHz);
    // Numbers without a model get the 20 MHz fallback here, where the rate lists throw for 0.
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(0)), sample_rate_id_t::rate_20MHz);
    EXPECT_EQ(kvu::calibration_sample_rate_id(bt(99)), sample_rate_id_t::rate_20MHz);
}

TEST(ExternalClock, RangesOfSelectedModels)
{
    using R = kvu::frequency_range_t;
    struct Case
    {
        int type;
        int source;
        // Empty when the model has entries but none for this source. A model without entries
        // throws instead.
        std::optional<R> range;
    };
    // The bounds may be equal, as the 20e6 for 32/7, and the lower one may be zero, as for 7/4.
    const Case cases[] = {
        {1, 2, R{10e3, 50e6}},    {7, 2, R{80e6, 125e6}},   {7, 4, R{0, 10e6}},
        {7, 5, std::nullopt},     {9, 7, R{100e6, 130e6}},  {26, 10, R{200e6, 1e9}},
        {26, 7, std::nullopt},    {32, 7, R{20e6, 20e6}},   {36, 2, R{1e9, 3e9}},
        {55, 5, R{800e6, 3.2e9}}, {55, 7, R{2.4e9, 3.2e9}}, {56, 7, R{4.8e9, 5.2e9}},
        {58, 5, R{300e6, 750e6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kvu::external_clock_range(bt(c.type), c.source), c.range) << c.type << "/" << c.source;

    const auto kv131 = kvu::supported_external_clock_frequencies(bt(31));
    ASSERT_EQ(kv131.size(), 2u);
    // Source 7 comes before source 2, so the order of the entries is checked too.
    EXPECT_EQ(kv131[0], (kvu::external_clock_entry_t{7, 100e6, 370e6}));
    EXPECT_EQ(kv131[1], (kvu::external_clock_entry_t{2, 100e6, 370e6}));
}

TEST(ExternalClock, ModelsWithoutEntriesThrow)
{
    expect_runtime_error([] { kvu::external_clock_range(bt(12), 2); },
                         "Board type KV112 not present in supported_external_clock_frequencies");
    expect_runtime_error([] { kvu::supported_external_clock_frequencies(bt(39)); },
                         "Board type KV139 not present in supported_external_clock_frequencies");
    expect_runtime_error([] { kvu::supported_external_clock_frequencies(bt(59)); },
                         "Board type 59 not present in supported_external_clock_frequencies");
}
