// The calibration worker over the built-in simulated calibrator: what it sends the sheet, the
// results it leaves and its final Next, with the built-in tasks and with a test's own.
#include "calibration/engine/CalibrationWorker.h"

#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "core/WindowMessages.h"
#include "platform/Thread.h"
#include "platform/ui/Ids.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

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
        platform::DestroyWindowHandle(state.sheetHandle);
        CCalConfig::Instance() = savedCal;
        CGlobal::Instance().m_programPath = savedProgram;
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
    CCalPluginInfoList list;
    CCalSheetState state;
    std::vector<std::string> progress;
    int nexts = 0;
};

TEST_F(CalibrationWorkerTest, EachTaskInTaskOrderIsAnnouncedAndSkipped)
{
    state.taskMask = CalTaskBit(CAL_TASK_NULL_OFFSET) | CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) |
                     CalTaskBit(CAL_TASK_INPUT_OFFSET);
    state.taskCount = 3;
    Run();
    EXPECT_EQ(progress,
              (std::vector<std::string>{"0:3", "2:Verify calibration", "3:$SVerify calibration\n", "1:0",
                                        "2:Measure input offset", "3:$SMeasure input offset\n", "1:0",
                                        "2:Null input offset", "3:$SNull input offset\n", "1:0"}));
    EXPECT_EQ(state.resultText, "The calibration wizard failed.");
    EXPECT_EQ(state.resultHeadline, "Calibration Result: FAIL");
    EXPECT_EQ(state.summaryText, "Report summary: 0 passed, 0 failed, 0 skipped.");
    EXPECT_TRUE(state.failed);
    EXPECT_FALSE(state.reportAvailable);
    EXPECT_FALSE(state.dataChanged);
    // Both built-in devices were closed before the Next.
    EXPECT_EQ(state.Device(CAL_DEVICE_ANALOG), nullptr);
    EXPECT_EQ(state.Device(CAL_DEVICE_SWITCH), nullptr);
}

TEST_F(CalibrationWorkerTest, AnAbortStopsBeforeTheNextTask)
{
    state.taskMask = CalTaskBit(CAL_TASK_VERIFY_CALIBRATION) | CalTaskBit(CAL_TASK_INPUT_OFFSET);
    SetCalibrationTaskStep([this](CCalRunContext& context) {
        state.abortRequested = 1;
        return RunCalibrationTasks(context);
    });
    Run();
    EXPECT_EQ(progress, std::vector<std::string>{"0:2"});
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

} // namespace
} // namespace korvel::test
