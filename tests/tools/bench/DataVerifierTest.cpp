#include "tools/bench/DataVerifier.h"

#include "platform/Format.h"
#include "tests/tools/bench/DiskBenchmarkFixture.h"
#include "tests/tools/bench/TestCaptureFile.h"

#include <algorithm>
#include <atomic>
#include <map>

using namespace korvel::test;

namespace {

class DataVerifier : public DiskBenchmarkFixture
{
protected:
    std::filesystem::path File() const { return home.Root() / "capture.kvb"; }
    // Runs the verifier on the file's channel; its result.
    int Verify(int channel, std::uint32_t limit = 0, std::int64_t maxErrors = 1000)
    {
        entries.clear();
        results = DV_RESULTS{};
        verifier = std::make_unique<CDataVerifier>();
        verifier->path = File();
        verifier->channel = channel;
        verifier->errorLimit = limit;
        verifier->maxErrors = maxErrors;
        verifier->blockSize = 4096;
        verifier->entries = &entries;
        verifier->results = &results;
        return verifier->Run();
    }
    std::vector<DV_ENTRY> entries;
    DV_RESULTS results;
    std::unique_ptr<CDataVerifier> verifier;
};

// A clean sine of 128 samples a period in every layout the recording runs write: no mismatch,
// its period and levels found. The other channels hold other signals, so reading one of them
// shows.
TEST_F(DataVerifier, CleanSineInEveryLayoutHasNoMismatch)
{
    CConfig::Instance().ChannelsPerBoard = 2;
    struct Case
    {
        const char* name;
        TestCapture file;
        int channel;
    };
    auto base = [] {
        TestCapture t;
        t.code = [](std::uint32_t c, std::int64_t p) { return SineCode(p, c == 1 ? 128.0 : 50.0); };
        return t;
    };
    std::vector<Case> cases;
    cases.push_back({"blocked", base(), 1});
    {
        Case c{"interleaved", base(), 1};
        c.file.flags |= capture_file::FlagInterleaved;
        cases.push_back(c);
    }
    {
        Case c{"several records a buffer", base(), 1};
        c.file.records = 4;
        c.file.samplesPerRecord = 256;
        c.file.code = [](std::uint32_t ch, std::int64_t p) { return SineCode(p, ch == 1 ? 128.0 : 50.0); };
        cases.push_back(c);
    }
    {
        Case c{"second board", base(), 3};
        c.file.boards = 2;
        c.file.code = [](std::uint32_t ch, std::int64_t p) { return SineCode(p, ch == 3 ? 128.0 : 50.0); };
        cases.push_back(c);
    }
    for (std::uint32_t packing : {1u, 2u}) {
        Case c{packing == 1 ? "raw packed to bytes" : "raw packed to 12 bits", base(), 1};
        c.file.flags = capture_file::FlagNoRecordInfo | capture_file::FlagRaw;
        c.file.bufferFlags = (packing << 28) | 0x10; // interleaved
        c.file.bits = packing == 1 ? 8 : 12;
        c.file.code = [bits = c.file.bits](std::uint32_t ch, std::int64_t p) {
            return SineCode(p, ch == 1 ? 128.0 : 50.0, 12000, 32768, bits);
        };
        cases.push_back(c);
    }
    {
        Case c{"one byte a sample", base(), 1};
        c.file.bits = 8;
        c.file.bytes = 1;
        c.file.code = [](std::uint32_t ch, std::int64_t p) {
            return SineCode(p, ch == 1 ? 128.0 : 50.0) >> 8;
        };
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        c.file.Write(File());
        EXPECT_EQ(Verify(c.channel), 1) << c.name << ": " << verifier->ErrorText();
        EXPECT_TRUE(entries.empty()) << c.name << ": " << entries.size();
        EXPECT_NEAR(results.samplesPerCycle, 128.0, 1.0) << c.name;
        EXPECT_EQ(results.samplesPerFile,
                  std::int64_t(c.file.acquisitions) * c.file.records * c.file.samplesPerRecord)
            << c.name;
        EXPECT_GT(results.samplesCompared, results.samplesPerFile - 128) << c.name;
        EXPECT_EQ(results.continuous, (c.file.flags & capture_file::FlagNoRecordInfo) ? 1u : 0u) << c.name;
    }
}

// Three rewritten samples give exactly three entries, each where it was rewritten; the
// comparison goes on after each with a new phase fit.
TEST_F(DataVerifier, RewrittenSamplesAreListedOnceEach)
{
    const std::map<std::int64_t, int> glitches{{1000, +3000}, {5000, -4000}, {7777, +2500}};
    TestCapture t;
    t.perBoard = 1;
    t.code = [&](std::uint32_t, std::int64_t p) {
        const auto g = glitches.find(p);
        return SineCode(p, 128.0) + (g == glitches.end() ? 0 : g->second);
    };
    t.Write(File());
    ASSERT_EQ(Verify(0, 1000), 1) << verifier->ErrorText();
    ASSERT_EQ(entries.size(), 3u);
    std::size_t i = 0;
    for (const auto& [p, delta] : glitches) {
        const DV_ENTRY& e = entries[i++];
        EXPECT_EQ(e.sampleInFile, p);
        EXPECT_EQ(e.buffer, static_cast<std::uint32_t>(p / 1024));
        EXPECT_EQ(e.positionInBuffer, static_cast<std::uint32_t>(p % 1024));
        EXPECT_EQ(e.recordInBuffer, 0u);
        EXPECT_EQ(e.sampleInRecord, static_cast<std::uint32_t>(p % 1024));
        EXPECT_NEAR(e.ideal, SineCode(p, 128.0), 1) << p;
        EXPECT_EQ(e.actual, SineCode(p, 128.0) + delta);
        EXPECT_NEAR(e.error, std::abs(delta), 1);
        EXPECT_NEAR(e.errorPercent, delta * 100.0 / 32768, 0.01);
    }
    EXPECT_EQ(verifier->Mismatches(), 3);
    // At most one error a run: the first stops it.
    ASSERT_EQ(Verify(0, 1000, 1), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1041] Stopped at maximum error count.");
    EXPECT_EQ(entries.size(), 1u);
}

// Record files: each record holds one level of a slow sine; the record means are compared.
TEST_F(DataVerifier, RecordFileComparesRecordMeans)
{
    TestCapture t;
    t.flags = 0; // records with information, not continuous
    t.perBoard = 1;
    t.samplesPerRecord = 64;
    t.records = 16;
    t.acquisitions = 16;
    t.code = [](std::uint32_t, std::int64_t p) { return SineCode(p / 64, 32.0); };
    t.Write(File());
    ASSERT_EQ(Verify(0), 1) << verifier->ErrorText();
    EXPECT_TRUE(entries.empty());
    EXPECT_NEAR(results.samplesPerCycle, 32.0, 1.0);
    EXPECT_EQ(results.continuous, 0u);
    EXPECT_EQ(results.largestCode, SineCode(8, 32.0));
}

// A record whose samples spread beyond a given limit is logged, also in the first block (here
// the whole file), and is no mismatch when its mean is right.
TEST_F(DataVerifier, RecordSpreadBeyondAGivenLimitIsLogged)
{
    for (const std::uint32_t bytes : {2u, 1u}) {
        TestCapture t;
        t.flags = 0;
        t.perBoard = 1;
        t.samplesPerRecord = 64;
        t.records = 16;
        t.acquisitions = 16;
        t.bits = 8 * bytes;
        t.bytes = bytes;
        const std::uint32_t shift = bytes == 1 ? 8 : 0, spike = 3000;
        t.code = [=](std::uint32_t, std::int64_t p) {
            const std::uint32_t level = SineCode(p / 64, 32.0);
            const std::uint32_t code = p == 37 * 64       ? level + spike
                                       : p == 37 * 64 + 1 ? level - spike
                                                          : level;
            return code >> shift;
        };
        t.Write(File());
        const std::uint32_t hi = (SineCode(37, 32.0) + spike) >> shift,
                            lo = (SineCode(37, 32.0) - spike) >> shift;
        ASSERT_EQ(Verify(0, 1000 >> shift), 1) << bytes << ": " << verifier->ErrorText();
        EXPECT_TRUE(entries.empty()) << bytes;
        const std::string line = platform::Format(
            bytes == 1 ? "[1458] Record 37 sample range = %02X - %02X = %02X exceeds limit %02X"
                       : "[1459] Record 37 sample range = %04X - %04X = %04X exceeds limit %04X",
            hi, lo, hi - lo, 1000u >> shift);
        EXPECT_TRUE(log.Has(line)) << line;
        EXPECT_FALSE(log.HasLineStarting(bytes == 1 ? "[1458] Record 36 " : "[1459] Record 36 ")) << bytes;
    }
}

// Files the verifier refuses, each with its message, before anything is allocated.
TEST_F(DataVerifier, RefusedFilesAndChannels)
{
    TestCapture t;
    t.code = [](std::uint32_t, std::int64_t p) { return SineCode(p, 128.0); };
    t.disabled = {1};
    t.Write(File());
    EXPECT_EQ(Verify(1), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1067] Channel 2 not enabled");
    EXPECT_EQ(Verify(5), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1067] Channel 6 not enabled");

    // A flat signal has no crossing: two-byte and one-byte messages.
    TestCapture flat = t;
    flat.code = [](std::uint32_t, std::int64_t) { return 0x80u; };
    flat.Write(File());
    EXPECT_EQ(Verify(0), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1039] Zero crossing not found in 1024 samples");
    flat.bits = 8;
    flat.bytes = 1;
    flat.Write(File());
    EXPECT_EQ(Verify(0), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1034] Zero crossing not found in 1024 samples");

    // A header that claims more than the file holds, and one of another type.
    t.Write(File());
    std::string bytes = ReadFileBytes(File());
    const std::uint32_t huge = 0x40000000;
    std::memcpy(bytes.data() + 16, &huge, 4); // samples per record
    WriteFileBytes(File(), bytes);
    EXPECT_EQ(Verify(0), 0);
    EXPECT_EQ(verifier->ErrorText().rfind("[1031] malloc ", 0), 0u) << verifier->ErrorText();
    bytes[0] = 'X';
    WriteFileBytes(File(), bytes);
    EXPECT_EQ(Verify(0), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1027] Invalid file type -- 62585658");

    std::filesystem::remove(File());
    EXPECT_EQ(Verify(0), 0);
    EXPECT_EQ(verifier->ErrorText(), "[1024] Open file failed -- 2");
}

// A file cut short after it was opened: each read fails with the line of its kind, logged once
// and kept as the error text; a block after the first one ends the run with the block's line.
TEST_F(DataVerifier, FailedReadsNameTheirKind)
{
    auto sine = [](std::uint32_t, std::int64_t p) { return SineCode(p, 128.0); };
    TestCapture continuous;
    continuous.perBoard = 1;
    continuous.code = sine;
    TestCapture records = continuous;
    records.flags = 0;
    records.samplesPerRecord = 64;
    records.records = 16;
    records.code = [](std::uint32_t, std::int64_t p) { return SineCode(p / 64, 32.0); };
    TestCapture packed = continuous;
    packed.flags = capture_file::FlagNoRecordInfo | capture_file::FlagRaw;
    packed.bufferFlags = 2u << 28;
    packed.bits = 12;
    packed.code = [](std::uint32_t, std::int64_t p) { return SineCode(p, 128.0, 12000, 32768, 12); };
    struct Case
    {
        const char* name;
        const TestCapture& file;
        std::uint64_t keptBuffers; // whole file buffers left in the file
        const char* logged;        // the read's line, with the buffer's size in the unit
        std::uint64_t unit;        // bytes of the unit
        std::string error;         // the error text; empty: the read's line
    };
    const std::vector<Case> cases{
        {"samples", continuous, 0, "[1035] Read %u samples at ", 2, ""},
        {"samples, later block", continuous, 2, "[1035] Read %u samples at ", 2,
         "[1040] Read 1024 samples at 2048 failed -- 5"},
        {"records", records, 0, "[1461] Read %u bytes at ", 1, ""},
        {"packed", packed, 0, "[1562] Read %u bytes at ", 1, ""},
    };
    for (const Case& c : cases) {
        c.file.Write(File());
        CDataVerifier v;
        v.path = File();
        v.blockSize = 1024;
        ASSERT_EQ(v.ReadFileHeader(), 1) << c.name << ": " << v.ErrorText();
        const std::uint64_t data = sizeof(CAPTURE_FILE_HEADER) + sizeof(CAPTURE_CHANNEL_HEADER);
        const std::uint64_t bufferBytes = (std::filesystem::file_size(File()) - data) / c.file.acquisitions;
        std::filesystem::resize_file(File(), data + c.keptBuffers * bufferBytes + bufferBytes / 2);
        log.Clear();
        EXPECT_EQ(v.VerifyWords(), 0) << c.name;
        const std::string logged = platform::Format(c.logged, static_cast<unsigned>(bufferBytes / c.unit)) +
                                   std::to_string(data + c.keptBuffers * bufferBytes) + " failed -- 5";
        EXPECT_EQ(v.ErrorText(), c.error.empty() ? logged : c.error) << c.name;
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), logged), 1) << c.name;
    }
}

// Abort: the run stops at its next look without an error text.
TEST_F(DataVerifier, AbortEndsWithoutErrorText)
{
    ManualClock clock;
    TestCapture t;
    t.perBoard = 1;
    t.acquisitions = 64;
    t.code = [&](std::uint32_t, std::int64_t p) { return SineCode(p, 128.0); };
    t.Write(File());
    std::atomic<std::uint32_t> abort{1};
    CDataVerifier v;
    v.path = File();
    v.blockSize = 1024;
    v.abortFlag = &abort;
    v.progressInterval = 0;
    RecordedProgress progress;
    v.progress = &progress;
    EXPECT_EQ(v.Run(), 0);
    EXPECT_TRUE(v.ErrorText().empty());
    EXPECT_TRUE(log.Has("Aborted"));
    EXPECT_EQ(progress.range, 100);
    ASSERT_FALSE(progress.texts.empty());
    EXPECT_EQ(progress.texts[0], "0 errors in 1024 samples ...");
}

} // namespace
