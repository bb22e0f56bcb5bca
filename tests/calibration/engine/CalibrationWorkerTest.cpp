// The calibration worker over the built-in simulated calibrator: what it sends the sheet, the
// results it leaves and its final Next, with the built-in tasks and with a test's own.
#include "calibration/engine/CalibrationWorker.h"

#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/ICalReportWriter.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "kvx/KvxError.h"
#include "platform/Thread.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <string>
#include <vector>

namespace korvel::test {
namespace {

class CalibrationWorkerTest : public ::testing::Test
{
protected:
    CalibrationWorkerTest() : savedCal(CCalConfig::Instance())
    {
        CCalConfig::Instance() = CCalConfig();
        savedProgram = CGlobal::Instance().m_programPath;
        CGlobal::Instance().m_programPath = home.Root() / "bin/KorvelDSO";
        savedSettingsFile = CGlobal::Instance().m_currentSettingsFile;
        CGlobal::Instance().m_currentSettingsFile = home.Root() / "User.ini";
        CCalPluginInfoList::Sources sources;
        sources.simulated = true;
        sources.programPath = CGlobal::Instance().m_programPath;
        list.Fill(sources);
        state.catalogue = &list;
        state.pluginPath = state.switchPluginPath = CGlobal::Instance().m_programPath.string();
        state.sheetHandle =
            platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
                if (msg == WM_WIZARD_PROGRESS)
                    progress.push_back(
                        std::to_string(w) + ":" +
                        (w >= 2 ? std::string(reinterpret_cast<const char*>(l)) : std::to_string(l)));
                if (msg == platform::PSM_PRESSBUTTON && w == platform::PSBTN_NEXT)
                    ++nexts;
                return std::intptr_t{0};
            });
        state.resultText = "The calibration wizard failed.";
    }
    ~CalibrationWorkerTest() override
    {
        SetCalibrationTaskStep({});
        for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind)
            SetCalibrationTaskEntry(kind, {});
        SetCalReportWriterMaker({});
        platform::DestroyWindowHandle(state.sheetHandle);
        CCalConfig::Instance() = savedCal;
        CGlobal::Instance().m_programPath = savedProgram;
        CGlobal::Instance().m_currentSettingsFile = savedSettingsFile;
    }

    // The worker on its own thread, the sheet's messages served here until its Next.
    void Run()
    {
        platform::Thread worker("calibration", [this] { CalibrationWorker(state); });
        ASSERT_TRUE(WaitUntil([this] { return nexts == 1; }));
        worker.Join();
        EXPECT_EQ(CGlobal::Instance().m_calibrationRunning.load(), 0);
    }

    TempHome home;
    LogCapture log;
    CCalConfig savedCal;
    std::filesystem::path savedProgram;
    std::filesystem::path savedSettingsFile;
    CCalPluginInfoList list;
    CCalSheetState state;
    std::vector<std::string> progress;
    int nexts = 0;
};

TEST_F(CalibrationWorkerTest, AnAbortStopsBeforeTheNextTask)
{
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_INPUT_OFFSET);
    state.taskCount = 2;
    SetCalibrationTaskStep([this](CCalRunContext& context) {
        state.abortRequested = 1;
        return RunCalibrationTasks(context);
    });
    Run();
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(log.Has("Calibration aborted"));
    EXPECT_EQ(state.resultText, "The calibration wizard was aborted.");
}

TEST_F(CalibrationWorkerTest, ADeviceThatDoesNotOpenEndsTheRunWithItsText)
{
    state.switchPluginPath.clear();
    Run();
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(state.resultText, "The calibration wizard failed.\nEmpty plugin path (Switch)");
    EXPECT_EQ(state.Device(CAL_DEVICE_ANALOG), nullptr);
}

TEST_F(CalibrationWorkerTest, TheTasksResultsBecomeTheSheets)
{
    SetCalibrationTaskStep([](CCalRunContext& context) {
        EXPECT_NE(context.analogDevice, nullptr);
        EXPECT_NE(context.switchDevice, nullptr);
        EXPECT_EQ(CGlobal::Instance().m_calibrationRunning.load(), 1);
        context.pointsTotal = 7;
        context.pointsFailed = 0;
        context.pointsSkipped = 2;
        context.valuesChanged = 1;
        context.reportPath = "/tmp/report.html";
        context.textReportPath = "/tmp/report.txt";
        return 1;
    });
    Run();
    EXPECT_EQ(state.resultText, "The calibration wizard completed with success.");
    EXPECT_EQ(state.resultHeadline, "Calibration Result: SUCCESS");
    EXPECT_EQ(state.summaryText,
              "Report summary: 5 passed, 0 failed, 2 skipped.\nPress the Report button for details.");
    EXPECT_EQ(state.reportPath, "/tmp/report.html");
    EXPECT_TRUE(state.reportAvailable);
    EXPECT_TRUE(state.dataChanged);
    EXPECT_FALSE(state.failed);

    // The text format's report; a failed point fails the headline; data changed stays set.
    state.reportFormat = 1;
    SetCalibrationTaskStep([](CCalRunContext& context) {
        context.pointsTotal = 3;
        context.pointsFailed = 1;
        context.textReportPath = "/tmp/report.txt";
        return 0;
    });
    nexts = 0;
    Run();
    EXPECT_EQ(state.resultText, "The calibration wizard failed.");
    EXPECT_EQ(state.resultHeadline, "Calibration Result: FAIL");
    EXPECT_EQ(state.reportPath, "/tmp/report.txt");
    EXPECT_TRUE(state.dataChanged);
    EXPECT_TRUE(state.failed);
}

// A writer that records its base path and names the report.
class RecordingWriter : public ICalReportWriter
{
public:
    explicit RecordingWriter(std::vector<std::string>* bases) : m_bases(bases) {}
    void Write(CCalRunContext& context, const std::string& basePath) override
    {
        m_bases->push_back(basePath);
        context.reportPath = basePath + ".htm";
    }

private:
    std::vector<std::string>* m_bases;
};

TEST_F(CalibrationWorkerTest, TasksRunInTaskOrderWithTheirVariantsAndThePointsGetAReport)
{
    CCalConfig& config = CCalConfig::Instance();
    config.TaskOrder = {CAL_TASK_AUX_IO, CAL_TASK_OFFSET_DES, CAL_TASK_VERIFY_CALIBRATION};
    for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind)
        if (kind != CAL_TASK_AUX_IO && kind != CAL_TASK_OFFSET_DES && kind != CAL_TASK_VERIFY_CALIBRATION)
            config.TaskOrder.push_back(kind);
    std::vector<std::string> ran;
    for (const std::int32_t kind : {CAL_TASK_AUX_IO, CAL_TASK_OFFSET_DES, CAL_TASK_VERIFY_CALIBRATION})
        SetCalibrationTaskEntry(kind, [&ran](CCalRunContext& context, std::int32_t variant) {
            ran.push_back(TaskTitle(context) + std::to_string(context.currentKind) + "/" +
                          std::to_string(variant));
            context.results.AllocCalDataSeriesArray(context.currentKind);
            ++context.pointsTotal;
        });
    std::vector<std::string> bases;
    SetCalReportWriterMaker([&bases] { return std::make_unique<RecordingWriter>(&bases); });
    // An earlier run's figures go; other files stay.
    std::filesystem::create_directories(home.Root() / "tmp");
    const std::filesystem::path savedTemp = CGlobal::Instance().m_tempFolder;
    CGlobal::Instance().m_tempFolder = home.Root() / "tmp/";
    for (const char* name : {"figure1.png", "figure_old.png", "keep.png"})
        std::ofstream(home.Root() / "tmp" / name) << "x";
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_AUX_IO) |
                     CalTaskBit(CAL_TASK_OFFSET_DES);
    state.taskCount = 3;
    state.reportDirectory = (home.Root() / "reports/").string();
    Run();
    CGlobal::Instance().m_tempFolder = savedTemp;
    EXPECT_EQ(ran,
              (std::vector<std::string>{"Task 1 of 3: 20/1048576", "Task 2 of 3: 23/1", "Task 3 of 3: 0/0"}));
    EXPECT_EQ(progress.back(), "2:Creating report...");
    ASSERT_EQ(bases.size(), 1u);
    EXPECT_TRUE(bases[0].starts_with((home.Root() / "reports").string() + "/"));
    EXPECT_EQ(bases[0].find_first_of(":?", (home.Root() / "reports").string().size()), std::string::npos)
        << bases[0];
    EXPECT_EQ(state.resultText, "The calibration wizard completed with success.");
    EXPECT_EQ(state.summaryText,
              "Report summary: 3 passed, 0 failed, 0 skipped.\nPress the Report button for details.");
    EXPECT_FALSE(std::filesystem::exists(home.Root() / "tmp/figure1.png"));
    EXPECT_FALSE(std::filesystem::exists(home.Root() / "tmp/figure_old.png"));
    EXPECT_TRUE(std::filesystem::exists(home.Root() / "tmp/keep.png"));
}

TEST_F(CalibrationWorkerTest, AnAbortInTheSecondOfThreeTasksEndsAfterItWithoutAReport)
{
    std::vector<std::int32_t> ran;
    std::vector<std::string> bases;
    SetCalReportWriterMaker([&bases] { return std::make_unique<RecordingWriter>(&bases); });
    const auto task = [&](CCalRunContext& context, std::int32_t) {
        ran.push_back(context.currentKind);
        ++context.pointsTotal;
        if (context.currentKind == CAL_TASK_INPUT_OFFSET) {
            state.abortRequested = 1;
            throw Tchar_exception("Calibration aborted");
        }
    };
    for (const std::int32_t kind : {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_INPUT_OFFSET, CAL_TASK_NULL_OFFSET})
        SetCalibrationTaskEntry(kind, task);
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_INPUT_OFFSET) |
                     CalTaskBit(CAL_TASK_NULL_OFFSET);
    state.taskCount = 3;
    Run();
    EXPECT_EQ(ran, (std::vector<std::int32_t>{CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_INPUT_OFFSET}));
    EXPECT_TRUE(bases.empty());
    EXPECT_TRUE(log.Has("Calibration aborted"));
    EXPECT_EQ(state.resultText, "The calibration wizard was aborted.");
}

TEST_F(CalibrationWorkerTest, EveryKindOfErrorFromATaskIsLoggedAndFailsTheRun)
{
    const std::filesystem::filesystem_error fileError(
        "no such file", std::make_error_code(std::errc::no_such_file_or_directory));
    const std::vector<std::pair<std::string, std::function<void()>>> errors = {
        {"Start acquisition failed.", [] { throw Tchar_exception("Start acquisition failed."); }},
        {kvx::kvx_error(574, "driver said no").what(), [] { throw kvx::kvx_error(574, "driver said no"); }},
        {"runtime trouble", [] { throw std::runtime_error("runtime trouble"); }},
        {"bad argument", [] { throw std::invalid_argument("bad argument"); }},
        {fileError.what(), [&fileError] { throw fileError; }},
        {"Unknown calibration error", [] { throw 42; }},
    };
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_INPUT_OFFSET);
    for (const auto& [text, raise] : errors) {
        bool secondRan = false;
        SetCalibrationTaskEntry(CAL_TASK_VERIFY_CALIBRATION, [&](CCalRunContext&, std::int32_t) { raise(); });
        SetCalibrationTaskEntry(CAL_TASK_INPUT_OFFSET,
                                [&](CCalRunContext&, std::int32_t) { secondRan = true; });
        log.Clear();
        nexts = 0;
        Run();
        EXPECT_TRUE(log.Has(text)) << text;
        EXPECT_FALSE(secondRan) << text;
        EXPECT_EQ(state.resultText, "The calibration wizard failed.") << text;
    }
}

TEST_F(CalibrationWorkerTest, AKindOutsideTheTasksInTheOrderEndsTheRun)
{
    CCalConfig::Instance().TaskOrder.assign(31, 0);
    CCalConfig::Instance().TaskOrder[0] = 40;
    Run();
    EXPECT_TRUE(log.Has("Unexpected calibration mode"));
    EXPECT_EQ(state.resultText, "The calibration wizard failed.");
}

// The main window's side of the two settings commands, as the worker sees it: Load Default
// makes the default file current with the defaults in force, the reload reads the current file.
class SettingsWindow
{
public:
    SettingsWindow()
    {
        saved = CGlobal::Instance().m_hMainWnd.load();
        handle = platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
            if (msg != CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED)
                return std::intptr_t{0};
            commands.push_back(static_cast<int>(w));
            CGlobal& global = CGlobal::Instance();
            if (w == cmd::SettingsLoadDefault) {
                CConfig::Instance().MeterUpdateTime_ms = 1000;
                global.m_currentSettingsFile = "/nonexistent/Default.ini";
            } else if (w == cmd::SettingsLoad) {
                reloaded = global.m_currentSettingsFile;
                CConfig::Instance().Load(reloaded);
            }
            return std::intptr_t{0};
        });
        CGlobal::Instance().m_hMainWnd = handle;
    }
    ~SettingsWindow()
    {
        CGlobal::Instance().m_hMainWnd = saved;
        platform::DestroyWindowHandle(handle);
    }

    platform::HWND handle = nullptr;
    platform::HWND saved = nullptr;
    std::vector<int> commands;
    std::filesystem::path reloaded;
};

TEST_F(CalibrationWorkerTest, TheRunWorksOnDefaultsAndLeavesTheUsersSettingsAsTheyWere)
{
    const CConfig savedConfig = CConfig::Instance();
    CConfig& config = CConfig::Instance();
    config.SetDefaults(1, 1, 2, 0);
    config.MeterUpdateTime_ms = 250;
    config.FFTMaxEntries = 4096;
    config.GetTrace(0)->Disabled = false;
    SettingsWindow main;
    SetCalibrationTaskStep([&](CCalRunContext&) {
        EXPECT_EQ(main.commands, std::vector<int>{cmd::SettingsLoadDefault});
        EXPECT_EQ(config.MeterUpdateTime_ms, 1000u);
        for (int i = 0; i < 80; ++i) {
            EXPECT_TRUE(config.GetTrace(i)->Disabled) << i;
            EXPECT_EQ(config.GetTrace(i)->FFTMaxEntries, 4096) << i;
        }
        config.MeterUpdateTime_ms = 500; // a task's change
        return 1;
    });
    Run();
    EXPECT_EQ(main.commands, (std::vector<int>{cmd::SettingsLoadDefault, cmd::SettingsLoad}));
    EXPECT_EQ(main.reloaded, home.Root() / "User.ini");
    EXPECT_EQ(config.MeterUpdateTime_ms, 250u);
    EXPECT_FALSE(config.GetTrace(0)->Disabled);

    // The file gone before the reload: the copy of the save is put back.
    main.commands.clear();
    SetCalibrationTaskStep([&](CCalRunContext&) {
        std::filesystem::remove(home.Root() / "User.ini");
        return 1;
    });
    nexts = 0;
    Run();
    EXPECT_EQ(main.commands, (std::vector<int>{cmd::SettingsLoadDefault, cmd::SettingsLoad}));
    EXPECT_EQ(config.MeterUpdateTime_ms, 250u);
    CConfig::Instance() = savedConfig;
}

TEST_F(CalibrationWorkerTest, ASaveThatFailsEndsTheRunBeforeAnyChange)
{
    SettingsWindow main;
    CGlobal::Instance().m_currentSettingsFile = home.Root() / "missing/folder/User.ini";
    bool ran = false;
    SetCalibrationTaskStep([&](CCalRunContext&) { return ran = true, 1; });
    Run();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(main.commands.empty());
    EXPECT_TRUE(log.HasLineStarting("[1072] Unable to save the settings to"));
    EXPECT_EQ(state.resultText, "The calibration wizard failed.");
    EXPECT_EQ(state.Device(CAL_DEVICE_ANALOG), nullptr);
}

} // namespace
} // namespace korvel::test
