/*
 * Runs CStreamToMemoryRun on test boards and checks its file, its report and its log, then exports
 * saved files with CMemoryRecordExport. The tests also cover a memory that holds fewer transfers
 * than asked for and a ring that keeps the transfers packed. MemorySettings gives the base
 * configuration, and a test changes single fields after it and before Run. The export works from
 * the path of a saved file, so a finished run with saving on has to come first.
 */
#include "acquisition/StreamToMemoryRun.h"

#include "acquisition/MemoryRecordExport.h"
#include "acquisition/StreamGeometry.h"
#include "acquisition/StreamToDiskRun.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "platform/ui/Ids.h"
#include "tests/acquisition/RecordingRunFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvel::test {
namespace {

// Adds the memory run's settings, a ready saved run for the export tests and a sorted folder
// listing to the shared recording fixture.
class StreamToMemoryRunTest : public RecordingRunFixture
{
protected:
    // A saved run of two transfers of 128 samples on the test boards, and an empty export
    // folder: the capture file's path.
    std::string SavedTwoTransferRun(std::filesystem::path& exportFolder)
    {
        OpenTestBoards();
        MemorySettings(128, 2, true);
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Saved 2 transfers to");
        CStreamToMemoryRun run(*fake, System(), Config());
        run.Run();
        // The answer for the saved box was used, so the path returned names a file the run
        // reported as saved.
        EXPECT_TRUE(prompts.Done());
        exportFolder = home.Root() / "export";
        std::filesystem::create_directories(exportFolder);
        return run.Path();
    }
    // A mode-0 run of transfers of samples each.
    void MemorySettings(std::uint32_t samples, int transfersPerRun, bool save)
    {
        // The switches for saving, export and display are set each time, so a test that records
        // repeatedly does not inherit them. Overrides have to come after this call.
        CConfig& c = Config();
        c.StmMode = 0;
        c.SingleSamplesPerTransfer = samples;
        c.SingleTransfersPerAcquisition = transfersPerRun;
        c.SaveToFile = save;
        c.FileFolder = folder().string();
        c.ExportFile = false;
        c.ExportDisplayFile = false;
        c.OptionsUpdateDisplay = true;
        c.MemoryAllocPercent = 50;
        c.StreamBufferCount = 2;
        c.DisableFileCache = false;
    }
    std::vector<std::string> Files(const std::filesystem::path& where)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(where))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(StreamToMemoryRunTest, WithoutSavingNothingIsWrittenAndTheReportTellsTheRun)
{
    OpenTestBoards();
    MemorySettings(512, 4, false);
    Config().ExportFile = true; // no file: nothing to export
    Config().ExportFolder = folder().string();
    ScriptedPrompts prompts;
    // 4 transfers x 512 samples x 2 channels x 2 bytes = 8192 bytes, the 8 KB here and the 8 K in
    // the log.
    prompts.Answer(platform::IDOK, "Completed 4 of 4 transfers.\n\nTransferred 8 KB in ");
    CStreamToMemoryRun run(*fake, System(), Config());
    run.Run();
    EXPECT_TRUE(fake->Called("memory wizard"));
    EXPECT_TRUE(fake->Called("progress Stream To Memory 2"));
    // The second number is the count of transfers; the fourth is 0 here and 1 in the runs that
    // save.
    EXPECT_TRUE(fake->Called("start 1 4 1 0 0")) << ::testing::PrintToString(fake->calls);
    EXPECT_EQ(prompts.Asked().at(0).type, platform::MB_OK | platform::MB_ICONINFORMATION);
    EXPECT_TRUE(Files(folder()).empty());
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr("[1405] Completed 4 transfers (8 K)")));
}

TEST_F(StreamToMemoryRunTest, FewerTransfersThanAskedWhenTheMemoryHoldsNoMore)
{
    OpenTestBoards();
    MemorySettings(256, 10, true);
    // The wizard's count takes the place of the 10 configured: the start, the header and both
    // progress ranges must show 3.
    fake->wizard.transfersToMake = 3;
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Saved 3 transfers to");
    CStreamToMemoryRun run(*fake, System(), Config());
    run.Run();
    EXPECT_TRUE(fake->Called("start 1 3 1 1 0")) << ::testing::PrintToString(fake->calls);
    CAPTURE_FILE_HEADER h{};
    ASSERT_TRUE(ReadCaptureFileHeader(run.Path(), &h, nullptr));
    EXPECT_EQ(h.Acquisitions, 3u);
    EXPECT_EQ(fake->uppers, (std::vector<int>{3, 3}));
    // Compared with a fresh configuration, so neither the 3 nor the 10 may stay behind after the
    // run.
    EXPECT_EQ(Config().TransfersPerAcquisition, CConfig().TransfersPerAcquisition);
}

TEST_F(StreamToMemoryRunTest, PackMode2OnTwoByteSamplesCountsOneAndAHalfBytes)
{
    OpenTestBoards(1, 51); // 12 bits in two bytes, pack mode 2
    ASSERT_EQ(Master().GetBytesPerSample(), 2);
    ASSERT_TRUE(Master().SupportsDataPacking(2));
    MemorySettings(1024, 2, false);
    Config().StmEnableSamplePacking = true;
    Config().StmSamplePackingModeId = 2;
    // The stream buffers the transfers went into: 12 bits for each of 2 x 1024 samples.
    std::vector<std::uint64_t> blockBytes;
    afterTransfer = [this, &blockBytes](int) {
        if (const CCaptureBuffer* buffer = Master().lastBuffer.load())
            blockBytes.push_back(buffer->SampleBlockSize);
    };
    ScriptedPrompts prompts;
    // 2 transfers x 2 channels x 1024 samples x 1.5 bytes.
    prompts.Answer(platform::IDOK, "Transferred 6 KB in ");
    CStreamToMemoryRun run(*fake, System(), Config());
    run.Run();
    EXPECT_THAT(log.Lines(), ::testing::Contains(::testing::HasSubstr("[1405] Completed 2 transfers (6 K)")));
    EXPECT_FALSE(Config().EnableSamplePacking);
    // Calling back() on an empty vector is undefined, and the hook above adds nothing while there
    // is no buffer.
    ASSERT_FALSE(blockBytes.empty());
    // 2048 samples x 3 / 2 = 3072 bytes, against 4096 unpacked: the buffer itself is packed, not
    // only the figure in the report.
    EXPECT_EQ(blockBytes.back(), 2u * 1024 * 3 / 2);
}

// The ring holds the transfers packed; the binary file gets the words they stand for, as a run
// without packing writes them.
TEST_F(StreamToMemoryRunTest, PackedTransfersMakeTheBinaryFileOfTheirUnpackedSamples)
{
    OpenTestBoards(1, 51);
    // Makes one recording, packed or not, and returns its bytes. The file is removed so that the
    // next recording starts without it.
    const auto record = [&](bool packed) {
        MemorySettings(1024, 3, true);
        Config().StreamWriteRawData = false;
        Config().OptionsUpdateDisplay = false;
        Config().StmEnableSamplePacking = packed;
        Config().StmSamplePackingModeId = 2;
        PackableTransfers(2);
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Saved 3 transfers to");
        CStreamToMemoryRun run(*fake, System(), Config());
        run.Run();
        EXPECT_TRUE(prompts.Done());
        // Equal files would prove little if the transfers had not come packed in one run and
        // unpacked in the other.
        EXPECT_EQ(packedTransfers.load(), packed ? 3 : 0);
        std::ifstream in(run.Path(), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(run.Path());
        return bytes;
    };
    const std::string unpacked = record(false);
    // Two empty files would be equal too.
    ASSERT_FALSE(unpacked.empty());
    const std::string bytes = record(true);
    EXPECT_TRUE(bytes == unpacked) << bytes.size() << " and " << unpacked.size() << " bytes";
}

TEST_F(StreamToMemoryRunTest, ExportNamesByRecordOrOneFilePerBoardAndChannel)
{
    struct Case
    {
        int mode; // 0: one continuous stream (header flag 2), 2: records
        bool merge;
        std::vector<std::string> files;
    };
    // Unmerged records give 2 transfers x 2 records x 2 channels = 8 files. A continuous stream
    // has no records to split by, so it gives one file per channel even with merge off.
    const std::vector<Case> cases = {
        {2,
         false,
         {"run_1.1.1.A.txt", "run_1.1.1.B.txt", "run_1.1.2.A.txt", "run_1.1.2.B.txt", "run_1.2.1.A.txt",
          "run_1.2.1.B.txt", "run_1.2.2.A.txt", "run_1.2.2.B.txt"}},
        {2, true, {"run_1.A.txt", "run_1.B.txt"}},
        {0, false, {"run_1.A.txt", "run_1.B.txt"}},
    };
    OpenTestBoards();
    for (const Case& c : cases) {
        // Removes the last case's capture file along with its folder.
        std::filesystem::remove_all(folder());
        MemorySettings(128, 2, true);
        // MemorySettings chose mode 0, which works from the Single fields; mode 2 takes its counts
        // from the Multi fields below.
        Config().StmMode = c.mode;
        Config().MultiSamplesPerRecord = 128;
        Config().MultiRecordsPerTransfer = 2;
        Config().MultiTransfersPerAcquisition = 2;
        Config().MultiEnableHeaders = false;
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Saved 2 transfers to");
        CStreamToMemoryRun run(*fake, System(), Config());
        run.Run();
        // A folder for each case, export2, export2m and export0, so that a listing holds no files
        // of another case.
        const auto out = home.Root() / ("export" + std::to_string(c.mode) + (c.merge ? "m" : ""));
        std::filesystem::create_directories(out);
        EXPECT_TRUE(
            CMemoryRecordExport::Run(*fake, Engine(), Config(), run.Path(), out.string(), 7, c.merge, ""));
        EXPECT_EQ(Files(out), c.files) << c.mode << c.merge;
    }
}

TEST_F(StreamToMemoryRunTest, AnUnknownExportFormatStopsTheExport)
{
    std::filesystem::path out;
    const std::string path = SavedTwoTransferRun(out);
    // The capture file is valid, so the format alone stops the export. Format 7, used in the other
    // export tests, writes .txt files.
    EXPECT_FALSE(CMemoryRecordExport::Run(*fake, Engine(), Config(), path, out.string(), 10, false, ""));
    EXPECT_THAT(log.Lines(), ::testing::Contains(std::string("[561] Unsupported file format 10")));
    EXPECT_TRUE(Files(out).empty());
}

TEST_F(StreamToMemoryRunTest, ACancelledExportStopsBeforeItsFirstRecord)
{
    std::filesystem::path out;
    const std::string path = SavedTwoTransferRun(out);
    // Set only after the capture has been saved, as it would cancel that run as well.
    fake->cancelWhen = [] { return true; };
    EXPECT_FALSE(CMemoryRecordExport::Run(*fake, Engine(), Config(), path, out.string(), 7, false, ""));
    EXPECT_TRUE(fake->Called("progress Stream To Disk 1"));
    // Every record of every enabled channel of both transfers.
    EXPECT_EQ(fake->uppers.at(0), EnabledChannelCount(Config()) * 2);
    // With two enabled channels this reads "Exported 0 of 4 transfers": the steps are channels
    // times transfers, although the text calls them transfers.
    EXPECT_EQ(fake->texts.at(0), "Exported 0 of " + std::to_string(fake->uppers.at(0)) + " transfers");
    EXPECT_TRUE(Files(out).empty());
}

} // namespace
} // namespace korvel::test
