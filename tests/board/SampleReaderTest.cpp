#include "board/SampleReader.h"

#include "board/CaptureBuffer.h"
#include "board/SampleWriter.h"
#include "core/Config.h"
#include "tests/support/TempHome.h"
#include "tests/support/WorkFolderScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

enum class Layout
{
    Blocks,      // one block per channel, records one after another
    Headers,     // streaming: per record and channel a 16-byte header, then the samples
    Interleaved, // streaming: the two channels' samples alternate
    InterleavedHeaders,
};

constexpr std::uint32_t kRecords = 3;
constexpr std::uint32_t kSamples = 100;

// The word stored for sample s of record r of channel c: distinct across channels and records.
std::uint32_t WordOf(std::uint32_t bits, int c, std::uint32_t r, std::uint32_t s)
{
    const std::uint32_t code = (s * 7u + r * 31u + static_cast<std::uint32_t>(c) * 101u) % (1u << bits);
    return code << ((bits > 8 ? 16 : 8) - bits);
}

// Two enabled channels of kRecords records in the layout, in memory or file-backed with a window
// of the given samples. Every byte that is no sample (headers, gaps) holds 0xEE, so that a read of
// the wrong place shows.
std::unique_ptr<CCaptureBuffer> MakeCapture(Layout layout, std::uint32_t bits, bool file,
                                            std::uint32_t window)
{
    const std::uint32_t B = bits > 8 ? 2 : 1;
    const bool headers = layout == Layout::Headers || layout == Layout::InterleavedHeaders;
    const bool interleaved = layout == Layout::Interleaved || layout == Layout::InterleavedHeaders;
    const std::uint32_t H = headers ? 16 / B : 0;
    const std::uint64_t perChannel = std::uint64_t{kRecords} * (kSamples + H) * B;
    CConfig& config = CConfig::Instance();
    config.LimitAllocPerChannel = file;
    config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * B);
    auto b = std::make_unique<CCaptureBuffer>();
    EXPECT_TRUE(b->Allocate(2, perChannel, kRecords, static_cast<int>(bits), file ? 1 : 0));
    b->BitsPerSample = bits;
    b->BytesPerSample = B;
    b->CodeShift = 8 * B - bits;
    b->SamplesPerRecord = kSamples;
    b->RecordsPerCapture = kRecords;
    b->EnabledChannelMask = 3;
    b->EnabledChannelCount = 2;
    b->FileBacked = file ? 1 : 0;
    if (layout != Layout::Blocks) {
        b->StreamLayout = 1;
        b->HeaderSamples = H;
        b->Flags |= CCaptureBuffer::FlagStreaming | (headers ? CCaptureBuffer::FlagRecordHeaders : 0u) |
                    (interleaved ? CCaptureBuffer::FlagInterleaved : 0u);
        b->SampleStride = interleaved ? 2 : 1;
    }
    std::memset(b->SampleBlock, 0xEE, static_cast<std::size_t>(b->SampleBlockSize));
    if (file) {
        const std::vector<std::uint8_t> filler(static_cast<std::size_t>(2 * perChannel), 0xEE);
        EXPECT_TRUE(b->WriteBackingFile(filler.data(), filler.size(), 0));
    }
    for (int c = 0; c < 2; ++c)
        for (std::uint32_t r = 0; r < kRecords; ++r)
            for (std::uint32_t s = 0; s < kSamples; ++s) {
                const std::uint32_t word = WordOf(bits, c, r, s);
                if (file)
                    EXPECT_TRUE(b->WriteBackingFile(&word, B, b->GetSampleOffset(static_cast<int>(r), c, s)));
                else
                    std::memcpy(b->GetSamplePointer(static_cast<int>(r), c, s), &word, B);
            }
    if (file)
        std::memset(b->SampleBlock, 0xEE, static_cast<std::size_t>(b->SampleBlockSize));
    return b;
}

class SampleReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CConfig& config = CConfig::Instance();
        m_limit = config.LimitAllocPerChannel;
        m_bytes = config.MaxAllocBytesPerChannel;
    }
    void TearDown() override
    {
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = m_limit;
        config.MaxAllocBytesPerChannel = m_bytes;
    }

    korvel::test::TempHome m_home;
    korvel::test::WorkFolderScope m_work{m_home};
    bool m_limit = false;
    std::int32_t m_bytes = 0;
};

} // namespace

TEST_F(SampleReaderTest, ReadsRunsOfEveryLayoutForwardAndBackward)
{
    struct Case
    {
        const char* name;
        Layout layout;
        std::uint32_t bits;
        std::uint32_t window; // samples the file form holds at a time
        int channel;
        std::uint32_t record;
        std::uint32_t first; // the run: first .. first + count - 1
        std::uint32_t count;
    };
    const Case cases[] = {
        {"blocks, whole record", Layout::Blocks, 16, 32, 0, 0, 0, kSamples},
        {"blocks, run across windows", Layout::Blocks, 12, 16, 1, 2, 5, 60},
        {"blocks, 8-bit last sample", Layout::Blocks, 8, 7, 1, 1, kSamples - 1, 1},
        {"headers, run across windows", Layout::Headers, 16, 24, 1, 1, 3, 90},
        {"headers, 8-bit whole record", Layout::Headers, 8, 40, 0, 2, 0, kSamples},
        {"interleaved, second channel", Layout::Interleaved, 16, 16, 1, 1, 10, 70},
        {"interleaved, 8-bit first channel", Layout::Interleaved, 8, 9, 0, 2, 0, kSamples},
        {"interleaved with headers", Layout::InterleavedHeaders, 14, 20, 1, 2, 1, 98},
        {"interleaved with headers, window of one", Layout::InterleavedHeaders, 16, 1, 0, 1, 40, 5},
    };
    for (const Case& k : cases) {
        for (const bool file : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (file ? ", file-backed" : ", memory"));
            auto b = MakeCapture(k.layout, k.bits, file, k.window);
            CSampleReader reader(*b);
            ASSERT_TRUE(reader.Open(static_cast<int>(k.record), k.channel, k.first, k.count));
            EXPECT_EQ(reader.InMemory(), !file);
            EXPECT_EQ(reader.MaxRun(), file ? std::min(k.window, kSamples) : k.count);

            std::vector<std::uint16_t> forward(k.count, 0xABCD), backward(k.count, 0xABCD);
            ASSERT_TRUE(reader.Read(k.first, k.count, forward.data()));
            ASSERT_TRUE(reader.ReadBackward(k.first + k.count - 1, k.count, backward.data()));
            for (std::uint32_t i = 0; i < k.count; ++i) {
                ASSERT_EQ(forward[i], WordOf(k.bits, k.channel, k.record, k.first + i)) << i;
                ASSERT_EQ(backward[i], WordOf(k.bits, k.channel, k.record, k.first + k.count - 1 - i)) << i;
            }

            // Spans: in memory the range itself in one piece, from the file at most a window,
            // and Backward's span ends on the sample asked for.
            std::uint64_t n = k.count;
            const std::uint8_t* p = reader.Forward(k.first, n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(n, file ? std::min(k.window, k.count) : k.count);
            if (!file)
                EXPECT_EQ(p, b->GetSamplePointer(static_cast<int>(k.record), k.channel, k.first));
            const std::uint64_t last = k.first + k.count - 1;
            n = k.count;
            p = reader.Backward(last, n);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(n, file ? std::min(k.window, k.count) : k.count);
            std::uint16_t word = 0;
            std::memcpy(&word, p + (n - 1) * reader.Stride() * reader.BytesPerSample(),
                        reader.BytesPerSample());
            EXPECT_EQ(word, WordOf(k.bits, k.channel, k.record, static_cast<std::uint32_t>(last)));
        }
    }
}

TEST_F(SampleReaderTest, RunsOutsideTheRangeOrTheStorageFail)
{
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "file-backed" : "memory");
        auto b = MakeCapture(Layout::Blocks, 16, file, 16);
        CSampleReader reader(*b);
        std::uint16_t words[kSamples];
        ASSERT_TRUE(reader.Open(1, 0, 10, 20));
        EXPECT_FALSE(reader.Read(25, 6, words));         // past the end of the range
        EXPECT_FALSE(reader.Read(9, 2, words));          // before its start
        EXPECT_FALSE(reader.ReadBackward(12, 4, words)); // down past its start
        EXPECT_TRUE(reader.Read(30, 0, words));
        std::uint64_t n = 5;
        EXPECT_EQ(reader.Forward(30, n), nullptr);
        EXPECT_EQ(n, 0u);

        // A record beyond the capture: outside the sample memory, or past the end of the file.
        EXPECT_FALSE(reader.Open(40, 0, 0, kSamples) && reader.Read(0, kSamples, words));

        // A sample size the reader does not know.
        b->BytesPerSample = 3;
        CSampleReader odd(*b);
        EXPECT_FALSE(odd.Open(0, 0, 0, 1));
    }
}

TEST_F(SampleReaderTest, ReopeningDropsTheLoadedWindow)
{
    // Both channels of a shared-window capture load into the same place: a reader opened on the
    // other channel must not hand out the first channel's window.
    auto b = MakeCapture(Layout::Interleaved, 16, true, 50);
    CSampleReader reader(*b);
    std::uint16_t word = 0;
    ASSERT_TRUE(reader.Open(0, 0, 0, kSamples));
    ASSERT_TRUE(reader.Read(3, 1, &word));
    EXPECT_EQ(word, WordOf(16, 0, 0, 3));
    ASSERT_TRUE(reader.Open(0, 1, 0, kSamples));
    ASSERT_TRUE(reader.Read(3, 1, &word));
    EXPECT_EQ(word, WordOf(16, 1, 0, 3));
}

TEST_F(SampleReaderTest, WriterStoresOneChannelAndKeepsTheOthers)
{
    // Interleaved: a span carries the other channel's words between the written ones; plain
    // blocks: a span across windows lands where the reader finds it.
    for (const Layout layout : {Layout::Interleaved, Layout::Blocks}) {
        for (const bool file : {false, true}) {
            SCOPED_TRACE(std::string(layout == Layout::Interleaved ? "interleaved" : "blocks") +
                         (file ? ", file-backed" : ", memory"));
            auto b = MakeCapture(layout, 16, file, 16);
            CSampleWriter writer(*b);
            ASSERT_TRUE(writer.Open(1, 1, 5, 50));
            for (std::uint64_t at = 5; at < 55;) {
                std::uint64_t n = 55 - at;
                std::uint8_t* p = writer.Span(at, n, false);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(n, file ? std::min<std::uint64_t>(16, 55 - at) : 50u);
                for (std::uint64_t i = 0; i < n; ++i) {
                    const auto word = static_cast<std::uint16_t>(0x8000 + at + i);
                    std::memcpy(p + i * writer.Stride() * 2, &word, 2);
                }
                ASSERT_TRUE(writer.Store(at, n));
                at += n;
            }
            CSampleReader reader(*b);
            std::uint16_t words[kSamples];
            for (int c = 0; c < 2; ++c) {
                ASSERT_TRUE(reader.Open(1, c, 0, kSamples));
                ASSERT_TRUE(reader.Read(0, kSamples, words));
                for (std::uint32_t s = 0; s < kSamples; ++s) {
                    const bool written = c == 1 && s >= 5 && s < 55;
                    ASSERT_EQ(words[s], written ? 0x8000 + s : WordOf(16, c, 1, s)) << c << " " << s;
                }
            }
        }
    }
}
