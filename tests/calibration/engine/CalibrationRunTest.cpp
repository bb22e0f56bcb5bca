// Whole calibration runs on the real main window over simulated boards, with the tasks'
// fixture and test tasks.
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/SafeFileName.h"
#include "calibration/engine/CalDataPoint.h"
#include "calibration/engine/CalDataSeries.h"
#include "calibration/engine/CalDataSeriesArray.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/ICalReportWriter.h"
#include "calibration/engine/OnUiThread.h"
#include "core/ConfigList.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "tests/calibration/engine/CalTaskFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {
namespace {

// A writer that keeps the base paths it is given.
class BaseRecorder : public ICalReportWriter
{
public:
    explicit BaseRecorder(std::vector<std::string>* bases) : m_bases(bases) {}
    void Write(CCalRunContext& context, const std::string& basePath) override
    {
        m_bases->push_back(basePath);
        context.reportPath = basePath + ".htm";
    }

private:
    std::vector<std::string>* m_bases;
};

class CalibrationRun : public CalTaskFixture
{
protected:
    explicit CalibrationRun(int boards = 1, std::int32_t simBoardType = 9)
        : CalTaskFixture(boards, simBoardType)
    {
        state.ClosePlugins();                                // the run opens its own
        state.resultText = "The calibration wizard failed."; // as the busy page sets it
        SetCalReportWriterMaker([this] { return std::make_unique<BaseRecorder>(&bases); });
    }
    ~CalibrationRun() override
    {
        for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind)
            SetCalibrationTaskEntry(kind, {});
        SetCalReportWriterMaker({});
    }

    // The worker on its own thread until its Next.
    void Run()
    {
        nexts = 0;
        platform::Thread worker("calibration", [this] { CalibrationWorker(state); });
        ASSERT_TRUE(WaitUntil([this] { return nexts == 1; }));
        worker.Join();
        DrainPostedMessages();
        EXPECT_EQ(global.m_calibrationRunning.load(), 0);
    }

    std::vector<std::string> bases;
};

class CalibrationRunOnTwoBoards : public CalibrationRun
{
protected:
    CalibrationRunOnTwoBoards() : CalibrationRun(2) {}
};

TEST_F(CalibrationRunOnTwoBoards, ASelectionReachingTheSecondBoardIsRefusedBeforeAnyChange)
{
    ASSERT_EQ(System().GetBoardCount(), 2);
    int ran = 0;
    SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, [&](CCalRunContext&, std::int32_t) { ++ran; });
    const std::string refused = "The calibration wizard failed.\n" + LoadResString(sid::CalFirstBoardOnly);
    struct
    {
        std::int32_t all, channel;
    } const selections[] = {{0, 2}, {0, 3}, {1, 0}};
    for (const auto& s : selections) {
        SCOPED_TRACE(s.channel);
        state.options.allChannels = s.all;
        state.options.selectedChannel = s.channel;
        state.resultText = "The calibration wizard failed.";
        config().MeterUpdateTime_ms = 321;
        Run();
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(state.resultText, refused);
        EXPECT_EQ(config().MeterUpdateTime_ms, 321u);
        EXPECT_EQ(state.Device(CAL_DEVICE_ANALOG), nullptr);
        EXPECT_TRUE(sent.empty());
    }

    // A channel of the first board runs.
    state.options.allChannels = 0;
    state.options.selectedChannel = 1;
    Run();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(state.resultText, "The calibration wizard completed with success.");
}

TEST_F(CalibrationRunOnTwoBoards, APowerSupplyRunOnTheSecondBoardNamesItsReportAfterThatBoardOnly)
{
    SetCalibrationTaskEntry(CAL_TASK_POWER_SUPPLY, [](CCalRunContext& c, std::int32_t) { ++c.pointsTotal; });
    state.taskMask = CalTaskBit(CAL_TASK_POWER_SUPPLY);
    state.taskCount = 1;
    state.options.allChannels = 0;
    state.options.selectedChannel = 2; // board 2, channel A
    Run();
    ASSERT_EQ(bases.size(), 1u);
    std::string identity;
    ASSERT_TRUE(
        global.GetBoardFactory(config().UseSimulator)->GetSerialNumberText(config().SystemId, 2, identity));
    const std::string part = "_" + SafeFileName(identity) + "_";
    const std::size_t at = bases[0].find(part);
    ASSERT_NE(at, std::string::npos) << bases[0];
    EXPECT_EQ(bases[0].find(part, at + 1), std::string::npos) << bases[0]; // one board only
    const std::string name = std::filesystem::path(bases[0]).filename().string();
    EXPECT_EQ(name.find_first_of(":?"), std::string::npos) << name;
    EXPECT_EQ(state.resultText, "The calibration wizard completed with success.");
}

// What the run leaves in the settings, read on the UI thread while a task runs.
struct RunSettings
{
    std::uint32_t meterUpdate = 0;
    bool allDisabled = true;
    bool fftKept = true;
    std::uint32_t settleDelay = 0;
};

RunSettings ReadRunSettings(std::int32_t fftEntries)
{
    RunSettings seen;
    OnUiThread([&] {
        CConfig& config = CConfig::Instance();
        seen.meterUpdate = config.MeterUpdateTime_ms;
        for (int i = 0; i < 80; ++i) {
            seen.allDisabled = seen.allDisabled && config.GetTrace(i)->Disabled;
            seen.fftKept = seen.fftKept && config.GetTrace(i)->FFTMaxEntries == fftEntries;
        }
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        seen.settleDelay = system && system->GetEngine() ? system->GetEngine()->SettleDelay_ms.load() : 0;
    });
    return seen;
}

TEST_F(CalibrationRun, TheRunWorksOnDefaultsAndPutsTheUsersSettingsBack)
{
    for (const bool withFile : {true, false}) {
        SCOPED_TRACE(withFile);
        const std::filesystem::path user = home.Root() / "User.ini";
        global.m_currentSettingsFile = withFile ? user : std::filesystem::path();
        CConfigList::Instance() = CConfigList();
        config().MeterUpdateTime_ms = 250;
        config().FFTMaxEntries = 4096;
        config().GetTrace(0)->Disabled = false;
        CCalConfig::Instance().SettlingTime_ms = 25;
        RunSettings during;
        SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, [&](CCalRunContext&, std::int32_t) {
            during = ReadRunSettings(4096);
            OnUiThread([] { CConfig::Instance().MeterUpdateTime_ms = 500; }); // a task's change
        });
        Run();
        EXPECT_NE(during.meterUpdate, 250u); // the defaults
        EXPECT_TRUE(during.allDisabled);
        EXPECT_TRUE(during.fftKept);
        EXPECT_EQ(during.settleDelay, 25u);
        EXPECT_EQ(Engine().SettleDelay_ms.load(), 0u);
        EXPECT_EQ(config().MeterUpdateTime_ms, 250u);
        EXPECT_FALSE(config().GetTrace(0)->Disabled);
        EXPECT_EQ(state.resultText, "The calibration wizard completed with success.");
        if (withFile) {
            EXPECT_TRUE(std::filesystem::exists(user));
            const std::list<std::string>& recent = CConfigList::Instance().Entries();
            EXPECT_NE(std::find(recent.begin(), recent.end(), user.string()), recent.end());
        } else {
            // The run's own file is gone and in no list; there is still no current file.
            EXPECT_FALSE(std::filesystem::exists(global.m_tempFolder / "CalibrationRunSettings.ini"));
            for (const std::string& entry : CConfigList::Instance().Entries())
                EXPECT_EQ(entry.find("CalibrationRunSettings"), std::string::npos) << entry;
            EXPECT_TRUE(global.m_currentSettingsFile.empty());
        }
    }
}

TEST_F(CalibrationRun, ASaveThatFailsChangesNothing)
{
    global.m_currentSettingsFile = home.Root() / "User.ini";
    config().MeterUpdateTime_ms = 250;
    bool ran = false;
    SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, [&](CCalRunContext&, std::int32_t) { ran = true; });
    {
        // Room for the log's lines, not for the settings.
        const FileSizeLimit limit(8192);
        Run();
    }
    EXPECT_FALSE(std::filesystem::exists(home.Root() / "User.ini"));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(log.HasLineStarting("[1072] Unable to save the settings to"));
    EXPECT_EQ(config().MeterUpdateTime_ms, 250u);
    EXPECT_EQ(state.resultText, "The calibration wizard failed.");
}

TEST_F(CalibrationRun, TasksShowTheirProgressInSendOrder)
{
    const auto task = [](const char* name, std::uint32_t status) {
        return [name, status](CCalRunContext& c, std::int32_t) {
            c.SendStatus(TaskTitle(c) + name);
            const int steps = CountProgressSteps(c);
            c.SendProgress(0, steps);
            c.SendLogLine(std::string("Measuring ") + name + " ... ");
            for (int i = 0; i < steps; ++i)
                c.SendProgress(1, 0);
            c.SendLogLine(status == CCalDataPoint::kPass   ? "$P" + c.passText + "\n"
                          : status == CCalDataPoint::kFail ? "$F" + c.failText + "\n"
                                                           : "$S" + c.skipText + "\n");
        };
    };
    SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, task("verify", CCalDataPoint::kPass));
    SetCalibrationTaskEntry(CAL_TASK_INPUT_OFFSET, task("offset", CCalDataPoint::kFail));
    SetCalibrationTaskEntry(CAL_TASK_NULL_OFFSET, task("null", CCalDataPoint::kSkip));
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_INPUT_OFFSET) |
                     CalTaskBit(CAL_TASK_NULL_OFFSET);
    state.taskCount = 3;
    Run();
    // One channel, DC, 50 ohm, one range: verification 3 steps, input offset 1, null offset the
    // board's per-range count.
    CCalRunContext facts;
    facts.currentKind = CAL_TASK_NULL_OFFSET;
    const ProgressStepFacts board = ProgressStepFactsOfSystem(facts);
    const std::string nullSteps =
        std::to_string(board.dcCoupling ? (board.offsetCalibration ? 4 : 3) : (board.zeroLevelCheck ? 3 : 2));
    std::vector<std::string> expected = {"2:Task 1 of 3: verify", "0:3", "3:Measuring verify ... "};
    expected.insert(expected.end(), 3, "1:0");
    expected.push_back("3:$PPASS\n");
    expected.insert(expected.end(),
                    {"2:Task 2 of 3: offset", "0:1", "3:Measuring offset ... ", "1:0", "3:$FFAIL\n",
                     "2:Task 3 of 3: null", "0:" + nullSteps, "3:Measuring null ... "});
    expected.insert(expected.end(), static_cast<std::size_t>(std::stoi(nullSteps)), "1:0");
    expected.push_back("3:$SSKIP\n");
    EXPECT_EQ(sent, expected);
}

// One simulated board of a model with power-supply sensors.
class CalibrationRunWithPowerSupplySensors : public CalibrationRun
{
protected:
    CalibrationRunWithPowerSupplySensors() : CalibrationRun(1, 20) {}
};

TEST_F(CalibrationRunWithPowerSupplySensors, TheFactorysRunsVerifyThePowerSuppliesToo)
{
    ASSERT_GT(System().GetMasterBoard()->GetPsuSensorDeviceCount(), 0);
    std::vector<std::string> ran;
    for (const std::int32_t kind : {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_POWER_SUPPLY})
        SetCalibrationTaskEntry(kind, [&ran](CCalRunContext& c, std::int32_t) {
            ran.push_back(TaskTitle(c) + std::to_string(c.currentKind));
        });
    struct
    {
        bool factory;
        std::int32_t autoVerify;
        std::vector<std::string> ran;
    } const cases[] = {
        {true, 1, {"Task 1 of 2: 0", "Task 2 of 2: 14"}},
        {true, 0, {"Task 1 of 1: 0"}},
        {false, 1, {"Task 1 of 1: 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.factory) + "/" + std::to_string(c.autoVerify));
        state.factoryCalibrator = c.factory;
        CCalConfig::Instance().AutoVerify = c.autoVerify;
        ran.clear();
        log.Clear();
        Run();
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(log.Has("Detected factory calibration."), c.factory);
        EXPECT_EQ(state.taskMask, CalTaskBit(CAL_TASK_VERIFY_CALIBRATION)); // the sheet's stays
    }
}

// The run sets no locale: under a comma-decimal process locale the numbers it writes and reads
// keep their point, and the locale is still the user's after it.
TEST_F(CalibrationRun, UnderACommaLocaleNumbersKeepTheirPointAndTheLocaleStays)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine (scripts/setup generates it with localedef)";
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string comma = probe;
    const std::filesystem::path user = home.Root() / "User.ini";
    global.m_currentSettingsFile = user;
    config().SpectrumExpansionPosFraction = 0.25;
    std::string line;
    SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, [&](CCalRunContext& c, std::int32_t) {
        line = platform::Format("%.3f V", 0.5);
        c.SendLogLine(line);
    });
    Run();
    const std::string after = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_EQ(comma, "0,5"); // the locale does write commas
    EXPECT_EQ(after, "de_DE.UTF-8");
    EXPECT_EQ(line, "0.500 V");
    EXPECT_EQ(config().SpectrumExpansionPosFraction, 0.25); // saved and read back
    std::ifstream file(user);
    std::string text, found;
    while (std::getline(file, text))
        if (text.starts_with("SpectrumExpansionPosFraction"))
            found = text.substr(0, text.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(found, "SpectrumExpansionPosFraction, 0.25");
}

// Points of each result: the summary, caption and no-result flag of the finish page. A SKIP
// for a signal outside the bandwidth counts as skipped, as the report counts it.
TEST_F(CalibrationRun, TheSummaryCountsEachResultAndAFailFailsTheCaption)
{
    const auto task = [](std::vector<std::uint32_t> statuses) {
        return [statuses](CCalRunContext& c, std::int32_t) {
            auto series = std::make_unique<CCalDataSeries>();
            for (const std::uint32_t status : statuses) {
                CCalDataPoint point;
                point.status = status;
                series->Add(point);
                ++c.pointsTotal;
                c.pointsFailed += status == CCalDataPoint::kFail ? 1 : 0;
                c.pointsSkipped += status == CCalDataPoint::kSkippedStatus ? 1 : 0;
            }
            c.results.AllocCalDataSeriesArray(c.currentKind).Add(std::move(series));
        };
    };
    SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, task({CCalDataPoint::kPass}));
    SetCalibrationTaskEntry(CAL_TASK_INPUT_OFFSET, task({CCalDataPoint::kFail}));
    SetCalibrationTaskEntry(
        CAL_TASK_NULL_OFFSET,
        task({CCalDataPoint::kSkippedStatus, CCalDataPoint::kSkip | CCalDataPoint::kMarkOutOfBandwidth}));
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_INPUT_OFFSET) |
                     CalTaskBit(CAL_TASK_NULL_OFFSET);
    state.taskCount = 3;
    Run();
    EXPECT_EQ(state.summaryText,
              "Report summary: 1 passed, 1 failed, 2 skipped.\nPress the Report button for details.");
    EXPECT_EQ(state.resultHeadline, "Calibration Result: FAIL");
    EXPECT_TRUE(state.failed);
    EXPECT_EQ(state.resultText, "The calibration wizard completed with success.");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "2:Creating report..."), sent.end());

    // Only passes: SUCCESS and a result; no points at all: no report and the no-result flag.
    SetCalibrationTaskEntry(CAL_TASK_INPUT_OFFSET, task({CCalDataPoint::kPass}));
    SetCalibrationTaskEntry(CAL_TASK_NULL_OFFSET, task({CCalDataPoint::kPassWarning}));
    Run();
    EXPECT_EQ(state.resultHeadline, "Calibration Result: SUCCESS");
    EXPECT_FALSE(state.failed);
    for (const std::int32_t kind : {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_INPUT_OFFSET, CAL_TASK_NULL_OFFSET})
        SetCalibrationTaskEntry(kind, [](CCalRunContext&, std::int32_t) {});
    sent.clear();
    Run();
    EXPECT_EQ(state.summaryText, "Report summary: 0 passed, 0 failed, 0 skipped.");
    EXPECT_EQ(state.resultHeadline, "Calibration Result: SUCCESS");
    EXPECT_TRUE(state.failed);
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "2:Creating report..."), sent.end());
}

} // namespace
} // namespace korvel::test
