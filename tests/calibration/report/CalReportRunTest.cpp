// A calibration run of test tasks over the built-in simulated calibrator, its report written
// by the program's writer on the worker thread.
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/engine/ICalReportWriter.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/WindowMessages.h"
#include "platform/Thread.h"
#include "platform/ui/Ids.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

// Drives the whole worker path, from a sheet state through CalibrationWorker() and the task
// entries to a report on disk, with small test tasks in place of real measurements. TaskGiving()
// registers a task for a kind, the test then sets the mask and count in the state, and Run()
// starts the worker and returns once the worker has pressed the sheet's Next button and finished.
// The global paths, task entries and writer maker are shared by the process, so the constructor
// sets them and the destructor undoes it.
class CalReportRunTest : public ReportFixture
{
protected:
    CalReportRunTest()
    {
        CGlobal& global = CGlobal::Instance();
        // Saved before being replaced, so that the destructor can put both paths back.
        m_savedProgram = global.m_programPath;
        global.m_programPath = home.Root() / "bin/KorvelDSO";
        m_savedSettingsFile = global.m_currentSettingsFile;
        global.m_currentSettingsFile = home.Root() / "User.ini";
        // The program path must already be the new one here: the list is filled from it, and the
        // state below names the same path as its plugin.
        CCalPluginInfoList::Sources sources;
        sources.simulated = true;
        sources.programPath = global.m_programPath;
        m_list.Fill(sources);
        // The state keeps a pointer to the fixture's list, so the list has to live as long as the
        // run.
        state.catalogue = &m_list;
        state.pluginPath = state.switchPluginPath = global.m_programPath.string();
        // Stands in for the wizard sheet. It counts presses of Next, the worker's sign that it is
        // done, and answers 0 to every message.
        state.sheetHandle =
            platform::CreateWindowHandle([this](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
                if (msg == platform::PSM_PRESSBUTTON && w == platform::PSBTN_NEXT)
                    ++m_nexts;
                return std::intptr_t{0};
            });
        state.reportDirectory = reports.string();
        // The worker obtains its writer through this maker, so the report comes from the real
        // CCalReportWriter.
        SetCalReportWriterMaker([] { return std::make_unique<CCalReportWriter>(); });
    }
    // Clears the entry of every kind, not just those a test used, so that no test task stays
    // registered. The window goes too, because its callback holds a pointer to this fixture.
    ~CalReportRunTest() override
    {
        for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind)
            SetCalibrationTaskEntry(kind, {});
        SetCalReportWriterMaker({});
        platform::DestroyWindowHandle(state.sheetHandle);
        CGlobal::Instance().m_programPath = m_savedProgram;
        CGlobal::Instance().m_currentSettingsFile = m_savedSettingsFile;
    }

    // The run on its own thread, this one serving the sheet's messages until its Next.
    void Run()
    {
        platform::Thread worker("calibration", [this] { CalibrationWorker(state); });
        // The count is not reset between runs, so a fixture object serves for one Run(); in a
        // second, the wait would be over at once.
        ASSERT_TRUE(WaitUntil([this] { return m_nexts == 1; }));
        worker.Join();
    }

    // A task of the kind that stores one series of points with the errors.
    void TaskGiving(std::int32_t kind, std::vector<double> errors)
    {
        // The errors are captured by value, because the task runs on the worker after TaskGiving()
        // has returned.
        SetCalibrationTaskEntry(kind, [errors](CCalRunContext& c, std::int32_t) {
            auto series = std::make_unique<CCalDataSeries>();
            for (const double error : errors) {
                CCalDataPoint p;
                p.error = error;
                p.status = CCalDataPoint::kPass;
                series->Add(p);
                // The summary's counts come from the context, so the task has to add its points
                // there as well as to the series.
                ++c.pointsTotal;
            }
            // Uses the context's current kind, so the result lands in the slot of the task being
            // run.
            c.results.AllocCalDataSeriesArray(c.currentKind).Add(std::move(series));
        });
    }

    CCalSheetState state;

private:
    std::filesystem::path m_savedProgram;
    std::filesystem::path m_savedSettingsFile;
    CCalPluginInfoList m_list;
    int m_nexts = 0;
};

TEST_F(CalReportRunTest, ARunWritesItsReportWithTheTasksTables)
{
    TaskGiving(CAL_TASK_INPUT_OFFSET, {0.25, -0.5});
    TaskGiving(CAL_TASK_VERIFY_CALIBRATION, {0.1});
    // The count must agree with the number of bits set in the mask: two here.
    state.taskMask = CalTaskBit(CAL_TASK_INPUT_OFFSET) | CalTaskBit(CAL_TASK_VERIFY_CALIBRATION);
    state.taskCount = 2;
    Run();
    ASSERT_TRUE(state.reportAvailable) << state.resultText;
    ASSERT_TRUE(state.reportPath.ends_with(".htm")) << state.reportPath;
    const nlohmann::json doc = Parse(state.reportPath);
    const nlohmann::json summary = Table(doc, "Table 1. Report summary");
    // Listed in order of kind, so verify calibration comes first although the offset task was
    // registered before it.
    EXPECT_EQ(Value(summary, "Calibration mode"),
              GetCalTaskName(CAL_TASK_VERIFY_CALIBRATION) + "\n" + GetCalTaskName(CAL_TASK_INPUT_OFFSET));
    // Two points from the offset task and one from the verification. They pass by their status;
    // the size of the error, even -0.5, plays no part.
    EXPECT_EQ(Value(summary, "Results"), "3 passed, 0 failed, 0 skipped");
    const nlohmann::json calibrator = Table(doc, "Table 3. Calibrator information");
    EXPECT_NE(Value(calibrator, "Calibrator plugin"), "<none>");
    EXPECT_TRUE(Table(doc, "Table 4. Verify calibration").is_object());
    // The header row and the two offset points.
    EXPECT_EQ(Table(doc, "Table 5. Verify offset")["rows"].size(), 3u);
}

// With the power supply as the single task, no calibrator is involved, and the details table moves
// up to number 3.
TEST_F(CalReportRunTest, APowerSupplyRunHasNoCalibratorTable)
{
    TaskGiving(CAL_TASK_POWER_SUPPLY, {0.0});
    state.taskMask = CalTaskBit(CAL_TASK_POWER_SUPPLY);
    state.taskCount = 1;
    Run();
    const nlohmann::json doc = Parse(state.reportPath);
    // Table() gives null when no caption matches, which is how the absence of a table is tested.
    EXPECT_TRUE(Table(doc, "Table 3. Calibrator information").is_null());
    EXPECT_TRUE(Table(doc, "Table 3. Verify power supply").is_object());
}

} // namespace
} // namespace korvel::test
