/*
 * Checks that AverageRecords turns each group of records into one record of truncated integer
 * means, in memory and file-backed. Make builds a capture from known codes, placing each sample
 * where the buffer itself says it belongs; a test then averages and reads back through At,
 * comparing with values worked out from the untouched codes. Make also writes allocation limits
 * into the shared configuration, so SetUp saves that configuration and TearDown puts it back.
 */
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

// codes[r][c][s]
using Records = std::vector<std::vector<std::vector<std::uint16_t>>>;

struct Layout
{
    const char* name;
    std::uint32_t stream; // single block
    std::uint32_t flags;
    std::uint32_t window; // file-backed with that many samples in memory; 0 in memory
};

class CaptureBufferAverageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = CConfig::Instance();
        CConfig::Instance().TempFolder.clear();
        CConfig::Instance().DisableMemoryMappedFiles = true;
    }
    void TearDown() override { CConfig::Instance() = m_saved; }

    // Fills b with x, indexed by record, channel and sample; x must hold at least one record and
    // one channel, since the sizes are read from the first of each. A failed ASSERT leaves only
    // this helper, not the calling test.
    static void Make(CCaptureBuffer& b, const Layout& layout, const Records& x, std::uint32_t bytes)
    {
        const auto R = static_cast<std::uint32_t>(x.size());
        const auto C = static_cast<int>(x[0].size());
        const auto S = static_cast<std::uint32_t>(x[0][0].size());
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = layout.window != 0;
        // The limit is in bytes: a window of 5 samples at 2 bytes each gives 10.
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(layout.window * bytes);
        // Widened to 64 bits before multiplying. Ten records of 23 samples at 2 bytes make 460
        // bytes per channel, so three channels need an image of 1380.
        const std::uint64_t perChannel = std::uint64_t{S} * R * bytes;
        ASSERT_TRUE(b.Allocate(C, perChannel, static_cast<int>(R), static_cast<int>(8 * bytes),
                               layout.window != 0, layout.stream ? C : -1));
        b.BytesPerSample = bytes;
        b.BitsPerSample = 8 * bytes;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.StreamLayout = layout.stream;
        b.Flags = layout.flags;
        b.EnabledChannelCount = C;
        b.EnabledChannelMask = (1u << C) - 1;
        // Interleaved samples of one channel lie C apart: with three channels, sample 1 of channel
        // 0 comes three samples after its sample 0.
        b.SampleStride = (layout.flags & CCaptureBuffer::FlagInterleaved) ? C : 1;
        b.FileBacked = layout.window != 0;
        // The whole capture as a transfer leaves it: built in memory, copied to the backing file.
        std::vector<std::uint8_t> image(perChannel * static_cast<std::uint64_t>(C));
        for (std::uint32_t r = 0; r < R; ++r) {
            for (int c = 0; c < C; ++c) {
                for (std::uint32_t s = 0; s < S; ++s) {
                    // Both branches give a byte offset into the whole capture: the backing file's
                    // offset directly, or the sample's address less the start of the block.
                    const std::uint64_t at =
                        b.FileBacked
                            ? b.GetSampleOffset(static_cast<int>(r), c, s)
                            : static_cast<std::uint64_t>(b.GetSamplePointer(static_cast<int>(r), c, s) -
                                                         static_cast<std::uint8_t*>(b.SampleBlock));
                    // Stops a wrong offset before the copy below could write past the image.
                    ASSERT_LE(at + bytes, image.size());
                    std::memcpy(image.data() + at, &x[r][static_cast<std::size_t>(c)][s], bytes);
                }
            }
        }
        if (b.FileBacked)
            ASSERT_TRUE(b.WriteBackingFile(image.data(), image.size(), 0));
        else
            std::memcpy(b.SampleBlock, image.data(), image.size());
    }

    static std::uint16_t At(CCaptureBuffer& b, int r, int c, std::uint32_t s)
    {
        // Samples are fetched one at a time, so a file-backed buffer can answer whatever its
        // window is. A null pointer reads as code 0.
        const std::uint8_t* p = b.GetSamples(r, c, s, 1);
        // Starts at zero because a one-byte sample fills only half of the word.
        std::uint16_t w = 0;
        if (p)
            std::memcpy(&w, p, b.BytesPerSample);
        return w;
    }

    korvel::test::TempHome m_home;
    CConfig m_saved;
};

// Codes from 0 to top inclusive; the given seed makes a failure repeatable.
Records Random(std::uint32_t R, int C, std::uint32_t S, std::uint32_t top, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<std::uint32_t> d(0, top);
    Records x(R, std::vector<std::vector<std::uint16_t>>(static_cast<std::size_t>(C),
                                                         std::vector<std::uint16_t>(S)));
    for (auto& record : x)
        for (auto& channel : record)
            for (auto& v : channel)
                v = static_cast<std::uint16_t>(d(gen));
    return x;
}

// The windows of 5, 6 and 7 samples are shorter than the 23-sample records of the first test, so
// no record fits in memory whole, while 64 holds two. Other tests pick entries 0 and 1 by index,
// so these must stay the plain in-memory and the file-backed per-channel layouts.
const Layout kLayouts[] = {
    {"per channel", 0, 0, 0},
    {"per channel, file-backed", 0, 0, 5},
    {"per channel, file-backed in one span", 0, 0, 64},
    {"channel major", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagChannelMajor, 0},
    {"channel major, file-backed", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagChannelMajor, 7},
    {"interleaved", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved, 0},
    {"interleaved, file-backed", 1, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved, 6},
};

} // namespace

// Each output sample is the truncated mean of the group's codes as they were before, whatever the
// layout: in the channel-major layouts and in the backing file a channel's records move down.
TEST_F(CaptureBufferAverageTest, GroupsBecomeTheirIntegerMeans)
{
    struct Case
    {
        std::uint32_t records;
        int group;
        std::uint32_t remaining;
    };
    // Ten records in groups of 3 leave 3 and drop the tenth; 8 in groups of 20 become one mean
    // over all 8; 7 in sevens fill one group exactly; 9 in pairs leave 4 and drop the ninth.
    const Case cases[] = {{10, 3, 3}, {8, 20, 1}, {7, 7, 1}, {9, 2, 4}};
    for (const Layout& layout : kLayouts) {
        for (const Case& k : cases) {
            for (const std::uint32_t bytes : {1u, 2u}) {
                SCOPED_TRACE(testing::Message()
                             << layout.name << ", " << k.records << " records in groups of " << k.group
                             << ", " << bytes << " bytes");
                const Records x = Random(k.records, 3, 23, bytes == 1 ? 255 : 65535, k.records * 31 + bytes);
                CCaptureBuffer b;
                Make(b, layout, x, bytes);
                // The middle channel is off, so the kept channels 0 and 2 lie on both sides of it.
                // What it holds after the average is not checked.
                b.Channels[1].Disabled = 1;
                ASSERT_TRUE(b.AverageRecords(k.group));
                ASSERT_EQ(b.RecordsPerCapture, k.remaining);
                // A group larger than the capture shrinks to it, so the divisor is 8 and not 20
                // for the second case.
                const std::uint32_t K = std::min<std::uint32_t>(k.group, k.records);
                for (std::uint32_t g = 0; g < k.remaining; ++g) {
                    for (const int c : {0, 2}) {
                        for (std::uint32_t s = 0; s < 23; ++s) {
                            std::uint32_t sum = 0;
                            for (std::uint32_t i = 0; i < K; ++i)
                                sum += x[g * K + i][static_cast<std::size_t>(c)][s];
                            ASSERT_EQ(At(b, static_cast<int>(g), c, s), sum / K)
                                << "group " << g << " channel " << c << " sample " << s;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(CaptureBufferAverageTest, MeansTruncateAndLargeGroupsKeepExactSums)
{
    // 10, 11 and 13 give 34 / 3 = 11.
    Records x(3, std::vector<std::vector<std::uint16_t>>(1, std::vector<std::uint16_t>(1)));
    x[0][0][0] = 10;
    x[1][0][0] = 11;
    x[2][0][0] = 13;
    CCaptureBuffer small;
    Make(small, kLayouts[0], x, 2);
    ASSERT_TRUE(small.AverageRecords(3));
    EXPECT_EQ(At(small, 0, 0, 0), 11);
    // 49 ones: 49 x (1/49) lies below 1 in floating point, the mean is still 1.
    const Records ones(49, std::vector<std::vector<std::uint16_t>>(1, std::vector<std::uint16_t>(4, 1)));
    CCaptureBuffer exact;
    Make(exact, kLayouts[0], ones, 1);
    ASSERT_TRUE(exact.AverageRecords(49));
    EXPECT_EQ(At(exact, 0, 0, 3), 1);

    // The largest groups summed in 32 bits, at both ends of a quotient: 65535 exactly, and just
    // below 65535.
    constexpr std::uint32_t K = 32767;
    Records edge(K, std::vector<std::vector<std::uint16_t>>(1, std::vector<std::uint16_t>{65535, 65535}));
    // One code less in the whole group lowers the sum by 1, which puts the mean just under 65535.
    // Rounding, or a sum held too coarsely, would give 65535 again.
    edge[K - 1][0][1] = 65534;
    CCaptureBuffer b32;
    Make(b32, kLayouts[0], edge, 2);
    ASSERT_TRUE(b32.AverageRecords(static_cast<int>(K)));
    EXPECT_EQ(At(b32, 0, 0, 0), 65535);
    EXPECT_EQ(At(b32, 0, 0, 1), 65534);

    // Groups whose sums leave 32 bits: the mean of 40000 codes of 65535 and one of 0 is 65533.
    constexpr std::uint32_t R = 40001;
    Records big(R, std::vector<std::vector<std::uint16_t>>(1, std::vector<std::uint16_t>{65535, 1, 65535}));
    // Sample 1 sums to 40000 + 40000 = 80000, and 80000 / 40001 = 1.99998 truncates to 1. Sample 2
    // is one short of 40001 x 65535, so its mean truncates to 65534.
    big[R - 1][0] = {0, 40000, 65534};
    for (const Layout& layout : {kLayouts[0], kLayouts[1]}) {
        SCOPED_TRACE(layout.name);
        CCaptureBuffer b;
        Make(b, layout, big, 2);
        ASSERT_TRUE(b.AverageRecords(static_cast<int>(R)));
        EXPECT_EQ(At(b, 0, 0, 0), 65533);
        EXPECT_EQ(At(b, 0, 0, 1), 1);
        EXPECT_EQ(At(b, 0, 0, 2), 65534);
    }
}

TEST_F(CaptureBufferAverageTest, NothingToAverageChangesNothing)
{
    const Records x = Random(4, 2, 8, 65535, 5);
    for (const Layout& layout : {kLayouts[0], kLayouts[1]}) {
        SCOPED_TRACE(layout.name);
        CCaptureBuffer b;
        Make(b, layout, x, 2);
        b.RecordTimestamps[1] = {12, 3};
        EXPECT_FALSE(b.AverageRecords(1));
        EXPECT_FALSE(b.AverageRecords(0));
        // Only the count is lowered: a single record leaves nothing to average. It is set back to
        // 4 before the codes are compared, so that all four records can be read.
        b.RecordsPerCapture = 1;
        EXPECT_FALSE(b.AverageRecords(4));
        b.RecordsPerCapture = 4;
        for (std::uint32_t r = 0; r < 4; ++r)
            for (int c = 0; c < 2; ++c)
                for (std::uint32_t s = 0; s < 8; ++s)
                    ASSERT_EQ(At(b, static_cast<int>(r), c, s), x[r][static_cast<std::size_t>(c)][s]);
        // Timestamps and record headers stay as they are after an average.
        ASSERT_TRUE(b.AverageRecords(2));
        EXPECT_EQ(b.RecordsPerCapture, 2u);
        // Record 1 now holds the mean of the old records 2 and 3, yet keeps the timestamp of the
        // old record 1.
        EXPECT_EQ(b.RecordTimestamps[1].TimestampHigh, 12u);
    }
    // A failed file step leaves the record count.
    CCaptureBuffer broken;
    Make(broken, kLayouts[1], x, 2);
    ::close(static_cast<int>(broken.BackingFile));
    // The descriptor is closed first because overwriting the handle loses it. With no valid file
    // the average has to fail.
    broken.BackingFile = CCaptureBuffer::kInvalidFile;
    EXPECT_FALSE(broken.AverageRecords(2));
    EXPECT_EQ(broken.RecordsPerCapture, 4u);
}
