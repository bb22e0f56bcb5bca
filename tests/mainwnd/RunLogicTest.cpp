/*
 * Pins down the decisions behind the main window with plain inputs and no window: sample rate and
 * clock source, input range, title text, board error message, channel enable mask, and trigger
 * markers and colour. Most tests fill a small facts or config object, call one function and
 * compare the result with a value worked out by hand. The clock tests feed ChooseSampleRate with a
 * fake board made by PllBoard or RateBoard, and one repeats the choice with the queries of a
 * TestBoard. Cases inside a test often change the same config object in turn, so their order
 * matters.
 */
#include "mainwnd/BoardErrorReport.h"
#include "mainwnd/ChannelMask.h"
#include "mainwnd/InputRangeChoice.h"
#include "mainwnd/SampleRateChoice.h"
#include "mainwnd/TriggerMarkers.h"
#include "mainwnd/WindowTitle.h"

#include "core/BoardConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "kvx/Acquisition.h"
#include "resources/StringIds.h"
#include "tests/support/TestBoard.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace korvel::test;

namespace {

// Fakes a board whose PLL accepts lo to hi in MHz and supports just the listed whole frequencies.
// The lambdas capture by copy because the returned object outlives the parameters.
ClockQueries PllBoard(double lo, double hi, bool integers, std::set<int> supported)
{
    ClockQueries q;
    q.boardPresent = true;
    q.hasInternalSampleRates = true;
    q.pllRange = [=](double& a, double& b, bool& i) {
        a = lo;
        b = hi;
        i = integers;
        return true;
    };
    q.pllSupported = [supported](int mhz) { return supported.count(mhz) > 0; };
    return q;
}

// Fakes a board with fixed internal rates. An id without a frequency counts as unsupported, and
// the others are matched by exact double comparison, so a test has to list rates exactly as kvx
// returns them, in Hz.
ClockQueries RateBoard(std::set<double> rates)
{
    ClockQueries q;
    q.boardPresent = true;
    q.hasInternalSampleRates = true;
    q.rateIdSupported = [rates](std::int32_t id) {
        const auto hz = kvx::sample_rate_frequency(kvx::from_c<kvx::sample_rate_id_t>(id));
        return hz && rates.count(*hz) > 0;
    };
    return q;
}

} // namespace

TEST(SampleRateChoiceTest, ExternalClockRateAndSourceIds)
{
    CBoardConfig master;
    master.UseIntClockSource = 0;
    master.ExternalClockMHz = 10.0;
    master.ExternalClockDecimation = 1;
    master.UseDualEdgeSampling = true;
    ClockQueries board;
    board.boardPresent = true;
    board.hasInternalSampleRates = true;
    SampleRateChoice c = ChooseSampleRate(master, false, 1e-6, board);
    // 10 MHz divided by a decimation of 1 and doubled for dual-edge sampling gives 20 MS/s. No
    // query function is set on this board, so the external clock path has to manage without them.
    EXPECT_DOUBLE_EQ(c.rateHz, 20000000.0);
    EXPECT_EQ(c.clockSourceId, 2);

    master.UseDualEdgeSampling = false;
    master.ExternalClockDecimation = 4;
    // With dual edge off nothing is doubled: 10 MHz / 4 = 2.5 MS/s.
    EXPECT_DOUBLE_EQ(ChooseSampleRate(master, false, 1e-6, board).rateHz, 2500000.0);

    struct Case
    {
        int type;
        bool dual;
        int id;
    };
    // Types 5 and 7 appear twice because dual-edge sampling changes their id: 14 against 8, and 13
    // against 6. The type is streamed so that a failure names its row.
    for (const Case& k :
         {Case{2, false, 3}, Case{3, false, 4}, Case{4, false, 5}, Case{5, true, 14}, Case{5, false, 8},
          Case{6, false, 9}, Case{7, true, 13}, Case{7, false, 6}, Case{10, false, 10}, Case{8, false, 2}})
        EXPECT_EQ(ExternalClockSourceId(true, k.type, k.dual), k.id) << k.type;
    // With false as the first argument, type 7 with dual edge gives 2 instead of the 13 in the
    // table.
    EXPECT_EQ(ExternalClockSourceId(false, 7, true), 2);
}

TEST(SampleRateChoiceTest, PllFrequencyClampedAndMovedToNearestSupported)
{
    // Integer-only range: 1234.5 is searched as 1234; equal distance takes the lower value.
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(1234.5, PllBoard(1000, 2000, true, {1230, 1240})), 1230.0);
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(1235, PllBoard(1000, 2000, true, {1230, 1240})), 1230.0);
    // 1236 is 4 away from 1240 and 6 away from 1230, so the nearer, higher value wins; 1235 is 5
    // from both and goes down.
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(1236, PllBoard(1000, 2000, true, {1230, 1240})), 1240.0);
    // A supported whole part keeps its fraction when the range allows fractions.
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(1234.5, PllBoard(1000, 2000, false, {1234})), 1234.5);
    // Below and above the range.
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(10, PllBoard(1000, 2000, true, {1000, 2000})), 1000.0);
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(5000, PllBoard(1000, 2000, true, {1000, 2000})), 2000.0);
    // Nothing supported anywhere in the range: the clamped value stays.
    EXPECT_DOUBLE_EQ(ResolvePllFrequency(1500, PllBoard(1000, 2000, true, {})), 1500.0);

    CBoardConfig master;
    master.UseIntClkPll = true;
    master.IntPllFreq_mhz = 1236;
    master.UseDualEdgeSampling = true;
    // 1236 is not supported and moves to 1240 MHz; dual-edge sampling then doubles it to 2480
    // MS/s.
    const SampleRateChoice c = ChooseSampleRate(master, false, 1e-6, PllBoard(1000, 2000, true, {1240}));
    EXPECT_DOUBLE_EQ(c.rateHz, 2480e6);
    EXPECT_EQ(c.clockSourceId, 12);
}

TEST(SampleRateChoiceTest, InternalRateFromTheScaleOrTheClockSetting)
{
    CBoardConfig master;
    master.SamplesPerRecord = 1000;
    const ClockQueries board = RateBoard({50e6, 125e6, 250e6});
    // 1000 samples over ten divisions of 1 us ask for 100 MHz.
    SampleRateChoice c = ChooseSampleRate(master, true, 1e-6, board);
    // 1000 samples / (10 * 1e-6 s) is 100 MHz, which this board lacks; 125 MHz is taken rather
    // than 50 MHz.
    EXPECT_DOUBLE_EQ(c.rateHz, 125e6);
    EXPECT_EQ(c.clockSourceId, 1);
    master.InternalClockMHz = 50.0;
    // With false as the second argument the rate follows InternalClockMHz, and the time per
    // division no longer decides it.
    EXPECT_DOUBLE_EQ(ChooseSampleRate(master, false, 1e-6, board).rateHz, 50e6);
    master.InternalClockMHz = 4000.0;
    // A setting above every supported rate ends at the highest one, here 250 MHz.
    EXPECT_DOUBLE_EQ(ChooseSampleRate(master, false, 1e-6, board).rateHz, 250e6);
    // With no supported rate there is nothing to fall back on, so the choice throws and callers
    // must be ready for that.
    EXPECT_THROW(ChooseSampleRate(master, false, 1e-6, RateBoard({})), std::runtime_error);
}

TEST(SampleRateChoiceTest, RealBoardAnswersTheQueries)
{
    CGlobal::Instance().BuildValueTables();
    auto board = TestBoard::OfModel(13);
    CBoardConfig master;
    master.SamplesPerRecord = 8192;
    // The expected rate is not written down as a number here; the checks ask that it is positive
    // and maps back to a rate id the same board accepts.
    const SampleRateChoice c = ChooseSampleRate(master, true, 1e-6, ClockQueriesOf(&board));
    EXPECT_GT(c.rateHz, 0.0);
    EXPECT_TRUE(board.IsSampleRateIdSupported(
        static_cast<std::int32_t>(kvx::to_c(kvx::sample_rate_id_from_frequency(c.rateHz))), 1));
    // A null board is a valid argument and yields queries that report no board.
    EXPECT_FALSE(ClockQueriesOf(nullptr).boardPresent);
}

TEST(InputRangeChoiceTest, SmallestSymmetricRangeThatSpansTheScale)
{
    const auto all = [](kvx::input_range_t) { return true; };
    // 1 V per division with a x10 probe: 0.8 V peak to peak.
    const auto r = ChooseInputRange(1.0 * 8 / 10, all);
    ASSERT_TRUE(r);
    const double pkpk = kvx::input_range_pkpk_volts(*r);
    EXPECT_GE(pkpk, 0.8);
    EXPECT_EQ(kvx::input_range_offset_volts(*r), 0.0);
    // Shows that the pick is minimal: no other symmetric range that still spans 0.8 V may be
    // smaller than it.
    for (const kvx::input_range_t other : kvx::valid_input_ranges())
        if (kvx::input_range_offset_volts(other) == 0.0 && kvx::input_range_pkpk_volts(other) >= 0.8)
            EXPECT_GE(kvx::input_range_pkpk_volts(other), pkpk);

    // Nothing spans 1000 V: the largest symmetric range.
    const auto big = ChooseInputRange(1000.0, all);
    ASSERT_TRUE(big);
    for (const kvx::input_range_t other : kvx::valid_input_ranges())
        if (kvx::input_range_offset_volts(other) == 0.0)
            EXPECT_LE(kvx::input_range_pkpk_volts(other), kvx::input_range_pkpk_volts(*big));
    // When the board supports no range at all, the result is empty, so callers must test it before
    // dereferencing.
    EXPECT_FALSE(ChooseInputRange(1.0, [](kvx::input_range_t) { return false; }));
}

TEST(InputRangeChoiceTest, SymmetricRangeOfSixteenDivisions)
{
    const auto r = FindSymmetricRange(0.5);
    ASSERT_TRUE(r);
    // 0.5 V per division * 16 divisions = 8 V peak to peak. The search wants a match, not the next
    // larger range: 0.3 V would need 4.8 V and finds nothing.
    EXPECT_DOUBLE_EQ(kvx::input_range_pkpk_volts(*r), 8.0);
    EXPECT_FALSE(FindSymmetricRange(0.3));
    // 1e-320 is a subnormal number and counts as zero, while a difference of 1e-12 at 1.0, some
    // 4500 times the double epsilon, is already too much.
    EXPECT_TRUE(NearlyEqualVolts(0.0, 1e-320));
    EXPECT_FALSE(NearlyEqualVolts(1.0, 1.0 + 1e-12));
}

TEST(WindowTitleTest, SystemBoardsDriverViewAndVersion)
{
    WindowTitleFacts sim;
    sim.systemName = "KV113";
    sim.productVersion = "2.1.5";
    // Without hardware the driver brackets stay, but empty, and the default view mode reads as
    // Oscilloscope.
    EXPECT_EQ(BuildWindowTitle(sim), "KV113 - [ ] - Oscilloscope - KorvelDSO v2.1.5");

    WindowTitleFacts hw = sim;
    hw.hardware = true;
    hw.serialNumbers = {"S12345", "S12346"};
    hw.apiVersion = "7.5.0";
    hw.cpldText = "8.1.2";
    // The major number sits from bit 16 up and the minor in the byte at bit 8. The minor is padded
    // to two digits, so 3 and 7 print as 3.07.
    hw.cpldVersion = 3u << 16 | 7u << 8;
    hw.viewMode = 1;
    EXPECT_EQ(BuildWindowTitle(hw),
              "KV113 - S12345 S12346 - [ 7.5.0 8.1.2 3.07 ] - Spectrum Analyzer - KorvelDSO v2.1.5");

    // A missing name is replaced by the system id and board count, 1:2, and an empty product
    // version drops the " v" as well.
    WindowTitleFacts unnamed;
    unnamed.systemId = 1;
    unnamed.boardCount = 2;
    unnamed.viewMode = 2;
    EXPECT_EQ(BuildWindowTitle(unnamed), "Unknown 1:2 - [ ] - Voltmeter - KorvelDSO");
}

TEST(BoardErrorReportTest, MessagesByTheBoardsErrors)
{
    const std::string header = LoadResString(sid::AcquireStoppedErrors);
    BoardErrorReport r = BuildBoardErrorReport({"[100] first", "", "[200] second"}, "");
    EXPECT_EQ(r.kind, BoardErrorReport::Kind::Errors);
    // The empty entry of the second board adds no blank line; the newline stands between messages
    // and not after the last.
    EXPECT_EQ(r.message, header + "[100] first\n[200] second");

    r = BuildBoardErrorReport({"[100] first"}, "engine text");
    // The engine's text follows the board errors directly, with no separator.
    EXPECT_EQ(r.message, header + "[100] firstengine text");

    // Code 513 is found in the middle of a text and takes precedence over 1238, though that comes
    // first in the list. The fixed overflow message then replaces the board texts.
    r = BuildBoardErrorReport({"[1238] three", "x [513] overflow"}, "");
    EXPECT_EQ(r.kind, BoardErrorReport::Kind::Overflow);
    EXPECT_TRUE(r.overflowSeen);
    EXPECT_EQ(r.message, LoadResString(sid::BufferOverflow));

    r = BuildBoardErrorReport({"[1238] three"}, "");
    EXPECT_EQ(r.kind, BoardErrorReport::Kind::ThreeChannel);
    EXPECT_EQ(r.message, LoadResString(sid::ThreeChannelAutoDmaUnsupported));

    r = BuildBoardErrorReport({"", ""}, "");
    EXPECT_EQ(r.kind, BoardErrorReport::Kind::None);
    EXPECT_TRUE(r.message.empty());
}

TEST(ChannelMaskTest, AllSixtyFourChannelsHaveTheirOwnBit)
{
    CConfig config;
    config.SetDefaults(1, 4, 16, 0);
    ASSERT_EQ(config.ChannelCount, 64);
    // Channel 33 on, channel 1 off, channel 63 on: the upper half no longer mirrors the lower.
    const std::uint64_t mask = (std::uint64_t{1} << 33) | (std::uint64_t{1} << 63) | 1;
    EXPECT_TRUE(ApplyChannelEnableMask(config, mask));
    // A double negative: the check passes when channel 1 is disabled.
    EXPECT_FALSE(config.GetTrace(1)->Disabled == false);
    EXPECT_FALSE(config.GetTrace(33)->Disabled);
    EXPECT_FALSE(config.GetTrace(63)->Disabled);
    EXPECT_FALSE(config.GetTrace(0)->Disabled);
    EXPECT_TRUE(config.GetTrace(32)->Disabled);
    EXPECT_EQ(ChannelEnableMask(config), mask);
    // The return value tells whether something changed, so applying the same mask again gives
    // false.
    EXPECT_FALSE(ApplyChannelEnableMask(config, mask));
}

TEST(TriggerMarkersTest, MarkerChannelAndLevel)
{
    CConfig config;
    config.SetDefaults(1, 2, 4, 0);
    config.GetTrace(4)->InputRangeId = static_cast<std::int32_t>(kvx::to_c(*FindSymmetricRange(0.5)));
    config.GetTrace(4)->ProbeAttenuation = 10.0;
    // Each board has two trigger engines in a row, so an offset of 2 reaches the first engine of
    // the second board.
    CTriggerEngineConfig* j = config.GetTriggerEngine(CConfig::kFirstTriggerEngineTrace + 2);
    j->LevelPercent = 25.7;
    j->SlopeListItem = 1;
    // Operation J on channel A of board 2, four channels per board.
    const auto m = ComputeTriggerMarkers(config, 1, BoardTriggerFacts{0, 0, 128 + 127, 1, 128});
    ASSERT_TRUE(m[0]);
    EXPECT_FALSE(m[1]);
    EXPECT_EQ(m[0]->channel, 4);
    // The percentage is cut, not rounded: 25.7 becomes 25.
    EXPECT_EQ(m[0]->levelPercent, 25);
    EXPECT_EQ(m[0]->slope, 1);
    // The volts come from the level code, not from the percentage. Code 128 is zero and 127 steps
    // above it are full scale: (255 - 128) / 127 * 4 V, half of the 8 V range, times the probe's
    // 10 gives 40 V.
    EXPECT_DOUBLE_EQ(m[0]->levelVolts, 4.0 * 10.0);
    // Source 5 is channel D; external and disabled sources have no marker.
    const auto k = ComputeTriggerMarkers(config, 0, BoardTriggerFacts{2, 2, 128, 5, 128});
    EXPECT_FALSE(k[0]);
    ASSERT_TRUE(k[1]);
    EXPECT_EQ(k[1]->channel, 3);
}

TEST(TriggerMarkersTest, MarkerColourFollowsTheOneSource)
{
    CConfig config;
    config.SetDefaults(1, 2, 2, 0);
    config.GetTrace(1)->Color = 0x123456;
    // No check below expects this colour, so a result of 0x111111 would show as a mismatch.
    config.TrigColor = 0x111111;
    config.ExtTrigColor = 0x222222;
    config.ScopeCursorColor = 0x333333;
    // Source 3 is disabled, so this board contributes no trigger source to the colour.
    const BoardTriggerFacts off{0, 3, 128, 3, 128};
    EXPECT_EQ(ComputeTriggerColor(config, {BoardTriggerFacts{0, 1, 128, 3, 128}, off}), 0x123456u);
    EXPECT_EQ(ComputeTriggerColor(config, {BoardTriggerFacts{0, 2, 128, 3, 128}, off}), 0x222222u);
    // Both engines on one source count once.
    EXPECT_EQ(ComputeTriggerColor(config, {BoardTriggerFacts{2, 1, 128, 1, 128}, off}), 0x123456u);
    // Two boards on different sources: the view's cursor colour.
    EXPECT_EQ(ComputeTriggerColor(
                  config, {BoardTriggerFacts{0, 0, 128, 3, 128}, BoardTriggerFacts{0, 1, 128, 3, 128}}),
              0x333333u);
    config.ViewMode = 1;
    config.SpectrumCursorColor = 0x444444;
    // With no active source the cursor colour of the current view is used, and view mode 1 takes
    // the spectrum one.
    EXPECT_EQ(ComputeTriggerColor(config, {off, off}), 0x444444u);
}
