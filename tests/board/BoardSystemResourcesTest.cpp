/*
 * Checks how a board system plans and uses memory, temporary disk space, EEPROM backups and
 * reference channels. Each test sets up a simulated system through the fixture, then changes the
 * memory or space figures, the boards or the settings and calls the board system again. The
 * figures are read through hooks that point back into the fixture, so a new value takes effect at
 * the next call. Outcomes appear in return values, in settings that the calls rewrite in place,
 * and in captured log lines.
 */
#include "board/BoardSystem.h"

#include "analysis/ReferenceChannel.h"
#include "board/Board.h"
#include "core/ReferenceChannelConfig.h"
#include "platform/Utf16TextFile.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

// Matches the extension exactly, dot included, and does not descend into subfolders. A missing
// folder makes the iterator throw, so it fails the test instead of counting as 0.
int CountFiles(const fs::path& folder, const std::string& extension)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension)
            ++n;
    return n;
}

// --- memory ---

TEST_F(BoardSystemTest, MemoryCheckLimitsLargeBoardsAndFallsBackWhenMemoryIsShort)
{
    SimulatedSystem(3);
    // At 2 bytes a sample, 16 Mi samples on each of 2 channels make 64 MiB for one buffer of one
    // board. The needs in the log lines below are multiples of that.
    simulated.systems[1].samplesPerChannel = 16u << 20;
    ASSERT_TRUE(System().Open(nullptr));
    CBoard* first = System().GetBoard(0);
    CConfig& c = Config();

    // Deep memory: per-channel allocation is limited and mapping switched off.
    {
        LogCapture log;
        // Set after the opening, because opening a system that differs from the settings puts
        // defaults in their place.
        c.AutoConfigureMemory = true;
        c.CaptureRingSize = 4;
        // The result is the number of buffers to use. With 16 GiB available, the 1 GiB for 4
        // buffers fits and the ring size comes back unchanged.
        EXPECT_EQ(System().CheckMemory(simulated, 1, first), 4);
        EXPECT_TRUE(c.LimitAllocPerChannel);
        EXPECT_TRUE(c.DisableMemoryMappedFiles);
        EXPECT_EQ(c.TransferChunkBytes, 16777216u);
        EXPECT_TRUE(log.Has("[360] Limiting memory usage to 4 x 65536 KB per channel."));
    }

    // Not enough for 4 buffers of (3 + 1) boards: one buffer, and mapping back on when even
    // that does not fit. The need is 64-bit: 4 x 4 x 64 MiB.
    {
        LogCapture log;
        // The reserve is taken off first: 600 - 32 = 568 MiB, logged as 581632 K. Four buffers
        // need 4 x 4 x 65536 K = 1048576 K, so the count drops to 1.
        memory.availablePhysical = 600ull << 20;
        c.MemoryReserveBytes = 32u << 20;
        // The check above switched this on, and the settings object is the same one, so it is put
        // back before the next case.
        c.LimitAllocPerChannel = false;
        EXPECT_EQ(System().CheckMemory(simulated, 1, first), 1);
        EXPECT_TRUE(
            log.Has("[228] Insufficient memory to capture during display have 581632 K need 1048576 K"));
        // One buffer for 3 + 1 boards needs 4 x 65536 K = 262144 K. That fits in 581632 K, so
        // mapping stays off.
        EXPECT_FALSE(log.Has("[229] Insufficient memory to disable mapping have 581632 K need 262144 K"));
        EXPECT_TRUE(c.DisableMemoryMappedFiles);

        // Now 200 - 32 = 168 MiB, or 172032 K, is left. That is below the 262144 K for a single
        // buffer, so the check turns mapping on again.
        memory.availablePhysical = 200ull << 20;
        EXPECT_EQ(System().CheckMemory(simulated, 1, first), 1);
        EXPECT_TRUE(log.Has("[229] Insufficient memory to disable mapping have 172032 K need 262144 K"));
        EXPECT_FALSE(c.DisableMemoryMappedFiles);
        // Half the memory when the reserve is more than half of it, shared by the boards and one.
        memory.availablePhysical = 40ull << 20;
        c.MemoryReserveBytes = 30u << 20;
        System().CheckMemory(simulated, 1, first);
        // The reserve of 30 MiB exceeds half of 40 MiB, so 20 MiB is counted as usable. Divided by
        // 3 + 1 boards, that gives chunks of 5 MiB.
        EXPECT_EQ(c.TransferChunkBytes, (20u << 20) / 4);
    }

    // Without the automatic configuration the settings decide.
    LogCapture log;
    c.AutoConfigureMemory = false;
    c.DisableCaptureDuringDisplay = true;
    c.LimitAllocPerChannel = false;
    // Memory is still at 40 MiB here, but the single buffer comes from
    // DisableCaptureDuringDisplay.
    EXPECT_EQ(System().CheckMemory(simulated, 1, first), 1);
    // A null board is logged and does not crash the check. The result is 4, the value of
    // CaptureRingSize, although DisableCaptureDuringDisplay is still set.
    EXPECT_EQ(System().CheckMemory(simulated, 1, nullptr), 4);
    EXPECT_TRUE(log.Has("[227] Board not found"));
}

// --- temporary space ---

class TempSpace : public BoardSystemTest
{
protected:
    // Three folders under the temporary home act as separate volumes. The base SetUp has to run
    // first: it resets the settings and installs its own hooks, which would otherwise replace the
    // folder and hooks chosen here.
    void SetUp() override
    {
        BoardSystemTest::SetUp();
        for (const char* v : {"volA", "volB", "volC"})
            fs::create_directories(home.Root() / v);
        Config().TempFolder = (home.Root() / "volA/tmp/").string();
        fs::create_directories(Config().TempFolder);
        CBoardSystem::SystemHooks hooks;
        // The memory hook is given again because this set of hooks takes the place of the one from
        // the base fixture.
        hooks.memory = [this] { return memory; };
        hooks.space = [this](const fs::path& path, platform::VolumeSpace& out) {
            const std::string text = path.string();
            // A path belongs to the volume whose folder its text begins with. This is a plain text
            // prefix, so a volume name must not be the beginning of another: "volA" would also
            // claim "volA2".
            for (const auto& [volume, free] : space)
                if (text.rfind((home.Root() / volume).string(), 0) == 0) {
                    out.totalBytes = 1000ull << 30;
                    out.availableBytes = out.freeBytes = free;
                    return true;
                }
            // Paths outside the three folders have no space figures, and the hook reports that as
            // a failure.
            return false;
        };
        // The order of this list matters: it decides which of two equally free volumes comes
        // first.
        hooks.volumes = [this] {
            return std::vector<fs::path>{home.Root() / "volA", home.Root() / "volB", home.Root() / "volC"};
        };
        CBoardSystem::SetSystemHooks(std::move(hooks));
    }

    // Free bytes by volume, looked up at each call, so a test may replace the map at any time.
    // volB and volC are equal to force a tie.
    std::map<std::string, std::uint64_t> space = {
        {"volA", 1ull << 30}, {"volB", 50ull << 30}, {"volC", 50ull << 30}};
};

// The request is 1 MiB and volA has 1 GiB free, so the check succeeds without a log line and
// without touching the setting.
TEST_F(TempSpace, EnoughRoomStaysWhereItIs)
{
    LogCapture log;
    EXPECT_TRUE(System().CheckTempSpace(1ull << 20));
    EXPECT_EQ(Config().TempFolder, (home.Root() / "volA/tmp/").string());
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(fs::exists(home.Root() / "volA/tmp/KVX000.tmp"));
}

// The 10 GiB asked for exceeds volA's 1 GiB. volB and volC both have 50 GiB, and volB wins because
// the volumes hook lists it first. Only the winner gets a KorvelTemp folder, and the new setting
// ends with a slash.
TEST_F(TempSpace, TooLittleRoomMovesToTheFirstOfTheLargestVolumes)
{
    LogCapture log;
    EXPECT_TRUE(System().CheckTempSpace(10ull << 30));
    EXPECT_EQ(Config().TempFolder, (home.Root() / "volB/KorvelTemp/").string());
    EXPECT_TRUE(fs::is_directory(home.Root() / "volB/KorvelTemp"));
    EXPECT_FALSE(fs::exists(home.Root() / "volC/KorvelTemp"));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the line is free to vary.
    EXPECT_EQ(lines[0].rfind("[1108] Insufficient disk space for temp files on drive ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("[1112] Moved temp files to drive " + (home.Root() / "volB").string(), 0), 0u)
        << lines[1];

    // Nowhere big enough.
    EXPECT_FALSE(System().CheckTempSpace(100ull << 30));
}

TEST_F(TempSpace, OpeningAsksForAnotherFolderWhenNothingFits)
{
    SimulatedSystem(1);
    // With 1 MiB on each volume, moving by itself cannot help, and the opening has to go through
    // the prompts.
    space = {{"volA", 1 << 20}, {"volB", 1 << 20}, {"volC", 1 << 20}};
    fs::create_directories(home.Root() / "volC/chosen");
    {
        ScriptedPrompts prompts;
        // The answers are scripted in the order the questions come: agree to choose, pick the
        // folder, refuse a second try, then confirm the failure message.
        prompts.Answer(platform::IDYES, "Select another volume for temporary files?")
            .Choose(platform::PromptKind::Folder, {(home.Root() / "volC/chosen").string()});
        // The chosen folder is no larger: asked again, and this time refused.
        prompts.Answer(platform::IDNO, "Insufficient free space on drive")
            .Answer(platform::IDOK, "Failed to open board system Id 1.");
        EXPECT_FALSE(System().Open(nullptr));
    }
    // The chosen folder stays in the settings although the opening failed, with a slash added at
    // its end.
    EXPECT_EQ(Config().TempFolder, (home.Root() / "volC/chosen/").string());
    EXPECT_EQ(simulated.LiveBoards(), 0u);
}

// --- stream buffers ---

TEST_F(BoardSystemTest, StreamBufferCacheIsBoundByMemory)
{
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    CConfig& c = Config();
    // At 100 percent the available memory figure is the whole budget, so the expected counts
    // follow from a plain division.
    c.MemoryAllocPercent = 100.0;
    c.StreamBufferCount = 4;
    // Two enabled 16-bit channels of 4096 samples: 16 KiB, 65536 bytes more per buffer.
    const std::uint64_t perBuffer = 16384 + 65536;
    std::uint32_t count = 0;
    // 10 x 81920 + 100 = 819300 bytes. The spare 100 bytes show that the count is rounded down to
    // 10.
    memory.availablePhysical = 10 * perBuffer + 100;
    ASSERT_TRUE(System().PlanStreamBuffers(16, 4096, 100.0, count));
    EXPECT_EQ(count, 10u);
    {
        LogCapture log;
        // The ideal of 16 is more than the 10 that fit, so 10 buffers are made and the board's
        // stream ring has that size.
        ASSERT_TRUE(System().AllocateStreamBuffers(16, 4096, 16, true));
        EXPECT_TRUE(log.Has("[1401] Buffer cache: maximum 10, actual 10, ideal 16"));
        EXPECT_EQ(System().GetBoard(0)->GetStreamRingSize(), 10);
    }
    {
        LogCapture log;
        // Memory now holds only 3 buffers, yet 4 are made, which equals StreamBufferCount: the
        // memory limit does not push the ring below it.
        memory.availablePhysical = 3 * perBuffer;
        ASSERT_TRUE(System().AllocateStreamBuffers(16, 4096, 16, true));
        EXPECT_TRUE(log.Has("[1401] Buffer cache: maximum 3, actual 4, ideal 16"));
        EXPECT_EQ(System().GetBoard(0)->GetStreamRingSize(), 4);
    }
    // Allocating does not enable the buffers; that takes a separate call.
    EXPECT_FALSE(System().AllStreamBuffersEnabled());
    ASSERT_TRUE(System().EnableStreamBuffers(true));
    EXPECT_TRUE(System().AllStreamBuffersEnabled());
    // The stream ring now feeds the board's buffers.
    CBoard* board = System().GetBoard(0);
    CCaptureBuffer* next = board->GetNextCaptureBuffer();
    ASSERT_NE(next, nullptr);
    // A pointer different from the board's own capture buffer 1 shows that the next buffer comes
    // from the other ring.
    EXPECT_NE(next, board->GetCaptureBuffer(1));

    System().FreeStreamBuffers();
    EXPECT_FALSE(System().AllStreamBuffersEnabled());
    LogCapture log;
    // With the buffers freed there is nothing to enable, so the call fails and logs one line.
    EXPECT_FALSE(System().EnableStreamBuffers(true));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("[1503] Enable stream buffers ", 0), 0u);
    // Disabling succeeds without buffers, so it may be called whether or not any were allocated.
    EXPECT_TRUE(System().EnableStreamBuffers(false));
}

// --- EEPROM backups ---

TEST_F(BoardSystemTest, EepromBackupIsWrittenOncePerImage)
{
    SimulatedSystem(2);
    simulated.serials[1] = "12/../34";
    ASSERT_TRUE(System().Open(nullptr));
    // A different byte at the same offset in each EEPROM makes it possible to tell the images
    // apart later.
    simulated.Board(1)->eeprom[10] = 1;
    simulated.Board(2)->eeprom[10] = 2;
    const fs::path folder = CGlobal::Instance().m_calibrationDataFolder;
    std::vector<std::uint8_t> images;
    {
        LogCapture log;
        ASSERT_TRUE(System().BackupCalibrationData(folder, &images));
        EXPECT_EQ(CountFiles(folder, ".eeprom"), 2);
        EXPECT_EQ(log.Lines().size(), 2u);
    }
    // The images are appended in board order, 512 bytes each: board 1 starts at 0, board 2 at 512,
    // and two boards make 1024.
    ASSERT_EQ(images.size(), 1024u);
    EXPECT_EQ(images[10], 1);
    EXPECT_EQ(images[512 + 10], 2);
    // The serial's separators do not leave the folder.
    bool found = false;
    // The serial 12/../34 appears in the file name as 12.34, without slashes and with a single
    // dot.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("KV113_12.34_", 0) == 0)
            found = true;
    EXPECT_TRUE(found);

    LogCapture log;
    // Both images are already saved, so this succeeds with no new file and no log line. The output
    // vector is optional.
    ASSERT_TRUE(System().BackupCalibrationData(folder));
    EXPECT_EQ(CountFiles(folder, ".eeprom"), 2);
    EXPECT_TRUE(log.Lines().empty());

    // A new image of board 2 is saved (beside the old one, a second later).
    simulated.Board(2)->eeprom[10] = 3;
    ASSERT_TRUE(System().BackupCalibrationData(folder));
    // The capture spans both calls, so a single line means that the unchanged image of board 1 was
    // not written again.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("Saved calibration data to file: \"" + folder.string() + "/KV113_S2_", 0),
              0u)
        << log.Lines()[0];

    // One unreadable EEPROM is enough to make the whole backup report failure.
    simulated.Board(1)->eepromReadable = false;
    EXPECT_FALSE(System().BackupCalibrationData(folder));
    EXPECT_TRUE(log.Has("[1006] Unable to read calibration data"));
}

// --- reference channels ---

TEST_F(BoardSystemTest, ReferenceChannelsAreBoundAndTheirFailuresLoggedOnce)
{
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    CConfig& c = Config();
    c.ReferenceChannelCount = 4;
    for (auto& r : c.ReferenceChannels)
        r.Disabled = true;
    // Channels 1 and 3 fail for different reasons, a missing file and an empty path. The others
    // stay disabled, so they add nothing to the log.
    c.ReferenceChannels[3].Disabled = false;
    c.ReferenceChannels[3].Path.clear();
    c.ReferenceChannels[1].Disabled = false;
    c.ReferenceChannels[1].Path = (home.Root() / "missing.bin").string();

    LogCapture log;
    System().LoadReferenceChannels();
    // The messages come in channel order, although channel 3 was set up first. Either failure also
    // disables the record.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "[194] Reference channel 1 file '" + c.ReferenceChannels[1].Path + "' not found.",
                  "[193] Reference channel 3 was enabled but path empty",
              }));
    EXPECT_TRUE(c.ReferenceChannels[3].Disabled);
    EXPECT_TRUE(c.ReferenceChannels[1].Disabled);
    // Eight channels; those up to the count are bound to their records.
    for (int i = 0; i < 8; ++i) {
        ASSERT_NE(System().GetReferenceChannel(i), nullptr);
        // The count is inclusive here: with 4, channels 0 to 4 have their records and channels 5
        // to 7 have a null one.
        EXPECT_EQ(System().GetReferenceChannel(i)->GetConfig(), i <= 4 ? &c.ReferenceChannels[i] : nullptr);
    }

    // Enabled again and loaded again: no second line.
    log.Clear();
    // LoadReported is left as the first attempt set it. That keeps the log quiet, while the record
    // is still disabled again.
    c.ReferenceChannels[3].Disabled = false;
    System().LoadReferenceChannels();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(c.ReferenceChannels[3].Disabled);

    // Records past the count are bound but not loaded.
    c.ReferenceChannelCount = 1;
    c.ReferenceChannels[3].Disabled = false;
    // Clearing the flag gives the silence below its meaning: an attempt to load channel 3 would
    // now be logged again.
    c.ReferenceChannels[3].LoadReported = false;
    System().LoadReferenceChannels();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(c.ReferenceChannels[3].Disabled);
}

TEST_F(BoardSystemTest, ASettingsFileNamingARecordFileReloadsItAtTheOpening)
{
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    CConfig& c = Config();
    // A binary record file of 16 one-byte samples.
    const fs::path record = home.Root() / "wave.bin";
    {
        platform::Utf16TextFile f;
        ASSERT_TRUE(f.Open(record, platform::Utf16TextFile::Mode::Write));
        // The header has to agree with the data after it: 1 record of 16 samples at 1 byte each,
        // hence the 16 bytes written below.
        f.WriteString("[KorvelData]\nFile Version, 1\nCreator, KorvelDSO\nCreator Version, 1\n"
                      "Creation Date, 2026/01/01\nCreation Time, 00:00:00.000\n\n[Acquisition Settings]\n"
                      "Bits Per Sample, 8\nBytes Per Sample, 1\nSamples Per Record, 16\n"
                      "Samples Per Second, 1000\nRecords Per Capture, 1\nTrigger Delay In Samples, 0\n"
                      "Pre-Trigger Samples, 0\n\n[Channel 0 Settings]\nDisabled, 0\n"
                      "Input Range (volts), 8\nOffset (volts), 0\nProbe Attenuation, 1\n\n"
                      "[Record 0 Timestamp]\nTimestamp High, 0\nTimestamp Low, 0\nTimestamp (sec), 0\n\n"
                      "[Acquisition Data]\nFirst Sample, 0\nSample Count, 16\n\n"
                      "[Binary 16 sample bytes followed by CR+LF]\n");
        const std::string bytes(16, '\x40');
        f.WriteBytes(bytes.data(), bytes.size());
        f.WriteString("\n");
        ASSERT_TRUE(f.Close());
    }
    c.ReferenceChannelCount = 2;
    for (auto& r : c.ReferenceChannels)
        r.Disabled = true;
    c.ReferenceChannels[0].Disabled = false;
    c.ReferenceChannels[0].Path = record.string();
    c.ReferenceChannels[1].Disabled = false;
    // The second channel names a file that does not exist, to show that its failure leaves the
    // first channel loaded.
    c.ReferenceChannels[1].Path = (home.Root() / "gone.bin").string();
    const fs::path settings = home.Root() / "settings.ini";
    ASSERT_TRUE(c.Save(settings));
    // Emptied between saving and loading, so the path checked below can only have come from the
    // settings file.
    c.ReferenceChannels[0].Path.clear();
    ASSERT_TRUE(c.Load(settings));
    ASSERT_EQ(c.ReferenceChannels[0].Path, record.string());

    LogCapture log;
    // The system is already open while its settings are replaced, so the loading is called
    // directly and works from the new paths.
    System().LoadReferenceChannels();
    EXPECT_TRUE(System().GetReferenceChannel(0)->IsLoaded());
    EXPECT_EQ(System().GetReferenceChannel(0)->SampleCount(), 16u);
    EXPECT_TRUE(c.ReferenceChannels[0].HaveFileParams);
    EXPECT_FALSE(System().GetReferenceChannel(1)->IsLoaded());
    EXPECT_TRUE(c.ReferenceChannels[1].Disabled);
    EXPECT_TRUE(log.Has("[194] Reference channel 1 file '" + c.ReferenceChannels[1].Path + "' not found."));
}

} // namespace
