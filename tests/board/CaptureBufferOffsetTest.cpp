// Where the two addressing rules of a capture buffer put a sample, against the layouts written out
// here for a few geometries: per-channel and shared blocks, and the streaming layouts with and
// without record headers, interleaved or not.
#include "board/CaptureBuffer.h"

#include "core/Config.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

using u64 = std::uint64_t;

struct Geometry
{
    const char* name;
    std::uint32_t stream;
    std::uint32_t flags;
    u64 S; // samples per record
    u64 R; // records per capture
    u64 H; // header samples
    std::uint32_t mask;
};

// The header fields the rules read; 16-bit samples, stride n when interleaved.
void SetHeader(CCaptureBuffer& b, const Geometry& g)
{
    b.BitsPerSample = 16;
    b.BytesPerSample = 2;
    b.CodeShift = 0;
    b.SamplesPerRecord = static_cast<std::uint32_t>(g.S);
    b.RecordsPerCapture = static_cast<std::uint32_t>(g.R);
    b.StreamLayout = g.stream;
    b.Flags = g.flags;
    b.HeaderSamples = static_cast<std::uint32_t>(g.H);
    b.EnabledChannelMask = g.mask;
    b.EnabledChannelCount = std::popcount(g.mask);
    b.SampleStride = (g.flags & CCaptureBuffer::FlagInterleaved) ? b.EnabledChannelCount : 1;
}

struct Point
{
    int r;
    int c;
    std::uint32_t s;
    int k; // records per transfer group as passed; outside 1..R it means R
};

constexpr std::uint32_t kStreaming = CCaptureBuffer::FlagStreaming;

const Geometry kStreamingLayouts[] = {
    {"interleaved", 1, kStreaming | CCaptureBuffer::FlagInterleaved, 100, 3, 0, 0b1101},
    {"interleaved with headers", 1,
     kStreaming | CCaptureBuffer::FlagInterleaved | CCaptureBuffer::FlagRecordHeaders, 100, 3, 8, 0b1101},
    {"channel major", 1, kStreaming | CCaptureBuffer::FlagChannelMajor, 64, 4, 0, 0b1011},
    {"records", 1, kStreaming, 50, 3, 0, 0b0110},
    {"records with headers", 1, kStreaming | CCaptureBuffer::FlagRecordHeaders, 50, 3, 8, 0b0111},
};

const Point kPoints[] = {{0, 1, 0, 0}, {2, 3, 5, 0}, {1, 2, 7, 2}, {2, 1, 9, 9}};

} // namespace

TEST(CaptureBufferOffsetTest, StreamingLayoutsInMemoryAndInTheBackingFile)
{
    for (const Geometry& g : kStreamingLayouts) {
        SCOPED_TRACE(g.name);
        const u64 n = static_cast<u64>(std::popcount(g.mask));
        CCaptureBuffer b;
        ASSERT_TRUE(b.Allocate(4, g.R * (g.S + g.H) * 2, static_cast<int>(g.R), 16, 0, static_cast<int>(n)));
        SetHeader(b, g);
        const auto* block = static_cast<const std::uint8_t*>(b.SampleBlock);
        for (const Point& p : kPoints) {
            if (!(g.mask & (1u << p.c)))
                continue;
            SCOPED_TRACE(testing::Message() << "r " << p.r << " c " << p.c << " s " << p.s << " k " << p.k);
            const u64 r = static_cast<u64>(p.r), s = p.s, B = 2;
            const u64 k = p.k >= 1 && static_cast<u64>(p.k) <= g.R ? static_cast<u64>(p.k) : g.R;
            const u64 e = static_cast<u64>(std::popcount(g.mask & ((1u << p.c) - 1u)));
            u64 memory = 0;
            if (g.flags & CCaptureBuffer::FlagInterleaved) {
                const u64 t = n;
                memory = (((r * (g.S + g.H) + g.H) * n + e) + s * t) * B;
            } else if (g.flags & CCaptureBuffer::FlagChannelMajor) {
                memory = ((r + e * k) * g.S + s) * B;
            } else {
                memory = ((r * n + e) * (g.S + g.H) + g.H + s) * B;
            }
            EXPECT_EQ(b.GetSamplePointer(p.r, p.c, p.s, p.k) - block, static_cast<std::ptrdiff_t>(memory));
            // A streaming capture's backing file holds the transfer's bytes as they came, so a
            // sample lies in the file where it lies in the sample memory.
            EXPECT_EQ(b.GetSampleOffset(p.r, p.c, p.s, p.k), memory);
        }
    }
}

TEST(CaptureBufferOffsetTest, PerChannelAndSharedBlocksInMemoryAndInTheBackingFile)
{
    // Four channels of R = 4 records of S = 100 samples.
    for (const std::uint32_t flags : {0u, static_cast<std::uint32_t>(CCaptureBuffer::FlagSharedBlock)}) {
        SCOPED_TRACE(flags);
        const Geometry g{"blocks", 0, flags, 100, 4, 0, 0xF};
        CCaptureBuffer b;
        ASSERT_TRUE(b.Allocate(4, g.R * g.S * 2, static_cast<int>(g.R), 16, 0));
        SetHeader(b, g);
        for (const Point& p : kPoints) {
            SCOPED_TRACE(testing::Message() << "r " << p.r << " c " << p.c << " s " << p.s << " k " << p.k);
            const u64 r = static_cast<u64>(p.r), c = static_cast<u64>(p.c), s = p.s, B = 2;
            const u64 k = p.k >= 1 && static_cast<u64>(p.k) <= g.R ? static_cast<u64>(p.k) : g.R;
            const std::uint8_t* block = b.Channels[flags ? 0 : p.c].Samples;
            EXPECT_EQ(b.GetSamplePointer(p.r, p.c, p.s, p.k) - block,
                      static_cast<std::ptrdiff_t>((r * g.S + s) * B));
            // The file keeps each channel's records in groups of k, also behind a shared block:
            // the transfers write them there one channel at a time.
            EXPECT_EQ(b.GetSampleOffset(p.r, p.c, p.s, p.k), ((k * c + r) * g.S + s) * B);
        }
    }
}
