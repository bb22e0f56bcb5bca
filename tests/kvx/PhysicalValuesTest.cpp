/*
 * Checks the physical quantities behind the enumerations: the ohms of an impedance, the span and
 * midpoint in volts of an input range, and the conversion between sample rate identifiers and
 * frequencies. Where no quantity exists, the impedance and range functions and the search by
 * frequency throw a std::runtime_error that must not be a kvx_error, while the lookup from
 * identifier to frequency returns an empty optional.
 */
#include "kvx/Acquisition.h"
#include "kvx/Electrical.h"
#include "kvx/KvxError.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace kvx;

namespace {

// kvx_error derives from std::runtime_error, so its handler has to come first; in the other order
// a kvx_error with the right text would pass as the plain error.
void expect_runtime_error(const std::function<void()>& call, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "no throw: " << text;
    } catch (const kvx_error&) {
        ADD_FAILURE() << "kvx_error instead of " << text;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

} // namespace

TEST(Impedance, Ohms)
{
    EXPECT_EQ(impedance_ohms(impedance_t::ohm_1M), 1e6);
    EXPECT_EQ(impedance_ohms(impedance_t::ohm_50), 50.0);
    EXPECT_EQ(impedance_ohms(impedance_t::ohm_75), 75.0);
    EXPECT_EQ(impedance_ohms(impedance_t::ohm_300), 300.0);
    EXPECT_EQ(impedance_ohms(impedance_t::ohm_100), 100.0);
    expect_runtime_error([] { impedance_ohms(static_cast<impedance_t>(3)); }, "No known value for impedance");
}

TEST(InputRange, VoltsOfEveryKind)
{
    // The offset is the midpoint of the range: +/-560mV spans 1.12 V around 0, and 0 to -1600mV
    // spans 1.6 V around -0.8 V.
    struct Case
    {
        input_range_t range;
        double pkpk;
        double offset;
    };
    const Case cases[] = {
        {input_range_t::pm_20mV, 0.04, 0.0},
        {input_range_t::pm_560mV, 1.12, 0.0},
        {input_range_t::pm_16V, 32.0, 0.0},
        {input_range_t::pm_1_25V, 2.5, 0.0},
        {input_range_t::uncalibrated_pm_750mV, 1.5, 0.0},
        {input_range_t::zero_to_80V, 80.0, 40.0},
        {input_range_t::zero_to_1600mV, 1.6, 0.8},
        {input_range_t::zero_to_minus_1600mV, 1.6, -0.8},
        {input_range_t::zero_to_minus_32V, 32.0, -16.0},
        {input_range_t::zero_to_2_5V, 2.5, 1.25},
    };
    for (const auto& c : cases) {
        // The comparison is exact, so a calculation that rounds differently from these literals
        // fails.
        EXPECT_EQ(input_range_pkpk_volts(c.range), c.pkpk) << static_cast<int>(c.range);
        EXPECT_EQ(input_range_offset_volts(c.range), c.offset) << static_cast<int>(c.range);
    }
}

TEST(InputRange, EveryValidRangeHasVoltsAndNoOtherDoes)
{
    for (input_range_t r : valid_input_ranges()) {
        // The span is positive even for ranges below zero, while the offset may have either sign
        // or be zero and is only required to exist.
        EXPECT_GT(input_range_pkpk_volts(r), 0.0);
        EXPECT_NO_THROW(input_range_offset_volts(r));
    }
    // This value has a display name but no voltage, so it is refused just like the unlisted 19.
    expect_runtime_error([] { input_range_pkpk_volts(input_range_t::uncalibrated); },
                         "Invalid range for getting pkpk");
    expect_runtime_error([] { input_range_offset_volts(input_range_t::uncalibrated); },
                         "Invalid range for getting offset");
    expect_runtime_error([] { input_range_pkpk_volts(static_cast<input_range_t>(19)); },
                         "Invalid range for getting pkpk");
}

TEST(SampleRate, FrequenciesOfTheList)
{
    EXPECT_EQ(sample_rate_frequency(sample_rate_id_t::rate_1kHz), 1e3);
    EXPECT_EQ(sample_rate_frequency(sample_rate_id_t::rate_1GHz), 1e9);
    EXPECT_EQ(sample_rate_frequency(sample_rate_id_t::rate_370MHz), 370e6);
    EXPECT_EQ(sample_rate_frequency(sample_rate_id_t::rate_10_4GHz), 10.4e9);
    // 4e9 / 3 has no exact double, so the function must arrive at the same rounded quotient.
    EXPECT_EQ(sample_rate_frequency(sample_rate_id_t::rate_4_over_3_GHz), 4e9 / 3);
    EXPECT_EQ(sample_rate_frequency(sample_rate_id_t::rate_16_over_3_GHz), 16e9 / 3);
    EXPECT_FALSE(sample_rate_frequency(static_cast<sample_rate_id_t>(3)).has_value());

    std::set<std::int32_t> distinct;
    for (sample_rate_id_t id : valid_sample_rate_ids()) {
        EXPECT_TRUE(sample_rate_frequency(id).has_value()) << static_cast<int>(id);
        // The set drops duplicates, so a repeated identifier cannot make up for a missing one in
        // the count.
        distinct.insert(static_cast<std::int32_t>(id));
    }
    EXPECT_EQ(distinct.size(), 53u);
}

TEST(SampleRate, IdFromFrequencyWithinOneHertz)
{
    // The window is closed at both ends: 1 Hz away still matches, 1.5 Hz away does not.
    for (double hz : {999999999.0, 999999999.5, 1e9, 1000000000.75, 1000000001.0})
        EXPECT_EQ(sample_rate_id_from_frequency(hz), sample_rate_id_t::rate_1GHz) << hz;
    expect_runtime_error([] { sample_rate_id_from_frequency(1000000001.5); }, "Invalid frequency");
    expect_runtime_error([] { sample_rate_id_from_frequency(999999998.5); }, "Invalid frequency");
    EXPECT_EQ(sample_rate_id_from_frequency(4e9 / 3), sample_rate_id_t::rate_4_over_3_GHz);
    EXPECT_EQ(sample_rate_id_from_frequency(300e6), sample_rate_id_t::rate_300MHz);
    // Every rate finds its own identifier.
    for (sample_rate_id_t id : valid_sample_rate_ids())
        EXPECT_EQ(sample_rate_id_from_frequency(*sample_rate_frequency(id)), id);
}
