// The inputs' impedance and capacitance read by the simulated calibrator, whose readings carry
// the error terms' factors, through the tasks and through a dispatched run's report.
#include "board/Board.h"
#include "board/BoardTypes.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "sim/SimErrorTerms.h"
#include "tests/calibration/engine/CalReportTaskFixture.h"
#include "tests/calibration/wizard/TestCalibrators.h"
#include "tests/support/BeepCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvel::test {
namespace {

// Impedance code for 50 ohm, as selectedImpedance takes it and a series keeps it in m_impedance.
// The capacitance test sees 1 there for 1 Mohm.
constexpr std::int32_t kOhm50 = 2;

// Takes the lowest board type from 1 to 63 whose channel count matches. When none does, it returns
// 9, the fixture's default type, without reporting anything, so a test that depends on the count
// asserts ChannelsPerBoard itself.
std::int32_t TypeWithChannels(int channels)
{
    for (std::uint32_t t = 1; t < 64; ++t)
        if (GetChannelCountOfKind(t) == channels)
            return static_cast<std::int32_t>(t);
    return 9;
}

// Keeps the order of the input, so the result can be compared element by element with the series a
// task leaves behind. With calibratedOnly, ranges without a calibration are dropped.
std::vector<std::int32_t> RangeIds(const std::vector<kvx::input_range_t>& ranges, bool calibratedOnly)
{
    std::vector<std::int32_t> ids;
    for (const kvx::input_range_t range : ranges)
        if (!calibratedOnly || kvu::is_calibrated_input_range(range))
            ids.push_back(static_cast<std::int32_t>(kvx::to_c(range)));
    return ids;
}

// Runs one load task on a worker thread and exposes what it leaves: the series, the counters in
// the context and the messages in sent. The calibrator's readings are steered through the global
// simulated error terms.
class InputLoadTaskTest : public CalReportTaskFixture
{
protected:
    explicit InputLoadTaskTest(int boardCount = 1, std::int32_t type = 9)
        : CalReportTaskFixture(boardCount, type)
    {
        // Noise would hide the exact factors: the tests compare readings to within 1e-9.
        SetSimErrorTerms(CSimErrorTerms{.noise = false});
        // Shows up in the progress text as "Task 1 of 1".
        context->taskNumber = 1;
        // Lets the impedance test count one beep for a failed point and none for the others.
        context->beepOnError = 1;
    }
    // The error terms are global and outlive the fixture, so the defaults are put back for the
    // next test.
    ~InputLoadTaskTest() override { SetSimErrorTerms(CSimErrorTerms{}); }

    // The kind's task run afresh; its series.
    const CCalDataSeriesArray& Run(std::int32_t kind)
    {
        // Tests call Run several times on one context, so series, counters, largest error and
        // messages are cleared first; otherwise counts such as pointsTotal would add up over the
        // cases.
        context->FreeSeries();
        context->pointsTotal = context->pointsFailed = context->pointsSkipped = 0;
        context->footnoteCounters.fill(0);
        context->largestError = 0.0;
        context->currentKind = kind;
        sent.clear();
        RunOnWorker([kind](CCalRunContext& c) {
            if (kind == CAL_TASK_IMPEDANCE)
                c.ImpedanceTask();
            else
                c.CapacitanceTask();
        });
        // The returned reference leads into the context's results, which the next Run frees first,
        // so a caller must be done with it by then.
        const CCalDataSeriesArray* array = context->results.Slot(kind);
        EXPECT_NE(array, nullptr);
        return *array;
    }
    // One entry for each series in the order the task stored them, so a comparison also checks the
    // order of the sweep and finds duplicates.
    std::vector<std::int32_t> SeriesRanges(const CCalDataSeriesArray& array) const
    {
        std::vector<std::int32_t> ranges;
        for (std::size_t i = 0; i < array.size(); ++i)
            ranges.push_back(array[i].m_inputRange);
        return ranges;
    }
    // Counts whole messages only; a text that merely contains the given one does not count.
    long CountSent(const std::string& message) const { return std::count(sent.begin(), sent.end(), message); }
};

// Readings against 50 ohm with a tolerance of 10 %: fail beyond it, warn beyond 8 %.
TEST_F(InputLoadTaskTest, ImpedanceReadingsAreCorrectedAndJudgedAgainstTheTolerance)
{
    ASSERT_TRUE(opened);
    // Each reading is 50 ohm times the factor, less the correction: 50 x 1.024 - 0.2 = 51.0, an
    // error of 2 %. 54.5 is 9 % off and lands between the warning and the failure limit, 55.5 is
    // 11 % off and fails. The last case reads exactly 50 but is flagged by the calibrator, which
    // alone turns it into a warning.
    const struct
    {
        double factor;
        double correction;
        bool flagged;
        double measured;
        double error;
        std::uint32_t status;
        const char* line;
    } cases[] = {
        {1.024, 0.2, false, 51.0, 2.0, CCalDataPoint::kPass, "3:$PPASS\n"},
        {1.09, 0.0, false, 54.5, 9.0, CCalDataPoint::kPassWarning, "3:$PPASS\n"},
        {1.11, 0.0, false, 55.5, 11.0, CCalDataPoint::kFail, "3:$FFAIL\n"},
        {1.0, 0.0, true, 50.0, 0.0, CCalDataPoint::kPassWarning | CCalDataPoint::kMarkReadingOutOfRange,
         "3:$PPASS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        SetSimErrorTerms(
            CSimErrorTerms{.noise = false, .impedanceFactor = c.factor, .loadOutOfRange = c.flagged});
        // Set in each case, also when it is 0, because the configuration is a singleton and would
        // carry the 0.2 ohm of the first case into the next ones.
        CCalConfig::Instance().ImpedanceCorrection_ohms = c.correction;
        // Created inside the loop so that each case counts its own beeps.
        BeepCapture beeps;
        const CCalDataSeriesArray& array = Run(CAL_TASK_IMPEDANCE);
        ASSERT_EQ(array.size(), 1u);
        EXPECT_EQ(array[0].m_coupling, 2);
        EXPECT_EQ(array[0].m_impedance, kOhm50);
        ASSERT_EQ(array[0].m_points.size(), 1u);
        const CCalDataPoint& p = array[0].m_points[0];
        EXPECT_EQ(p.expected, 50.0);
        EXPECT_NEAR(p.measured, c.measured, 1e-9);
        EXPECT_NEAR(p.error, c.error, 1e-9);
        EXPECT_NEAR(p.lowerLimit, 45.0, 1e-9);
        EXPECT_NEAR(p.upperLimit, 55.0, 1e-9);
        EXPECT_EQ(p.frequency, 0.0);
        EXPECT_EQ(p.status, c.status);
        EXPECT_NEAR(context->largestError, c.error, 1e-9);
        EXPECT_EQ(context->pointsTotal, 1);
        // A warning is not a failure: only the 1.11 case counts here and beeps.
        EXPECT_EQ(context->pointsFailed, c.status == CCalDataPoint::kFail ? 1 : 0);
        EXPECT_EQ(beeps.Count(), c.status == CCalDataPoint::kFail ? 1u : 0u);
        EXPECT_EQ(context->footnoteCounters[kFootnoteReadingOutOfRange], c.flagged ? 1 : 0);
        EXPECT_THAT(sent, ::testing::Contains("2:Task 1 of 1: Measuring impedance ..."));
        EXPECT_THAT(sent, ::testing::Contains("3:Measuring channel A : DC : 50 Ohm : +/-4V ... "));
        // The verdict is the last message of the run, and a warning is still shown as PASS.
        EXPECT_EQ(sent.back(), c.line);
    }
}

// A calibrator that cannot read impedance: a SKIP point and a progress step for every
// calibrated range, none for the others, and the task ends normally.
TEST_F(InputLoadTaskTest, ACalibratorWithoutImpedanceSkipsEveryCalibratedRange)
{
    ASSERT_TRUE(opened);
    SetSimErrorTerms(CSimErrorTerms{.noise = false, .loadReadings = false});
    context->allInputRanges = 1;
    CBoard& master = *System().GetBoard(0);
    // The list the task is expected to walk at 50 ohm; the calibrated part of it is what must come
    // back as series.
    const std::vector<kvx::input_range_t> all =
        RangesForChannel(master, kvx::impedance_t::ohm_50, false, true, 0);
    const std::vector<std::int32_t> calibrated = RangeIds(all, true);
    // An empty list would let the comparisons below pass without checking anything.
    ASSERT_FALSE(calibrated.empty());
    const CCalDataSeriesArray& array = Run(CAL_TASK_IMPEDANCE);
    EXPECT_EQ(SeriesRanges(array), calibrated);
    for (std::size_t i = 0; i < array.size(); ++i) {
        ASSERT_EQ(array[i].m_points.size(), 1u);
        EXPECT_EQ(array[i].m_points[0].status, CCalDataPoint::kSkippedStatus);
    }
    const long n = static_cast<long>(calibrated.size());
    EXPECT_EQ(context->pointsSkipped, n);
    // Skipped points count in the total as well, so both counters equal the number of calibrated
    // ranges.
    EXPECT_EQ(context->pointsTotal, n);
    EXPECT_EQ(context->pointsFailed, 0);
    // "1:0" is the progress step. It must come once for each skipped range too, or the progress
    // would stop short of its end.
    EXPECT_EQ(CountSent("1:0"), n);
    EXPECT_EQ(CountSent("3:$SSKIP\n"), n);
}

// Every range of the 1 Mohm list, calibrated or not, against the board's nominal: 55 pF at
// most 60 pF up to range 10, 35 pF at most 40 pF above; x1.1 fails only the first group.
TEST_F(InputLoadTaskTest, CapacitanceOfEveryHighImpedanceRangeAgainstItsLimits)
{
    ASSERT_TRUE(opened);
    context->allInputRanges = 1;
    context->selectedImpedance = kOhm50; // the task measures at 1 Mohm whatever is chosen
    CBoard& master = *System().GetBoard(0);
    const std::vector<std::int32_t> ranges =
        RangeIds(RangesForChannel(master, kvx::impedance_t::ohm_1M, false, true, 0), false);
    ASSERT_FALSE(ranges.empty());
    for (const double factor : {1.0, 1.1}) {
        SCOPED_TRACE(factor);
        SetSimErrorTerms(CSimErrorTerms{.noise = false, .capacitanceFactor = factor});
        const CCalDataSeriesArray& array = Run(CAL_TASK_CAPACITANCE);
        ASSERT_EQ(SeriesRanges(array), ranges);
        int failed = 0;
        for (std::size_t i = 0; i < array.size(); ++i) {
            const CCalDataSeries& series = array[i];
            SCOPED_TRACE(series.m_inputRange);
            EXPECT_EQ(series.m_impedance, 1);
            EXPECT_EQ(series.m_coupling, 2);
            double nominal = 0, minimum = 0, maximum = 0;
            // The limits come from the board itself, so the test checks that the task passes them
            // on unchanged for each range.
            ASSERT_TRUE(master.GetInputCapacitance(series.m_inputRange, nominal, minimum, maximum));
            ASSERT_EQ(series.m_points.size(), 1u);
            const CCalDataPoint& p = series.m_points[0];
            EXPECT_EQ(p.expected, nominal);
            EXPECT_EQ(p.lowerLimit, minimum);
            EXPECT_EQ(p.upperLimit, maximum);
            // Capacitances are in farad, so 1e-18 is a millionth of a picofarad.
            EXPECT_NEAR(p.measured, nominal * factor, 1e-18);
            EXPECT_NEAR(p.error, (factor - 1.0) * 100.0, 1e-9);
            // With x1.1, 55 pF becomes 60.5 pF, above 60, while 35 pF becomes 38.5 pF and stays
            // below 40. Neither factor lowers a reading below nominal, so only the upper limit can
            // be crossed.
            const bool above = nominal * factor > maximum;
            EXPECT_EQ(p.status, above ? CCalDataPoint::kFail : CCalDataPoint::kPass);
            if (factor == 1.1)
                EXPECT_EQ(above, series.m_inputRange <= 10);
            failed += above ? 1 : 0;
        }
        EXPECT_EQ(context->pointsFailed, failed);
        EXPECT_EQ(context->pointsTotal, static_cast<int>(ranges.size()));
        EXPECT_EQ(CountSent("1:0"), static_cast<long>(ranges.size()));
        // Makes sure the range list holds both groups; with only one of them the split at range 10
        // would go untested.
        if (factor == 1.1) {
            EXPECT_GT(failed, 0);
            EXPECT_LT(failed, static_cast<int>(ranges.size()));
        }
    }
}

// The dispatched run's report: the impedance table in ohm, the Reading header marked with the
// footnote of the impedance correction.
TEST_F(InputLoadTaskTest, TheImpedanceTableReadsInOhmWithTheCorrectionFootnote)
{
    ASSERT_TRUE(opened);
    // 50 x 1.024 = 51.2 ohm, and less the correction of 0.2 ohm the table must show 51.
    SetSimErrorTerms(CSimErrorTerms{.noise = false, .impedanceFactor = 1.024});
    CCalConfig::Instance().ImpedanceCorrection_ohms = 0.2;
    EXPECT_EQ(RunTasks(CalTaskBit(CAL_TASK_IMPEDANCE)), 1);
    const nlohmann::json doc = Report();
    const nlohmann::json table = TableWith(doc, "Measure impedance");
    ASSERT_FALSE(table.is_null()) << doc.dump();
    // The header and the one measured range.
    ASSERT_EQ(table["rows"].size(), 2u);
    const auto& header = table["rows"][0];
    const auto& row = table["rows"][1];
    const int reading = Column(table, "Reading");
    ASSERT_GE(reading, 0);
    EXPECT_EQ(header[reading]["refs"], nlohmann::json::array({"#ftn.id1"}));
    // Column gives -1 for a title the table lacks: the impedance stands under Setting, not in a
    // column of its own.
    EXPECT_EQ(Column(table, "Impedance"), -1);
    EXPECT_THAT(row[reading]["text"].get<std::string>(), ::testing::StrEq("51 Ω"));
    EXPECT_THAT(row[Column(table, "Setting")]["text"].get<std::string>(), ::testing::StrEq("50 Ω"));
    EXPECT_EQ(row[Column(table, "Error")]["text"], "+2.0 %");
    EXPECT_EQ(row[Column(table, "Result")]["text"], "PASS");
    ASSERT_EQ(doc["footnotes"].size(), 1u);
    EXPECT_THAT(doc["footnotes"][0].get<std::string>(), ::testing::EndsWith(" 0.2 Ohm"));
}

// The calibrator reaches a channel through the switch output of its index on its own board.
class LoadRoutingTest : public InputLoadTaskTest
{
protected:
    // Takes the number of boards and the channels on each; the board type is looked up from the
    // channel count.
    LoadRoutingTest(int boards, int channels) : InputLoadTaskTest(boards, TypeWithChannels(channels)) {}

    // The paths of every SET_SWITCH_PATHS the task sent, by an instrument that records them (a
    // copy of its own per call: a loaded copy stays mapped).
    std::vector<std::vector<std::pair<int, int>>> PathsSent(std::int32_t channel)
    {
        TestCalibratorCopy recorder = CopyTestCalibrator(
            KORVEL_TEST_CALIBRATOR, home.Root() / "Plugins" / ("Switch" + std::to_string(channel) + ".so"));
        CCalPlugin plugin(recorder.path);
        plugin.Open();
        // The recording plugin is a local object, so the context gets its former switch device
        // back before the plugin is closed and goes away.
        CCalPlugin* const saved = context->switchDevice;
        context->switchDevice = &plugin;
        context->selectedChannel = channel;
        const std::vector<std::int32_t> ranges =
            RangeIds(RangesForChannel(*System().GetBoard(0), kvx::impedance_t::ohm_50, false, true, 0), true);
        EXPECT_FALSE(ranges.empty());
        // A single calibrated range is selected, so the task measures one point and the tests can
        // expect exactly one set of paths.
        context->selectedInputRange = ranges.empty() ? 0 : ranges[0];
        Run(CAL_TASK_IMPEDANCE);
        context->switchDevice = saved;
        plugin.Close();
        std::vector<std::vector<std::pair<int, int>>> sentPaths;
        // Commands and records run in parallel: records[i] holds the bytes sent with commands[i].
        for (std::size_t i = 0; i < recorder.script->commands.size(); ++i) {
            if (recorder.script->commands[i] != CALIBRATOR_SET_SWITCH_PATHS)
                continue;
            // Zeroed first, so a record shorter than the matrix leaves 0/0 entries, which end the
            // path list below. The copy is capped at the size of the matrix.
            CALIBRATOR_SWITCH_MATRIX matrix{};
            const std::vector<std::uint8_t>& bytes = recorder.script->records[i];
            std::memcpy(&matrix, bytes.data(), std::min(bytes.size(), sizeof matrix));
            std::vector<std::pair<int, int>> paths;
            for (const CALIBRATOR_SWITCH_PATH& path : matrix.paths) {
                if (path.input == 0 && path.output == 0)
                    break;
                paths.emplace_back(path.input, path.output);
            }
            sentPaths.push_back(paths);
        }
        return sentPaths;
    }
};

// Two boards of four channels give system channels 0 to 7, so channel C is number 2 on the first
// board and 6 on the second.
class FourChannelBoardsRoutingTest : public LoadRoutingTest
{
protected:
    FourChannelBoardsRoutingTest() : LoadRoutingTest(2, 4) {}
};

class EightChannelBoardRoutingTest : public LoadRoutingTest
{
protected:
    EightChannelBoardRoutingTest() : LoadRoutingTest(1, 8) {}
};

TEST_F(FourChannelBoardsRoutingTest, ChannelCOfEitherBoardIsOutput19)
{
    ASSERT_TRUE(opened);
    // Catches the fallback type, whose channel count may differ and would make the expected
    // outputs meaningless.
    ASSERT_EQ(config().ChannelsPerBoard, 4);
    using Paths = std::vector<std::vector<std::pair<int, int>>>;
    EXPECT_EQ(PathsSent(2), (Paths{{{1, 19}, {10, 26}}}));
    // System channel 6 is index 2 on the second board (6 - 4), so it must use the same output as
    // channel 2.
    EXPECT_EQ(PathsSent(6), (Paths{{{1, 19}, {10, 26}}}));
}

TEST_F(EightChannelBoardRoutingTest, ChannelFIsOutput6)
{
    ASSERT_TRUE(opened);
    ASSERT_EQ(config().ChannelsPerBoard, 8);
    using Paths = std::vector<std::vector<std::pair<int, int>>>;
    // Index 5 goes to output 6 here, whereas index 2 of a four-channel board goes to 19: the
    // output depends on the board's channel count as well as on the index.
    EXPECT_EQ(PathsSent(5), (Paths{{{1, 6}, {10, 26}}}));
}

} // namespace
} // namespace korvel::test
