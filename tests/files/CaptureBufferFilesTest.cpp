/*
 * Saves capture buffers as text, binary and raw blocks, reads them back, and also unpacks packed
 * streaming data from one buffer into another. Samples come from a formula or a fixed pattern, so
 * the expected content can be recomputed after each trip and compared code by code or byte by
 * byte. The same layouts are run in memory and file-backed with a small window, since both must
 * produce identical files while logging their own messages. Text blocks carry their settings with
 * them, whereas the binary and raw readers need a buffer whose header is already set. Damaged,
 * oversized and unsupported input must be refused with a particular log line.
 */
#include "board/CaptureBuffer.h"

#include "core/Config.h"
#include "platform/File.h"
#include "platform/Utf16TextFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using korvel::test::ReadFileBytes;
using korvel::test::WriteFileBytes;

namespace {

using Codes = std::vector<std::uint16_t>; // every record's samples of every channel, in that order

// The UTF-16LE bytes of an ASCII text.
std::string Units(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Record, channel and sample are weighted differently, so data landing in the wrong place gives a
// different code nearby. Example: record 1, channel 0, sample 0 is 977 + 3 = 980, which is 0xD4
// once cut to one byte, and the next samples follow 7 apart as 0xDB and 0xE2.
std::uint16_t Code(std::uint32_t bytes, std::uint32_t r, int c, std::uint32_t s)
{
    const std::uint32_t v = r * 977 + static_cast<std::uint32_t>(c) * 131 + s * 7 + 3;
    return static_cast<std::uint16_t>(bytes == 1 ? v & 0xFF : v & 0xFFFF);
}

class CaptureBufferFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = CConfig::Instance();
        CConfig::Instance().TempFolder.clear();
    }
    void TearDown() override { CConfig::Instance() = m_saved; }

    // A buffer of per-channel records, in memory, or file-backed with a window of that many
    // samples per channel. The header describes S x R samples of bits/bytes.
    static void Make(CCaptureBuffer& b, int channels, std::uint32_t S, std::uint32_t R, std::uint32_t bytes,
                     std::uint32_t window = 0, int capacity = -1)
    {
        // These settings go to the shared configuration before Allocate runs. The window counts
        // samples, so 16 two-byte samples make a limit of 32 bytes per channel, and a window of 0
        // lifts the limit.
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = window != 0;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * bytes);
        config.DisableMemoryMappedFiles = true;
        // A capacity of -1 means as many record entries as records. Passing it separately allows a
        // buffer with more entries than records, such as the one with no records but four entries.
        ASSERT_TRUE(b.Allocate(channels, std::uint64_t{S} * R * bytes,
                               capacity < 0 ? static_cast<int>(R) : capacity, static_cast<int>(bytes * 8),
                               window != 0));
        b.BytesPerSample = bytes;
        // Two-byte samples use 14 bits shifted left by 2, one-byte samples use all 8 bits
        // unshifted. In both cases bits plus shift fill the container.
        b.BitsPerSample = bytes == 1 ? 8 : 14;
        b.CodeShift = bytes == 1 ? 0 : 2;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.FileBacked = window != 0;
        b.EnabledChannelCount = channels;
        // One bit per channel from bit 0 up: three channels give binary 111. Channels are switched
        // off later through their Disabled field, without changing this mask.
        b.EnabledChannelMask = (1u << channels) - 1;
    }

    // Writes the codes through the buffer's own addressing, into the backing file when file-backed.
    static void Fill(CCaptureBuffer& b)
    {
        for (int c = 0; c < b.ChannelCount; ++c) {
            for (std::uint32_t r = 0; r < b.RecordsPerCapture; ++r) {
                // Each record is built and copied as one run of adjacent samples, so this helper
                // suits buffers with a sample stride of 1. Disabled channels are filled too, which
                // means that a writer failing to skip them would put valid-looking but unexpected
                // codes in the file.
                std::vector<std::uint8_t> record(std::size_t{b.SamplesPerRecord} * b.BytesPerSample);
                for (std::uint32_t s = 0; s < b.SamplesPerRecord; ++s) {
                    const std::uint16_t v = Code(b.BytesPerSample, r, c, s);
                    // Copies the low BytesPerSample bytes of the code, which relies on a
                    // little-endian host: for one-byte samples it takes the low byte.
                    std::memcpy(record.data() + std::size_t{s} * b.BytesPerSample, &v, b.BytesPerSample);
                }
                if (b.FileBacked)
                    ASSERT_TRUE(b.WriteBackingFile(record.data(), record.size(), b.GetSampleOffset(r, c, 0)));
                else
                    std::memcpy(b.GetSamplePointer(r, c, 0), record.data(), record.size());
            }
        }
    }

    // The enabled channels' codes, read through the buffer's spans.
    static Codes Read(CCaptureBuffer& b)
    {
        Codes out;
        for (std::uint32_t r = 0; r < b.RecordsPerCapture; ++r) {
            for (int c = 0; c < b.ChannelCount; ++c) {
                if (b.Channels[c].Disabled)
                    continue;
                for (std::uint32_t s = 0; s < b.SamplesPerRecord;) {
                    // A file-backed buffer can show no more than its window at a time, so a record
                    // is read in spans. With 50 samples and a window of 16 the spans are 16, 16,
                    // 16 and 2.
                    const std::uint32_t n = std::min(b.GetAvailableSamples(), b.SamplesPerRecord - s);
                    const std::uint8_t* p = b.GetSamples(r, c, s, n);
                    EXPECT_NE(p, nullptr);
                    // Returning early keeps the loop from reading through a null pointer. The
                    // shortened list then fails the caller's comparison as well.
                    if (!p)
                        return out;
                    for (std::uint32_t i = 0; i < n; ++i) {
                        std::uint16_t w = 0;
                        // The stride separates neighbouring samples of one channel. The word
                        // starts at zero because a one-byte sample fills just its low half.
                        std::memcpy(&w, p + std::size_t{i} * b.SampleStride * b.BytesPerSample,
                                    b.BytesPerSample);
                        out.push_back(w);
                    }
                    s += n;
                }
            }
        }
        return out;
    }

    // Must walk records, then channels, then samples, exactly as Read does, and skip the same
    // disabled channels, because the two lists are compared position by position.
    static Codes Expected(const CCaptureBuffer& b)
    {
        Codes out;
        for (std::uint32_t r = 0; r < b.RecordsPerCapture; ++r)
            for (int c = 0; c < b.ChannelCount; ++c)
                if (!b.Channels[c].Disabled)
                    for (std::uint32_t s = 0; s < b.SamplesPerRecord; ++s)
                        out.push_back(Code(b.BytesPerSample, r, c, s));
        return out;
    }

    // Gives channels distinct settings, so that mixing them up is noticed: ranges 0.5, 1.0, 1.5
    // and so on, an offset on channel 1 and a probe factor of 10 on channel 2. RecordTimestamps is
    // written for each record, so the buffer needs at least RecordsPerCapture entries.
    static void Describe(CCaptureBuffer& b)
    {
        b.SamplesPerSecond = 1.25e6;
        b.TriggerDelaySamples = 16;
        b.PreTriggerSamples = 4;
        for (int c = 0; c < b.ChannelCount; ++c) {
            b.Channels[c].PeakToPeakInputRangeVolts = 0.5 * (c + 1);
            b.Channels[c].OffsetVolts = c == 1 ? -0.25 : 0.0;
            b.Channels[c].ProbeAttenuation = c == 2 ? 10.0 : 1.0;
        }
        for (std::uint32_t r = 0; r < b.RecordsPerCapture; ++r)
            b.RecordTimestamps[r] = {r * 1000 + 5, r & 0xFF};
    }

    // Closes the file before returning, so that the caller can read its final bytes through the
    // path. The null argument stands where the cancel flag would go.
    fs::path WriteText(CCaptureBuffer& b, const std::string& name)
    {
        const fs::path path = m_home.Temp() / name;
        platform::Utf16TextFile file;
        EXPECT_TRUE(file.Open(path, platform::Utf16TextFile::Mode::Write));
        EXPECT_TRUE(b.WriteTextFile(file, nullptr));
        EXPECT_TRUE(file.Close());
        return path;
    }

    // Hands back the reader's result unchecked, because some tests expect a refusal. The line
    // count is passed through, so a caller can check how far the reader got.
    static bool ReadText(CCaptureBuffer& b, const fs::path& path, int& line)
    {
        platform::Utf16TextFile file;
        EXPECT_TRUE(file.Open(path, platform::Utf16TextFile::Mode::Read));
        return b.ReadTextFile(file, line, nullptr);
    }

    korvel::test::TempHome m_home;
    CConfig m_saved;
};

// What a refused read must leave as it was.
struct Snapshot
{
    // Copies bytes out of the object, its channels, its sample memory and its timestamps, so later
    // changes to the buffer cannot alter the snapshot. Timestamps are taken up to RecordCapacity
    // and not just RecordsPerCapture, which also catches writes to entries not in use.
    explicit Snapshot(const CCaptureBuffer& b)
        : header(reinterpret_cast<const std::uint8_t*>(&b), reinterpret_cast<const std::uint8_t*>(&b) + 312),
          channels(reinterpret_cast<const std::uint8_t*>(b.Channels),
                   reinterpret_cast<const std::uint8_t*>(b.Channels + b.ChannelCount)),
          samples(static_cast<const std::uint8_t*>(b.SampleBlock),
                  static_cast<const std::uint8_t*>(b.SampleBlock) + b.SampleBlockSize),
          stamps(reinterpret_cast<const std::uint8_t*>(b.RecordTimestamps),
                 reinterpret_cast<const std::uint8_t*>(b.RecordTimestamps + b.RecordCapacity))
    {
    }
    // Compares the four byte vectors, so a difference in any copied byte counts, including changes
    // to values that would otherwise be hard to list one by one.
    bool operator==(const Snapshot&) const = default;
    std::vector<std::uint8_t> header, channels, samples, stamps;
};

} // namespace

TEST_F(CaptureBufferFilesTest, TextBlockWritesTheSettingsTimestampsAndRawSamples)
{
    CCaptureBuffer b;
    Make(b, 2, 3, 2, 1);
    Describe(b);
    b.Channels[1].Disabled = 1;
    Fill(b);
    const std::string bytes = ReadFileBytes(WriteText(b, "text.kvx"));
    // The settings appear for both channels, also the disabled one, but the data sections hold
    // samples of channel A alone. PreTriggerSamples is written as 4 although a record has 3
    // samples: the writer passes the header on without checking it.
    const std::string settings =
        Units("[Acquisition Settings]\nBitsPerSample, 8\nSamplesPerSecond, 1250000.0000\n"
              "BytesPerSample, 1\nSamplesPerRecord, 3\nRecordsPerCapture, 2\n"
              "TriggerDelaySamples, 16\nPreTriggerSamples, 4\n\n"
              "[Channel A Settings]\nDisabled, 0\nPeakToPeakInputRangeVolts, 0.5000\n"
              "OffsetVolts, 0.0000\nProbeAttenuation, 1.0000\n\n"
              "[Channel B Settings]\nDisabled, 1\nPeakToPeakInputRangeVolts, 1.0000\n"
              "OffsetVolts, -0.2500\nProbeAttenuation, 1.0000\n\n"
              "[Record Timestamps]\n0, 5, 0\n1, 1005, 1\n\n[Record 0 Data]\n");
    // Three one-byte samples of channel A leave the next line at an odd offset.
    const std::string record0 = std::string("\x03\x0a\x11", 3) + Units("\n[Record 1 Data]\n");
    const std::string record1 = std::string("\xd4\xdb\xe2", 3) + Units("\n");
    EXPECT_EQ(bytes, settings + record0 + record1);

    // All channels disabled: each record line is followed by its line feed at once.
    b.Channels[0].Disabled = 1;
    const std::string none = ReadFileBytes(WriteText(b, "none.kvx"));
    // The tail is 35 characters of two bytes. Its first line feed is the blank line that closes
    // the timestamp section, and each record keeps its heading and its closing line feed although
    // no samples lie between them.
    EXPECT_EQ(none.substr(none.size() - 70), Units("\n[Record 0 Data]\n\n[Record 1 Data]\n\n"));
}

TEST_F(CaptureBufferFilesTest, TextBlockReadsBackInMemoryAndFileBacked)
{
    // Each case pairs a writer and a reader storage form. A target window with a source in memory
    // shows that the file does not record how the writer kept its samples.
    struct Case
    {
        const char* name;
        std::uint32_t bytes;
        std::uint32_t S, R;
        std::uint32_t fromWindow; // writer: 0 in memory, else file-backed with that window
        std::uint32_t toWindow;   // reader
        bool oldAdc;
    };
    const Case cases[] = {
        {"16-bit, memory to memory", 2, 50, 3, 0, 0, false},
        {"8-bit with an odd record length", 1, 37, 3, 0, 0, true},
        {"file-backed to file-backed", 2, 50, 3, 16, 16, false},
        {"memory into a buffer too small to hold it", 2, 50, 3, 0, 32, false},
        {"no records", 2, 50, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CConfig::Instance().UseOldAdcCalibration = k.oldAdc;
        CCaptureBuffer from;
        // The capacity is fixed at 4 so that the case without records still has timestamp entries
        // allocated.
        Make(from, 3, k.S, k.R, k.bytes, k.fromWindow, 4);
        Describe(from);
        from.Channels[1].Disabled = 1;
        Fill(from);
        const fs::path path = WriteText(from, "block.kvx");

        // The reader takes everything from the file: start from other values.
        CCaptureBuffer to;
        // The reader gets another record length, record count and sample width, and below it
        // flags, a stride and header samples that do not belong to a text block. The checks that
        // follow prove that each was replaced or cleared by the read.
        Make(to, 3, 64, 4, 2, k.toWindow);
        to.Flags = CCaptureBuffer::FlagInterleaved | CCaptureBuffer::FlagSharedBlock | (1u << 28);
        to.SampleStride = 3;
        to.HeaderSamples = 8;
        to.PixfoldPresent = 1;
        int line = 0;
        ASSERT_TRUE(ReadText(to, path, line));
        // Nine lines of acquisition settings, six per channel, the timestamp heading with one line
        // per record and a blank line, then a heading and a closing line feed per record. Three
        // records give 9 + 18 + 1 + 3 + 1 + 6 = 38.
        EXPECT_EQ(line, 9 + 3 * 6 + 1 + static_cast<int>(k.R) + 1 + 2 * static_cast<int>(k.R));
        EXPECT_EQ(to.BitsPerSample, from.BitsPerSample);
        EXPECT_EQ(to.BytesPerSample, k.bytes);
        EXPECT_EQ(to.SamplesPerRecord, k.S);
        EXPECT_EQ(to.RecordsPerCapture, k.R);
        EXPECT_EQ(to.SamplesPerSecond, 1.25e6);
        EXPECT_EQ(to.TriggerDelaySamples, 16u);
        EXPECT_EQ(to.PreTriggerSamples, 4u);
        EXPECT_EQ(to.Flags, 0u);
        EXPECT_EQ(to.SampleStride, 1u);
        EXPECT_EQ(to.HeaderSamples, 0u);
        EXPECT_EQ(to.PixfoldPresent, 0u);
        EXPECT_EQ(to.FileBacked, k.toWindow != 0 && k.R != 0 ? 1u : 0u);
        // The shift is not stored in the file but derived: 16 - 14 = 2 for the wide samples and 8
        // - 8 = 0 for the narrow ones.
        EXPECT_EQ(to.CodeShift, 8 * k.bytes - from.BitsPerSample);
        EXPECT_DOUBLE_EQ(to.SecondsPerRecord, k.S / 1.25e6);
        const double bits = from.BitsPerSample;
        // The scale codes depend on the calibration setting in force while reading. At 14 bits the
        // usual values are 8191.5 and 16383.5; with the old calibration, used here at 8 bits, they
        // are 128 and 255.
        EXPECT_EQ(to.MidScaleCode, std::pow(2.0, bits - 1) - (k.oldAdc ? 0.0 : 0.5));
        EXPECT_EQ(to.FullScaleCode, std::pow(2.0, bits) - (k.oldAdc ? 1.0 : 0.5));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(to.Channels[c].Disabled, c == 1 ? 1u : 0u);
            EXPECT_EQ(to.Channels[c].PeakToPeakInputRangeVolts, from.Channels[c].PeakToPeakInputRangeVolts);
            EXPECT_EQ(to.Channels[c].OffsetVolts, from.Channels[c].OffsetVolts);
            EXPECT_EQ(to.Channels[c].ProbeAttenuation, from.Channels[c].ProbeAttenuation);
        }
        for (std::uint32_t r = 0; r < k.R; ++r) {
            EXPECT_EQ(to.RecordTimestamps[r].TimestampHigh, r * 1000 + 5);
            EXPECT_EQ(to.RecordTimestamps[r].TimestampLow, r);
        }
        // Read goes through the window when the target is file-backed, so this compares what
        // reached the backing file and not just what is in memory at the moment.
        EXPECT_EQ(Read(to), Expected(from));
        // The buffer read back writes the same block.
        EXPECT_EQ(ReadFileBytes(WriteText(to, "again.kvx")), ReadFileBytes(path));
    }
}

// The settings of a block are checked against the buffer and the rest of the file before
// anything is stored: a bad or cut file is refused and the buffer stays as it was.
TEST_F(CaptureBufferFilesTest, LyingOrTruncatedTextBlocksAreRefusedUntouched)
{
    CCaptureBuffer from;
    Make(from, 2, 10, 3, 1);
    Describe(from);
    Fill(from);
    const std::string good = ReadFileBytes(WriteText(from, "good.kvx"));
    const std::size_t size = good.size();

    struct Case
    {
        const char* name;
        std::string find, replace; // in the block's text; an empty find cuts the file
        std::size_t keep;          // bytes of the file kept, from the start
        const char* log;           // start of the refusal line
    };
    const Case cases[] = {
        // Two-byte samples into memory sized for the one-byte samples of the file: the records
        // would run into the next channel's block and past the end.
        {"wider samples", "BytesPerSample, 1", "BytesPerSample, 2", 0,
         "[730] Insufficient memory to load samples"},
        {"more records than the buffer has entries", "RecordsPerCapture, 3", "RecordsPerCapture, 9", 0,
         "[1873] Capture file board data refused: 9 records, the buffer holds 3"},
        {"huge record length", "SamplesPerRecord, 10", "SamplesPerRecord, 4294967295", 0,
         "[1876] Capture file board data refused: 25769803860 bytes needed, 264 left in the file"},
        {"bits beyond the container", "BitsPerSample, 8", "BitsPerSample, 9", 0,
         "[1871] Capture file board data refused: BitsPerSample 9 with BytesPerSample 1"},
        {"no sample rate", "SamplesPerSecond, 1250000.0000", "SamplesPerSecond, 0.0000", 0,
         "[1872] Capture file board data refused: SamplesPerSecond 0.000000"},
        {"pre-trigger past the record", "PreTriggerSamples, 4", "PreTriggerSamples, 11", 0,
         "[1874] Capture file board data refused: PreTriggerSamples 11 of 10 samples"},
        {"an endless probe", "ProbeAttenuation, 1.0000", "ProbeAttenuation, inf", 0,
         "[1875] Capture file board data refused: channel A settings out of range"},
        {"cut in the last samples", "", "", size - 3,
         "[1876] Capture file board data refused: 162 bytes needed, 159"},
        {"cut in the settings", "", "", 500, "[067] Read capture buffer failed line 13 -- 0"},
        {"timestamp of another record", "1, 1005, 1", "2, 1005, 1", 0,
         "[067] Read capture buffer failed line 24 -- 0"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string bytes = good;
        if (k.find.empty()) {
            bytes.resize(k.keep);
        } else {
            // Search and replacement both work on the wide form, so the length removed is twice
            // the number of characters. Only the first match changes, which for channel settings
            // is channel A.
            const auto at = bytes.find(Units(k.find));
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, 2 * k.find.size(), Units(k.replace));
        }
        const fs::path path = m_home.Temp() / "bad.kvx";
        WriteFileBytes(path, bytes);

        // Exactly the memory a good file needs, and a pattern that must survive.
        CCaptureBuffer to;
        Make(to, 2, 10, 3, 1);
        // The pattern makes any stored sample visible. The timestamp case matters here too: record
        // 0's line is valid and comes before the faulty one, yet its values must not have reached
        // the buffer.
        std::memset(to.SampleBlock, 0xA5, to.SampleBlockSize);
        to.RecordTimestamps[2] = {77, 7};
        const Snapshot before(to);
        korvel::test::LogCapture log;
        int line = 0;
        EXPECT_FALSE(ReadText(to, path, line));
        bool logged = false;
        for (const std::string& text : log.Lines())
            logged |= text.rfind(k.log, 0) == 0;
        EXPECT_TRUE(logged) << (log.Lines().empty() ? std::string() : log.Lines().back());
        EXPECT_TRUE(Snapshot(to) == before);
    }

    // Without a backing file a block larger than the memory is refused before any sample.
    CCaptureBuffer small;
    // Two record entries for a file of three records, so the record count is what stops the read,
    // with the untouched good file as input.
    Make(small, 2, 10, 2, 1);
    const Snapshot before(small);
    korvel::test::LogCapture log;
    int line = 0;
    EXPECT_FALSE(ReadText(small, m_home.Temp() / "good.kvx", line));
    EXPECT_TRUE(log.Has("[1873] Capture file board data refused: 3 records, the buffer holds 2"));
    CCaptureBuffer tight;
    Make(tight, 2, 10, 3, 1);
    // Three records of 10 samples need 30 per channel. Lowering the count to 29 tests the exact
    // limit while the record entries are sufficient.
    tight.SamplesInMemory = 29;
    line = 0;
    EXPECT_FALSE(ReadText(tight, m_home.Temp() / "good.kvx", line));
    EXPECT_TRUE(log.Has("[730] Insufficient memory to load samples"));
}

TEST_F(CaptureBufferFilesTest, CancelStopsTextBlocksWithoutALogLine)
{
    CCaptureBuffer b;
    Make(b, 1, 10, 2, 2);
    Describe(b);
    Fill(b);
    korvel::test::LogCapture log;
    // The flag is raised before the call, so writing stops at the first place where it is looked
    // at. The settings, the timestamps and the first record heading are already out by then, as
    // the last 32 bytes show, but no samples.
    const std::int32_t cancel = 1;
    platform::Utf16TextFile file;
    ASSERT_TRUE(file.Open(m_home.Temp() / "c.kvx", platform::Utf16TextFile::Mode::Write));
    EXPECT_FALSE(b.WriteTextFile(file, &cancel));
    ASSERT_TRUE(file.Close());
    const std::string bytes = ReadFileBytes(m_home.Temp() / "c.kvx");
    EXPECT_EQ(bytes.substr(bytes.size() - 32), Units("[Record 0 Data]\n"));
    // A complete file is needed for the reading half, so that the cancel flag is the one reason
    // for the read to fail.
    const fs::path good = WriteText(b, "good.kvx");
    ASSERT_TRUE(file.Open(good, platform::Utf16TextFile::Mode::Read));
    int line = 0;
    EXPECT_FALSE(b.ReadTextFile(file, line, &cancel));
    EXPECT_TRUE(log.Lines().empty()) << log.Lines().front();
}

TEST_F(CaptureBufferFilesTest, BinaryBlockWrittenAndReadBack)
{
    struct Case
    {
        const char* name;
        std::uint32_t window; // 0 in memory
        std::uint32_t flags;
        std::uint64_t size; // of the block: 3 records of 2 enabled channels of 20 two-byte samples
    };
    const Case cases[] = {
        {"in memory", 0, 0, 3 * (8 + 2 * 40)},
        {"file-backed in pieces", 8, 0, 3 * (8 + 2 * 40)},
        {"without record information", 0, CCaptureBuffer::FlagContinuous, 3 * 2 * 40},
        {"file-backed without record information", 8, CCaptureBuffer::FlagContinuous, 3 * 2 * 40},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCaptureBuffer from;
        Make(from, 3, 20, 3, 2, k.window);
        Describe(from);
        from.Flags = k.flags;
        from.Channels[1].Disabled = 1;
        Fill(from);
        const fs::path path = m_home.Temp() / "block.kvb";
        {
            platform::File file;
            ASSERT_TRUE(file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
            // Six bytes in front show that the block is written at the file's current position.
            // The reader is later given offset 6 and must move it to the end of the block.
            ASSERT_EQ(file.Write("header", 6), 6u);
            ASSERT_TRUE(from.WriteBinaryFile(file));
        }
        const std::string bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), 6 + k.size);
        if (!(k.flags & CCaptureBuffer::FlagContinuous)) {
            // Record 1 starts 88 bytes into the block. Its high part 1005 is 0x3ED, stored low
            // byte first, followed by the low part as another four bytes.
            EXPECT_EQ(bytes.substr(6 + 88, 8), std::string("\xed\x03\0\0\x01\0\0\0", 8)); // 1005, 1
        }

        CCaptureBuffer to;
        Make(to, 3, 20, 3, 2, k.window);
        // The binary block has no settings of its own, so flags and disabled channels must be set
        // to match the writer's before reading, or the samples would be placed by the wrong
        // layout.
        to.Flags = k.flags;
        to.Channels[1].Disabled = 1;
        for (std::uint32_t r = 0; r < 3; ++r)
            to.RecordTimestamps[r] = {9, 9};
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting));
        std::uint64_t offset = 6;
        ASSERT_TRUE(to.ReadBinaryFile(file, offset));
        EXPECT_EQ(offset, bytes.size());
        EXPECT_EQ(Read(to), Expected(from));
        for (std::uint32_t r = 0; r < 3; ++r) {
            const bool stamped = !(k.flags & CCaptureBuffer::FlagContinuous);
            EXPECT_EQ(to.RecordTimestamps[r].TimestampHigh, stamped ? r * 1000 + 5 : 0u);
            EXPECT_EQ(to.RecordTimestamps[r].TimestampLow, stamped ? r : 0u);
        }
    }
}

TEST_F(CaptureBufferFilesTest, SingleBlockBinaryBlocksTakeTimestampsFromRecordHeaders)
{
    // Two interleaved channels with a 16-byte header in front of each record.
    CCaptureBuffer b;
    // One record spans 2 channels x (8 + 10) samples x 2 bytes = 72 bytes. The first 32 are header
    // space and the remaining 40 the alternating samples, so record 1 begins at byte 72.
    ASSERT_TRUE(b.Allocate(2, 2 * (8 + 10) * 2, 2, 16, 0, 2));
    b.BytesPerSample = 2;
    b.SamplesPerRecord = 10;
    b.RecordsPerCapture = 2;
    b.StreamLayout = 1;
    b.HeaderSamples = 8;
    b.EnabledChannelCount = 2;
    b.EnabledChannelMask = 3;
    b.SampleStride = 2;
    b.Flags =
        CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved | CCaptureBuffer::FlagRecordHeaders;
    auto* block = static_cast<std::uint8_t*>(b.SampleBlock);
    for (std::uint32_t i = 0; i < b.SampleBlockSize; ++i)
        block[i] = static_cast<std::uint8_t>(i);
    // Record 1's header holds the 40-bit tick count 0x12'3456'789A.
    const std::uint8_t ticks[5] = {0x9A, 0x78, 0x56, 0x34, 0x12};
    // The tick count is read from byte 8 of a record's header, lowest byte first. 72 + 8 puts it
    // into record 1, while record 0 keeps the counting pattern.
    std::memcpy(block + 2 * 2 * 18 + 8, ticks, 5);
    const fs::path path = m_home.Temp() / "single.kvb";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
        ASSERT_TRUE(b.WriteBinaryFile(file));
    }
    const std::string bytes = ReadFileBytes(path);
    // In the file a record is 8 bytes of timestamp and 40 of samples, so record 1 starts at 48 and
    // its samples at 56. The 32 header bytes are not written.
    ASSERT_EQ(bytes.size(), 2u * (8 + 2 * 10 * 2));
    // Ticks >> 8 and ticks & 0xFF; record 0's header holds the pattern 08 09 0A 0B 0C.
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x09\x0a\x0b\x0c\x08\0\0\0", 8));
    // 0x123456789A splits into the high part 0x12345678 and the low part 0x9A, each stored as four
    // bytes, lowest first.
    EXPECT_EQ(bytes.substr(48, 8), std::string("\x78\x56\x34\x12\x9a\0\0\0", 8));
    // The samples follow as they lie in the block, the header left out.
    EXPECT_EQ(bytes.substr(56, 40), std::string(reinterpret_cast<const char*>(block) + 72 + 32, 40));

    // Without record headers a single-block buffer writes zero timestamps.
    b.Flags &= ~CCaptureBuffer::FlagRecordHeaders;
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
        ASSERT_TRUE(b.WriteBinaryFile(file));
    }
    EXPECT_EQ(ReadFileBytes(path).substr(0, 8), std::string(8, '\0'));
}

TEST_F(CaptureBufferFilesTest, ShortAndOversizedBinaryReadsFail)
{
    CCaptureBuffer from;
    Make(from, 1, 20, 3, 2);
    Fill(from);
    const fs::path path = m_home.Temp() / "short.kvb";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
        ASSERT_TRUE(from.WriteBinaryFile(file));
    }
    std::string bytes = ReadFileBytes(path);
    // A whole record is 8 + 40 = 48 bytes. The 66 bytes kept therefore end ten bytes into the
    // samples of record index 1, which is the "10 of 40" in the log.
    bytes.resize(48 + 8 + 10); // the third record's samples cut short
    WriteFileBytes(path, bytes);

    korvel::test::LogCapture log;
    CCaptureBuffer to;
    Make(to, 1, 20, 3, 2);
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting));
    std::uint64_t offset = 0;
    EXPECT_FALSE(to.ReadBinaryFile(file, offset));
    EXPECT_TRUE(log.Has("[325] Read binary ReadFile returned 10 of 40 bytes -- 0"));
    // The offset advances by what was really read, including the partial piece, so after the
    // failure it stands at the end of the file.
    EXPECT_EQ(offset, bytes.size());

    // A header that claims more records than the buffer has entries, or more samples than its
    // memory, is refused before anything is read.
    to.RecordsPerCapture = 4;
    offset = 0;
    EXPECT_FALSE(to.ReadBinaryFile(file, offset));
    EXPECT_TRUE(log.Has("[1878] Capture file holds 4 records, the buffer 3"));
    to.RecordsPerCapture = 3;
    // The memory holds 3 x 20 = 60 samples. At 21 per record, record 1 still ends at 42, but
    // record 2 would end at 63 and is the first one outside.
    to.SamplesPerRecord = 21;
    EXPECT_FALSE(to.ReadBinaryFile(file, offset));
    EXPECT_TRUE(log.Has("[1879] Capture buffer record 2 channel 0 lies outside its sample memory"));
    // The offset was not reset between the last two reads, so zero shows that neither of them read
    // anything.
    EXPECT_EQ(offset, 0u);
}

// Raw blocks of every packing mode: a buffer in memory, one in a mapped temporary file and a
// file-backed one end with the same samples after packing, writing, reading and unpacking.
TEST_F(CaptureBufferFilesTest, RawBlocksOfEveryPackingModeGiveTheSameSamples)
{
    // 30 samples, 3 records and 2 channels give 180 words, held in one block. The count is even
    // and divides into whole pairs, which mode 2 needs to store two samples in three bytes.
    constexpr std::uint32_t S = 30, R = 3, G = 2;
    constexpr std::uint64_t words = std::uint64_t{S} * R * G;
    // Prepares the same header for the three storage forms. The assertion on MappedBlock makes
    // sure that the mapped case is not silently run in plain memory, which would leave it
    // untested.
    auto setup = [](CCaptureBuffer& b, std::uint32_t mode, std::uint32_t window, bool mapped) {
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = window != 0;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * 2);
        config.DisableMemoryMappedFiles = !mapped;
        ASSERT_TRUE(b.Allocate(G, words * 2, static_cast<int>(R), 16, window != 0 || mapped, 1));
        ASSERT_EQ(b.MappedBlock, mapped ? 1u : 0u);
        b.BytesPerSample = 2;
        b.BitsPerSample = 16;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.StreamLayout = 1;
        b.EnabledChannelCount = G;
        b.EnabledChannelMask = 3;
        b.Flags = CCaptureBuffer::FlagStreaming | (mode << CCaptureBuffer::kPackingModeShift);
        b.FileBacked = window != 0;
    };
    for (const std::uint32_t mode : {0u, 1u, 2u}) {
        SCOPED_TRACE(mode);
        // Codes the packing keeps whole: 8 bits for mode 1, 12 for mode 2.
        std::vector<std::uint16_t> codes(words);
        for (std::uint64_t i = 0; i < words; ++i) {
            const auto v = static_cast<std::uint16_t>(i * 40503u + 17);
            // Packing drops the low bits, so these are cleared beforehand. Otherwise the unpacked
            // words could not equal the originals: 0x1234 would come back as 0x1200 in mode 1 and
            // as 0x1230 in mode 2.
            codes[i] = mode == 1 ? v & 0xFF00 : mode == 2 ? v & 0xFFF0 : v;
        }
        CCaptureBuffer source;
        setup(source, mode, 0, false);
        std::memcpy(source.SampleBlock, codes.data(), words * 2);
        ASSERT_TRUE(source.PackSamples());
        // 180 words take 360 bytes unpacked, 180 in mode 1 at one byte per sample, and 270 in mode
        // 2 at three bytes per pair.
        const std::uint64_t raw = mode == 0 ? words * 2 : mode == 1 ? words : words * 3 / 2;
        ASSERT_EQ(source.GetRawSize(), raw);
        const fs::path first = m_home.Temp() / "first.kvb";
        {
            platform::File file;
            ASSERT_TRUE(file.Open(first, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
            ASSERT_TRUE(source.WriteRawFile(file));
        }
        ASSERT_EQ(ReadFileBytes(first).size(), raw);

        platform::File file;
        ASSERT_TRUE(file.Open(first, platform::FileAccess::Read, platform::FileCreation::OpenExisting));
        // The open file serves several reads in a row, each starting from its own offset of 0. In
        // plain or mapped memory a read also unpacks, so the packing mode must be 0 afterwards.
        for (const bool mapped : {false, true}) {
            CCaptureBuffer memory;
            setup(memory, mode, 0, mapped);
            std::uint64_t offset = 0;
            ASSERT_TRUE(memory.ReadRawFile(file, offset, 0));
            EXPECT_EQ(offset, raw);
            EXPECT_EQ(memory.PackingMode(), 0u);
            EXPECT_EQ(std::memcmp(memory.SampleBlock, codes.data(), words * 2), 0) << "mapped " << mapped;
        }

        // File-backed, in pieces smaller than the block: the backing file keeps the packed bytes.
        CCaptureBuffer backed;
        // A window of 7 samples is 14 bytes, so the block passes through in many pieces. No
        // unpacking takes place here: the buffer keeps its mode, and both the backing file and the
        // file written from it must match the first file byte for byte.
        setup(backed, mode, 7, false);
        std::uint64_t offset = 0;
        ASSERT_TRUE(backed.ReadRawFile(file, offset, 0));
        EXPECT_EQ(backed.PackingMode(), mode);
        std::string kept(raw, '\0');
        ASSERT_TRUE(backed.ReadBackingFile(kept.data(), raw, 0));
        EXPECT_EQ(kept, ReadFileBytes(first));
        const fs::path second = m_home.Temp() / "second.kvb";
        {
            platform::File out;
            ASSERT_TRUE(out.Open(second, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
            ASSERT_TRUE(backed.WriteRawFile(out));
        }
        EXPECT_EQ(ReadFileBytes(second), ReadFileBytes(first));
    }

    // Raw blocks exist only for single-block buffers.
    korvel::test::LogCapture log;
    CCaptureBuffer plain;
    // Make leaves StreamLayout at its initial value, so this is a buffer of per-channel records.
    // Both directions must be refused, each with its own line.
    Make(plain, 1, 10, 1, 2);
    platform::File file;
    ASSERT_TRUE(file.Open(m_home.Temp() / "plain.kvb", platform::FileAccess::ReadWrite,
                          platform::FileCreation::CreateAlways));
    EXPECT_FALSE(plain.WriteRawFile(file));
    std::uint64_t offset = 0;
    EXPECT_FALSE(plain.ReadRawFile(file, offset, 0));
    EXPECT_TRUE(log.Has("[648] Write raw single-port data not supported"));
    EXPECT_TRUE(log.Has("[651] Read raw single-port data not supported"));
}

// A packed streaming block, exactly as long as its packed bytes, unpacks into another buffer to
// the words an in-place unpacking makes, with the transfer's header; the packed buffer stays packed.
TEST_F(CaptureBufferFilesTest, PackedStreamingBlocksUnpackIntoAnotherBuffer)
{
    struct Case
    {
        std::uint32_t mode;
        int G;
        std::uint32_t S, R;
    } const cases[] = {
        {1, 2, 33, 3},
        {2, 2, 32, 2}, // whole steps of eight pairs up to the block's last byte
        {2, 1, 33, 1}, // an odd count: the last word has no pair
    };
    // The block size is passed in separately from the header, so one header can describe a roomy
    // block for unpacking in place or one that ends with its last packed byte.
    auto stream = [](CCaptureBuffer& b, const Case& k, std::uint64_t bytes) {
        ASSERT_TRUE(b.Allocate(k.G, bytes, 0, 16, 0, 1));
        b.BytesPerSample = 2;
        b.BitsPerSample = 12;
        b.CodeShift = 4;
        b.SamplesPerRecord = k.S;
        b.RecordsPerCapture = k.R;
        b.StreamLayout = 1;
        b.EnabledChannelCount = k.G;
        b.EnabledChannelMask = (1u << k.G) - 1;
        b.Flags = CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved |
                  (k.mode << CCaptureBuffer::kPackingModeShift);
        b.SampleStride = static_cast<std::uint32_t>(k.G);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << k.mode << ", " << k.G << " x " << k.S << " x " << k.R);
        const std::uint64_t words = std::uint64_t{k.S} * k.R * static_cast<std::uint64_t>(k.G);
        std::vector<std::uint16_t> codes(words);
        for (std::uint64_t i = 0; i < words; ++i) {
            const auto v = static_cast<std::uint16_t>(i * 40503u + 17);
            codes[i] = k.mode == 1 ? v & 0xFF00 : v & 0xFFF0;
        }
        CCaptureBuffer inPlace;
        stream(inPlace, k, words * 2);
        std::memcpy(inPlace.SampleBlock, codes.data(), words * 2);
        // Packing in place yields reference bytes without writing the format out by hand. They
        // must be copied before UnpackSamples below turns the same memory back into words.
        ASSERT_TRUE(inPlace.PackSamples());
        const std::uint64_t raw = inPlace.GetRawSize();
        CCaptureBuffer packed;
        // The block has no spare bytes after the packed data, so unpacking that reads ahead in
        // larger steps would run past its end at the last step.
        stream(packed, k, raw);
        ASSERT_EQ(packed.SampleBlockSize, raw);
        std::memcpy(packed.SampleBlock, inPlace.SampleBlock, raw);
        const std::vector<std::uint8_t> packedBytes(static_cast<std::uint8_t*>(packed.SampleBlock),
                                                    static_cast<std::uint8_t*>(packed.SampleBlock) + raw);
        ASSERT_TRUE(inPlace.UnpackSamples());
        // With 33 words the last one has no partner in the pairwise packing of mode 2, and the
        // expected result for it is zero.
        if (words & 1)
            codes.back() = 0;
        ASSERT_EQ(std::memcmp(inPlace.SampleBlock, codes.data(), words * 2), 0);

        // A room of one channel more than the transfer's: that one is off.
        CCaptureBuffer room;
        // The target is larger than needed in both channels and bytes. It must take the record
        // layout from the packed buffer, lose the packing bits from its flags and switch off the
        // channel that has no data.
        ASSERT_TRUE(room.Allocate(k.G + 1, words * 2 + 64, 0, 16, 0, 1));
        ASSERT_EQ(packed.GetUnpackedSize(), words * 2);
        ASSERT_TRUE(room.TakeUnpacked(packed));
        EXPECT_EQ(std::memcmp(room.SampleBlock, codes.data(), words * 2), 0);
        EXPECT_EQ(room.PackingMode(), 0u);
        EXPECT_EQ(room.Flags, CCaptureBuffer::FlagStreaming | CCaptureBuffer::FlagInterleaved);
        EXPECT_EQ(room.SamplesPerRecord, k.S);
        EXPECT_EQ(room.RecordsPerCapture, k.R);
        EXPECT_EQ(room.SampleStride, static_cast<std::uint32_t>(k.G));
        EXPECT_EQ(room.StreamLayout, 1u);
        EXPECT_EQ(room.Channels[k.G].Disabled, 1u);
        // Taking the data must not change the source: its mode and its bytes are compared with the
        // copy made before.
        EXPECT_EQ(packed.PackingMode(), k.mode);
        EXPECT_EQ(std::memcmp(packed.SampleBlock, packedBytes.data(), raw), 0);
    }

    // Refused, logged: another mode, a room too small, a block shorter than its packed bytes.
    korvel::test::LogCapture log;
    const Case k{2, 2, 32, 2};
    CCaptureBuffer packed;
    stream(packed, k, 192);
    CCaptureBuffer room;
    // 2 x 32 x 2 = 128 words need 256 bytes, and the room has one less. Their packed form takes
    // 192 bytes, the size of the source block.
    ASSERT_TRUE(room.Allocate(2, 255, 0, 16, 0, 1));
    EXPECT_FALSE(room.TakeUnpacked(packed));
    EXPECT_TRUE(log.Has("[2341] Packed capture buffer of 192 bytes does not unpack into 255 bytes"));
    CCaptureBuffer wide;
    ASSERT_TRUE(wide.Allocate(2, 256, 0, 16, 0, 1));
    // 33 samples per record make 132 words, which would need 198 packed bytes where the block has
    // 192, and 264 bytes of room where there are 256.
    packed.SamplesPerRecord = 33;
    EXPECT_FALSE(wide.TakeUnpacked(packed));
    packed.SamplesPerRecord = 32;
    packed.Flags = CCaptureBuffer::FlagStreaming | (3u << CCaptureBuffer::kPackingModeShift);
    EXPECT_FALSE(wide.TakeUnpacked(packed));
    EXPECT_TRUE(log.Has("[1551] Unexpected data packing mode 3"));
}

// The in-memory and the file-backed form of one layout write the same bytes, read them back to
// the same bytes, and each logs its own lines when the file is cut short or cannot be written.
TEST_F(CaptureBufferFilesTest, BinaryBlocksOfBothFormsMatchAndLogTheirOwnLines)
{
    constexpr std::uint32_t S = 10, R = 2, H = 8, G = 2;
    struct Case
    {
        const char* name;
        std::uint32_t flags;   // single-block layouts; 0: per-channel records
        std::uint32_t headers; // header samples
        const char* cutMemory; // the read of a block cut 4 bytes into record 1's samples
        const char* cutFile;
        const char* failMemory; // the first sample write to an unwritable file
        const char* failFile;
    };
    // The byte counts in the messages show the size of one read. In memory that is one channel's
    // 20 bytes or an interleaved record's 40. File-backed it is limited by the window: 8 samples
    // or 16 bytes per channel, or 12 samples or 24 bytes for a single block, while a 20-byte
    // channel run fits whole.
    const Case cases[] = {
        {"per-channel records", 0, 0, "[325] Read binary ReadFile returned 4 of 20 bytes -- 0",
         "[700] Read binary ReadFile returned 4 of 16 bytes -- 0", "[348] Write channel data failed -- ",
         "[692] Write channel data failed -- "},
        {"interleaved with record headers",
         CCaptureBuffer::FlagInterleaved | CCaptureBuffer::FlagRecordHeaders, H,
         "[530] Read sample-interlaved binary ReadFile returned 4 of 40 bytes -- 0",
         "[697] Read sample-interlaved binary ReadFile returned 4 of 24 bytes -- 0",
         "[525] Write sample-interleaved data failed -- ", "[690] Write sample-interleaved data failed -- "},
        {"interleaved", CCaptureBuffer::FlagInterleaved, 0,
         "[530] Read sample-interlaved binary ReadFile returned 4 of 40 bytes -- 0",
         "[697] Read sample-interlaved binary ReadFile returned 4 of 24 bytes -- 0",
         "[525] Write sample-interleaved data failed -- ", "[690] Write sample-interleaved data failed -- "},
        {"channel after channel with record headers", CCaptureBuffer::FlagRecordHeaders, H,
         "[325] Read binary ReadFile returned 4 of 20 bytes -- 0",
         "[700] Read binary ReadFile returned 4 of 20 bytes -- 0", "[348] Write channel data failed -- ",
         "[692] Write channel data failed -- "},
    };
    constexpr std::uint32_t window = 12; // samples of the file-backed form's memory
    // Builds either form of a case. Per-channel buffers come back unfilled and are filled by the
    // caller; single-block ones get a pattern over the whole block, header space included, so
    // their record headers hold nonzero ticks to export.
    auto make = [](CCaptureBuffer& b, const Case& k, bool backed) {
        if (!k.flags && !k.headers) {
            Make(b, G, S, R, 2, backed ? 8 : 0);
            return;
        }
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = backed;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * 2);
        config.DisableMemoryMappedFiles = true;
        // With headers the block is 2 x 2 x 18 x 2 = 144 bytes, without them 80. The pattern is
        // built once and then copied to memory or to the backing file, so both forms begin with
        // identical content.
        const std::uint64_t block = std::uint64_t{R} * G * (k.headers + S) * 2;
        ASSERT_TRUE(b.Allocate(G, block, static_cast<int>(R), 16, backed, 1));
        b.BytesPerSample = 2;
        b.BitsPerSample = 16;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.StreamLayout = 1;
        b.HeaderSamples = k.headers;
        b.EnabledChannelCount = G;
        b.EnabledChannelMask = 3;
        b.SampleStride = (k.flags & CCaptureBuffer::FlagInterleaved) ? G : 1;
        b.Flags = CCaptureBuffer::FlagStreaming | k.flags;
        b.FileBacked = backed;
        std::string pattern(block, '\0');
        for (std::uint64_t i = 0; i < block; ++i)
            pattern[i] = static_cast<char>(i * 7 + 1);
        if (backed)
            ASSERT_TRUE(b.WriteBackingFile(pattern.data(), pattern.size(), 0));
        else
            std::memcpy(b.SampleBlock, pattern.data(), pattern.size());
    };
    // The file is closed before it is read back, so the returned bytes are those that reached the
    // disk.
    auto write = [&](CCaptureBuffer& b, const std::string& name) {
        const fs::path path = m_home.Temp() / name;
        platform::File file;
        EXPECT_TRUE(file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways));
        EXPECT_TRUE(b.WriteBinaryFile(file));
        file.Close();
        return ReadFileBytes(path);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CCaptureBuffer memory, backed;
        make(memory, k, false);
        make(backed, k, true);
        if (!k.flags && !k.headers) {
            Describe(memory);
            Describe(backed);
            Fill(memory);
            Fill(backed);
        }
        const std::string bytes = write(memory, "memory.kvb");
        // Two records of 8 + 40 bytes make 96 for each layout, because header space in the buffer
        // is not part of the file.
        ASSERT_EQ(bytes.size(), R * (8 + G * S * 2));
        EXPECT_EQ(write(backed, "backed.kvb"), bytes);

        // Round trip through each form into a cleared buffer of the same form.
        WriteFileBytes(m_home.Temp() / "block.kvb", bytes);
        for (const bool file : {false, true}) {
            SCOPED_TRACE(file ? "file-backed" : "in memory");
            CCaptureBuffer to;
            make(to, k, file);
            if (file) {
                // The target is cleared wherever its samples live. Otherwise it would still hold
                // the pattern written by make, and a read that stored nothing would pass.
                const std::string zero(std::uint64_t{R} * G * (k.headers + S) * 2, '\0');
                ASSERT_TRUE(to.WriteBackingFile(zero.data(), zero.size(), 0));
            } else {
                std::memset(to.SampleBlock, 0, to.SampleBlockSize);
            }
            // The timestamps of single-block buffers live in their record headers, which the
            // block does not restore: compare the samples only.
            platform::File in;
            ASSERT_TRUE(in.Open(m_home.Temp() / "block.kvb", platform::FileAccess::Read,
                                platform::FileCreation::OpenExisting));
            std::uint64_t offset = 0;
            ASSERT_TRUE(to.ReadBinaryFile(in, offset));
            EXPECT_EQ(offset, bytes.size());
            const std::string again = write(to, "again.kvb");
            for (std::uint32_t r = 0; r < R; ++r) {
                const std::size_t at = r * (8 + G * S * 2);
                EXPECT_EQ(again.substr(at + 8, G * S * 2), bytes.substr(at + 8, G * S * 2)) << r;
            }

            korvel::test::LogCapture log;
            // One whole record of 48 bytes, the timestamp of the next and 4 sample bytes: 60 in
            // total. This read overwrites the target, so it has to come after the round trip has
            // been compared.
            WriteFileBytes(m_home.Temp() / "cut.kvb", bytes.substr(0, (8 + G * S * 2) + 8 + 4));
            platform::File cut;
            ASSERT_TRUE(cut.Open(m_home.Temp() / "cut.kvb", platform::FileAccess::Read,
                                 platform::FileCreation::OpenExisting));
            offset = 0;
            EXPECT_FALSE(to.ReadBinaryFile(cut, offset));
            EXPECT_TRUE(log.Has(file ? k.cutFile : k.cutMemory)) << ::testing::PrintToString(log.Lines());

            // A file open for reading only: the sample write fails, then the block's own line.
            log.Clear();
            // The continuous flag leaves out the timestamps, so the first write to fail is one of
            // samples, the one whose message is being checked.
            to.Flags |= CCaptureBuffer::FlagContinuous;
            EXPECT_FALSE(to.WriteBinaryFile(cut));
            const std::vector<std::string> lines = log.Lines();
            ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[0].rfind(file ? k.failFile : k.failMemory, 0), 0u) << lines[0];
            // The second line is the enclosing function's own report and ends with the error
            // number, which the file object still holds from the failed write.
            EXPECT_EQ(lines[1], (file ? "[694] Write binary capture buffer failed -- "
                                      : "[312] Write binary capture buffer failed -- ") +
                                    std::to_string(cut.LastError()));
        }
    }
}

// Each storage form logs its own lines for raw blocks it cannot write, read or take.
TEST_F(CaptureBufferFilesTest, RawBlockFailuresLogEachFormsLines)
{
    // Writing and reading use separate messages in each storage form, so a log line tells which
    // path was running. The two unsupported lines stand in the order write, read.
    struct Case
    {
        std::uint32_t window; // 0 in memory
        const char* writeFailed;
        const char* cut;
        const char* unsupported[2];
    };
    const Case cases[] = {
        {0,
         "[649] Write raw sample buffer failed -- ",
         "[654] Read raw sample data read 30 of 120 bytes -- 0",
         {"[648] Write raw single-port data not supported", "[651] Read raw single-port data not supported"}},
        {7,
         "[702] WriteFile failed -- ",
         "[707] ReadFile returned 2 of 14 bytes -- 0",
         {"[701] Write raw single-port data not supported", "[704] Read raw single-port data not supported"}},
    };
    // Thirty bytes are a quarter of the 120-byte block used below. The file is opened for reading
    // only, so it serves both the failing write and the short read.
    WriteFileBytes(m_home.Temp() / "cut.kvb", std::string(30, '\x5a'));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.window);
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = k.window != 0;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(k.window * 2);
        config.DisableMemoryMappedFiles = true;
        CCaptureBuffer b;
        ASSERT_TRUE(b.Allocate(2, 2 * 30 * 2, 1, 16, k.window != 0, 1));
        b.BytesPerSample = 2;
        b.BitsPerSample = 16;
        b.SamplesPerRecord = 30;
        b.RecordsPerCapture = 1;
        b.StreamLayout = 1;
        b.EnabledChannelCount = 2;
        b.EnabledChannelMask = 3;
        b.Flags = CCaptureBuffer::FlagStreaming;
        b.FileBacked = k.window != 0;

        korvel::test::LogCapture log;
        platform::File cut;
        ASSERT_TRUE(cut.Open(m_home.Temp() / "cut.kvb", platform::FileAccess::Read,
                             platform::FileCreation::OpenExisting));
        EXPECT_FALSE(b.WriteRawFile(cut));
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].rfind(k.writeFailed, 0), 0u) << log.Lines()[0];
        // 30 bytes for a block of 120: in memory one read, file-backed the third piece of 14.
        std::uint64_t offset = 0;
        log.Clear();
        EXPECT_FALSE(b.ReadRawFile(cut, offset, 0));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{k.cut});
        EXPECT_EQ(offset, 30u);

        log.Clear();
        // The rest of the header is unchanged, so this field alone turns the buffer into one for
        // which raw blocks are refused in both directions.
        b.StreamLayout = 0;
        EXPECT_FALSE(b.WriteRawFile(cut));
        EXPECT_FALSE(b.ReadRawFile(cut, offset, 0));
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{k.unsupported[0], k.unsupported[1]}));
    }
}
