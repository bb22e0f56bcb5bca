/*
 * Runs CStreamToDiskRun on simulated and test boards and checks what it leaves: the file and its
 * header, the boxes shown, the log, the board calls and the restored settings. A test opens
 * boards, fills the configuration, arranges hooks that hold, fail or cancel at a chosen transfer,
 * scripts the answers and then calls Run. The hooks and flags belong to the fixture or the board,
 * not to the run, so a test that loops over cases has to reset them. Files are read back through
 * the engine, as raw bytes, or with an external reader that may not be available.
 */
#include "acquisition/StreamToDiskRun.h"

#include "acquisition/StreamGeometry.h"
#include "acquisition/VolumeFacts.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "board/SampleReader.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "tests/acquisition/CaptureFileReader.h"
#include "tests/acquisition/RecordingRunFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace korvel::test {
namespace {

// Adds two helpers to the shared recording fixture: one reads a finished file's header, the other
// makes the samples tell which transfer they came from.
class StreamToDiskRunTest : public RecordingRunFixture
{
protected:
    CAPTURE_FILE_HEADER Header(const std::string& path)
    {
        // Zeroed first, so a header that cannot be read comes back as zeros after the failed
        // expectation, which does not stop the test by itself.
        CAPTURE_FILE_HEADER h{};
        EXPECT_TRUE(ReadCaptureFileHeader(path, &h, nullptr)) << path;
        return h;
    }
    // Every transfer's samples carry its own number: transfer n writes code n.
    void NumberTransfers(std::uint32_t samples)
    {
        // Low byte first: transfer 300 is 0x012C and gives the bytes 2C 01 over and over.
        const auto code = [samples](int n) {
            std::vector<std::uint8_t> bytes(std::size_t(samples) * 2);
            for (std::size_t i = 0; i < bytes.size(); i += 2) {
                bytes[i] = static_cast<std::uint8_t>(n & 0xFF);
                bytes[i + 1] = static_cast<std::uint8_t>(n >> 8);
            }
            return bytes;
        };
        // The first transfer has no earlier hook call to prepare its pattern, so it is set here.
        Master().pattern = code(1);
        // The hook after transfer n prepares the pattern of n + 1 and then calls the hook that was
        // there before. Another hook must therefore be installed first; one assigned to
        // afterTransfer later would replace this one and the codes would stop counting.
        afterTransfer = [this, code, previous = afterTransfer](int done) {
            Master().pattern = code(done + 1);
            previous(done);
        };
    }
};

TEST_F(StreamToDiskRunTest, ACompleteRunOnSimulatedBoardsKeepsEveryTransfer)
{
    OpenSimulatedBoards();
    StreamToDiskSettings(4096, 4, true);
    Config().AutoDmaFolder = folder().string(); // no trailing "/"
    // Both values differ from what the run works with, method 2 and 4096 samples, so the checks at
    // the end can tell that they were put back.
    Config().TransferMethod = 0;
    Config().SamplesPerRecord = 1024;
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 4 transfers to\n" + folder().string() + "/run.kvb");
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(true);
    EXPECT_TRUE(fake->quickStarted);
    EXPECT_TRUE(fake->Called("start 1 4 1 1 0")) << ::testing::PrintToString(fake->calls);
    EXPECT_EQ(fake->methodAtStart, 2);
    EXPECT_EQ(run.Path(), folder().string() + "/run.kvb");
    const CAPTURE_FILE_HEADER h = Header(run.Path());
    EXPECT_EQ(h.Acquisitions, 4u);
    EXPECT_EQ(h.SamplesPerRecord, 4096u);
    EXPECT_EQ(h.Flags & 2, 2u); // one continuous stream: no record information
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE(Engine().LoadCaptureFile(run.Path(), t, 0, false, UINT_MAX)) << t;
    // The run's own settings are gone again.
    EXPECT_EQ(Config().TransferMethod, 0);
    EXPECT_EQ(Config().SamplesPerRecord, 1024u);
    EXPECT_TRUE(Engine().UpdateDisplay.load());
    // 64 K over 4 transfers is 16 KiB each: 4096 samples at 4 bytes over all enabled channels
    // together.
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr("[409] Completed 4 transfers (64 K)")));
}

TEST_F(StreamToDiskRunTest, CancelBeforeTheFirstTransferRemovesTheFileWithoutABox)
{
    OpenTestBoards();
    StreamToDiskSettings(256, 10, true);
    // With the board untriggered no transfer completes, so the cancel, which is true from the
    // first poll, finds BuffersDone at 0.
    Master().triggered = false;
    fake->cancelWhen = [] { return true; };
    // Holds no answers: with nothing captured there is nothing to ask about.
    ScriptedPrompts none;
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(false);
    EXPECT_TRUE(fake->Called("stop"));
    EXPECT_EQ(Engine().BuffersDone.load(), 0);
    // The run still gives the path of the file it removed.
    EXPECT_FALSE(std::filesystem::exists(run.Path()));
    EXPECT_TRUE(none.Asked().empty());
}

TEST_F(StreamToDiskRunTest, CancelAfterThreeOfTenKeepsAHeaderOfThreeWithTheSettingsRestored)
{
    OpenTestBoards();
    StreamToDiskSettings(256, 10, true);
    Config().TransferMethod = 1;
    Config().StreamUpdateDisplay = false;
    // The hold keeps a fourth transfer from slipping in before the cancel is seen, so the kept
    // count is exactly 3.
    HoldAfter(3);
    fake->cancelWhen = [this] { return Engine().BuffersDone.load() >= 3; };
    SnapshotPrompts prompts;
    prompts.Answer(platform::IDYES, "Completed 3 of 10 transfers.\nDo you want to save partial acquisition?");
    prompts.Answer(platform::IDOK, "Saved 3 transfers to");
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(false);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    EXPECT_EQ(prompts.Asked()[0].type, platform::MB_YESNO | platform::MB_ICONQUESTION);
    // The transfer method as it stood at each box. Both show 1, so the settings are restored
    // before the first question, although the boards were started with 2.
    EXPECT_EQ(prompts.methods, (std::vector<int>{1, 1}));
    EXPECT_EQ(fake->methodAtStart, 2);
    // The header must tell the transfers kept, not the 10 configured.
    EXPECT_EQ(Header(run.Path()).Acquisitions, 3u);
    EXPECT_TRUE(Engine().UpdateDisplay.load());
    EXPECT_TRUE(fake->Called("timers"));
}

TEST_F(StreamToDiskRunTest, AKeptFileWhoseHeaderCannotBePatchedStaysAndIsNamed)
{
    OpenTestBoards();
    StreamToDiskSettings(256, 10, true);
    HoldAfter(3);
    fake->cancelWhen = [this] { return Engine().BuffersDone.load() >= 3; };
    // Something else cuts the file short once the run has ended: its header no longer reads.
    fake->onHide = [this] { std::filesystem::resize_file(folder() / "run.kvb", 100); };
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDYES, "Completed 3 of 10 transfers.");
    // The failed header update is reported between the question and the final report, and the run
    // still counts its three transfers as saved.
    prompts.Answer(platform::IDOK, "The header of\n" + (folder() / "run.kvb").string() +
                                       "\ncould not be updated; the file is kept as it was written.");
    prompts.Answer(platform::IDOK, "Saved 3 transfers to");
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(false);
    EXPECT_TRUE(std::filesystem::exists(run.Path()));
}

TEST_F(StreamToDiskRunTest, PartialQuestionsByWhatEndedTheRun)
{
    struct Case
    {
        bool overflow;
        bool cancel;
        const char* text;
        std::uint32_t icon;
    };
    // A failing transfer ends the first two cases; the overflow flag only chooses the text and the
    // icon of the question.
    const Case cases[] = {
        {true, false, "A buffer overflow occurred during transfer 2 of 6.", platform::MB_ICONQUESTION},
        {false, false, "An error occurred during transfer 2 of 6.", platform::MB_ICONWARNING},
        // Cancelled and overflowed: the user's cancel is what is asked about.
        {true, true, "Completed 2 of 6 transfers.", platform::MB_ICONQUESTION},
    };
    OpenTestBoards();
    for (const Case& c : cases) {
        StreamToDiskSettings(256, 6, true);
        // The counter, the board's flags and the hooks carry over from the last case, which left
        // the board failing or held.
        transfers = 0;
        Master().failTransfer = false;
        Master().triggered = true;
        // The failure takes hold in the same transfer whose hook sets the flag. The third one
        // fails, two stay complete, and the texts name that completed count.
        afterTransfer = [this](int done) {
            if (done >= 3)
                Master().failTransfer = true;
        };
        if (c.cancel) {
            HoldAfter(2);
            // BuffersDone still holds the last run's count when a new run begins, so the counter
            // cleared above is checked as well. Without it the cancel could come before this run's
            // first transfer.
            fake->cancelWhen = [this] { return transfers.load() >= 2 && Engine().BuffersDone.load() >= 2; };
        } else {
            fake->cancelWhen = {};
        }
        fake->overflow = c.overflow;
        ScriptedPrompts prompts;
        // Answering no discards the partial recording, so the file must be gone afterwards.
        prompts.Answer(platform::IDNO, c.text);
        CStreamToDiskRun run(*fake, System(), Config());
        run.Run(false);
        ASSERT_EQ(prompts.Asked().size(), 1u) << c.text;
        EXPECT_EQ(prompts.Asked()[0].type, platform::MB_YESNO | c.icon);
        EXPECT_FALSE(std::filesystem::exists(run.Path()));
    }
    Master().failTransfer = false;
    Master().triggered = true;
    fake->cancelWhen = {};
}

TEST_F(StreamToDiskRunTest, AnEndlessRunKeepsItsRingWithTheOldestTransferFirst)
{
    OpenTestBoards();
    StreamToDiskSettings(256, 10, true);
    Config().StreamAcquireUntilAborted = true;
    // Installed before NumberTransfers, which chains the hook it finds.
    HoldAfter(25);
    NumberTransfers(256);
    fake->cancelWhen = [this] { return Engine().BuffersDone.load() >= 25; };
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 25 transfers to");
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(false);
    const CAPTURE_FILE_HEADER h = Header(run.Path());
    // The file has one slot for each of the 10 configured transfers, however many were captured.
    EXPECT_EQ(h.Acquisitions, 10u);
    // Transfers 21 to 25 overwrite slots 0 to 4, so the oldest one left is 16 in slot 5, which is
    // 25 mod 10.
    EXPECT_EQ(h.RingStart, 5u);

    std::string skip;
    // The last argument is the transfer counted from the oldest one kept, so 0 asks for the 16th.
    const auto lines = RunReader(home.Root(), "kvb " + run.Path() + " 1 0", skip);
    // The header checks above have run by now; only those that need the external reader are given
    // up.
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string all = ::testing::PrintToString(lines);
    // A transfer takes 256 samples x 2 channels x 2 bytes = 1024 bytes, and the ten slots follow
    // an area of 2752 bytes. The file size checked next is the sum of both.
    EXPECT_TRUE(HasLine(lines,
                        "size 192 bits 16 bytes 2 samples 256 records 1 acquisitions 10 channels 2 flags 6 "
                        "area 2752 ring 5"))
        << all;
    // The oldest transfer kept is the 16th: slot 5 of the ring.
    EXPECT_TRUE(HasLine(lines, "slot 5 filesize " + std::to_string(2752 + 10 * 1024) + " expected " +
                                   std::to_string(2752 + 10 * 1024)))
        << all;
    // The last three numbers are the first, lowest and highest code. They are equal because a
    // transfer repeats its own number in every sample.
    EXPECT_TRUE(HasLine(lines, "code 0 0 0 16 16 16")) << all;
}

TEST_F(StreamToDiskRunTest, WithoutAFileTheRateIsLoggedAndTheReportIconTellsIfAllCompleted)
{
    struct Case
    {
        int holdAt; // 0: the run completes
        bool slow;  // transfers of 120 ms: the run lasts several rate windows
        const char* text;
        std::uint32_t icon;
        // The sorted extensions of the files expected in the benchmark folder.
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {0,
         true,
         "Completed 6 of 6 transfers.\n\nTransferred 6 KB in ",
         platform::MB_ICONINFORMATION,
         {".png", ".txt"}},
        {3,
         true,
         "Completed 3 of 6 transfers.\n\nTransferred 3 KB in ",
         platform::MB_ICONWARNING,
         {".png", ".txt"}},
        // Over before the first 250 ms window: no rate, no log.
        {0, false, "Completed 6 of 6 transfers.", platform::MB_ICONINFORMATION, {}},
    };
    OpenTestBoards();
    for (const Case& c : cases) {
        // Emptied so that the listing below shows this case's files only.
        std::filesystem::remove_all(CGlobal::Instance().m_benchmarkFolder);
        std::filesystem::create_directories(CGlobal::Instance().m_benchmarkFolder);
        StreamToDiskSettings(256, 6, false);
        transfers = 0;
        Master().triggered = true;
        afterTransfer = [this, hold = c.holdAt, slow = c.slow](int done) {
            // Six sleeps make at least 720 ms and three make 360 ms, both longer than one window
            // of 250 ms.
            if (slow)
                platform::Sleep(120);
            // Without a trigger the next transfer does not complete, so the run ends through the
            // cancel below and the completed count stays at the hold.
            if (hold && done >= hold)
                Master().triggered = false;
        };
        // With a hold of 0 this stays false and the run ends by itself. Otherwise both counts are
        // needed, as BuffersDone alone may still be the last case's.
        fake->cancelWhen = [this, hold = c.holdAt] {
            return hold && transfers.load() >= hold && Engine().BuffersDone.load() >= hold;
        };
        ScriptedPrompts prompts;
        // 6 KB is 6 transfers x 256 samples x 2 channels x 2 bytes = 6144 bytes; the three
        // transfers of the held case make half of that.
        prompts.Answer(platform::IDOK, c.text);
        CStreamToDiskRun run(*fake, System(), Config());
        run.Run(false);
        ASSERT_EQ(prompts.Asked().size(), 1u) << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(prompts.Asked()[0].type, platform::MB_OK | c.icon);
        EXPECT_FALSE(std::filesystem::exists(run.Path()));
        ASSERT_TRUE(run.RateSeries().has_value());
        // The series exists even when the run was too short for a single rate. It is then empty,
        // and nothing is written from it.
        EXPECT_EQ(run.RateSeries()->m_points.empty(), c.written.empty());
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(CGlobal::Instance().m_benchmarkFolder))
            written.push_back(entry.path().extension().string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written) << c.text;
    }
    Master().triggered = true;
}

TEST_F(StreamToDiskRunTest, CountsTheRunCannotTakeAreRefusedBeforeAnyFile)
{
    struct Case
    {
        std::function<void(CConfig&)> set;
        const char* text;
    };
    // Each case spoils the valid settings in one way. In the last two the single fields fit 32
    // bits and only their product does not: 2^20 x 2^13 = 2^33 samples and 2^16 x 2^16 = 2^32
    // transfers, both of which would wrap to 0 in 32 bits.
    const Case cases[] = {
        {[](CConfig& c) { c.AutoDmaTransfersPerAcquisition = 0; }, "the transfers per acquisition is 0"},
        {[](CConfig& c) { c.AutoDmaSamplesPerTransfer = 0; }, "the samples per record is 0"},
        {[](CConfig& c) { c.StreamBufferCount = 0; }, "the stream buffer count is 0"},
        {[](CConfig& c) {
             c.StreamToDiskMode = 2;
             c.StreamSamplesPerRecord = 1u << 20;
             c.StreamRecordsPerTransfer = 1 << 13;
             c.StreamTransfersPerAcquisition = 1;
             c.StreamAcquisitionsToComplete = 1;
         },
         "the samples per buffer is 8589934592"},
        {[](CConfig& c) {
             c.StreamToDiskMode = 2;
             c.StreamSamplesPerRecord = 256;
             c.StreamRecordsPerTransfer = 1;
             c.StreamTransfersPerAcquisition = 1 << 16;
             c.StreamAcquisitionsToComplete = 1 << 16;
         },
         "the total transfers is 4294967296"},
    };
    OpenTestBoards();
    for (const Case& c : cases) {
        StreamToDiskSettings(256, 4, true);
        // Applied after the valid settings, so that it overrides them.
        c.set(Config());
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, c.text);
        CStreamToDiskRun run(*fake, System(), Config());
        run.Run(false);
        EXPECT_FALSE(fake->Called("start 1 4 1 1 0")) << c.text;
        // The refusal comes before the file is created, so not even an empty one is left behind.
        EXPECT_TRUE(std::filesystem::is_empty(folder())) << c.text;
    }
}

TEST_F(StreamToDiskRunTest, AnUnknownPackModeIsLoggedAndStreamsUnpacked)
{
    OpenTestBoards();
    StreamToDiskSettings(1024, 2, true);
    Config().StreamEnableSamplePacking = true;
    Config().StreamSamplePackingModeId = 3;
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 2 transfers to");
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(false);
    // Despite its wording the message ends nothing: the run goes on with whole two-byte samples
    // and saves both transfers.
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr(
                                 "Unrecognized pack mode. The application should crash shortly.")));
    // 2 transfers of 2 channels of 1024 two-byte samples.
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr("[409] Completed 2 transfers (8 K)")));
    EXPECT_EQ(Header(run.Path()).BytesPerSample, 2u);
    // This is a different field from the StreamEnableSamplePacking set above, and it must not be
    // left on by the run.
    EXPECT_FALSE(Config().EnableSamplePacking);
}

// A binary file holds 16-bit samples: packed transfers are written as the words they stand for,
// the very file a run without packing writes of the same codes, in either layout of the channels.
TEST_F(StreamToDiskRunTest, PackedTransfersMakeTheBinaryFileOfTheirUnpackedSamples)
{
    struct Case
    {
        int packMode;
        bool fifo;    // the channels' samples interleaved
        int diskMode; // 0: one continuous stream, 2: records with their information
    };
    constexpr std::uint32_t kSamples = 256;
    constexpr int kTransfers = 3;
    constexpr int kRecords = 2; // per transfer in mode 2
    OpenTestBoards(1, 51);      // 12 bits in two bytes, both packing modes
    // An unsupported mode would fall back to unpacked, and the two files would then match without
    // any packing having taken place.
    ASSERT_TRUE(Master().SupportsDataPacking(1) && Master().SupportsDataPacking(2));
    for (const Case c : {Case{1, false, 0}, Case{2, false, 0}, Case{1, true, 0}, Case{2, true, 0},
                         Case{2, false, 2}, Case{2, true, 2}}) {
        SCOPED_TRACE(::testing::Message()
                     << "pack mode " << c.packMode << (c.fifo ? ", FIFO" : "") << ", mode " << c.diskMode);
        // Makes one full recording with or without packing and returns its path and its bytes. The
        // settings are written anew each time because the last recording used others.
        const auto record = [&](bool packed) {
            StreamToDiskSettings(kSamples, kTransfers, true);
            Config().StreamToDiskMode = c.diskMode;
            Config().StreamSamplesPerRecord = kSamples;
            Config().StreamRecordsPerTransfer = kRecords;
            Config().StreamTransfersPerAcquisition = kTransfers;
            Config().StreamAcquisitionsToComplete = 1;
            Config().StreamWriteRawData = false;
            Config().EnableFifoStreaming = c.fifo;
            Config().StreamUpdateDisplay = c.fifo; // the display's unpacking leaves the file alone
            Config().StreamEnableSamplePacking = packed;
            Config().StreamSamplePackingModeId = c.packMode;
            // Both recordings get the codes made for this pack mode, packed or not, so that their
            // files can be compared byte by byte.
            PackableTransfers(c.packMode);
            ScriptedPrompts prompts;
            prompts.Answer(platform::IDOK, "Saved 3 transfers to");
            CStreamToDiskRun run(*fake, System(), Config());
            run.Run(false);
            EXPECT_TRUE(prompts.Done());
            // Shows that the transfers really came packed, or really did not; equal files alone
            // would not tell.
            EXPECT_EQ(packedTransfers.load(), packed ? kTransfers : 0);
            std::ifstream in(run.Path(), std::ios::binary);
            return std::make_pair(run.Path(), std::string(std::istreambuf_iterator<char>(in), {}));
        };
        const auto [unpackedPath, unpacked] = record(false);
        // Removed so that the bytes read after the packed run cannot be those of the file before.
        std::filesystem::remove(unpackedPath);
        const auto [path, bytes] = record(true);
        ASSERT_FALSE(unpacked.empty());
        // Compared as a truth value, so a mismatch prints two sizes and not the binary contents.
        EXPECT_TRUE(bytes == unpacked) << bytes.size() << " and " << unpacked.size() << " bytes";
        EXPECT_THAT(log.Lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("[312]"))));

        // Read back by the program: every transfer's codes in every record and channel, the
        // channels of an interleaved file too.
        const std::uint32_t records = c.diskMode == 2 ? kRecords : 1;
        for (int t = 0; t < kTransfers; ++t) {
            ASSERT_TRUE(Engine().LoadCaptureFile(path, t, 0, false, UINT_MAX)) << t;
            CCaptureBuffer& loaded = *(*Engine().GetCaptureBuffers())[0];
            // One record per transfer for a continuous stream, two in mode 2.
            ASSERT_EQ(loaded.RecordsPerCapture, records);
            for (int r = 0; r < static_cast<int>(records); ++r)
                for (int channel = 0; channel < 2; ++channel) {
                    CSampleReader reader(loaded);
                    std::vector<std::uint16_t> words(kSamples);
                    ASSERT_TRUE(reader.Open(r, channel, 0, kSamples) &&
                                reader.Read(0, kSamples, words.data()));
                    // The expected code does not depend on the record: both records of a transfer
                    // repeat the same codes.
                    for (std::uint32_t s = 0; s < kSamples; ++s)
                        ASSERT_EQ(words[s], PackableCode(c.packMode, t, channel, s))
                            << "transfer " << t << " record " << r << " channel " << channel << " sample "
                            << s;
                }
        }
        // And by numpy, where the channels follow one another: channel 1 of the second transfer.
        if (!c.fifo) {
            std::string skip;
            const auto lines = RunReader(home.Root(), "kvb " + path + " 1 1", skip);
            // A missing reader leaves out only this check. Skipping the test here would also drop
            // the cases still to come.
            if (skip.empty()) {
                // Starting from the opposite ends of the range, the first code takes over both
                // values.
                std::uint16_t lo = 0xFFFF, hi = 0;
                for (std::uint32_t s = 0; s < kSamples; ++s) {
                    lo = std::min(lo, PackableCode(c.packMode, 1, 1, s));
                    hi = std::max(hi, PackableCode(c.packMode, 1, 1, s));
                }
                EXPECT_TRUE(HasLine(lines, "code 0 1 0 " + std::to_string(PackableCode(c.packMode, 1, 1, 0)) +
                                               " " + std::to_string(lo) + " " + std::to_string(hi)))
                    << ::testing::PrintToString(lines);
            }
        }
        std::filesystem::remove(path);
    }
}

// The file bypasses the cache only when asked to and each transfer fills whole sectors.
TEST_F(StreamToDiskRunTest, TheFileIsUnbufferedOnlyForWholeSectorTransfers)
{
    struct Case
    {
        bool disableCache;
        std::uint32_t sector; // 0: unknown
        // The last word of the log line. Here "enabled" belongs to the file that bypasses the
        // cache, and "disabled" to the one that goes through it.
        const char* cache;
    };
    OpenTestBoards();
    // 256 two-byte samples of each enabled channel.
    const std::int64_t bytes = 512 * EnabledChannelCount(Config());
    // With two channels a transfer is 1024 bytes. Sectors of 512 divide it and sectors of 1536 do
    // not. An unknown size of 0 gives nothing to check against, so that file stays buffered too.
    for (const Case c :
         {Case{true, 512, "enabled"}, Case{false, 512, "disabled"},
          Case{true, static_cast<std::uint32_t>(bytes + 512), "disabled"}, Case{true, 0, "disabled"}}) {
        // Replaces the source of the volume's facts beyond this run and this test, which is why it
        // is cleared after the loop.
        VolumeFacts::SetSource([c](const std::filesystem::path&) {
            VolumeFacts facts;
            facts.ok = true;
            // 1 GiB free is far more than the two transfers need, so the sector size is what
            // differs between the cases.
            facts.freeBytes = std::uint64_t(1) << 30;
            facts.bytesPerSector = c.sector;
            return facts;
        });
        StreamToDiskSettings(256, 2, true);
        Config().DisableFileCache = c.disableCache;
        // One capture per case, so that a line logged by an earlier case cannot satisfy the check.
        LogCapture lines;
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Saved 2 transfers to");
        CStreamToDiskRun run(*fake, System(), Config());
        run.Run(false);
        EXPECT_THAT(lines.Lines(),
                    ::testing::Contains(::testing::EndsWith(std::string("KorvelCache ") + c.cache)))
            << c.disableCache << " " << c.sector;
        EXPECT_EQ(Header(run.Path()).Acquisitions, 2u);
    }
    VolumeFacts::SetSource({});
}

TEST_F(StreamToDiskRunTest, APluginsNewNameReachesTheExportAndTheBrowser)
{
    OpenTestBoards();
    EnableRenamingPlugin("renamed");
    StreamToDiskSettings(256, 3, true);
    Config().StreamEnableExport = true;
    Config().StreamExportFolder = (home.Root() / "export").string();
    std::filesystem::create_directories(Config().StreamExportFolder);
    Config().StreamExportFormat = 7;
    Config().StreamExportMergeRecords = false;
    Config().AutoDmaShowViewDlg = true;
    // No box is expected here: the finished file is handed to the browser.
    ScriptedPrompts none;
    CStreamToDiskRun run(*fake, System(), Config());
    run.Run(false);
    const std::string renamed = folder().string() + "/renamed.kvb";
    // Path gives the plugin's name and not run.kvb; the browser and the export are checked against
    // the same name below.
    EXPECT_EQ(run.Path(), renamed);
    EXPECT_TRUE(std::filesystem::exists(renamed));
    EXPECT_EQ(fake->browsed, (std::vector<std::string>{renamed + " 1 3"}));
    // One continuous stream: one file per board and channel, named after the new name.
    EXPECT_TRUE(std::filesystem::exists(home.Root() / "export/renamed_1.A.txt"))
        << ::testing::PrintToString(log.Lines());
}

// With a ring of several buffers the next transfer of the acquisition is posted before the
// finished one is written. A transfer that fails, or a stop while it runs, leaves the file a run
// without that overlap leaves.
TEST_F(StreamToDiskRunTest, WhatEndsARunDuringTheNextTransferLeavesTheSameFileWithAnyRing)
{
    constexpr int kKept = 3;
    OpenTestBoards();
    TestBoard& master = Master();
    struct Result
    {
        std::string bytes;
        int postedAhead = 0; // the most transfers posted and not yet written, beyond the running one
        std::vector<std::string> calls; // the board calls, without polls and the capture thread's
    };
    // Makes one run that ends during its fourth transfer, by an abort or by a failure, checks the
    // three kept transfers, and returns what has to be equal for both ring sizes.
    const auto run = [&](bool stop, bool display, int ring) {
        StreamToDiskSettings(256, 8, true);
        Config().StreamBufferCount = ring;
        Config().StreamUpdateDisplay = display;
        transfers = 0;
        master.failTransfer = false;
        master.blockTransfers = false;
        // If it were still set from the abort of an earlier run, the event would let the blocked
        // transfer through at once.
        master.release.Reset();
        afterTransfer = [&, stop](int done) {
            if (stop && done == kKept)
                master.blockTransfers = true; // the next one runs until the abort
            // The flag fails the transfer whose hook sets it, the fourth, so three stay complete.
            // The stop case instead sets its flag one transfer earlier, as blocking takes effect
            // on the next one.
            if (!stop && done == kKept + 1)
                master.failTransfer = true;
        };
        // Chains the hook assigned just above, so it has to come after it.
        NumberTransfers(256);
        Result result;
        factory.events.Clear();
        int posts = 0;
        // Takes the posts made before this one and subtracts the transfers already written. If the
        // third post comes with one transfer written, that is 2 - 1 = 1 posted ahead; a run that
        // writes each transfer before it posts the next stays at 0.
        master.onPost = [&] {
            result.postedAhead = std::max(result.postedAhead, posts++ - Engine().FileAcquisitionsWritten);
        };
        // Lets the blocked transfer return; without this the run would go on waiting for it after
        // the abort.
        master.onRequestAbort = [&] { master.release.Set(); };
        // Once this run's transfer after the kept ones has begun (BuffersDone is the last run's before).
        const int entered = master.Calls(TestBoard::Call::Transfer);
        fake->cancelWhen = [&, stop, entered] {
            return stop && master.Calls(TestBoard::Call::Transfer) - entered > kKept &&
                   Engine().BuffersDone.load() >= kKept;
        };
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES,
                       stop ? "Completed 3 of 8 transfers." : "An error occurred during transfer ");
        prompts.Answer(platform::IDOK, "Saved ");
        std::string path;
        {
            // The path is copied out because the run is destroyed before its file is examined.
            CStreamToDiskRun recording(*fake, System(), Config());
            recording.Run(false);
            path = recording.Path();
        }
        for (const std::string& call : factory.events.All()) {
            // How often the board is polled depends on timing, so those calls could differ between
            // two runs that behave the same.
            const std::string word = call.substr(0, call.find(' '));
            if (word != "done?" && word != "triggered" && word != "busy" && word != "transfer")
                result.calls.push_back(call);
        }
        // The hook for posts refers to result and posts, which end with this call.
        master.onPost = {};
        master.onRequestAbort = {};
        fake->cancelWhen = {};
        EXPECT_EQ(Header(path).Acquisitions, std::uint32_t(kKept));
        for (int t = 0; t < kKept; ++t) {
            EXPECT_TRUE(Engine().LoadCaptureFile(path, t, 0, false, UINT_MAX)) << t;
            CSampleReader reader(*(*Engine().GetCaptureBuffers())[0]);
            std::uint16_t words[256] = {};
            EXPECT_TRUE(reader.Open(0, 0, 0, 256) && reader.Read(0, 256, words));
            // t counts from 0, the codes from 1.
            EXPECT_EQ(words[0], t + 1) << t;
            EXPECT_EQ(words[255], t + 1) << t;
        }
        std::ifstream in(path, std::ios::binary);
        result.bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(path);
        return result;
    };
    for (const bool stop : {false, true}) {
        for (const bool display : {false, true}) {
            SCOPED_TRACE(std::string(stop ? "stop" : "failed transfer") +
                         (display ? ", display" : ", no display"));
            const Result single = run(stop, display, 1);
            const Result ring = run(stop, display, 4);
            // With one buffer the next transfer cannot be posted until the last is written. With
            // four, one transfer is posted ahead and no more, and the sequence of board calls
            // stays the same.
            EXPECT_EQ(single.postedAhead, 0);
            EXPECT_EQ(single.calls, ring.calls);
            EXPECT_EQ(ring.postedAhead, 1);
            EXPECT_FALSE(single.bytes.empty());
            EXPECT_TRUE(single.bytes == ring.bytes)
                << single.bytes.size() << " and " << ring.bytes.size() << " bytes";
        }
    }
    master.blockTransfers = false;
    master.failTransfer = false;
}

TEST_F(StreamToDiskRunTest, AFullDiskEndsTheRunAndTheKeptTransfersLoadAsCaptured)
{
    OpenTestBoards();
    StreamToDiskSettings(256, 20, true);
    Config().StreamToDiskMode = 2; // records with their information
    Config().StreamSamplesPerRecord = 256;
    Config().StreamRecordsPerTransfer = 1;
    Config().StreamTransfersPerAcquisition = 20;
    Config().StreamAcquisitionsToComplete = 1;
    Config().TransferMethod = 0;
    NumberTransfers(256);
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDYES, "An error occurred during transfer ");
    prompts.Answer(platform::IDOK, "Saved ");
    std::string path;
    {
        // Room for the header area and a few transfers of 8 + 512 bytes.
        const FileSizeLimit limit(4096 + 5 * 520 + 100);
        // Twenty transfers need at least 20 x 520 = 10400 bytes, but the limit is 6796, so a write
        // must fail before the run is complete. The limit lives in this block only, and the file
        // is examined after it.
        CStreamToDiskRun run(*fake, System(), Config());
        run.Run(false);
        path = run.Path();
    }
    ASSERT_EQ(prompts.Asked().size(), 2u);
    // The system's own text for a write beyond the file size limit is part of the question.
    EXPECT_NE(prompts.Asked()[0].text.find("\nFile too large"), std::string::npos) << prompts.Asked()[0].text;
    const CAPTURE_FILE_HEADER h = Header(path);
    // How many transfers fit is left open, and the number of posts is derived from it: the kept
    // ones, the one whose write failed and the one already posted behind it. With 3 kept that
    // makes 5.
    ASSERT_GE(h.Acquisitions, 1u);
    ASSERT_LT(h.Acquisitions, 20u);
    // The write that failed had the next transfer posted: the run waited for it.
    EXPECT_EQ(Master().Calls(TestBoard::Call::Post), int(h.Acquisitions) + 2);
    // The file must end up holding whole transfers: each kept one loads and carries its own number
    // in its first and its last sample.
    for (std::uint32_t t = 0; t < h.Acquisitions; ++t) {
        ASSERT_TRUE(Engine().LoadCaptureFile(path, static_cast<int>(t), 0, false, UINT_MAX)) << t;
        CSampleReader reader(*(*Engine().GetCaptureBuffers())[0]);
        std::uint16_t words[256] = {};
        ASSERT_TRUE(reader.Open(0, 0, 0, 256));
        ASSERT_TRUE(reader.Read(0, 256, words));
        EXPECT_EQ(words[0], t + 1) << t;
        EXPECT_EQ(words[255], t + 1) << t;
    }
    EXPECT_EQ(Config().TransferMethod, 0);
}

} // namespace
} // namespace korvel::test
