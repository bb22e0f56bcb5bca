// Binary capture files written by runs and loaded back for playback.
#include "acquisition/VolumeFacts.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureFileHeader.h"
#include "board/SampleReader.h"
#include "tests/acquisition/CaptureFileReader.h"
#include "tests/acquisition/EngineTestFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <unistd.h>

namespace korvel::test {
namespace {

// Reads the raw bytes without any conversion. A file that cannot be opened gives an empty vector
// and no error, so callers check the size before they look at offsets.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncating matters when a shorter content replaces a longer one, or the old tail would stay. The
// stream is closed on return, so a load that follows sees all the bytes.
void WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the value out instead of casting the pointer, so the offset needs no alignment. The value
// is taken in the machine's byte order, and offset + sizeof(T) must lie within the vector, as
// nothing is checked here.
template <class T> T At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The counterpart of At(): overwrites in place and never grows the vector.
template <class T> void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The code every sample of a capture gets: which capture (its sequence number), board, channel
// and record, so that a read-back shows where each block came from.
std::uint16_t Code(std::uint32_t sequence, int board, int channel, int record)
{
    // Board and channel have two bits each and the record four, so the codes stay distinct for up
    // to 4 boards, 4 channels and 16 records; the sequence number repeats after 256. Sequence 5,
    // board 1, channel 3, record 1 gives 0x0500 + 0x40 + 0x30 + 1 = 0x0571. Tests that do not know
    // the sequence compare the low byte alone.
    return static_cast<std::uint16_t>(((sequence & 0xFF) << 8) | (board << 6) | (channel << 4) |
                                      (record & 0xF));
}

} // namespace

// Base of the capture file tests. Open() builds the boards and opens the engine on them, Record()
// then writes a file with them, and the test reads its bytes back or loads it. A test that needs
// another number of records sets the records member before Open(), because Record() starts its run
// with that same member.
class CaptureFileTest : public EngineFixture
{
protected:
    // The volume source is shared by the whole process; an empty one takes back whatever a test
    // has set.
    ~CaptureFileTest() override { VolumeFacts::SetSource({}); }

    // boards x channels of 16-bit samples; every transfer writes Code() into each channel.
    void Open(int boards, int channels, std::uint32_t samples, int records, int ringSize = 2)
    {
        CConfig& config = CConfig::Instance();
        config.ResetForBoardSystem(1, boards, channels, true);
        // Room for 16 records of all channels in one transfer, the largest record count used here:
        // 6400 samples on one channel give 6400 x 2 x 16 = 204800 bytes. The cast makes the
        // multiplication 64 bits wide.
        config.MaxBytesPerTransfer = std::int64_t(samples) * 2 * 16 * channels;
        for (int b = 0; b < boards; ++b) {
            config.Boards[b].SamplesPerRecord = samples;
            config.Boards[b].RecordsPerCapture = records;
        }
        system = std::make_unique<TestBoardSystem>(boards, ringSize, channels);
        system->SetEngine(&engine);
        for (int b = 0; b < boards; ++b) {
            // Room on the board for every channel: each has its own block.
            system->Board(b).samplesPerChannel = 1ull << 24;
            // The hook stands in for the board's data transfer. It captures the board number by
            // value because it is called long after the loop has ended.
            system->Board(b).onTransfer = [b](CCaptureBuffer* buffer) {
                for (int r = 0; r < static_cast<int>(buffer->RecordsPerCapture); ++r)
                    for (int c = 0; c < buffer->ChannelCount; ++c) {
                        auto* p = reinterpret_cast<std::uint16_t*>(buffer->GetSamplePointer(r, c, 0));
                        // A disabled channel, or a block that does not lie wholly in the sample
                        // memory, must not be written: its address may point outside the buffer.
                        // The pointer is calculated first and used after both checks.
                        if (buffer->Channels[c].Disabled == 0 &&
                            buffer->IsInSampleMemory(reinterpret_cast<std::uint8_t*>(p),
                                                     buffer->SamplesPerRecord * 2ull))
                            std::fill_n(p, buffer->SamplesPerRecord, Code(buffer->SequenceNumber, b, c, r));
                    }
            };
        }
        ASSERT_TRUE(engine.Open(system.get(), &canvas));
        // Waits for the drawing that opening causes, so that a frame arriving late does not
        // disturb a frame count taken afterwards.
        ASSERT_TRUE(engine.WaitDrawn(2000));
    }

    // A run of count acquisitions into a new file, its header patched as the recording runs do.
    void Record(int count, bool noRecordInfo = false, bool unbuffered = false)
    {
        // The order matters: the file must exist before the run starts, and the header gets its
        // final count after the run has stopped. The 0 is the ring start of a file that does not
        // wrap. A failing ASSERT leaves this helper and not the calling test, which goes on.
        ASSERT_TRUE(engine.CreateCaptureFile(path.string(), count, noRecordInfo, unbuffered, false, false));
        ASSERT_TRUE(engine.Start(records, 1, count, true, true));
        ASSERT_TRUE(WaitStopped());
        ASSERT_EQ(engine.FileAcquisitionsWritten, count) << ::testing::PrintToString(log.Lines());
        ASSERT_TRUE(engine.UpdateFileHeader(path.string(), count, 0));
    }

    // The state a refused load must leave as it was.
    struct Shown
    {
        std::vector<CCaptureBuffer*> display;
        std::vector<CCaptureBuffer*> capture;
        std::size_t frames;
        std::string loaded;
    };
    Shown Snapshot()
    {
        return {engine.DisplayBuffers, engine.CaptureBuffers, canvas.Frames().size(), engine.LoadedFileName};
    }
    // Belongs with Snapshot(): take the snapshot right before the load that has to fail and
    // compare right after it.
    void ExpectUnchanged(const Shown& before)
    {
        EXPECT_EQ(engine.DisplayBuffers, before.display);
        EXPECT_EQ(engine.CaptureBuffers, before.capture);
        EXPECT_EQ(canvas.Frames().size(), before.frames);
        EXPECT_EQ(engine.LoadedFileName, before.loaded);
    }

    std::filesystem::path path = home.Root() / "capture.kvb";
    int records = 2;
};

struct SizeCase
{
    bool noRecordInfo;
    std::uint32_t samples;
};

// Runs the same layout check with and without the 8 bytes of record information in front of each
// record.
class CaptureFileSizeTest : public CaptureFileTest, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P(CaptureFileSizeTest, TwoFourChannelBoardsWriteEightChannelHeadersAndWholeAcquisitions)
{
    const SizeCase c = GetParam();
    Open(2, 4, c.samples, records);
    // The channel is switched off in two places: in the configuration and in the board's own
    // settings, where mask 4 is bit 2, so channel 2. The settings are changed under their lock,
    // held to the end of the block.
    CConfig::Instance().Boards[1].Channels[2].Disabled = true;
    {
        CBoardSettings& settings = system->Board(1).GetSettings();
        auto lock = settings.Lock();
        settings.DisabledChannelMask |= 4;
    }
    CConfig::Instance().Boards[0].Channels[1].ProbeAttenuation = 10;
    Record(3, c.noRecordInfo);

    const auto bytes = ReadAll(path);
    // 2752 is 192 bytes of header plus 64 channel headers of 40 bytes, the full table even though
    // 8 channels are used. The check comes first because the offsets below are read without a
    // bounds check.
    ASSERT_GE(bytes.size(), 2752u);
    EXPECT_EQ(std::memcmp(bytes.data(), "KVXb", 4), 0);
    EXPECT_EQ(At<std::uint32_t>(bytes, 4), 192u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 8), 16u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 12), 2u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 16), c.samples);
    EXPECT_EQ(At<std::uint32_t>(bytes, 48), std::uint32_t(records));
    EXPECT_EQ(At<std::uint32_t>(bytes, 52), 3u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 56), 8u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 124), c.noRecordInfo ? 2u : 0u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 128), 2752u);
    for (int ch = 0; ch < 8; ++ch) {
        const std::size_t at = 192 + 40 * std::size_t(ch);
        // The file numbers channels across the boards: board 1, channel 2 is 1 x 4 + 2 = 6.
        // Channel 1 of board 0 keeps number 1 and carries the probe factor 10.
        EXPECT_EQ(At<std::uint32_t>(bytes, at), ch == 6 ? 1u : 0u) << ch;
        EXPECT_GT(At<double>(bytes, at + 8), 0.0) << ch;
        EXPECT_EQ(At<double>(bytes, at + 16), ch == 1 ? 10.0 : 1.0) << ch;
    }
    EXPECT_EQ(At<std::uint32_t>(bytes, 192 + 40 * 8), 0u) << "no ninth channel header";
    // Board 0 has 4 channels in the file, board 1 three.
    const std::uint64_t info = c.noRecordInfo ? 0 : 8;
    // A disabled channel has a header but no samples. With 256 samples and record information
    // board 0 takes 2 x (8 + 2048) = 4112 bytes and board 1 takes 2 x (8 + 1536) = 3088. An
    // acquisition is 7200 bytes and the file 2752 + 21600 = 24352.
    const std::uint64_t acquisition =
        records * (info + 4 * c.samples * 2) + records * (info + 3 * c.samples * 2);
    EXPECT_EQ(bytes.size(), 2752 + 3 * acquisition);

    // The last acquisition's board 1, channel 3 (its third channel in the file), record 1.
    const std::uint64_t board1 = 2752 + 2 * acquisition + records * (info + 4 * c.samples * 2);
    // Skips board 1's record 0, the record information of record 1 and two channel blocks. Since
    // channel 2 is not stored, the third block belongs to channel 3. The comparison drops the high
    // byte, which holds the sequence number.
    const std::uint64_t sample = board1 + (info + 3 * c.samples * 2) + info + 2 * c.samples * 2;
    EXPECT_EQ(At<std::uint16_t>(bytes, sample) & 0xFF, Code(0, 1, 3, 1));
}

INSTANTIATE_TEST_SUITE_P(RecordInfo, CaptureFileSizeTest,
                         ::testing::Values(SizeCase{false, 256}, SizeCase{true, 256}));

TEST_F(CaptureFileTest, UnbufferedFilesRoundTheHeaderAreaToTheVolumesSectors)
{
    Open(2, 4, 2048, records);
    // Two acquisitions of two boards, each with its records of 4 channels x 2048 samples x 2
    // bytes: 131072 bytes in all. One record is 16384 bytes, a whole number of sectors for both
    // sizes tried.
    const std::size_t data = 2 * 2 * records * 4 * 2048 * 2;
    std::vector<std::vector<std::uint8_t>> files;
    for (const std::uint32_t sector : {512u, 4096u}) {
        SCOPED_TRACE(sector);
        // Replaces the question to the real volume, so both sector sizes can be tried on one
        // machine. The sector size is captured by value because the source outlives this pass of
        // the loop.
        VolumeFacts::SetSource([sector](const std::filesystem::path&) {
            VolumeFacts facts;
            facts.ok = true;
            facts.bytesPerSector = sector;
            facts.freeBytes = 1ull << 40;
            facts.fileSystem = "ext4";
            return facts;
        });
        Record(2, true, true);
        auto bytes = ReadAll(path);
        // The 2752 bytes of headers are rounded up to whole sectors: 6 x 512 = 3072, or 1 x 4096.
        // The gap between must be zeros, and the area field at offset 128 tells a reader where the
        // data starts.
        const std::uint32_t area = sector == 512 ? 3072 : 4096;
        EXPECT_EQ(At<std::uint32_t>(bytes, 128), area);
        ASSERT_EQ(bytes.size(), area + data);
        EXPECT_TRUE(std::all_of(bytes.begin() + 2752, bytes.begin() + area, [](std::uint8_t b) { return b == 0; }));
        EXPECT_TRUE(engine.LoadCaptureFile(path.string(), 1, 0, false, UINT_MAX));
        // Beside the area's size, only the captures' sequence numbers (each sample's high byte)
        // may differ between the two files.
        bytes.erase(bytes.begin() + 2752, bytes.begin() + area);
        Put<std::uint32_t>(bytes, 128, 0);
        // Samples are stored low byte first and start at the even offset 2752, so the odd offsets
        // are the high bytes with the sequence numbers. Those run on from one recording to the
        // next and would make equal files look different.
        for (std::size_t i = 2752 + 1; i < bytes.size(); i += 2)
            bytes[i] = 0;
        files.push_back(std::move(bytes));
    }
    EXPECT_TRUE(files[0] == files[1]);

    // Asked about its volume, a failing or zero answer refuses the file's header.
    VolumeFacts::SetSource([](const std::filesystem::path&) { return VolumeFacts{.ok = true}; });
    // Creating the file and starting the run both still succeed. The sector size of 0 is noticed
    // later, during the run, so the test waits for the run to stop before it looks for the log
    // line.
    ASSERT_TRUE(engine.CreateCaptureFile(path.string(), 1, true, true, false, false));
    ASSERT_TRUE(engine.Start(records, 1, 1, true, true));
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(log.Has("[552] Zero bytes per sector!"));
}

TEST_F(CaptureFileTest, ACircularFileWrapsAndLoadsFromTheRingStart)
{
    Open(1, 1, 64, 1, 1);
    // Stopped from the transfer of the 26th capture: 25 are written.
    auto first = std::make_shared<std::atomic<std::uint32_t>>(0);
    // Wraps the hook that Open() set, which still fills in the samples. The exchange succeeds
    // while the stored value is 0, so it keeps the sequence number of the first capture and
    // ignores later ones. The counter is shared with the hook, which outlives the test body's
    // variables, and is atomic because transfers run beside the test.
    system->Board(0).onTransfer = [this, first, inner = system->Board(0).onTransfer](CCaptureBuffer* buffer) {
        inner(buffer);
        std::uint32_t none = 0;
        first->compare_exchange_strong(none, buffer->SequenceNumber);
        if (buffer->SequenceNumber >= first->load() + 25)
            engine.StopRequest = 1;
    };
    ASSERT_TRUE(engine.CreateCaptureFile(path.string(), 10, false, false, false, true));
    // A count of 0 lets the run go on until the hook sets StopRequest.
    ASSERT_TRUE(engine.Start(1, 1, 0, true, true));
    ASSERT_TRUE(WaitStopped(20000));
    ASSERT_EQ(engine.FileAcquisitionsWritten, 25);
    // 25 captures in 10 slots go round twice and 5 further, so the next slot to write, 25 % 10 =
    // 5, holds the oldest capture. That is the ring start stored at offset 140.
    ASSERT_TRUE(engine.UpdateFileHeader(path.string(), 10, 25 % 10));

    const auto bytes = ReadAll(path);
    const std::uint64_t acquisition = 8 + 64 * 2;
    // One acquisition is 8 + 128 = 136 bytes, so ten slots give 2752 + 1360 = 4112 bytes however
    // many captures the run has made.
    ASSERT_EQ(bytes.size(), 2752 + 10 * acquisition);
    EXPECT_EQ(At<std::uint32_t>(bytes, 52), 10u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 140), 5u);
    // Slot 0 holds the 21st capture (the 11th went there first), slot 5 the 16th.
    EXPECT_EQ(At<std::uint16_t>(bytes, 2752 + 8), Code(*first + 20, 0, 0, 0));
    EXPECT_EQ(At<std::uint16_t>(bytes, 2752 + 5 * acquisition + 8), Code(*first + 15, 0, 0, 0));

    // Acquisition 0 means the oldest one: slot (5 + 0) % 10 = 5, which holds the 16th capture,
    // sequence first + 15.
    ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
    const CCaptureBuffer* shown = engine.DisplayBuffers[0];
    EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(shown->GetSamplePointer(0, 0, 0)),
              Code(*first + 15, 0, 0, 0));

    EXPECT_FALSE(engine.CreateCaptureFile(path.string(), 0, false, false, false, true));
    EXPECT_TRUE(log.Has("[2328] Circular capture file needs a ring of at least one acquisition -- 0"));
}

TEST_F(CaptureFileTest, DebugFoldingReadsOneLongRecordAndThePatchKeepsTheStoredHeader)
{
    // 16 records of 6400 samples written, then described as the 100 records of 1024 samples
    // that the same bytes are.
    records = 16;
    // 16 x 6400 and 100 x 1024 are both 102400 samples. The header can therefore be rewritten
    // without touching the data or the file's length.
    Open(1, 1, 6400, records);
    Record(1, true);
    auto written = ReadAll(path);
    Put<std::uint32_t>(written, 16, 1024);
    Put<std::uint32_t>(written, 48, 100);
    // The duration has to follow the new record length, samples divided by the rate at offset 24.
    // The folded record must then last 100 times as long.
    const double duration = 1024 / At<double>(written, 24);
    Put<double>(written, 32, duration);
    WriteAll(path, written);

    CConfig::Instance().DebugFlags = 0x400;
    CConfig::Instance().ClockSourceId = 1;
    ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, false, UINT_MAX));
    EXPECT_EQ(CConfig::Instance().ClockSourceId, 7); // "File"
    const CCaptureBuffer* shown = engine.DisplayBuffers[0];
    EXPECT_EQ(shown->RecordsPerCapture, 1u);
    EXPECT_EQ(shown->SamplesPerRecord, 102400u);
    EXPECT_DOUBLE_EQ(shown->SecondsPerRecord, 100 * duration);
    EXPECT_EQ(engine.RecordCount, 1);
    // Without record information the records touch each other, so the folded record equals the
    // file's data byte for byte from offset 2752 on.
    EXPECT_EQ(std::memcmp(shown->GetSamplePointer(0, 0, 0), written.data() + 2752, 102400 * 2), 0);

    ASSERT_TRUE(engine.UpdateFileHeader(path.string(), 7, 3));
    auto patched = ReadAll(path);
    ASSERT_EQ(patched.size(), written.size());
    EXPECT_EQ(At<std::uint32_t>(patched, 52), 7u);
    EXPECT_EQ(At<std::uint32_t>(patched, 140), 3u);
    // Puts the two patched fields back and compares the whole file. Any other change would show,
    // above all a folded record count written over the stored one.
    Put<std::uint32_t>(patched, 52, At<std::uint32_t>(written, 52));
    Put<std::uint32_t>(patched, 140, At<std::uint32_t>(written, 140));
    EXPECT_EQ(patched, written);
}

// A raw capture file whose records carry no record information, folded by debug flag 0x400 into
// one record per channel: the file holds, per stored record, each enabled channel's samples in
// turn; the loaded record must hold each channel's stored records one after the other.
class FoldedRawFileTest : public CaptureFileTest
{
protected:
    static constexpr std::uint32_t kSamples = 256;

    // Up to three channels of up to four records of kSamples samples, recorded once.
    void SetUp() override
    {
        CaptureFileTest::SetUp();
        // Has to be set before Open() and Record(), which both use it. The recorded bytes serve as
        // a template: MakeRaw() starts from a fresh copy of them, so one case does not affect the
        // next.
        records = 4;
        Open(1, 3, kSamples, records);
        Record(1, true);
        recorded = ReadAll(path);
    }

    // The recorded file made one raw acquisition of channels x records x kSamples words, each word
    // its own value.
    void MakeRaw(int channelCount, int recordCount, std::uint32_t flags = capture_file::FlagNoRecordInfo)
    {
        // Kept in the fixture because Folded() and the comparison loops need the same channel
        // count and word total. Two channels of 3 records give 2 x 3 x 256 = 1536 words, 3072
        // bytes after the header area.
        channels = channelCount;
        bytes = recorded;
        Put<std::uint32_t>(bytes, 48, static_cast<std::uint32_t>(recordCount));
        Put<std::uint32_t>(bytes, 124, flags | capture_file::FlagRaw);
        Put<std::uint32_t>(bytes, 132, 0); // buffer flags: no record headers, no packing
        for (int c = 0; c < 3; ++c)
            Put<std::uint32_t>(bytes, 192 + 40 * c, c < channels ? 0u : 1u);
        words = std::uint64_t(channels) * recordCount * kSamples;
        const std::uint64_t base = At<std::uint32_t>(bytes, 128);
        // The header area's size is the place where the samples begin. With 0 the words would be
        // written over the headers.
        ASSERT_NE(base, 0u);
        bytes.resize(base + words * 2);
        for (std::uint64_t k = 0; k < words; ++k)
            Put<std::uint16_t>(bytes, base + 2 * k, Word(k));
        WriteAll(path, bytes);
    }
    // Multiplying by the odd number 37 gives different values for any two positions below 65536.
    // The largest file here has 3 x 4 x 256 = 3072 words, so a misplaced word cannot pass for the
    // right one.
    static std::uint16_t Word(std::uint64_t k) { return static_cast<std::uint16_t>(k * 37 + 11); }

    // Sample j of channel c in the folded record: piece j / kSamples of that channel.
    std::uint16_t Folded(int c, std::uint64_t j) const
    {
        // Worked through for 3 channels, channel 1 and j = 300: piece 300 / 256 = 1, position 44
        // within it, so word (3 x 1 + 1) x 256 + 44 = 1068 of the file.
        return Word((channels * (j / kSamples) + c) * kSamples + j % kSamples);
    }
    std::vector<std::uint16_t> Samples(CCaptureBuffer& buffer, int c)
    {
        std::vector<std::uint16_t> out(buffer.SamplesPerRecord);
        // Goes through the sample reader and not through a pointer, so the same comparison serves
        // a buffer in memory and one backed by a file.
        CSampleReader reader(buffer);
        EXPECT_TRUE(reader.Open(0, c, 0, out.size()));
        EXPECT_TRUE(reader.Read(0, out.size(), out.data()));
        return out;
    }

    // The capture buffer the next load fills, file-backed through a window of window samples.
    void BackTheNextLoad(std::uint64_t window)
    {
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = true;
        // The limit is in bytes and a sample has two: a window of 100 samples is 200 bytes. The
        // allocation asks for 4 x 256 x 2 = 2048 bytes per channel, well over the limit, and must
        // therefore get a backing file, which the last check confirms.
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * 2);
        CCaptureBuffer& next = *engine.CaptureBuffers[0];
        ASSERT_TRUE(next.Allocate(3, std::uint64_t(records) * kSamples * 2, 1, 16, 1, 3));
        ASSERT_NE(next.BackingFile, CCaptureBuffer::kInvalidFile);
    }

    int channels = 0;
    std::vector<std::uint8_t> recorded;
    std::vector<std::uint8_t> bytes;
    std::uint64_t words = 0;
};

TEST_F(FoldedRawFileTest, EachChannelGetsItsStoredRecordsInOrderInMemoryAndFileBacked)
{
    // Window 0 stands for the plain buffer in memory. The other window, 100 samples, does not
    // divide the 256 samples of a piece, so pieces cross the window's edges.
    for (const std::uint64_t window : {std::uint64_t{0}, std::uint64_t{100}}) {
        SCOPED_TRACE(window ? "file-backed" : "in memory");
        MakeRaw(3, 4);
        CConfig::Instance().DebugFlags = 0x400;
        if (window)
            BackTheNextLoad(window);
        ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, false, UINT_MAX))
            << ::testing::PrintToString(log.Lines());
        CCaptureBuffer& shown = *engine.DisplayBuffers[0];
        EXPECT_EQ(shown.FileBacked != 0, window != 0);
        ASSERT_EQ(shown.RecordsPerCapture, 1u);
        ASSERT_EQ(shown.SamplesPerRecord, 4 * kSamples);
        for (int c = 0; c < channels; ++c) {
            // Counts the wrong samples and reports one number per channel instead of a failure for
            // each sample.
            const auto got = Samples(shown, c);
            std::uint64_t wrong = 0;
            for (std::uint64_t j = 0; j < got.size(); ++j)
                wrong += got[j] != Folded(c, j);
            EXPECT_EQ(wrong, 0u) << "channel " << c;
        }
    }
}

TEST_F(FoldedRawFileTest, AFailedPieceLogsItsNumbersAndKeepsTheDisplay)
{
    MakeRaw(2, 3);
    CConfig::Instance().DebugFlags = 0x400;
    BackTheNextLoad(100);
    // The pieces go through the backing file: one that cannot take them fails the first piece.
    CCaptureBuffer& next = *engine.CaptureBuffers[0];
    ::close(static_cast<int>(next.BackingFile));
    // Taken after the buffer has been prepared, so that the comparison covers the failed load
    // alone.
    const Shown before = Snapshot();
    log.Clear();
    EXPECT_FALSE(engine.LoadCaptureFile(path.string(), 0, 0, false, UINT_MAX));
    EXPECT_THAT(log.Lines(), ::testing::Contains(
                                 "[1061] Read board 0 record 0 channel 0 buffer 0 raw binary data failed"));
    ExpectUnchanged(before);
    // The descriptor is closed already. If the buffer kept the number, it could later close it a
    // second time, when it may belong to another file.
    next.BackingFile = CCaptureBuffer::kInvalidFile;
}

// Files the fold does not describe keep the whole-block read: the loaded record is the stored block
// as it lies.
TEST_F(FoldedRawFileTest, OtherFilesKeepTheWholeBlockRead)
{
    struct Case
    {
        const char* name;
        int channels;
        int records;
        std::uint32_t flags;
        std::uint32_t debug;
    } const cases[] = {
        {"one record", 2, 1, capture_file::FlagNoRecordInfo, 0x400},
        {"one channel", 1, 3, capture_file::FlagNoRecordInfo, 0x400},
        {"interleaved", 2, 3, capture_file::FlagNoRecordInfo | capture_file::FlagInterleaved, 0x400},
        {"record info", 2, 3, 0, 0x400},
    };
    // Each case breaks one condition of the fold while the debug flag stays set. A fold of 2
    // channels and 3 records would put word 512, channel 0's second record, right behind word 255;
    // here the words must lie in the order of the file.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MakeRaw(k.channels, k.records, k.flags);
        CConfig::Instance().DebugFlags = k.debug;
        ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, false, UINT_MAX))
            << ::testing::PrintToString(log.Lines());
        CCaptureBuffer& shown = *engine.DisplayBuffers[0];
        ASSERT_EQ(shown.SamplesPerRecord, k.records * kSamples);
        const auto block = reinterpret_cast<const std::uint16_t*>(shown.SampleBlock);
        std::uint64_t wrong = 0;
        for (std::uint64_t w = 0; w < words; ++w)
            wrong += block[w] != Word(w);
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(CaptureFileTest, HeaderAdjustmentsLeaveHeadersTheyWouldEmpty)
{
    CAPTURE_FILE_HEADER h{};
    h.Flags = capture_file::FlagNoRecordInfo;
    h.SamplesPerRecord = 4;
    h.RecordsPerBoard = 2;
    h.Acquisitions = 3;
    CAPTURE_FILE_HEADER copy = h;
    // The adjustments work on a copy, so the original can be compared byte by byte when the header
    // has to stay as it is.
    AdjustCaptureFileHeader(&copy, 0x10, 0);
    EXPECT_EQ(std::memcmp(&copy, &h, sizeof h), 0) << "4 samples would fold to 0";

    h.SamplesPerRecord = 48;
    copy = h;
    AdjustCaptureFileHeader(&copy, 0x10, 0);
    EXPECT_EQ(copy.SamplesPerRecord, 160u);
    // Whole-number division: 2 x 3 x 48 = 288 samples make one acquisition of 160, and the
    // remaining 128 are dropped. The flag for absent record information is cleared as well.
    EXPECT_EQ(copy.Acquisitions, 2u * 3 * 48 / 160);
    EXPECT_EQ(copy.Flags, 0u);

    copy = h;
    // The same 288 samples become a single record in a single acquisition, so here nothing is left
    // over.
    AdjustCaptureFileHeader(&copy, 0x20, 1000);
    EXPECT_EQ(copy.SamplesPerRecord, 288u);
    EXPECT_EQ(copy.Acquisitions, 1u);

    // Records folded past 32 bits stay as they are.
    h.SamplesPerRecord = 1u << 20;
    // 2^20 samples x 2^13 records are 2^33 samples, more than the 32-bit SamplesPerRecord can
    // hold.
    h.RecordsPerBoard = 1u << 13;
    copy = h;
    AdjustCaptureFileHeader(&copy, 0x400, 0);
    EXPECT_EQ(std::memcmp(&copy, &h, sizeof h), 0);
}

TEST_F(CaptureFileTest, TheHeaderReaderChecksTypeAndGivesA64BitChannelMask)
{
    CAPTURE_FILE_HEADER h{};
    std::memcpy(h.Magic, "KVXb", 4);
    h.HeaderSize = 192;
    h.ChannelCount = 64;
    std::vector<std::uint8_t> bytes(192 + 64 * 40);
    std::memcpy(bytes.data(), &h, sizeof h);
    // Enables the first and the last channel and disables the rest. Bit 63 in the result shows
    // that the mask is built with 64-bit shifts; a 32-bit one would lose it.
    for (int c = 0; c < 64; ++c)
        Put<std::uint32_t>(bytes, 192 + 40 * std::size_t(c), c == 63 || c == 0 ? 0u : 1u);
    WriteAll(path, bytes);
    std::uint64_t mask = 0;
    CAPTURE_FILE_HEADER read{};
    ASSERT_TRUE(ReadCaptureFileHeader(path, &read, &mask));
    EXPECT_EQ(mask, (1ull << 63) | 1);

    // The type is logged as a number read low byte first, so the letters ABCD, 41 42 43 44, appear
    // as 44434241.
    std::memcpy(bytes.data(), "ABCD", 4);
    WriteAll(path, bytes);
    EXPECT_FALSE(ReadCaptureFileHeader(path, &read, nullptr));
    EXPECT_TRUE(log.Has("[328] Invalid file header type -- 44434241"));
    // Eight digits, the leading zeros too.
    const std::uint8_t small[4] = {0x01, 0x02, 0x03, 0x00};
    std::memcpy(bytes.data(), small, 4);
    WriteAll(path, bytes);
    EXPECT_FALSE(ReadCaptureFileHeader(path, &read, nullptr));
    EXPECT_TRUE(log.Has("[328] Invalid file header type -- 00030201"));
    Put<std::uint32_t>(bytes, 0, 0x62585856); // "VXXb"
    std::memcpy(bytes.data(), "KVXb", 4);
    Put<std::uint32_t>(bytes, 4, 191);
    WriteAll(path, bytes);
    EXPECT_FALSE(ReadCaptureFileHeader(path, &read, nullptr));
    EXPECT_TRUE(log.Has("[329] Invalid file header size -- 191 expected 192"));
}

// One way in which a header can contradict the file or the system: the change is applied to the
// bytes of a good file, and the line is the start of the log text that has to refuse it.
struct LieCase
{
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    const char* line; // the refusal's number
};

class CaptureFileLieTest : public CaptureFileTest, public ::testing::WithParamInterface<LieCase>
{
};

TEST_P(CaptureFileLieTest, IsRefusedWithTheDisplayAsItWas)
{
    Open(2, 2, 128, records);
    Record(3);
    // A good file is shown first, so the refused load has a display it could spoil. Waiting for
    // the drawing keeps a late frame out of the comparison.
    ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 1, 0, true, UINT_MAX));
    ASSERT_TRUE(engine.WaitDrawn(2000));
    auto bytes = ReadAll(path);
    GetParam().change(bytes);
    // The altered bytes go into another file, so a load that wrongly took over the name would show
    // in LoadedFileName.
    const auto other = home.Root() / "lying.kvb";
    WriteAll(other, bytes);

    log.Clear();
    const Shown before = Snapshot();
    const std::uint32_t samples = engine.CaptureBuffers[0]->SamplesPerRecord;
    // Asks for the last acquisition and the last record, 2 and 1 counted from 0. A header that
    // claims fewer of either is then refused for its range.
    EXPECT_FALSE(engine.LoadCaptureFile(other.string(), 2, 1, true, UINT_MAX));
    ExpectUnchanged(before);
    EXPECT_EQ(engine.CaptureBuffers[0]->SamplesPerRecord, samples) << "refused before the buffers change";
    const auto lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    // The first line logged must be the expected one, so a refusal by a later check, or by another
    // one, does not count.
    EXPECT_EQ(lines.front().rfind(GetParam().line, 0), 0u) << lines.front();
}

// The good file has 2 boards x 2 channels, 3 acquisitions and 2 records, and the changes are
// chosen against that. Two channels make 2 / 2 = 1 board; an area of 300 bytes ends inside the
// channel headers, which reach 192 + 4 x 40 = 352; ring start 3 is one past the last slot. KVXB,
// read low byte first, is 4258564B.
const LieCase kLies[] = {
    {"Magic", [](auto& b) { std::memcpy(b.data(), "KVXB", 4); },
     "[333] Invalid file header type -- 4258564B"},
    {"Size", [](auto& b) { Put<std::uint32_t>(b, 4, 200); },
     "[334] Invalid file header size -- 200 expected 192"},
    {"Acquisition", [](auto& b) { Put<std::uint32_t>(b, 52, 2); }, "[335] Invalid acquisition 2 max 2"},
    {"Record", [](auto& b) { Put<std::uint32_t>(b, 48, 1); }, "[336] Invalid record in acquisition 1 max 1"},
    {"Boards", [](auto& b) { Put<std::uint32_t>(b, 56, 2); },
     "[337] Boards in system 2 does not match boards in file 1"},
    {"OddChannels", [](auto& b) { Put<std::uint32_t>(b, 56, 3); }, "[337]"},
    {"NoBits", [](auto& b) { Put<std::uint32_t>(b, 8, 0); }, "[2320]"},
    {"BitsBeyondBytes", [](auto& b) { Put<std::uint32_t>(b, 12, 1); }, "[2320]"},
    {"ThreeBytes", [](auto& b) { Put<std::uint32_t>(b, 12, 3); }, "[2320]"},
    {"NoSamples", [](auto& b) { Put<std::uint32_t>(b, 16, 0); }, "[2321]"},
    {"NoRecords", [](auto& b) { Put<std::uint32_t>(b, 48, 0); }, "[2321]"},
    {"ManyRecords", [](auto& b) { Put<std::uint32_t>(b, 48, 0x7FFFFFFF); }, "[2331]"},
    {"SixtyFiveChannels", [](auto& b) { Put<std::uint32_t>(b, 56, 65); }, "[2322]"},
    {"HeaderAreaInsideChannels", [](auto& b) { Put<std::uint32_t>(b, 128, 300); }, "[2323]"},
    {"HeaderAreaBeyondFile", [](auto& b) { Put<std::uint32_t>(b, 128, 0x7FFFFFFF); }, "[2323]"},
    {"RingStart", [](auto& b) { Put<std::uint32_t>(b, 140, 3); }, "[2324]"},
    {"NanRate", [](auto& b) { Put<double>(b, 24, std::nan("")); }, "[2325]"},
    {"ZeroRate", [](auto& b) { Put<double>(b, 24, 0.0); }, "[2325]"},
    {"ZeroRange", [](auto& b) { Put<double>(b, 192 + 40 + 8, 0.0); }, "[2327]"},
    {"InfiniteProbe", [](auto& b) { Put<double>(b, 192 + 16, INFINITY); }, "[2327]"},
    {"PackedSingleBytes",
     [](auto& b) {
         Put<std::uint32_t>(b, 8, 8);
         Put<std::uint32_t>(b, 12, 1);
         Put<std::uint32_t>(b, 124, At<std::uint32_t>(b, 124) | 0x4);
         Put<std::uint32_t>(b, 132, 1u << 28);
     },
     "[2326]"},
    {"HugeRecords", [](auto& b) { Put<std::uint32_t>(b, 16, 0xFFFFFFF0); }, "[2332]"},
    {"Truncated", [](auto& b) { b.resize(b.size() - 1); }, "[2332]"},
    {"CutInHeader", [](auto& b) { b.resize(100); }, "[332]"},
};

// The case's name becomes part of the test's name, where GoogleTest accepts no spaces or
// punctuation; names must also differ from one another.
INSTANTIATE_TEST_SUITE_P(Lies, CaptureFileLieTest, ::testing::ValuesIn(kLies),
                         [](const auto& info) { return std::string(info.param.name); });

// A recording killed before its header was patched: the header still names the planned count.
TEST_F(CaptureFileTest, AFileCutShortOpensWithTheAcquisitionsItHoldsAndStaysAsItIs)
{
    Open(2, 2, 128, records);
    Record(3);
    auto bytes = ReadAll(path);
    const std::size_t start = At<std::uint32_t>(bytes, 128);
    // The whole file holds 3 acquisitions of 2 x 2 x (8 + 512) = 2080 bytes, and one board's
    // record is 520. The sizes are taken from the file before the header is changed to promise
    // 100000.
    const std::size_t acquisition = (bytes.size() - start) / 3;
    const std::size_t record = acquisition / 2 / records; // one board's record
    Put<std::uint32_t>(bytes, 52, 100000);
    struct Cut
    {
        const char* name;
        std::size_t size;
        std::uint32_t held;
    };
    // Only complete acquisitions count. The second cut leaves 4680 bytes of data, two acquisitions
    // and one record, so 2; the third leaves 2700 bytes, so 1.
    const Cut cuts[] = {
        {"at an acquisition's end", start + 2 * acquisition, 2},
        {"at a record boundary", start + 2 * acquisition + record, 2},
        {"inside a record", start + acquisition + record + 100, 1},
        {"whole", bytes.size(), 3},
    };
    const auto cut = home.Root() / "cut.kvb";
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.size));
        WriteAll(cut, part);
        log.Clear();
        ASSERT_TRUE(engine.LoadCaptureFile(cut.string(), 0, 0, true, UINT_MAX));
        EXPECT_EQ(engine.LoadedFileAcquisitions, c.held);
        EXPECT_EQ(engine.LoadedFileHeaderAcquisitions, 100000u);
        // The last acquisition held must load and the next one must be refused, although the
        // header promises many more. The refused load leaves the number of the loaded acquisition
        // alone, and loading never corrects the file.
        EXPECT_TRUE(engine.LoadCaptureFile(cut.string(), static_cast<int>(c.held) - 1, 1, true, UINT_MAX));
        EXPECT_FALSE(engine.LoadCaptureFile(cut.string(), static_cast<int>(c.held), 0, true, UINT_MAX));
        EXPECT_EQ(engine.LoadedAcquisition, static_cast<int>(c.held) - 1);
        EXPECT_EQ(ReadAll(cut), part);
    }
}

TEST_F(CaptureFileTest, PlaybackKeepsHiddenChannelsOfTheSameFileAndTellsTheLastRunsPlugins)
{
    EnablePlugins({{kRecorder, "Recorder.so"}});
    Open(1, 2, 128, records);
    CConfig& config = CConfig::Instance();
    Record(3);
    // What the plugin was told up to here, during the run, is the baseline; the loads below must
    // add one DISPLAY each and nothing else.
    const std::string afterRun = RunCommands("Recorder.so");

    ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
    EXPECT_EQ(RunCommands("Recorder.so"), afterRun + " DISPLAY");
    config.Boards[0].Channels[1].Disabled = true; // the user hides B
    ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 2, 1, true, UINT_MAX));
    EXPECT_TRUE(config.Boards[0].Channels[1].Disabled);
    EXPECT_EQ(engine.LoadedAcquisition, 2);
    EXPECT_EQ(engine.RecordIndex, 1);

    const auto copy = home.Root() / "copy.kvb";
    // Same bytes under another name: the hidden channel comes back because the name differs from
    // the loaded file's, not because the content does.
    std::filesystem::copy_file(path, copy);
    ASSERT_TRUE(engine.LoadCaptureFile(copy.string(), 0, 0, true, UINT_MAX));
    EXPECT_FALSE(config.Boards[0].Channels[1].Disabled) << "another file shows what it holds";
    EXPECT_EQ(RunCommands("Recorder.so"), afterRun + " DISPLAY DISPLAY DISPLAY");
}

TEST_F(CaptureFileTest, NoPluginIsToldOfALoadBeforeTheFirstRun)
{
    Open(1, 1, 128, records);
    Record(1);
    // Puts the engine back into the state before a first run, since Record() needed one to make
    // the file. The plugin is enabled after that run and so took no part in it.
    engine.ActivePlugins.clear();
    EnablePlugins({{kRecorder, "Recorder.so"}});
    ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
    EXPECT_EQ(Recorded(*Find("Recorder.so")).find("DISPLAY"), std::string::npos);
}

TEST_F(CaptureFileTest, GoToSampleCentresOrPinsTheSpanToTheRecordsEnds)
{
    Open(1, 1, 4096, 1);
    Record(1);
    CGlobal& global = CGlobal::Instance();
    // Fixes the plot at 1000 pixels, because the chosen time scale depends on its width.
    global.m_plotRect.left = 0;
    global.m_plotRect.right = 1000;
    const double rate = engine.DisplayBuffers[0]->SamplesPerSecond;
    const double duration = 4096 / rate;
    CConfig& config = CConfig::Instance();
    // Near the middle the sample is centred; near either end the span stays inside the record.
    for (const unsigned sample : {2048u, 10u, 4090u}) {
        ASSERT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, false, sample));
        // The smallest scale accepted is 100 sample periods across the ten divisions, so 10
        // periods in each: one sample for every 10 pixels of the plot.
        ASSERT_GE(config.SecondsPerDivision, (1000.0 / 10) / rate / 10);
        EXPECT_EQ(global.TimeDivTable[static_cast<std::size_t>(config.HorzScaleListItem)].m_value,
                  config.SecondsPerDivision);
        const double span = 10 * config.SecondsPerDivision;
        // With a span of at least 100 samples and less than a quarter of the record, the three
        // samples reach the three branches: 2048 has room on both sides, 10 is less than half a
        // span from the start, and 4090 is 6 samples from the end.
        ASSERT_LT(span, duration / 4);
        const double t = sample / rate;
        if (sample == 2048) {
            EXPECT_DOUBLE_EQ(config.ScopeExpansionPosFraction, 0.5);
            EXPECT_DOUBLE_EQ(canvas.HorizontalPosition(), t - span / 2);
        } else if (sample == 10) {
            // The view starts at 0, so the sample sits off centre. If the span were 100 samples,
            // sample 10 would be at 0.1 of it, and sample 4090 in the last branch at (4090 - 3996)
            // / 100 = 0.94.
            EXPECT_DOUBLE_EQ(config.ScopeExpansionPosFraction, t / span);
            EXPECT_DOUBLE_EQ(canvas.HorizontalPosition(), 0.0);
        } else {
            EXPECT_DOUBLE_EQ(canvas.HorizontalPosition(), duration - span);
            EXPECT_DOUBLE_EQ(config.ScopeExpansionPosFraction, (t - (duration - span)) / span);
        }
    }
    // Without a row large enough the largest is taken.
    const auto table = global.TimeDivTable;
    // Shortens the shared table to two rows, both too small for the plot, so row 1 is the best
    // there is. The saved copy goes back at the end because the table outlives the test.
    global.TimeDivTable.resize(2);
    ASSERT_LT(global.TimeDivTable[1].m_value, (1000.0 / 10) / rate / 10);
    EXPECT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, false, 100));
    EXPECT_EQ(config.HorzScaleListItem, 1);
    global.TimeDivTable = table;
}

// --- text capture files ---

namespace {

// Covers ASCII text, for which UTF-16 with the low byte first is the character followed by a zero
// byte: "A" becomes 41 00.
std::vector<std::uint8_t> Utf16(const std::string& text)
{
    std::vector<std::uint8_t> units;
    for (const char c : text) {
        units.push_back(static_cast<std::uint8_t>(c));
        units.push_back(0);
    }
    return units;
}

// Changes the first occurrence and insists on equal length, since a longer or shorter text would
// move the samples behind it. False also means that the text was not found, so a test cannot go on
// with an unchanged file.
bool Replace(std::vector<std::uint8_t>& bytes, const std::string& from, const std::string& to)
{
    const auto a = Utf16(from);
    const auto b = Utf16(to);
    const auto at = std::search(bytes.begin(), bytes.end(), a.begin(), a.end());
    if (at == bytes.end() || a.size() != b.size())
        return false;
    std::copy(b.begin(), b.end(), at);
    return true;
}

} // namespace

class TextCaptureFileTest : public CaptureFileTest
{
protected:
    // A two-board file of one acquisition, saved from the display.
    void SaveTwoBoards()
    {
        Open(2, 2, 1024, records);
        // The fourth argument is false because this run records no file; the text file is made
        // afterwards from the buffers on display.
        ASSERT_TRUE(engine.Start(records, 1, 1, false, true));
        ASSERT_TRUE(WaitStopped());
        // The test boards' default pre-trigger is longer than these records.
        for (CCaptureBuffer* buffer : engine.DisplayBuffers)
            buffer->PreTriggerSamples = 16;
        ASSERT_TRUE(engine.SaveTextFile(text.string()));
    }
    void Reopen(int boards)
    {
        // The engine works on the system through a plain pointer, so it has to be closed before
        // the system is destroyed. Open() then builds both anew, with another number of boards.
        engine.Close();
        system.reset();
        Open(boards, 2, 1024, records);
    }
    std::filesystem::path text = home.Root() / "capture.kvx";
};

TEST_F(TextCaptureFileTest, ATwoBoardFileLoadsItsBoardsAndDisablesTheOthers)
{
    SaveTwoBoards();
    const auto bytes = ReadAll(text);
    const auto header = Utf16("[KorvelData]\nFileVersion, 1\nCreated, ");
    // std::equal below reads as many bytes as the header has, so the file must be longer. The
    // compared text stops before the time of creation, which differs from run to run.
    ASSERT_GT(bytes.size(), header.size());
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    const auto boards = Utf16("BoardCount, 2\n\n[Board 0 Data]\n\n");
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), boards.begin(), boards.end()), bytes.end());

    // With fewer boards than the file holds, the first ones are loaded and the rest is ignored.
    // The low byte is compared because the sequence number of the saved capture is not kept here.
    Reopen(1);
    CConfig::Instance().ClockSourceId = 1;
    ASSERT_TRUE(engine.LoadTextFile(text.string())) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(CConfig::Instance().ClockSourceId, 7); // "File"
    ASSERT_EQ(engine.DisplayBuffers.size(), 1u);
    const CCaptureBuffer* one = engine.DisplayBuffers[0];
    EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(one->GetSamplePointer(1, 1, 0)) & 0xFF,
              Code(0, 0, 1, 1));
    EXPECT_EQ(engine.RecordCount, records);

    // With more boards than the file holds, the third has no data: its channels must be disabled,
    // while those of the two loaded boards stay enabled.
    Reopen(3);
    CConfig& config = CConfig::Instance();
    ASSERT_TRUE(engine.LoadTextFile(text.string()));
    const CCaptureBuffer* second = engine.DisplayBuffers[1];
    EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(second->GetSamplePointer(0, 1, 0)) & 0xFF,
              Code(0, 1, 1, 0));
    for (int c = 0; c < 2; ++c) {
        EXPECT_FALSE(config.Boards[0].Channels[c].Disabled);
        EXPECT_FALSE(config.Boards[1].Channels[c].Disabled);
        EXPECT_TRUE(config.Boards[2].Channels[c].Disabled) << c;
    }
}

TEST_F(TextCaptureFileTest, AnotherVersionOrNoBoardsIsRefusedWithTheDisplayAsItWas)
{
    SaveTwoBoards();
    const auto saved = ReadAll(text);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"FileVersion, 1", "FileVersion, 2"},
                                   {"BoardCount, 2", "BoardCount, 0"}}) {
        // Starts from the saved bytes in each pass, so a file has one change at a time and the
        // refusal belongs to that change.
        auto bytes = saved;
        ASSERT_TRUE(Replace(bytes, from, to));
        WriteAll(text, bytes);
        const Shown before = Snapshot();
        EXPECT_FALSE(engine.LoadTextFile(text.string())) << to;
        ExpectUnchanged(before);
    }
    EXPECT_TRUE(log.Has("[2333] Capture file holds 0 boards"));
}

TEST_F(TextCaptureFileTest, AFailedSaveKeepsTheFileThatWasThere)
{
    SaveTwoBoards();
    const auto saved = ReadAll(text);
    // Makes sure that the file cannot fit under the limit of 4096 bytes, so the save is bound to
    // fail partway.
    ASSERT_GT(saved.size(), 8192u);
    bool ok = true;
    {
        // The limit is confined to this block, as it would also hit other files written
        // afterwards. The result is kept in a variable and judged once the limit is gone.
        const FileSizeLimit limit(4096);
        ok = engine.SaveTextFile(text.string());
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(ReadAll(text), saved);
    // Apart from the text file, nothing in the folder may have an extension; a partly written file
    // left beside the target under such a name fails here.
    for (const auto& entry : std::filesystem::directory_iterator(home.Root()))
        EXPECT_EQ(entry.path().extension(), entry.path() == text ? ".kvx" : "") << "no temporary left";
}

TEST_F(TextCaptureFileTest, SavingReducedDisplayDataReadsTheFullSamplesFirst)
{
    Open(1, 1, 128, records);
    ASSERT_TRUE(engine.Start(records, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    const int transfers = system->Board(0).Calls(TestBoard::Call::Transfer);
    // Marks the buffer as holding reduced display data. Saving then has to fetch the samples from
    // the board again, which shows as exactly one more transfer.
    engine.DisplayBuffers[0]->PixfoldPresent = 1;
    ASSERT_TRUE(engine.SaveTextFile(text.string()));
    EXPECT_EQ(system->Board(0).Calls(TestBoard::Call::Transfer), transfers + 1);

    // The same for the binary format. The mark is set again because the save before has replaced
    // the reduced data.
    engine.DisplayBuffers[0]->PixfoldPresent = 1;
    ASSERT_TRUE(engine.CreateCaptureFile(path.string(), 1, false, false, false, false));
    ASSERT_TRUE(engine.WriteCaptureData(true));
    // Closing comes before the size check, so that the file is complete: 2752 + 2 x (8 + 256) =
    // 3280 bytes.
    engine.CloseCaptureFile();
    EXPECT_EQ(system->Board(0).Calls(TestBoard::Call::Transfer), transfers + 2);
    EXPECT_EQ(ReadAll(path).size(), 2752u + records * (8 + 128 * 2));
    EXPECT_TRUE(engine.LoadCaptureFile(path.string(), 0, 0, true, UINT_MAX));
}

// --- an independent reader ---

namespace {

// Builds the line the script prints for a uniform block, with the code as first, smallest and
// largest sample. Code 0x0110 on board 0, channel 1, record 0 gives "code 0 1 0 272 272 272".
std::string CodeLine(int board, int channel, int record, std::uint16_t code)
{
    const std::string c = std::to_string(code);
    return "code " + std::to_string(board) + " " + std::to_string(channel) + " " + std::to_string(record) +
           " " + c + " " + c + " " + c;
}

} // namespace

TEST_F(CaptureFileTest, AnIndependentReaderReadsTheBinaryFile)
{
    Open(2, 2, 256, records, 1);
    CConfig::Instance().Boards[0].Channels[1].Disabled = true;
    {
        CBoardSettings& settings = system->Board(0).GetSettings();
        auto lock = settings.Lock();
        // Mask 2 is bit 1, so channel 1 of board 0, the same channel that the configuration
        // disables above.
        settings.DisabledChannelMask |= 2;
    }
    auto first = std::make_shared<std::atomic<std::uint32_t>>(0);
    system->Board(0).onTransfer = [this, first, inner = system->Board(0).onTransfer](CCaptureBuffer* buffer) {
        inner(buffer);
        std::uint32_t none = 0;
        first->compare_exchange_strong(none, buffer->SequenceNumber);
        // Stops in the transfer of the 8th capture, so 7 are written. In 4 slots the last three
        // overwrite slots 0 to 2, and slot 3 keeps the 4th, the oldest: 7 % 4 = 3.
        if (buffer->SequenceNumber >= first->load() + 7)
            engine.StopRequest = 1;
    };
    ASSERT_TRUE(engine.CreateCaptureFile(path.string(), 4, false, false, false, true));
    ASSERT_TRUE(engine.Start(records, 1, 0, true, true));
    ASSERT_TRUE(WaitStopped(20000));
    ASSERT_EQ(engine.FileAcquisitionsWritten, 7);
    ASSERT_TRUE(engine.UpdateFileHeader(path.string(), 4, 7 % 4));

    std::string skip;
    // The script cannot learn the number of boards from the file, which stores channels alone, so
    // it is told 2; the 0 asks for the oldest acquisition.
    const auto lines = RunReader(home.Root(), "kvb " + path.string() + " 2 0", skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string all = ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines,
                        "size 192 bits 16 bytes 2 samples 256 records 2 acquisitions 4 channels 4 flags 0 "
                        "area 2752 ring 3"))
        << all;
    EXPECT_TRUE(HasLine(lines, "disabled 0 1 0 0")) << all;
    // Acquisition 0 of the ring is the fourth capture: slot 3.
    EXPECT_TRUE(HasLine(
        lines, "slot 3 filesize " + std::to_string(2752 + 4 * (2 * (8 + 256 * 2) + 2 * (8 + 2 * 256 * 2))) +
                   " expected " + std::to_string(2752 + 4 * (2 * (8 + 256 * 2) + 2 * (8 + 2 * 256 * 2)))))
        << all;
    // Sequence numbers need not start at 1, so the fourth capture is counted from the first one
    // seen. Board 0, channel 1 is disabled and has no line to look for.
    const std::uint32_t fourth = *first + 3;
    // Board 1 numbers its captures as board 0 does.
    for (int r = 0; r < records; ++r) {
        EXPECT_TRUE(HasLine(lines, CodeLine(0, 0, r, Code(fourth, 0, 0, r)))) << r << all;
        EXPECT_TRUE(HasLine(lines, CodeLine(1, 0, r, Code(fourth, 1, 0, r)))) << r << all;
        EXPECT_TRUE(HasLine(lines, CodeLine(1, 1, r, Code(fourth, 1, 1, r)))) << r << all;
    }
    // One stamp per board and record: 2 x 2 = 4.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("stamp", 0) == 0; }),
              4);
}

TEST_F(CaptureFileTest, AnIndependentReaderParsesTheTextFile)
{
    Open(1, 2, 64, records);
    ASSERT_TRUE(engine.Start(records, 1, 1, false, true));
    ASSERT_TRUE(WaitStopped());
    const auto text = home.Root() / "capture.kvx";
    ASSERT_TRUE(engine.SaveTextFile(text.string()));
    // Taken from the buffer that was saved, since the codes in the file contain its sequence
    // number.
    const std::uint32_t sequence = engine.DisplayBuffers[0]->SequenceNumber;

    std::string skip;
    const auto lines = RunReader(home.Root(), "kvx " + text.string(), skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string all = ::testing::PrintToString(lines);
    EXPECT_TRUE(HasLine(lines, "version FileVersion, 1")) << all;
    EXPECT_TRUE(HasLine(lines, "created 1")) << all;
    EXPECT_TRUE(HasLine(lines, "boards 1")) << all;
    for (int r = 0; r < records; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_TRUE(HasLine(lines, CodeLine(0, c, r, Code(sequence, 0, c, r)))) << all;
    // The script prints 1 if its position after the last record is the end of the file, so bytes
    // left over would fail here.
    EXPECT_TRUE(HasLine(lines, "end 1")) << all;
}

} // namespace korvel::test
