// Whole calibration runs on the real main window over simulated boards, with the tasks'
// fixture and test tasks.
#include "board/BoardSystem.h"
#include "board/SafeFileName.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/ICalReportWriter.h"
#include "core/ResString.h"
#include "resources/StringIds.h"
#include "tests/calibration/engine/CalTaskFixture.h"

#include <gtest/gtest.h>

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
    explicit CalibrationRun(int boards = 1) : CalTaskFixture(boards)
    {
        state.ClosePlugins(); // the run opens its own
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

} // namespace
} // namespace korvel::test
