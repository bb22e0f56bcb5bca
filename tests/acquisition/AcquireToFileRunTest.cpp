/*
 * Runs recordings into a capture file on a fake system and checks what is left behind: the count
 * in the file's header, the questions asked, the log lines and the settings put back. A test fills
 * in the Stream settings, scripts the answers, builds a CAcquireToFileRun and calls Run(), which
 * returns when the recording is over. The answers have to be scripted before Run(), because the
 * questions come up inside it. The fake notes the calls it receives as text, and the tests look
 * those texts up afterwards.
 */
#include "acquisition/AcquireToFileRun.h"

#include "board/CaptureFileHeader.h"
#include "board/SampleReader.h"
#include "platform/ui/Ids.h"
#include "tests/acquisition/RecordingRunFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

namespace korvel::test {
namespace {

class AcquireToFileRunTest : public RecordingRunFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the boards and the configuration used below come
        // from it. The sample count is written both for the whole configuration and for board 0;
        // 256 is also the length that Code() fills.
        RecordingRunFixture::SetUp();
        OpenTestBoards();
        CConfig& c = Config();
        c.StreamFolder = folder().string();
        c.TransferMethod = 0;
        c.SamplesPerRecord = 256;
        c.RecordsPerCapture = 1;
        c.StreamUpdateDisplay = true;
        c.StreamShowViewDlg = false;
        for (int b = 0; b < 1; ++b)
            c.Boards[b].SamplesPerRecord = 256;
    }
    // A run of 20 numbered acquisitions onto a disk that fills after a few of 2 x (8 + 512)
    // bytes past the header area; the file's path.
    std::string RunOntoAFullDisk()
    {
        Config().TransferMethod = 1;
        Config().StreamAcquisitionsToComplete = 20;
        NumberTransfers();
        // Twenty acquisitions of 1040 bytes need 20800 bytes, while the limit is 4096 + 3120 + 100
        // = 7316, so the writing fails partway. The limit object lives until the function returns
        // and so covers the whole of Run(), the questions included.
        const FileSizeLimit limit(4096 + 3 * 1040 + 100);
        CAcquireToFileRun run(*fake, System(), Config());
        run.Run();
        return run.Path();
    }
    std::uint32_t HeaderCount(const std::string& path)
    {
        // An unreadable file fails the test without ending it; the header starts out zeroed so
        // that the returned count is defined even then.
        CAPTURE_FILE_HEADER h{};
        EXPECT_TRUE(ReadCaptureFileHeader(path, &h, nullptr)) << path;
        return h.Acquisitions;
    }
    // Transfer n writes code n into channel 0.
    void NumberTransfers()
    {
        Master().pattern = Code(1);
        // The hook runs after a transfer and prepares the next one: after transfer 1 the pattern
        // becomes code 2. Code 1 is set up front because no hook runs before the first transfer.
        // The earlier hook is captured before it is replaced and is called without a check, so one
        // must already be installed.
        afterTransfer = [this, previous = afterTransfer](int done) {
            Master().pattern = Code(done + 1);
            previous(done);
        };
    }
    static std::vector<std::uint8_t> Code(int n)
    {
        // 512 bytes are 256 samples of 16 bits, low byte first: n = 300 gives the pair 0x2C, 0x01.
        std::vector<std::uint8_t> bytes(512);
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            bytes[i] = static_cast<std::uint8_t>(n & 0xFF);
            bytes[i + 1] = static_cast<std::uint8_t>(n >> 8);
        }
        return bytes;
    }
};

TEST_F(AcquireToFileRunTest, TransferMethodOneRunsAsZeroAndComesBackBeforeTheReport)
{
    Config().TransferMethod = 1;
    Config().StreamAcquisitionsToComplete = 3;
    // These prompts note the transfer method at the moment of each question. That shows a restore
    // that comes after the report, which a look at the configuration after Run() would miss.
    SnapshotPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 3 acquisitions to\n" + folder().string() + "/run.kvb");
    CAcquireToFileRun run(*fake, System(), Config());
    run.Run();
    EXPECT_EQ(fake->methodAtStart, 0);
    EXPECT_EQ(prompts.methods, (std::vector<int>{1}));
    EXPECT_EQ(Config().TransferMethod, 1);
    EXPECT_TRUE(fake->Called("start 1 1 3 1 0")) << ::testing::PrintToString(fake->calls);
    EXPECT_TRUE(fake->Called("progress Acquire To File 1"));
    // With position 0, rfind matches at the start of the text or not at all, so this is a prefix
    // test.
    EXPECT_EQ(fake->texts.at(0).rfind("Saved ", 0), 0u) << fake->texts.at(0);
    EXPECT_EQ(HeaderCount(run.Path()), 3u);
    EXPECT_THAT(log.Lines(),
                ::testing::Contains(::testing::HasSubstr("[408] Saved 3 acquisitions (3 K) in ")));
}

TEST_F(AcquireToFileRunTest, WithoutDisplayUpdatesTheDisplayIsOffOnlyDuringTheRun)
{
    Config().StreamUpdateDisplay = false;
    Config().StreamAcquisitionsToComplete = 2;
    std::vector<int> during;
    // The cancel check doubles as a probe: it is polled during the run, notes the display switch
    // and answers false, so it never cancels. The last note is the one compared with 0.
    fake->cancelWhen = [&] {
        during.push_back(Engine().UpdateDisplay.load());
        return false;
    };
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 2 acquisitions to");
    CAcquireToFileRun run(*fake, System(), Config());
    run.Run();
    ASSERT_GE(during.size(), 2u);
    EXPECT_EQ(during.back(), 0);
    EXPECT_EQ(Engine().UpdateDisplay.load(), 1);
    EXPECT_TRUE(fake->Called("timers"));
    EXPECT_EQ(HeaderCount(run.Path()), 2u);
}

TEST_F(AcquireToFileRunTest, OneAcquisitionNeverBrowsesSeveralDo)
{
    Config().StreamShowViewDlg = true;
    // One acquisition ends in a report, so an answer is scripted for it; with two the captures are
    // browsed instead. Clearing the list in each pass leaves the second pass's entry for the check
    // after the loop.
    for (const int count : {1, 2}) {
        Config().StreamAcquisitionsToComplete = count;
        fake->browsed.clear();
        ScriptedPrompts prompts;
        if (count == 1)
            prompts.Answer(platform::IDOK, "Saved 1 acquisitions to");
        CAcquireToFileRun run(*fake, System(), Config());
        run.Run();
        EXPECT_EQ(fake->browsed.size(), count == 1 ? 0u : 1u) << count;
    }
    EXPECT_EQ(fake->browsed.at(0), folder().string() + "/run.kvb 1 2");
}

TEST_F(AcquireToFileRunTest, CancelAtTwoOfFiveAndYesKeepsTwo)
{
    Config().StreamAcquisitionsToComplete = 5;
    HoldAfter(2);
    // Waits for the engine's count as well as for the transfers, since the second transfer can be
    // done before its acquisition is counted as finished. Cancelling in between could report fewer
    // than 2.
    fake->cancelWhen = [this] { return transfers.load() >= 2 && Engine().AcquisitionsFinished.load() >= 2; };
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDYES,
                   "Completed 2 of 5 acquisitions.\nDo you want to save the completed acquisitions?");
    prompts.Answer(platform::IDOK, "Saved 2 acquisitions to");
    CAcquireToFileRun run(*fake, System(), Config());
    run.Run();
    EXPECT_TRUE(fake->Called("stop"));
    EXPECT_EQ(prompts.Asked().at(0).type, platform::MB_YESNO | platform::MB_ICONQUESTION);
    EXPECT_EQ(HeaderCount(run.Path()), 2u);
}

TEST_F(AcquireToFileRunTest, AKeptPartialFileCountsEveryTransferOfItsAcquisitions)
{
    // Three transfers make one acquisition here, and the file counts transfers: 6 of them are 2
    // acquisitions in the question and in the report, but 6 in the header. The upper value 12 is
    // counted the same way, 3 x 4.
    Config().TransferMethod = 2;
    Config().RecordsPerTransfer = 1;
    Config().TransfersPerAcquisition = 3;
    Config().StreamAcquisitionsToComplete = 4;
    HoldAfter(6);
    fake->cancelWhen = [this] { return transfers.load() >= 6 && Engine().AcquisitionsFinished.load() >= 2; };
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDYES, "Completed 2 of 4 acquisitions.");
    prompts.Answer(platform::IDOK, "Saved 2 acquisitions to");
    CAcquireToFileRun run(*fake, System(), Config());
    run.Run();
    EXPECT_TRUE(fake->Called("start 1 3 4 1 0")) << ::testing::PrintToString(fake->calls);
    EXPECT_EQ(fake->uppers, (std::vector<int>{12}));
    EXPECT_EQ(HeaderCount(run.Path()), 6u);
}

TEST_F(AcquireToFileRunTest, AFailedStartRemovesTheFileAndLeavesNoFileOpenForTheNextRun)
{
    Config().StreamAcquisitionsToComplete = 3;
    // The start fails before anything is captured, hence 0 of 3 in the message. The file has to be
    // closed as well as deleted, or the next run would find it open.
    fake->failStart = true;
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK,
                   "An error occurred while saving acquisition 0 of 3 to\n" + folder().string() + "/run.kvb");
    CAcquireToFileRun run(*fake, System(), Config());
    run.Run();
    EXPECT_FALSE(std::filesystem::exists(run.Path()));
    EXPECT_FALSE(Engine().CaptureFile.IsOpen());
    EXPECT_EQ(prompts.Asked().at(0).type, platform::MB_OK | platform::MB_ICONERROR);
}

TEST_F(AcquireToFileRunTest, APlainRunAfterAFileLeftOpenDoesNotWriteIntoIt)
{
    const std::string path = (folder() / "left.kvb").string();
    ASSERT_TRUE(Engine().CreateCaptureFile(path, 4, false, false, false, true));
    // The fourth argument is 0 where the recording runs pass 1, so this run has no business with
    // the file. Its size stays 0 because creating the file writes no header and the plain run
    // closes it without adding one.
    ASSERT_TRUE(fake->StartAcquisition(1, 1, 2, 0, 1));
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() == 0; }));
    EXPECT_EQ(Engine().AcquisitionsFinished.load(), 2);
    EXPECT_FALSE(Engine().CaptureFile.IsOpen());
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST_F(AcquireToFileRunTest, AFullDiskAsksAndTheKeptAcquisitionsLoadAsCaptured)
{
    SnapshotPrompts prompts;
    prompts.Answer(platform::IDYES, "An error occurred during acquisition ");
    prompts.Answer(platform::IDOK, "Saved ");
    const std::string path = RunOntoAFullDisk();
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[0].type, platform::MB_YESNO | platform::MB_ICONWARNING);
    // The system's reason on a line after the question.
    EXPECT_NE(prompts.Asked()[0].text.find("?\nFile too large"), std::string::npos) << prompts.Asked()[0].text;
    EXPECT_EQ(prompts.methods, (std::vector<int>{1, 1}));
    EXPECT_TRUE(log.HasLineStarting("[408] Saved " + std::to_string(HeaderCount(path)) + " acquisitions"));
    const std::uint32_t kept = HeaderCount(path);
    ASSERT_GE(kept, 1u);
    ASSERT_LT(kept, 20u);
    // Acquisitions are numbered from 0 and codes from 1, hence a + 1. Comparing the first and the
    // last sample shows a block that is shifted or incomplete.
    for (std::uint32_t a = 0; a < kept; ++a) {
        ASSERT_TRUE(Engine().LoadCaptureFile(path, static_cast<int>(a), 0, false, UINT_MAX)) << a;
        CSampleReader reader(*(*Engine().GetCaptureBuffers())[0]);
        std::uint16_t words[256] = {};
        ASSERT_TRUE(reader.Open(0, 0, 0, 256));
        ASSERT_TRUE(reader.Read(0, 256, words));
        EXPECT_EQ(words[0], a + 1) << a;
        EXPECT_EQ(words[255], a + 1) << a;
    }
}

TEST_F(AcquireToFileRunTest, NoToTheFullDiskQuestionDeletesTheFileAndLogsTheDeletion)
{
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDNO, "An error occurred during acquisition ");
    prompts.Answer(platform::IDOK, "An error occurred while saving acquisition ");
    const std::string path = RunOntoAFullDisk();
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_NE(prompts.Asked()[1].text.find("\nFile too large"), std::string::npos) << prompts.Asked()[1].text;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(log.HasLineStarting("[411] Deleted " + path + " with "));
    EXPECT_FALSE(log.HasLineStarting("[408] Saved "));
}

TEST_F(AcquireToFileRunTest, NothingHappensDuringARunOrAfterTheDialogsCancel)
{
    fake->dialogAnswer = false;
    ScriptedPrompts none;
    CAcquireToFileRun(*fake, System(), Config()).Run();
    EXPECT_TRUE(fake->Called("dialog"));
    EXPECT_FALSE(fake->Called("start 1 1 1 1 0"));

    // Without this the dialog call of the first half would still be found below. A board that does
    // not trigger then keeps a run without an end (count 0) going while the recording is tried.
    fake->calls.clear();
    Master().triggered = false;
    ASSERT_TRUE(fake->StartAcquisition(1, 1, 0, 0, 1));
    CAcquireToFileRun(*fake, System(), Config()).Run();
    EXPECT_TRUE(log.Has("[302] Invalid state for acquire to disk"));
    EXPECT_FALSE(fake->Called("dialog"));
    fake->StopAcquisition();
    Master().triggered = true;
}

} // namespace
} // namespace korvel::test
