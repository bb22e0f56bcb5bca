/*
 * Checks how a capture buffer lays out its sample memory, its per-record arrays and the temporary
 * files behind them. Each test builds a CCaptureBuffer, most call Allocate and inspect the fields
 * it filled, and several call Free and look again. The position tests then overwrite header fields
 * through SetHeader, because GetSamplePointer and GetSampleOffset compute from those fields. The
 * round trip joins both halves: a known ramp goes into one buffer's memory, is written to
 * another's backing file, and comes back through a small window. Configuration and kept memory
 * blocks are shared by the whole process, so state a test depends on is set before Allocate.
 */
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "core/Global.h"
#include "platform/Event.h"
#include "platform/SystemMemory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/WorkFolderScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary home is declared before the work folder scope because the scope is built from it;
// members are destroyed in reverse, so the home also outlives the scope. SetUp runs after both are
// built and drops any folder setting an earlier test left, such as the missing folder used further
// down.
class CaptureBufferTest : public ::testing::Test
{
protected:
    void SetUp() override { CConfig::Instance().TempFolder.clear(); }

    // Reads the folder afresh at each call, so it can be asked before and after Free. The order of
    // a directory listing is unspecified, so callers check the count or use a lone entry.
    std::vector<fs::path> TempFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(m_home.Temp()))
            files.push_back(entry.path());
        return files;
    }

    korvel::test::TempHome m_home;
    korvel::test::WorkFolderScope m_work{m_home};
};

// A flock lock belongs to the open file description, not to the process. Opening the path a second
// time therefore conflicts with the buffer's own lock even inside this one test program. A file
// that cannot be opened reads as not locked.
bool LockedElsewhere(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK means that somebody holds the lock; other failures count as unlocked. The
    // result is taken before close, which may change errno and which also drops the lock if this
    // call won it.
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

// Gives each sample of the round trip its own value, so a read from a wrong record, channel or
// position shows up. For 3 records, 4 channels and 100 samples the values run from 1 to 2000 + 753
// + 297 + 1 = 3051, which fits 16 bits and is never zero. Neighbouring ranges overlap but do not
// collide: 251 and 247 are not multiples of the sample step 3.
std::uint16_t Ramp(int record, int channel, std::uint32_t sample)
{
    return static_cast<std::uint16_t>(record * 1000 + channel * 251 + sample * 3 + 1);
}

// Copying the two bytes avoids an unaligned or wrongly typed read through the byte pointer.
std::uint16_t WordAt(const std::uint8_t* p)
{
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// Fills in the header fields the position rules read, without any real capture. Call it after
// Allocate and before asking for positions. The samples are fixed at 16 bits, two bytes each, so
// expected byte positions are twice the sample positions.
void SetHeader(CCaptureBuffer& b, std::uint32_t samples, std::uint32_t records, std::uint32_t stream,
               std::uint32_t flags, std::uint32_t header, std::uint32_t mask)
{
    b.BitsPerSample = 16;
    b.BytesPerSample = 2;
    b.CodeShift = 0;
    b.SamplesPerRecord = samples;
    b.RecordsPerCapture = records;
    b.StreamLayout = stream;
    b.Flags = flags;
    b.HeaderSamples = header;
    b.EnabledChannelMask = mask;
    b.EnabledChannelCount = __builtin_popcount(mask);
    // Interleaved samples of one channel lie as many samples apart as there are enabled channels:
    // mask 0b0101 gives a stride of 2. In the other layouts they are adjacent.
    b.SampleStride = (flags & CCaptureBuffer::FlagInterleaved) ? b.EnabledChannelCount : 1;
}

} // namespace

// Pins the values that mean "nothing yet". Several are not zero, so clearing the object to zeros
// would not be the same as constructing it.
TEST_F(CaptureBufferTest, ConstructedEmpty)
{
    CCaptureBuffer b;
    EXPECT_EQ(b.BackingFile, CCaptureBuffer::kInvalidFile);
    EXPECT_EQ(b.SampleStride, 1u);
    EXPECT_EQ(b.SequenceNumber, 0xFFFFFFFFu);
    EXPECT_EQ(b.AllocationSerial, -1);
    EXPECT_EQ(b.InterpolationFactor, -1.0);
    EXPECT_EQ(b.Channels, nullptr);
    EXPECT_EQ(b.SampleBlock, nullptr);
    EXPECT_EQ(b.InterpolationFilter.GetTapCount(), 0);
    EXPECT_FALSE(b.MappedFile.IsOpen());
}

TEST_F(CaptureBufferTest, AllocateBuildsBlocksSideArraysAndEvents)
{
    CCaptureBuffer b;
    // Four channels of 65536 bytes, ten records, 12 bits. Samples of 12 bits take two bytes each,
    // hence 32768 samples per channel below.
    ASSERT_TRUE(b.Allocate(4, 65536, 10, 12, 0));
    EXPECT_EQ(b.ChannelCount, 4);
    EXPECT_EQ(b.RecordCapacity, 10);
    EXPECT_EQ(b.MappedBlock, 0u);
    EXPECT_EQ(b.SampleBlockSize, 4u * 65536);
    EXPECT_EQ(b.SamplesInMemory, 32768u);
    for (int j = 0; j < 4; ++j) {
        // The channels are consecutive slices of one block: channel 3 starts at byte 196608.
        EXPECT_EQ(b.Channels[j].Samples, static_cast<std::uint8_t*>(b.SampleBlock) + 65536 * j);
        ASSERT_NE(b.Channels[j].PixfoldBlock, nullptr);
        // Reading the last byte shows both that the block has its full length and that it starts
        // zeroed.
        EXPECT_EQ(b.Channels[j].PixfoldBlock[CaptureChannel::kPixfoldBlockBytes - 1], 0);
        EXPECT_GT(b.InterpolationBuffers[j].Count, 0);
    }
    ASSERT_NE(b.RecordTimestamps, nullptr);
    ASSERT_NE(b.TriggerSources, nullptr);
    EXPECT_EQ(b.RecordTimestamps[9].TimestampHigh, 0u);
    ASSERT_NE(b.TransferEvent, nullptr);
    EXPECT_EQ(b.Overlapped.hEvent, b.TransferEvent);
    // Manual reset means the event stays set until it is cleared explicitly, however many waits it
    // has released. It must also start unset, or a wait before the first transfer would return at
    // once.
    EXPECT_TRUE(b.TransferEvent->IsManualReset());
    EXPECT_FALSE(b.TransferEvent->IsSet());
    ASSERT_NE(b.BufferDoneEvent, nullptr);
    // The width is taken from the buffer itself, so the byte total below holds for whatever length
    // the interpolation buffers get.
    const std::uint64_t width = static_cast<std::uint64_t>(b.InterpolationBuffers[0].Count);
    EXPECT_EQ(b.BytesAllocated, 48u * 4 + 32768u * 4 + 8u * 10 + 4u * 10 + 56u * 4 + 8u * width * 4);

    // Serials count successful allocations process-wide.
    CCaptureBuffer other;
    ASSERT_TRUE(other.Allocate(1, 4096, 1, 8, 0));
    EXPECT_EQ(other.AllocationSerial, b.AllocationSerial + 1);

    b.Free();
    // A second Free must find nothing left to release; the checks that follow see the state after
    // both calls.
    b.Free();
    EXPECT_EQ(b.Channels, nullptr);
    EXPECT_EQ(b.SampleBlock, nullptr);
    EXPECT_EQ(b.SampleBlockSize, 0u);
    EXPECT_EQ(b.SamplesInMemory, 0u);
    EXPECT_EQ(b.TransferEvent, nullptr);
    EXPECT_EQ(b.InterpolationBuffers, nullptr);
    EXPECT_EQ(b.ChannelCount, 4); // the header keeps its values
    // A freed buffer can be allocated again with another shape: 8192 bytes of 16-bit samples are
    // 4096 samples.
    ASSERT_TRUE(b.Allocate(2, 8192, 3, 16, 0));
    EXPECT_EQ(b.SamplesInMemory, 4096u);
}

// Zero channels and zero blocks are valid requests, not failures. Just the sample memory is left
// out; the events or per-channel and per-record arrays checked here still exist. Zero blocks
// differs from leaving the argument out, which gives every channel its own block.
TEST_F(CaptureBufferTest, NoChannelsOrNoBlocksAllocateNoSampleMemory)
{
    CCaptureBuffer none;
    ASSERT_TRUE(none.Allocate(0, 65536, 4, 16, 0));
    EXPECT_EQ(none.SampleBlock, nullptr);
    EXPECT_NE(none.RecordTimestamps, nullptr);
    EXPECT_NE(none.TransferEvent, nullptr);

    CCaptureBuffer zeroBlocks;
    ASSERT_TRUE(zeroBlocks.Allocate(2, 65536, 4, 16, 0, 0));
    EXPECT_EQ(zeroBlocks.SampleBlock, nullptr);
    EXPECT_EQ(zeroBlocks.Channels[1].Samples, nullptr);
    EXPECT_NE(zeroBlocks.Channels[1].PixfoldBlock, nullptr);
    EXPECT_NE(zeroBlocks.RecordTimestamps, nullptr);
    EXPECT_NE(zeroBlocks.InterpolationBuffers, nullptr);
}

TEST_F(CaptureBufferTest, StreamRingBlocksShareTheMemoryAndHaveNoRecordArrays)
{
    // Kept blocks outlive the buffers that used them. Dropping those of earlier tests makes the
    // exact byte counts below depend on this test alone.
    platform::ReleaseKeptBlocks();
    CCaptureBuffer b;
    // Two blocks of 1 MiB serve four channels, so the memory is 2 MiB and not 4. A positive block
    // count also means no per-record arrays, although 100 records are asked for.
    ASSERT_TRUE(b.Allocate(4, 1 << 20, 100, 16, 0, 2));
    EXPECT_EQ(b.SampleBlockSize, 2u << 20);
    EXPECT_EQ(b.Channels[1].Samples, static_cast<std::uint8_t*>(b.SampleBlock) + (1 << 20));
    // Channels beyond the blocks get no address past the memory.
    EXPECT_EQ(b.Channels[2].Samples, nullptr);
    EXPECT_EQ(b.RecordTimestamps, nullptr);
    EXPECT_EQ(b.TriggerSources, nullptr);

    // The next ring of the size takes the memory of the last one; record buffers get fresh
    // zeroed memory, whatever is kept.
    void* const block = b.SampleBlock;
    b.Free();
    EXPECT_EQ(platform::KeptBlockBytes(), 2u << 20);
    CCaptureBuffer records;
    ASSERT_TRUE(records.Allocate(2, 1 << 20, 1, 16, 0));
    // The kept block has the right size for this request too, so a different address shows that it
    // was passed over and not merely too small.
    EXPECT_NE(records.SampleBlock, block);
    EXPECT_EQ(static_cast<const std::uint8_t*>(records.SampleBlock)[(2 << 20) - 1], 0u);
    CCaptureBuffer next;
    ASSERT_TRUE(next.Allocate(4, 1 << 20, 100, 16, 0, 2));
    EXPECT_EQ(next.SampleBlock, block);
    // Handing the block to the new ring takes it out of the kept memory, so it has one owner at a
    // time.
    EXPECT_EQ(platform::KeptBlockBytes(), 0u);
}

TEST_F(CaptureBufferTest, LargePageSizeRoundsTheBlockUp)
{
    CCaptureBuffer b;
    // Three channels of 1 MiB need 3 MiB, which rounds up to 4 MiB with 2 MiB pages. The -1 asks
    // for one block per channel.
    ASSERT_TRUE(b.Allocate(3, 1 << 20, 1, 16, 0, -1, 2 << 20));
    EXPECT_EQ(b.SampleBlockSize, 4u << 20);
    // The volatile write cannot be optimised away, so the last rounded-up byte is really touched.
    static_cast<volatile std::uint8_t*>(b.SampleBlock)[(4 << 20) - 1] = 1; // all of it is usable
}

TEST_F(CaptureBufferTest, LimitPerChannelNeedsTheWorkFile)
{
    CConfig& config = CConfig::Instance();
    config.LimitAllocPerChannel = true;
    // 65536 bytes per channel is 32768 samples of two bytes, against the full 1 MiB per channel
    // that the capture asks for.
    config.MaxAllocBytesPerChannel = 1 << 16;
    {
        CCaptureBuffer b;
        ASSERT_TRUE(b.Allocate(2, 1 << 20, 4, 14, 1));
        EXPECT_NE(b.BackingFile, CCaptureBuffer::kInvalidFile);
        EXPECT_EQ(b.MappedBlock, 0u);
        EXPECT_EQ(b.SamplesInMemory, (1u << 16) / 2);
        EXPECT_EQ(b.SampleBlockSize, 2u << 16);
        // The work file is sized for the whole capture, held by this instance, and gone at Free.
        const std::vector<fs::path> files = TempFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].filename().string().rfind("KVX", 0), 0u);
        EXPECT_EQ(fs::file_size(files[0]), 2u << 20);
        EXPECT_TRUE(LockedElsewhere(files[0]));
        b.Free();
        EXPECT_EQ(b.BackingFile, CCaptureBuffer::kInvalidFile);
        EXPECT_TRUE(TempFiles().empty());
    }
    {
        // No work file: the limit does not apply and the memory is a mapped file instead.
        korvel::test::LogCapture log;
        config.TempFolder = (m_home.Root() / "missing").string();
        // Both places a temporary folder can come from are pointed at missing folders, so that
        // neither can stand in for the other.
        CGlobal::Instance().m_tempFolder = m_home.Root() / "missing-too" / "";
        CCaptureBuffer b;
        EXPECT_FALSE(b.Allocate(2, 1 << 20, 4, 14, 1));
        bool logged = false;
        for (const std::string& line : log.Lines())
            logged |= line.rfind("[689] Unable to create temporary file 2097152 bytes -- ", 0) == 0;
        EXPECT_TRUE(logged);
        EXPECT_EQ(b.BackingFile, CCaptureBuffer::kInvalidFile);
        // The request had already switched to a mapped file when it failed, since that file needs
        // the missing folder as well.
        EXPECT_EQ(b.MappedBlock, 1u);

        config.DisableMemoryMappedFiles = true;
        // With mapping disabled the same object, not freed in between, falls back to ordinary
        // memory. It gets the full 524288 samples per channel, because without a work file the
        // limit stays out of play.
        ASSERT_TRUE(b.Allocate(2, 1 << 20, 4, 14, 1));
        EXPECT_EQ(b.SamplesInMemory, (1u << 20) / 2);
        EXPECT_EQ(b.MappedBlock, 0u);
    }
}

TEST_F(CaptureBufferTest, MappedSampleMemoryIsALockedTempFileRemovedByFree)
{
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(2, 1 << 16, 2, 16, 1));
    ASSERT_EQ(b.MappedBlock, 1u);
    // Beside the work file, the mapped one.
    ASSERT_EQ(TempFiles().size(), 2u);
    const fs::path mapped = b.MappedFile.Path();
    const std::string name = mapped.filename().string();
    // Appending an empty part to both paths gives each a trailing separator, so they compare equal
    // whether or not one already had it.
    EXPECT_EQ(mapped.parent_path() / "", m_home.Temp() / "");
    EXPECT_EQ(name.rfind("KVX", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(fs::file_size(mapped), 2u << 16);

    // Writes reach the file; no other instance can take the file while it is held.
    std::memset(b.Channels[1].Samples, 0x5A, 16);
    const int fd = open(mapped.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::uint8_t byte = 0;
    // Channel 1 begins 65536 bytes into the mapping, so its first byte is at that offset in the
    // file. Reading through a separate descriptor proves that the mapping is shared with the file
    // and not a private copy.
    ASSERT_EQ(pread(fd, &byte, 1, 1 << 16), 1);
    EXPECT_EQ(byte, 0x5A);
    close(fd);
    EXPECT_TRUE(LockedElsewhere(mapped));

    b.Free();
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_EQ(b.MappedBlock, 0u);
}

TEST_F(CaptureBufferTest, StreamingPositionsCountOnlyEnabledChannels)
{
    // Channels A and C of four: C's samples follow A's, in memory and in the file alike.
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(4, 4096, 1, 16, 0, 2));
    // Each record takes 108 samples per channel, 8 of header and 100 of data. Channel 2 is the
    // second enabled one, so it counts as index 1.
    SetHeader(b, 100, 4, 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagRecordHeaders, 8, 0b0101);
    auto* base = static_cast<std::uint8_t*>(b.SampleBlock);
    EXPECT_EQ(b.GetSamplePointer(0, 0, 0), base + 16);
    EXPECT_EQ(b.GetSamplePointer(0, 2, 0), base + 2 * (108 + 8));
    // Record 1, index 1, sample 5: (1 * 2 + 1) * 108 + 8 + 5 = 337 samples, or byte 674.
    EXPECT_EQ(b.GetSamplePointer(1, 2, 5), base + 2 * ((1 * 2 + 1) * 108 + 8 + 5));
    EXPECT_EQ(b.GetSampleOffset(1, 2, 5), 2u * ((1 * 2 + 1) * 108 + 8 + 5));

    b.Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagChannelMajor;
    b.HeaderSamples = 0;
    // Here a channel's records lie together: (1 + 1 * 4) * 100 + 5 = 505 samples, byte 1010.
    // Passing 2 as the record count moves the second channel closer: (1 + 1 * 2) * 100 + 5 = 305,
    // byte 610.
    EXPECT_EQ(b.GetSamplePointer(1, 2, 5), base + 2 * ((1 + 1 * 4) * 100 + 5));
    EXPECT_EQ(b.GetSamplePointer(1, 2, 5, 2), base + 2 * ((1 + 1 * 2) * 100 + 5));
    EXPECT_EQ(b.GetSamplePointer(1, 2, 5, 9), b.GetSamplePointer(1, 2, 5, 0)); // k outside 1..R means R
    EXPECT_EQ(b.GetSampleOffset(1, 2, 5, 2), 2u * ((1 + 1 * 2) * 100 + 5));
}

TEST_F(CaptureBufferTest, SharedBlockUsesTheFirstChannelsMemory)
{
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(4, 4096, 4, 16, 0));
    SetHeader(b, 100, 4, 0, CCaptureBuffer::FlagSharedBlock, 0, 0xF);
    // The channel number has no influence on the address: record 2, sample 7 is sample 207, byte
    // 414, for channel 3 as for channel 0.
    EXPECT_EQ(b.GetSamplePointer(2, 3, 7), b.Channels[0].Samples + 2 * (2 * 100 + 7));
    // In the file every channel keeps its own records, where the transfers put them.
    EXPECT_EQ(b.GetSampleOffset(2, 3, 7), 2u * ((4 * 3 + 2) * 100 + 7));
    EXPECT_EQ(b.GetSampleOffset(2, 3, 7, 2), 2u * ((2 * 3 + 2) * 100 + 7));
}

// A ramp written through the memory rule reads back with identical bytes through the file rule
// and LoadSamples in window-sized spans, for every layout.
TEST_F(CaptureBufferTest, RampRoundTripsThroughMemoryAndBackingFile)
{
    struct Layout
    {
        const char* name;
        std::uint32_t stream;
        std::uint32_t flags;
        std::uint32_t header;
        std::uint32_t mask;
    };
    const Layout layouts[] = {
        {"per channel", 0, 0, 0, 0xF},
        {"shared block", 0, CCaptureBuffer::FlagSharedBlock, 0, 0xF},
        {"interleaved", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved, 0, 0b0101},
        {"interleaved with headers", 1, 0x15, 8, 0b1101},
        {"channel major", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagChannelMajor, 0, 0b1011},
        {"records with headers", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagRecordHeaders, 8,
         0b0110},
    };
    constexpr std::uint32_t S = 100;
    constexpr std::uint32_t R = 3;
    CConfig& config = CConfig::Instance();
    config.LimitAllocPerChannel = true;
    // With 100 samples per record each channel is read in spans of 32, 32, 32 and 4, so window
    // edges and a short last span are both covered.
    config.MaxAllocBytesPerChannel = 64; // a 32-sample window per channel
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int n = __builtin_popcount(layout.mask);
        const bool shared = layout.flags & CCaptureBuffer::FlagSharedBlock;
        // A streaming layout packs the enabled channels, one block for each; -1 gives every
        // channel a block, enabled or not.
        const int blocks = layout.stream ? n : -1;
        const std::uint64_t perChannel =
            layout.stream ? std::uint64_t{R} * (S + layout.header) * 2 : R * S * 2;

        CCaptureBuffer memory;
        ASSERT_TRUE(memory.Allocate(4, perChannel, R, 16, 0, blocks));
        SetHeader(memory, S, R, layout.stream, layout.flags, layout.header, layout.mask);
        // The fill makes places that are not written, such as record headers, differ from the
        // ramp: 0xEEEE is far above its largest value.
        std::memset(memory.SampleBlock, 0xEE, memory.SampleBlockSize);

        CCaptureBuffer file;
        ASSERT_TRUE(file.Allocate(4, perChannel, R, 16, 1, blocks));
        ASSERT_NE(file.BackingFile, CCaptureBuffer::kInvalidFile);
        ASSERT_EQ(file.SamplesInMemory, 32u);
        SetHeader(file, S, R, layout.stream, layout.flags, layout.header, layout.mask);
        // Set by the test so that reads go through the backing file and its window.
        file.FileBacked = 1;
        ASSERT_EQ(file.GetAvailableSamples(), 32u);

        for (int c = 0; c < 4; ++c) {
            if (!(layout.mask & (1u << c)))
                continue;
            for (std::uint32_t r = 0; r < R; ++r) {
                for (std::uint32_t s = 0; s < S; ++s) {
                    const std::uint16_t v = Ramp(r, c, s);
                    std::memcpy(memory.GetSamplePointer(r, c, s), &v, 2);
                }
                if (!layout.stream) {
                    // As a transfer writes it: one channel's record at a time through the block.
                    ASSERT_TRUE(file.WriteBackingFile(memory.GetSamplePointer(r, c, 0), S * 2,
                                                      file.GetSampleOffset(r, c, 0)));
                }
            }
        }
        if (layout.stream) {
            // A streaming transfer's data as it came: the backing file holds the same bytes.
            ASSERT_TRUE(file.WriteBackingFile(memory.SampleBlock, memory.SampleBlockSize, 0));
        }

        for (int c = 0; c < 4; ++c) {
            if (!(layout.mask & (1u << c)))
                continue;
            for (std::uint32_t r = 0; r < R; ++r) {
                if (shared) {
                    // The shared block holds the channel last read: refill it for this one.
                    for (std::uint32_t s = 0; s < S; ++s) {
                        const std::uint16_t v = Ramp(r, c, s);
                        std::memcpy(memory.GetSamplePointer(r, c, s), &v, 2);
                    }
                }
                for (std::uint32_t s = 0; s < S; s += file.GetAvailableSamples()) {
                    // The last span is cut to what is left: at sample 96 just 4 are asked for.
                    const std::uint32_t count = std::min(file.GetAvailableSamples(), S - s);
                    const std::uint8_t* span = file.GetSamples(r, c, s, count);
                    ASSERT_NE(span, nullptr);
                    for (std::uint32_t i = 0; i < count; ++i) {
                        ASSERT_EQ(WordAt(span + 2 * i * file.SampleStride),
                                  WordAt(memory.GetSamples(r, c, s + i, 1)))
                            << "record " << r << " channel " << c << " sample " << s + i;
                        // Comparing with the formula as well catches the case where memory and
                        // file agree on the same wrong sample.
                        ASSERT_EQ(WordAt(span + 2 * i * file.SampleStride), Ramp(r, c, s + i));
                    }
                }
            }
        }
    }
}

TEST_F(CaptureBufferTest, BackingFileFailuresAreLogged)
{
    korvel::test::LogCapture log;
    CConfig::Instance().LimitAllocPerChannel = true;
    CConfig::Instance().MaxAllocBytesPerChannel = 1024;
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(1, 4096, 1, 16, 1));
    std::uint8_t data[16] = {};
    // The file is 4096 bytes long, so a read at 4090 gets 6 bytes and then its end. That is a
    // failure without a system error, hence the 0 in the log.
    EXPECT_FALSE(b.ReadBackingFile(data, 16, 4090));
    EXPECT_TRUE(log.Has("[709] ReadFile 6 of 16 bytes at 4090 -- 0"));
    // As a signed file offset this value is negative, which the seek refuses with error 22,
    // EINVAL.
    EXPECT_FALSE(b.ReadBackingFile(data, 16, 0x8000000000000000ull));
    EXPECT_TRUE(log.Has("[708] SetFilePointer failed -9223372036854775808 -- 22"));
    // A span that does not fit the memory window is refused, not read past it.
    SetHeader(b, 2048, 1, 0, 0, 0, 1);
    b.FileBacked = 1;
    // The limit of 1024 bytes makes a window of 512 samples: 513 is one too many, 512 just fits.
    EXPECT_EQ(b.LoadSamples(0, 0, 0, 513), nullptr);
    EXPECT_NE(b.LoadSamples(0, 0, 0, 512), nullptr);

    CCaptureBuffer closed;
    // A buffer that was never allocated has no valid file descriptor, so the write fails with
    // error 9, EBADF.
    EXPECT_FALSE(closed.WriteBackingFile(data, 16, 0));
    EXPECT_TRUE(log.Has("[711] WriteFile wrote 0 of 16 bytes -- 9"));
}
