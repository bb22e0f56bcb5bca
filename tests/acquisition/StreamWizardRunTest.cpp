/*
 * Plays a user through the real stream-to-disk wizard on simulated boards, then loads the
 * recording it leads to. The run asks its host for a wizard, the host override opens the real
 * sheet, the script presses Finish, and the run records with the chosen settings and reports where
 * it saved. The script and the expected message are queued before the run starts, because the
 * dialogs open inside that call.
 */
#include "acquisition/StreamToDiskRun.h"
#include "acquisition/StreamToMemoryRun.h"
#include "acquisition/ui/StdPropSheet.h"
#include "acquisition/ui/StmPropSheet.h"
#include "board/CaptureFileHeader.h"
#include "platform/ui/Ids.h"
#include "tests/acquisition/CaptureFileReader.h"
#include "tests/acquisition/RecordingRunFixture.h"

#include <gtest/gtest.h>

#include <climits>

namespace korvel::test {
namespace {

// The recording host with the real wizards in front of the runs.
class WizardInFront : public FakeRecordingHost
{
public:
    using FakeRecordingHost::FakeRecordingHost;

    bool RunStreamWizard(StreamWizard kind, bool quickStart, StreamWizardResult& result) override
    {
        calls.push_back("wizard");
        quickStarted = quickStart;
        StreamWizardHost host =
            StreamWizardHost::ForMasterBoard(CGlobal::Instance().m_boardSystem->GetMasterBoard());
        // Just the disk wizard takes quickStart. The host object is moved into the branch that
        // runs, so it is built anew on every call.
        return kind == StreamWizard::StreamToDisk
                   ? RunStreamToDiskWizard(nullptr, std::move(host), quickStart, &result)
                   : RunStreamToMemoryWizard(nullptr, std::move(host), &result);
    }
};

class StreamWizardRunTest : public RecordingRunFixture
{
};

TEST_F(StreamWizardRunTest, AQuickStartFinishedOnTheModePageRecordsAFileThatLoads)
{
    OpenSimulatedBoards();
    StreamToDiskSettings(4096, 4, true);
    Config().StreamToDiskHideWelcomePage = false;
    Config().TransferMethod = 0;
    // Differs from the 4096 given above, so the header check at the end shows which of the two
    // lengths was recorded.
    Config().SamplesPerRecord = 1024;
    Config().SampleRateHz = 1e6;
    WizardInFront host(System());
    ScriptedPrompts prompts;
    prompts.Dialog(CStdPropSheet::kSheetId, [](platform::Dialog& d) {
        auto& sheet = static_cast<CStdPropSheet&>(d);
        EXPECT_EQ(sheet.GetActivePage()->TemplateId(), 221);
        sheet.Click(platform::ID_WIZFINISH);
    });
    prompts.Answer(platform::IDOK, "Saved 4 transfers to\n" + folder().string() + "/");
    CStreamToDiskRun run(host, System(), Config());
    run.Run(true);
    ASSERT_TRUE(host.Called("wizard"));
    EXPECT_TRUE(Config().StreamToDiskHideWelcomePage);
    // rfind with start 0 can match only at position 0, which makes this a test for the prefix.
    ASSERT_EQ(run.Path().rfind(folder().string() + "/", 0), 0u) << run.Path();
    CAPTURE_FILE_HEADER h{};
    ASSERT_TRUE(ReadCaptureFileHeader(run.Path(), &h, nullptr));
    EXPECT_EQ(h.Acquisitions, 4u);
    EXPECT_EQ(h.SamplesPerRecord, 4096u);
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(Engine().LoadCaptureFile(run.Path(), t, 0, false, UINT_MAX)) << t;
}

} // namespace
} // namespace korvel::test
