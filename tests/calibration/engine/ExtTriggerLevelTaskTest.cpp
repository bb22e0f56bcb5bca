// The external trigger level task on the simulated board, whose simulated trigger signal is made
// to span the whole range (every code triggers), and on a simulated board of the test's own
// whose comparator fires from a chosen code per offset level. Each sweep step's
// outcome is settled before the task looks at it: the step's sleep waits until the run ended
// or the board refused the step's code, so that no verdict depends on the machine's speed.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "calibration/engine/ExtTriggerSweep.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Tick.h"
#include "sim/SimBoard.h"
#include "sim/SimBoardFactory.h"
#include "sim/SimCalibrator.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace korvel::test {
namespace {

// Sleep() recognises the task's step sleep by this length, so the same value goes into
// AcqSleep_ms; a worker sleep of any other length runs in real time.
constexpr std::uint32_t kAcqSleep = 3;
constexpr double kRangeVolts = 2.0; // external trigger range 1

// Turns the level percent back into a code: -100 % is code 0, 0 % is 128 and 2.34375 % is 131.
// Rounding removes the floating-point residue of the percent value. The settings lock is held
// while the record is read, and -1, which is no valid code, stands for a missing record.
int CodeOf(const CBoardSettings& settings)
{
    const auto lock = settings.Lock();
    const CBoardConfig* record = settings.m_boardRecord;
    if (!record)
        return -1;
    return static_cast<int>(
        std::lround(record->TriggerEngine[CBoardConfig::kEngineJ].LevelPercent * 128.0 / 100.0 + 128.0));
}

// The low level of the calibrator's square wave: the offset level the task sets.
double InputLevel()
{
    // The amplitude is peak to peak, so the low level lies half of it below the offset: 0.1 Vpp at
    // an offset of -0.75 V gives -0.8 V.
    const SimCalSignal signal = SimCalLastSignal();
    return signal.offset - signal.amplitude / 2.0;
}

// Fires from the expected code of the input level + offsetCodes up; at silentLevel never.
class ComparatorBoard : public CSimBoard
{
public:
    using CSimBoard::CSimBoard;
    // Both knobs are static because the factory creates the board and a test sets them without
    // holding a pointer to it. They outlive a test, so the fixture's destructor puts the defaults
    // back. The default silent level of 1e9 V matches no level a test uses.
    static inline std::atomic<int> offsetCodes{3};
    static inline std::atomic<double> silentLevel{1e9};

    bool IsTriggered() override
    {
        const int code = CodeOf(GetSettings());
        const double level = InputLevel();
        // The expected code is 128 plus 127 per volt in this range. At -0.8 V it is 26.4, so with
        // an offset of 3 the board fires from code 30 up. The silent level is compared with a
        // tolerance, because the input level is itself computed from offset and amplitude.
        const bool fires = std::fabs(level - silentLevel.load()) > 1e-9 &&
                           code >= ExtTriggerExpectedCode(level, kRangeVolts) + offsetCodes;
        // The refused code is stored before the poll is counted. A thread that sees the new count
        // therefore also sees the code that poll refused, which Sleep() relies on.
        if (!fires)
            refusedCode = code;
        ++polls;
        // Passing the comparator is not enough: the simulator's own trigger must fire as well, so
        // its timing still applies.
        return fires && CSimBoard::IsTriggered();
    }

    std::atomic<int> polls{0};
    std::atomic<int> refusedCode{-1};
};

// The simulator's first system with comparator boards.
class ComparatorFactory final : public CBoardFactory
{
public:
    // Calls are forwarded to the wrapped simulator factory, so system counts, names and revisions
    // match the plain simulator; CreateBoard is where the two differ.
    bool Open() override { return sim.Open(); }
    bool IsOpen() override { return sim.IsOpen(); }
    void Close() override { sim.Close(); }
    std::uint32_t GetSystemCount() override { return sim.GetSystemCount(); }
    std::uint32_t GetBoardCount(std::uint32_t s) override { return sim.GetBoardCount(s); }
    bool GetBoardName(std::uint32_t s, std::uint32_t b, std::string& text) override
    {
        return sim.GetBoardName(s, b, text);
    }
    std::uint32_t GetSystemBoardKind(std::uint32_t s) override { return sim.GetSystemBoardKind(s); }
    CBoard* CreateBoard(std::uint32_t s, std::uint32_t b, int ringSize) override
    {
        // Board numbers start at 1 here, so 0 and numbers above the system's count give null. The
        // factory keeps no pointer to the board it returns.
        if (b < 1 || b > sim.GetBoardCount(s))
            return nullptr;
        return new ComparatorBoard(s, b, sim.GetSystemBoardKind(s), ringSize);
    }
    bool SetLED(std::uint32_t s, std::uint32_t b, int state) override { return sim.SetLED(s, b, state); }
    VersionTriple GetApiVersion() override { return sim.GetApiVersion(); }
    bool GetCpldVersion(std::uint32_t s, std::uint32_t b, std::string& driver, std::uint32_t& word,
                        std::uint32_t& capability) override
    {
        return sim.GetCpldVersion(s, b, driver, word, capability);
    }
    bool ReadSerialEeprom(std::uint32_t s, std::uint32_t b, eeprom::Image& image) override
    {
        return sim.ReadSerialEeprom(s, b, image);
    }
    bool IsSimulator() override { return true; }
    bool GetLinkInfo(std::uint32_t s, std::uint32_t b, int& lanes, double& speed) override
    {
        return sim.GetLinkInfo(s, b, lanes, speed);
    }
    std::uint32_t GetChannelCount(std::uint32_t s, std::uint32_t b) override
    {
        return sim.GetChannelCount(s, b);
    }
    bool GetPcbRevision(std::uint32_t s, std::uint32_t b, std::uint32_t& revision) override
    {
        return sim.GetPcbRevision(s, b, revision);
    }
    bool GetCoprocessorType(std::uint32_t s, std::uint32_t b, bool& has, int& type) override
    {
        return sim.GetCoprocessorType(s, b, has, type);
    }
    bool GetSerialNumberText(std::uint32_t s, std::uint32_t b, std::string& text) override
    {
        return sim.GetSerialNumberText(s, b, text);
    }

private:
    CSimBoardFactory sim;
};

// One sweep step as the board saw it: the input level and the code set.
struct SweepStep
{
    double level;
    int code;
};

// Runs the task on a worker thread with its step sleeps replaced by Sleep(), which records the
// step and waits for its outcome. Tests set the configuration first, call RunTask(), and then
// compare the results with the recorded steps.
class ExtTriggerLevelTaskTest : public CalTaskFixture
{
protected:
    explicit ExtTriggerLevelTaskTest(std::function<CGlobal::BoardFactoryPtr()> makeFactory = {})
        : CalTaskFixture(1, 9, {}, std::move(makeFactory))
    {
        CCalConfig& cal = CCalConfig::Instance();
        cal.MeasureAllRanges = 0;
        cal.RangeId = 1;
        cal.MeasureAllSlopes = 0;
        cal.SlopeListItem = 0;
        // Percentages refer to half the 2 V range: 80 % is 0.8 V and 10 % is 0.1 V, which gives
        // the 17 levels from -0.8 V to +0.8 V.
        cal.MaxSignal_percent = 80.0;
        cal.SignalStep_percent = 10.0;
        cal.AcqSleep_ms = kAcqSleep;
        config().AcquisitionCount = 1;
        config().AcquireUntilStopButton = false;
        // The boards are simulated: the task has the simulated calibrator set its DC level, which
        // shortens the simulated trigger's time-out.
        config().UseSimulator = true;
        context->currentKind = CAL_TASK_EXT_TRIGGER_LEVEL;
        context->taskNumber = 1;
        // The context points at the fixture's own flag, so a step callback can raise it while the
        // task is running.
        context->abortFlag = &abort;
        // The simulated signal at the board's trigger input spans the whole 2 V range, so that
        // the simulated trigger fires at every level code (its default, +/-0.5 V, fires from
        // code 63 on).
        CBoardConfig& record = config().Boards[0];
        record.SimSignalValues[0] = 2.0;
        record.SimSignalValues[1] = 0.0;
        platform::SetSleepSource([this](std::uint32_t ms) { Sleep(ms); });
    }
    ~ExtTriggerLevelTaskTest() override
    {
        // The installed sleep source captures this fixture, so it has to be removed before the
        // object is gone.
        platform::SetSleepSource({});
        ComparatorBoard::offsetCodes = 3;
        ComparatorBoard::silentLevel = 1e9;
    }

    // The task's step sleeps end once the step's outcome is settled; every other sleep is real.
    void Sleep(std::uint32_t ms)
    {
        // The thread check matters as much as the length: another thread that happens to sleep 3
        // ms must neither record a step nor wait here. Until RunTask() sets the worker id, it
        // equals no running thread, so all sleeps are real.
        if (ms != kAcqSleep || std::this_thread::get_id() != worker.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        CBoard& board = *System().GetBoard(0);
        const int code = CodeOf(board.GetSettings());
        steps.push_back({InputLevel(), code});
        // The callback gets the step's number counted from 1 and runs on the worker before the
        // wait, so whatever it changes is in place when the task wakes up.
        if (onStep)
            onStep(steps.size());
        auto* comparator = dynamic_cast<ComparatorBoard*>(&board);
        // The count is taken before waiting. A poll already under way may have read the previous
        // code, so two further polls are required: the second must have begun after this point.
        // The refused code must also match, or a stale refusal could end the wait.
        const int polls = comparator ? comparator->polls.load() : 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitCeilingMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // A finished run settles the step on either kind of board. On the plain simulator,
            // where there is no comparator to refuse a code, it is the one way out before the
            // deadline.
            if (Engine().Running.load() == 0)
                return;
            if (comparator && comparator->polls.load() >= polls + 2 && comparator->refusedCode.load() == code)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Records a test failure without throwing, so the task carries on and the worker can still
        // end.
        ADD_FAILURE() << "a sweep step never settled at code " << code;
    }

    std::string RunTask()
    {
        return FailureOnWorker([this](CCalRunContext& c) {
            // Set on the worker itself before the task starts, so that the first step sleep is
            // already recognised.
            worker = std::this_thread::get_id();
            c.ExtTriggerLevelTask();
        });
    }

    const CCalDataSeries& OnlySeries()
    {
        const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL);
        EXPECT_NE(array, nullptr);
        EXPECT_EQ(array ? array->size() : 0u, 1u);
        return (*array)[0];
    }

    // The steps of each level, by the input level they ran at.
    std::vector<std::vector<int>> StepsByLevel() const
    {
        std::vector<std::vector<int>> levels;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // A new group begins when the level differs from that of the step before. The
            // tolerance absorbs rounding in the computed level, and no steps give no groups.
            if (i == 0 || std::fabs(steps[i].level - steps[i - 1].level) > 1e-9)
                levels.emplace_back();
            levels.back().push_back(steps[i].code);
        }
        return levels;
    }

    std::atomic<std::int32_t> abort{0};
    std::atomic<std::thread::id> worker{};
    std::vector<SweepStep> steps; // the worker's, read once it ended
    std::function<void(std::size_t)> onStep;
};

TEST(ExtTriggerLevels, EachLevelIsItsOwnMultipleOfTheStep)
{
    const std::vector<double> levels = ExtTriggerLevels(kRangeVolts, 80.0, 10.0);
    ASSERT_EQ(levels.size(), 17u);
    // Compared exactly: a level built by adding the step repeatedly would gather rounding errors
    // and could fail here.
    for (std::size_t j = 0; j < levels.size(); ++j)
        EXPECT_EQ(levels[j], -0.8 + static_cast<double>(j) * 0.1) << j;
    EXPECT_NEAR(levels.back(), 0.8, 1e-12);

    const struct
    {
        double maxPercent, stepPercent;
        int count;
    } counts[] = {{80, 10, 17}, {85, 10, 19}, {84, 10, 17}, {80, 0, 0}, {80, -10, 0}, {0, 10, 1}};
    // The count is symmetric around 0 V, twice the steps per side plus one. 85/10 gives 9 per side
    // and so 19, while 84/10 gives 8 and so 17. A maximum of 0 leaves the single level 0 V, and a
    // step of zero or less leaves none.
    for (const auto& c : counts)
        EXPECT_EQ(ExtTriggerLevelCount(c.maxPercent, c.stepPercent), c.count)
            << c.maxPercent << "/" << c.stepPercent;
    EXPECT_TRUE(ExtTriggerLevels(kRangeVolts, 80.0, 0.0).empty());
    EXPECT_DOUBLE_EQ(ExtTriggerCodeError(131, 0.0, kRangeVolts), 1.171875);
}

// Codes 0 to 255 and a board that fires from a threshold code up (-1: never).
TEST(ExtTriggerSweepSearch, FindsTheLowestFiringCodeAndStartsTheNextBelowIt)
{
    // From 50 with threshold 40, codes 50 down to 40 fire and 39 does not, which makes 12 steps.
    // From 200 with no threshold, codes 200 to 255 are tried, 56 steps, and there is neither a
    // result nor a next start.
    const struct
    {
        int start, threshold;
        std::optional<int> found, next;
        int steps;
    } cases[] = {
        {0, 131, 131, 130, 133},    // up from 0, one step down
        {0, 0, 0, std::nullopt, 1}, // code 0 fires: nothing below it
        {50, 40, 40, 39, 12},       // a start above the threshold walks down to it
        {200, -1, std::nullopt, std::nullopt, 56},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start * 1000 + c.threshold);
        ExtTriggerSweep sweep(c.start);
        int steps = 0;
        // The cap ends the loop if the sweep never reports that it is done; the step count below
        // then fails.
        while (!sweep.Done() && steps < 1000) {
            // The sign check is needed because every code is at or above -1, which would turn
            // "never fires" into "fires at once".
            sweep.Step(c.threshold >= 0 && sweep.Code() >= c.threshold);
            ++steps;
        }
        EXPECT_EQ(sweep.Found(), c.found);
        EXPECT_EQ(sweep.NextStart(), c.next);
        EXPECT_EQ(steps, c.steps);
    }
}

// The simulator triggers at any code: every level finds code 0 at its first step.
TEST_F(ExtTriggerLevelTaskTest, TheSimulatorFindsCodeZeroAtEveryLevel)
{
    ASSERT_TRUE(opened);
    EXPECT_EQ(RunTask(), "");
    const CCalDataSeries& series = OnlySeries();
    EXPECT_EQ(series.m_channel, 0); // the board
    EXPECT_EQ(series.m_coupling, 2);
    EXPECT_EQ(series.m_impedance, 2);
    EXPECT_EQ(series.m_inputRange, 12);
    EXPECT_EQ(series.m_taskWordA, 1);
    EXPECT_EQ(series.m_taskWordB, 2);
    EXPECT_EQ(series.m_taskWordC, 1); // rising
    ASSERT_EQ(series.m_points.size(), 17u);
    for (std::size_t j = 0; j < series.m_points.size(); ++j) {
        SCOPED_TRACE(j);
        const CCalDataPoint& p = series.m_points[j];
        const double U = -0.8 + static_cast<double>(j) * 0.1;
        EXPECT_DOUBLE_EQ(p.frequency, U);
        EXPECT_DOUBLE_EQ(p.expected, U);
        EXPECT_EQ(p.measured, 0.0);
        // With code 0 found, the error is minus the expected code as a percentage of 256 codes:
        // -50 % at 0 V. The point still passes, as finding a firing code is enough.
        EXPECT_DOUBLE_EQ(p.error, -(U / (kRangeVolts / 2.0) * 127.0 + 128.0) * 100.0 / 256.0);
        EXPECT_EQ(p.status, CCalDataPoint::kPass);
    }
    EXPECT_EQ(context->pointsTotal, 17);
    EXPECT_EQ(context->pointsFailed, 0);
    // One step per level: code 0 fires at once and there is no lower code to try.
    EXPECT_EQ(steps.size(), 17u);
    EXPECT_EQ(Engine().Running.load(), 0);
    EXPECT_THAT(sent,
                ::testing::IsSupersetOf(
                    {std::string("0:17"), std::string("2:Task 1 of 1: Measuring external trigger level ..."),
                     std::string("3:Measuring board 1 : ± 1 V, 50 Ω : DC : Rising : -800 mV ... "),
                     std::string("3:$PPASS\n")}));
    EXPECT_TRUE(log.HasLineStarting(
        "Set waveform. Impedance id 2, frequency 1000 Hz. Setting 0.1 Vpp. Offset -0.75 Vpp"));
}

TEST_F(ExtTriggerLevelTaskTest, AStepOfZeroHasNothingToDo)
{
    ASSERT_TRUE(opened);
    CCalConfig::Instance().SignalStep_percent = 0.0;
    // Taken before the task runs, so the later comparison shows that no acquisition was started.
    const std::uint32_t runs = Engine().RunsStarted.load();
    EXPECT_EQ(RunTask(), "");
    EXPECT_TRUE(log.HasLineStarting("[1512] Nothing to do."));
    // The slot stays null here, unlike after an abort, which leaves an empty array behind.
    EXPECT_EQ(context->results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL), nullptr);
    EXPECT_EQ(Engine().RunsStarted.load(), runs);
    EXPECT_TRUE(steps.empty());
}

class ComparatorTest : public ExtTriggerLevelTaskTest
{
protected:
    ComparatorTest() : ExtTriggerLevelTaskTest([] { return CGlobal::MakeBoardFactory<ComparatorFactory>(); })
    {
    }
};

TEST_F(ComparatorTest, EachLevelFindsItsCodeAndTheNextSweepStartsJustBelowIt)
{
    ASSERT_TRUE(opened);
    ASSERT_NE(dynamic_cast<ComparatorBoard*>(System().GetBoard(0)), nullptr);
    EXPECT_EQ(RunTask(), "");
    const CCalDataSeries& series = OnlySeries();
    ASSERT_EQ(series.m_points.size(), 17u);
    const std::vector<std::vector<int>> levels = StepsByLevel();
    ASSERT_EQ(levels.size(), 17u);
    int start = 0;
    for (std::size_t j = 0; j < 17; ++j) {
        SCOPED_TRACE(j);
        const CCalDataPoint& p = series.m_points[j];
        const double U = -0.8 + static_cast<double>(j) * 0.1;
        const double expected = ExtTriggerExpectedCode(U, kRangeVolts);
        // The lowest whole code at or above the threshold: 29.4 gives 30 at -0.8 V. Taking off
        // 1e-9 keeps a rounding error from lifting a whole threshold such as 131 to the next code.
        const int found = static_cast<int>(std::ceil(expected + 3.0 - 1e-9));
        EXPECT_EQ(p.measured, found);
        EXPECT_DOUBLE_EQ(p.error, (found - expected) * 100.0 / 256.0);
        EXPECT_EQ(p.status, CCalDataPoint::kPass);
        EXPECT_EQ(levels[j].front(), start);
        EXPECT_EQ(levels[j].back(), found - 1); // the one step down
        // Carries over to the next level: the first sweep climbs from 0 to 30 and ends at 29, and
        // the second begins at 29.
        start = found - 1;
    }
    EXPECT_EQ(series.m_points[8].measured, 131.0);
    EXPECT_DOUBLE_EQ(series.m_points[8].error, 1.171875);
    EXPECT_EQ(context->pointsFailed, 0);
    EXPECT_EQ(Engine().Running.load(), 0);
}

TEST_F(ComparatorTest, ALevelThatNeverTriggersFailsAndTheNextStartsFromTheSavedCode)
{
    ASSERT_TRUE(opened);
    CCalConfig::Instance().MaxSignal_percent = 10.0; // -0.1, 0 and +0.1 V
    ComparatorBoard::silentLevel = 0.0;
    // A level without a trigger is a failed point, not a failed task, so the message stays empty.
    EXPECT_EQ(RunTask(), "");
    const CCalDataSeries& series = OnlySeries();
    ASSERT_EQ(series.m_points.size(), 3u);
    // At -0.1 V the threshold is 115.3 + 3 = 118.3, so code 119 is found and 118 is saved as the
    // next start.
    const int first = static_cast<int>(std::ceil(ExtTriggerExpectedCode(-0.1, kRangeVolts) + 3.0));
    EXPECT_EQ(series.m_points[0].measured, first);
    EXPECT_EQ(series.m_points[1].status, CCalDataPoint::kFail);
    EXPECT_EQ(series.m_points[1].measured, 0.0);
    EXPECT_EQ(series.m_points[2].status, CCalDataPoint::kPass);
    EXPECT_EQ(context->pointsFailed, 1);
    EXPECT_EQ(context->pointsTotal, 3);
    const std::vector<std::vector<int>> levels = StepsByLevel();
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(levels[1].front(), first - 1);
    EXPECT_EQ(levels[1].back(), 255);
    // The silent level ran from 118 up to 255 without a result and left the saved code alone, so
    // the third level starts at 118 again.
    EXPECT_EQ(levels[2].front(), first - 1);
    EXPECT_THAT(sent, ::testing::Contains("3:$FFAIL\n"));
}

TEST_F(ComparatorTest, AnAbortStopsTheRunningAcquisitionFirst)
{
    ASSERT_TRUE(opened);
    // Codes end at 255, so a threshold more than 1000 codes up is out of reach and the sweep is
    // still climbing when the abort comes.
    ComparatorBoard::offsetCodes = 1000; // never fires
    onStep = [this](std::size_t step) {
        if (step == 5)
            abort = 1;
    };
    EXPECT_EQ(RunTask(), "Acquisition aborted");
    // The flag is raised within the fifth step, and the task ends before a sixth.
    EXPECT_EQ(steps.size(), 5u);
    EXPECT_EQ(Engine().Running.load(), 0);
    const CCalDataSeriesArray* array = context->results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL);
    // The slot's array already exists at the abort, but the unfinished series is not in it.
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->size(), 0u);
}

} // namespace
} // namespace korvel::test
