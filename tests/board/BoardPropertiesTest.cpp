/*
 * Checks what a board object answers about its model: row values, clock ranges, sample rates,
 * acquisition modes, input ranges, impedances and sensor chips. Most tests build a TestBoard for a
 * type and compare its answers with literals or with the kvu tables, and logged messages are read
 * back through LogCapture. Where driver data matters, a StandInDriver is created and scripted
 * before the board is built. Some tests also change the process-wide CConfig or CGlobal, which
 * other tests see too.
 */
#include "board/BoardImpedances.h"
#include "core/Config.h"
#include "core/Global.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/SampleRateCapabilities.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TestBoard.h"

#include <algorithm>
#include <gtest/gtest.h>

using korvel::test::LogCapture;
using korvel::test::StandInDriver;
using korvel::test::TestBoard;

namespace {

// Matches a whole line, not a part of it, so the expected text has to be the complete message with
// its prefix.
bool HasLine(const LogCapture& log, const std::string& text)
{
    // Held in a local so that begin and end come from the same container even if Lines returns a
    // new one on each call.
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

TEST(BoardProperties, InitFillsTheModelsRow)
{
    auto kv113 = TestBoard::OfModel(13);
    EXPECT_EQ(kv113.GetModelName(), "KV113");
    EXPECT_EQ(kv113.GetBitsPerSample(), 8);
    EXPECT_EQ(kv113.GetBytesPerSample(), 1);
    EXPECT_EQ(kv113.GetChannelCount(), 2);
    EXPECT_EQ(kv113.GetSamplesPerTimestampTick(), 2u);
    EXPECT_EQ(kv113.GetRecordLimit(), 256000u);
    EXPECT_EQ(kv113.GetReferenceInputRange(), 11);
    EXPECT_EQ(kv113.GetOnBoardFirChannelMask(), 0u);
    EXPECT_FALSE(kv113.IsPixfoldCapable()) << "no on-board memory";

    auto kv130 = TestBoard::OfModel(30);
    EXPECT_EQ(kv130.GetModelName(), "KV130");
    EXPECT_EQ(kv130.GetChannelCount(), 16);
    EXPECT_EQ(kv130.GetBytesPerSample(), 2);

    auto kv104 = TestBoard::OfModel(4); // no row of its own
    EXPECT_EQ(kv104.GetBitsPerSample(), 16);
    EXPECT_EQ(kv104.SampleLimit(), 4194304u);

    auto kv111 = TestBoard::OfModel(11);
    EXPECT_EQ(kv111.GetOnBoardFirChannelMask(), 3u);

    // A type outside the known models still gets a name, made from its number, instead of an empty
    // one.
    auto unknown = TestBoard::OfModel(77);
    EXPECT_EQ(unknown.GetModelName(), "Board type 77");
}

TEST(BoardProperties, ExternalClockRangeOfEveryTypeAndClockType)
{
    LogCapture log;
    int found = 0;
    for (std::uint32_t type = 1; type <= 58; ++type) {
        auto board = TestBoard::OfModel(type);
        for (const kvx::clock_source_t source : kvx::valid_clock_sources()) {
            const auto clock = static_cast<std::int32_t>(source);
            // -7 is a marker that no frequency range would contain, so a write to the outputs
            // without a range is noticed below.
            double minimum = -7, maximum = -7;
            bool integers = false;
            bool has = false;
            // A missing range has to come back as false. An exception for even one type and clock
            // pair ends the test, with both numbers in the message.
            ASSERT_NO_THROW(has = board.GetExtClockRangeByType(clock, minimum, maximum, integers))
                << type << " " << clock;
            found += has;
            if (has) {
                EXPECT_LE(minimum, maximum);
                EXPECT_EQ(integers, clock == 7);
            } else {
                EXPECT_EQ(minimum, -7) << "outputs untouched without a range";
            }
        }
    }
    // Without this, a lookup that never found a range would pass, since the else branch would
    // accept every pair.
    EXPECT_GT(found, 0);

    // Drops the messages of the loop above, so the lines matched next can only come from the kv104
    // calls.
    log.Clear();
    auto kv104 = TestBoard::OfModel(4); // a model without any external clock entry
    double minimum = 0, maximum = 0;
    bool integers = false;
    EXPECT_FALSE(kv104.GetExtClockRangeByType(2, minimum, maximum, integers));
    EXPECT_TRUE(HasLine(log, "[GetExtClockRangeByType] Board does not support external clock range 2"));
    // GetExtClockRange takes no clock type; the logged line shows that it goes through
    // GetExtClockRangeByType with type 7.
    EXPECT_FALSE(kv104.GetExtClockRange(minimum, maximum, integers));
    EXPECT_TRUE(HasLine(log, "[GetExtClockRangeByType] Board does not support external clock range 7"));

    // A model with a window: MHz, integers for the 10 MHz PLL reference only.
    for (std::uint32_t type = 1; type <= 58; ++type) {
        std::optional<kvu::frequency_range_t> range;
        try {
            // Asks the library directly for the first type with a range for source 7. An exception
            // and an empty result both mean that the type has none, and the search goes on.
            range = kvu::external_clock_range(static_cast<kvx::board_type_t>(type), 7);
        } catch (const std::runtime_error&) {
        }
        if (!range)
            continue;
        auto board = TestBoard::OfModel(type);
        ASSERT_TRUE(board.GetExtClockRange(minimum, maximum, integers)) << type;
        // The library works in Hz and the board answers in MHz, so 10e6 Hz has to arrive as 10.
        EXPECT_DOUBLE_EQ(minimum, range->min_hz / 1e6);
        EXPECT_DOUBLE_EQ(maximum, range->max_hz / 1e6);
        EXPECT_TRUE(integers);
        break;
    }
}

TEST(BoardProperties, ModelQueriesAnswerFromTables)
{
    LogCapture log;
    auto unknown = TestBoard::OfModel(77);
    EXPECT_FALSE(unknown.HasECC());
    EXPECT_TRUE(HasLine(log, "CBoard::HasECC: board is in an invalid state"));
    EXPECT_FALSE(unknown.IsStreamingCapable());
    EXPECT_FALSE(unknown.SupportsAutoDma());
    EXPECT_FALSE(unknown.IsSampleRateIdSupported(53, 1));

    auto kv112 = TestBoard::OfModel(12);
    // An unrecognized model still yields one entry next to the logged message, so an empty table
    // is not the sign of a missing model.
    EXPECT_EQ(kv112.GetSampleRateTable().size(), 1u);
    EXPECT_TRUE(HasLine(log, "[123] Board not recognized"));
    auto kv129 = TestBoard::OfModel(29);
    kv129.options = {kvx::high_option_t::high_option_12};
    const auto table = kv129.GetSampleRateTable();
    // An assertion, not an expectation, because table[3] would be out of bounds with fewer than
    // four entries.
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[3].m_id, 58);
    EXPECT_EQ(table[3].m_value, 1.5e9);

    auto kv114 = TestBoard::OfModel(14);
    EXPECT_TRUE(kv114.IsDecimationSupported(7, 20));
    EXPECT_FALSE(TestBoard::OfModel(13).IsDecimationSupported(7, 15));
    EXPECT_TRUE(TestBoard::OfModel(25).IsPllSampleRateSupported(1000));
    EXPECT_EQ(kv114.GetCaptureSamplesPerChannel(3), 0u) << "3 channels on a 2-channel board";

    // Generation and AutoDMA modes follow kvu for the type and FPGA version.
    for (const std::uint32_t type : {1u, 13u, 29u, 51u}) {
        auto board = TestBoard::OfModel(type);
        const auto t = static_cast<kvx::board_type_t>(type);
        // Taken from the board itself, so that both sides of the comparisons below use the same
        // version.
        const auto fpga = board.GetFpgaVersion();
        EXPECT_EQ(board.IsStreamingCapable(), kvu::get_generation(t, fpga) != 0) << type;
        EXPECT_EQ(board.IsAcquisitionModeSupported(0x200),
                  kvu::acquisition_mode_supported(t, fpga, kvx::autodma_mode_t::npt))
            << type;
    }
    // 0x300 contains the bit of 0x200, so a check that only tested that bit would accept it; the
    // mode has to match as a whole.
    EXPECT_FALSE(TestBoard::OfModel(13).IsAcquisitionModeSupported(0x300)) << "no such mode";

    // Input ranges and capacitance.
    auto kv113 = TestBoard::OfModel(13);
    const auto ranges =
        kvu::supported_input_ranges(kvx::board_type_t::kv113, kvx::impedance_t::ohm_50, false, {1, 0});
    // Calling front on an empty list is undefined, so the test has to stop here if the library
    // returns no range.
    ASSERT_FALSE(ranges.empty());
    EXPECT_TRUE(kv113.IsInputRangeSupported(ranges.front(), kvx::impedance_t::ohm_50));
    EXPECT_FALSE(kv113.IsInputRangeIdSupported(999, 2));
    // The outputs start at 1 to show that a failed lookup sets the nominal value to 0, unlike
    // GetExtClockRangeByType, which leaves its outputs alone.
    double nominal = 1, minimum = 1, maximum = 1;
    EXPECT_FALSE(kv113.GetInputCapacitance(999, nominal, minimum, maximum));
    EXPECT_EQ(nominal, 0);

    // External clock limits, type 30 ignores its selectors.
    auto kv130 = TestBoard::OfModel(30);
    double low = 0, high = 0;
    EXPECT_TRUE(kv130.GetExtClockLimits(1, 1, 0, true, false, 0, low, high));
    // These limits are in Hz, 50e6 for 50 MHz, while GetExtClockRange reports MHz.
    EXPECT_EQ(high, 50e6);
}

TEST(BoardProperties, AdcLimitFromTheConfigurationText)
{
    // Type 27 runs above 1 GHz; "ADC1000" in its configuration text limits it to 1 GHz.
    const auto rates = kvu::supported_internal_sample_rates(kvx::board_type_t::kv127, 1, {}, {1, 0});
    const auto limited = kvu::supported_internal_sample_rates(kvx::board_type_t::kv127, 1, {}, {1, 0}, 1e9);
    ASSERT_GT(rates.size(), limited.size());
    // Finds a rate that is in the full list but missing under the 1e9 limit, so no rate id has to
    // be written into the test.
    const auto beyond = std::find_if(rates.begin(), rates.end(), [&](kvx::sample_rate_id_t r) {
        return std::find(limited.begin(), limited.end(), r) == limited.end();
    });
    ASSERT_NE(beyond, rates.end());
    const auto fast = static_cast<std::int32_t>(*beyond);

    StandInDriver fake;
    CConfig::Instance().UseSimulator = false;
    fake.script.configIds = {1, 2};
    fake.script.configValues = {27, 5};
    fake.script.SetText(12, "rev B, ADC1000 MHz");
    auto limitedBoard = TestBoard::OfModel(27);
    // The limit text can only be found through the configuration database, so its absence is
    // reported here and not as a wrong rate answer below.
    ASSERT_TRUE(limitedBoard.HasConfigDatabase());
    EXPECT_FALSE(limitedBoard.IsSampleRateIdSupported(fast, 1));
    // A rate within the limit must stay available; otherwise a board that refused every rate would
    // pass the line above.
    EXPECT_TRUE(limitedBoard.IsSampleRateIdSupported(static_cast<std::int32_t>(limited.back()), 1));

    fake.script.SetText(12, "rev B, no limit");
    auto free = TestBoard::OfModel(27);
    EXPECT_TRUE(free.IsSampleRateIdSupported(fast, 1));
    // A number of 0 counts as no limit. Taken literally, 0 Hz would rule out every rate.
    fake.script.SetText(12, "ADC0");
    auto zero = TestBoard::OfModel(27);
    EXPECT_TRUE(zero.IsSampleRateIdSupported(fast, 1));
}

TEST(BoardProperties, SensorChipsFixedOrFromThePowerMonitor)
{
    EXPECT_EQ(TestBoard::OfModel(5).GetPsuSensorDeviceCount(), 0);
    EXPECT_EQ(TestBoard::OfModel(20).GetPsuSensorDeviceCount(), 2);
    EXPECT_EQ(TestBoard::OfModel(42).GetPsuSensorDeviceCount(), 3);
    EXPECT_EQ(TestBoard::OfModel(58).GetPsuSensorDeviceCount(), 0) << "no library";

    StandInDriver fake;
    fake.script.powerMonitorCount = 21;
    EXPECT_EQ(TestBoard::OfModel(58).GetPsuSensorDeviceCount(), 3);
    fake.ClearFailures();
    // The script still reports 21 channels, but a failing driver call has to win and give 0 chips.
    fake.Fail("KorvelGetPowerMonitorChannels", 513);
    EXPECT_EQ(TestBoard::OfModel(58).GetPsuSensorDeviceCount(), 0);
}

TEST(BoardProperties, ImpedancesWithInputRanges)
{
    // A model whose input ranges all sit at 50 Ohm.
    std::uint32_t only50 = 0;
    // 0 means not found yet, which works because types start at 1; the loop ends at the first
    // match.
    for (std::uint32_t type = 1; type <= 58 && !only50; ++type) {
        const auto table = kvu::input_range_table(static_cast<kvx::board_type_t>(type), false, {1, 0});
        std::size_t withRanges = 0;
        for (const auto& [impedance, list] : table)
            withRanges += !list.empty();
        const auto at50 = table.find(kvx::impedance_t::ohm_50);
        // Exactly one impedance may have ranges and it must be 50 ohm. An impedance that is listed
        // with an empty range list does not count.
        if (withRanges == 1 && at50 != table.end() && !at50->second.empty())
            only50 = type;
    }
    ASSERT_NE(only50, 0u);
    auto board = TestBoard::OfModel(only50);
    EXPECT_EQ(GetSupportedImpedances(board), std::vector<kvx::impedance_t>{kvx::impedance_t::ohm_50})
        << only50;
    EXPECT_FALSE(board.IsImpedanceSupported(1));
    EXPECT_TRUE(board.IsImpedanceSupported(2));

    auto& table = CGlobal::Instance().ImpedanceTable;
    // The table belongs to a singleton shared with other tests, so it is copied here and put back
    // before the first assertion, which could otherwise leave the test early with the replacement
    // in place.
    const auto saved = table;
    // Two rows have 50 ohm, ids 2 and 4. The board supports id 2 only, so the rows for 100 ohm and
    // 1 MOhm drop out and id 4 must not take the place of id 2 under the key 50.0.
    table = {{2, 50.0}, {16, 100.0}, {1, 1000000.0}, {4, 50.0}};
    const auto choices = GetImpedanceChoices(board);
    table = saved;
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices.begin()->first, 50.0);
    EXPECT_EQ(choices.begin()->second.m_id, 2);
}
