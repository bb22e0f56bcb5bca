// FlexPro, MATLAB level-4 and binary FFT data exports of board channels, and the exports of
// two-operand math channels.
#include "ExportTestSupport.h"
#include "dsp/FFT.h"
#include "analysis/MathChannel.h"
#include "analysis/ReferenceChannel.h"
#include "board/Board.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/MathChannelConfig.h"
#include "tests/analysis/ScriptedReaderHost.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using korvel::test::ReadFileBytes;
using korvel::test::WriteFileBytes;

namespace {

using export_test::Code;
using export_test::CrLfLines;

// One matrix of a level-4 file read back.
struct Matrix
{
    // The defaults describe a matrix that has not been read: -1 is not one of the type numbers
    // these tests expect.
    std::int32_t type = -1, rows = 0, columns = 0, imaginary = 0;
    std::string name;
    std::size_t data = 0; // offset of the first element
};

// Walks the file from header to header. Each matrix is five 32-bit integers (type, rows, columns,
// imaginary flag, name length), then the name with its terminating NUL, then the elements. For
// "T1" with 100 doubles that is 20 + 3 + 800 bytes, so the next header is expected at offset 823.
// Problems are reported through EXPECT, so a caller still gets the list and should assert its size
// before indexing.
std::vector<Matrix> Matrices(const std::string& bytes)
{
    std::vector<Matrix> out;
    std::size_t at = 0;
    while (at + 20 <= bytes.size()) {
        Matrix m;
        std::int32_t f[5];
        std::memcpy(f, bytes.data() + at, 20);
        m.type = f[0];
        m.rows = f[1];
        m.columns = f[2];
        m.imaginary = f[3];
        m.name = std::string(bytes.data() + at + 20, static_cast<std::size_t>(std::max(f[4] - 1, 0)));
        // The stored name length counts the terminating NUL, which is why the name above takes one
        // byte less and the elements start right after this byte.
        EXPECT_EQ(bytes[at + 20 + static_cast<std::size_t>(f[4]) - 1], '\0');
        m.data = at + 20 + static_cast<std::size_t>(f[4]);
        // Type 0 holds 8-byte doubles, 40 holds 16-bit words, and other types are taken as bytes,
        // such as 50. The step to the next header uses the columns alone, so it holds only for
        // real matrices of one row.
        const std::size_t size = m.type == 0 ? 8 : m.type == 40 ? 2 : 1;
        at = m.data + size * static_cast<std::size_t>(m.columns);
        out.push_back(m);
    }
    // Landing exactly on the end proves that the column counts match the data. A truncated last
    // matrix makes the offset overshoot, and stray trailing bytes leave it short.
    EXPECT_EQ(at, bytes.size());
    return out;
}

// Copies the bytes instead of casting the pointer, because elements are often unaligned: after the
// header and "T1" they begin at offset 23.
template <class T> T At(const std::string& bytes, std::size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Gives each test an output folder of its own and Make, which fills a buffer with known codes, so
// expected values can be computed from the record and sample index alone.
class ExportFormsTest : public korvel::test::BoardSystemTest
{
protected:
    void SetUp() override
    {
        BoardSystemTest::SetUp();
        Config().TempFolder.clear();
        Config().DisableMemoryMappedFiles = true;
        // The tests write only below this folder, which lets them check that it is empty, or count
        // its files, to show that an export left nothing else behind.
        m_dir = home.Root() / "out";
        fs::create_directories(m_dir);
    }

    // Two channels of R records of S samples, 12 bits in 16-bit words (code shift 4) or 8 bits in
    // bytes; code(r, s) per channel 0, code(r, s) ^ mask for channel 1.
    void Make(CCaptureBuffer& b, std::uint32_t S, std::uint32_t R, std::uint32_t bytes = 2,
              const std::function<std::uint32_t(int, std::uint32_t, std::uint32_t)>& code = nullptr)
    {
        // The size is multiplied in 64 bits so that large sample and record counts cannot wrap.
        // Make returns void because ASSERT_TRUE leaves the function with a plain return.
        ASSERT_TRUE(b.Allocate(2, std::uint64_t{S} * R * bytes, static_cast<int>(R), bytes * 8, 0));
        b.BytesPerSample = bytes;
        b.BitsPerSample = bytes == 2 ? 12 : 8;
        // A 12-bit code sits in the upper bits of its word: code 0x0ABC is stored as 0xABC0.
        // Exports of codes must shift it back down, while an export of stored words keeps it as it
        // is.
        b.CodeShift = bytes == 2 ? 4 : 0;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.SampleStride = 1;
        b.EnabledChannelCount = 2;
        b.EnabledChannelMask = 3;
        b.SamplesPerSecond = 1e9;
        // Sample 2 is time zero, so sample s lies at (s - 2) / 1e9 seconds and the first two
        // samples have negative times.
        b.PreTriggerSamples = 2;
        b.FullScaleCode = bytes == 2 ? 4096 : 256;
        b.MidScaleCode = bytes == 2 ? 2048 : 128;
        for (int c = 0; c < 2; ++c) {
            // With the probe factor of 10 the range is 8 V and the offset 1 V. Volts are 2 x 0.1 x
            // 10 - (0.4 + 0.1) x 10 + code x 8 / 4096, which is -3 + code / 512 for 12-bit codes:
            // code 0 is -3 V and code 2048 is +1 V.
            b.Channels[c].PeakToPeakInputRangeVolts = 0.8;
            b.Channels[c].OffsetVolts = 0.1;
            b.Channels[c].ProbeAttenuation = 10;
        }
        for (std::uint32_t r = 0; r < R; ++r) {
            // Timestamps are filled only when the buffer has an array for them. Record r gets 1000
            // x r ticks, so record 0 adds nothing to its sample times while later records are
            // shifted.
            if (b.RecordTimestamps)
                b.RecordTimestamps[r] = CaptureTimestamp{0, 1000u * r};
            for (int c = 0; c < 2; ++c) {
                std::uint8_t* p = b.GetSamplePointer(static_cast<int>(r), c, 0);
                for (std::uint32_t s = 0; s < S; ++s) {
                    // A caller's function receives channel, record and sample in that order.
                    // Without one, both channels hold the same Code(r, s), cut to its low 8 bits
                    // for byte samples.
                    const std::uint32_t k =
                        code ? code(c, r, s) : (bytes == 2 ? Code(r, s) : Code(r, s) & 0xFF);
                    if (bytes == 2) {
                        const auto w = static_cast<std::uint16_t>(k << 4);
                        std::memcpy(p + 2 * s, &w, 2);
                    } else {
                        p[s] = static_cast<std::uint8_t>(k);
                    }
                }
            }
        }
    }

    fs::path m_dir;
};

// --- FlexPro ---

TEST_F(ExportFormsTest, FlexProHeaderLinesCountsAndCodes)
{
    CCaptureBuffer b;
    Make(b, 1000, 3);
    // The path carries no extension; the writer adds ".fpf". The arguments after the cancel
    // pointer are the continuous flag, the transfer index and count, the merge flag, the first
    // record and the records per transfer. Format 3 writes codes and format 2 volts.
    ASSERT_TRUE(b.ExportFlexPro(0, 0, 1, 0, 999, m_dir / "one", 3, nullptr, false, 0, 1, false, 0, 1));
    const auto lines = CrLfLines(ReadFileBytes(m_dir / "one.fpf"));
    // The header takes 18 lines, so sample s of the file is at index 18 + s here and in the merged
    // check below.
    ASSERT_EQ(lines.size(), 18u + 1000u);
    EXPECT_EQ(lines[1], (m_dir / "one").string() + "\t");
    EXPECT_EQ(lines[2], "\"Signal 1000 FloatingPoint32 \"\"%g\"\" FloatingPoint32 \"\"\"\"\"\t");
    EXPECT_EQ(lines[3], "Captured By \tNone");
    EXPECT_EQ(lines[4], "\t");
    EXPECT_EQ(lines[5], "sec\tLSB");
    // These two lines are checked only for being equal and 20 characters long; their text is not
    // pinned.
    EXPECT_EQ(lines[6], lines[7]);
    EXPECT_EQ(lines[6].size(), 20u);
    EXPECT_EQ(lines[9], lines[1]);
    const std::vector<std::string> tail = {"(unknown)\t", "KorvelTech\t", "None\t", "\t",
                                           "\t",          "\t",           "\t",     "\t"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 10, lines.begin() + 18), tail);
    // Time from the pre-trigger point and the record's timestamp (1000 ticks), then the code.
    const double seconds = b.GetRecordTimestamp(1);
    char expect[64];
    std::snprintf(expect, sizeof expect, "%2.10f\t%d", (5 - 2) / 1e9 + seconds, Code(1, 5));
    EXPECT_EQ(lines[18 + 5], expect);

    // Three merged records of one transfer: one header announcing 3000 lines.
    for (int r = 0; r < 3; ++r)
        ASSERT_TRUE(b.ExportFlexPro(0, 0, r, 0, 999, m_dir / "merged", 2, nullptr, false, 0, 1, true, 0, 3));
    const auto merged = CrLfLines(ReadFileBytes(m_dir / "merged.fpf"));
    ASSERT_EQ(merged.size(), 18u + 3000u);
    EXPECT_EQ(merged[2], "\"Signal 3000 FloatingPoint32 \"\"%g\"\" FloatingPoint32 \"\"\"\"\"\t");
    EXPECT_EQ(merged[5], "sec\tVolts");
    std::snprintf(expect, sizeof expect, "%2.10f\t%4.8f", (7 - 2) / 1e9 + b.GetRecordTimestamp(2),
                  2 * 0.1 * 10 - (0.4 + 0.1) * 10 + Code(2, 7) * 8.0 / 4096);
    EXPECT_EQ(merged[18 + 2007], expect);
}

// POSIX TZ strings count hours west of UTC, so the sign flips in the file: "XXX-1" is one hour
// ahead and gives UTC1.0, "XXX5" gives UTC-5.0. Zero keeps the minus sign of a negated
// floating-point zero.
TEST_F(ExportFormsTest, FlexProZoneOffsetInLineOne)
{
    CCaptureBuffer b;
    Make(b, 4, 1);
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer is used only to tell whether TZ was set at all.
    const std::string keep = saved ? saved : "";
    const struct
    {
        const char* tz;
        const char* text;
    } cases[] = {{"XXX-1", "UTC1.0\t"}, {"XXX5", "UTC-5.0\t"}, {"UTC0", "UTC-0.0\t"}};
    for (const auto& c : cases) {
        ::setenv("TZ", c.tz, 1);
        // The test calls no tzset before exporting, so the writer has to pick up the changed zone
        // itself. The same file name is used for each zone, so an unmerged export must also
        // replace the earlier file.
        ASSERT_TRUE(b.ExportFlexPro(0, 0, 0, 0, 3, m_dir / "tz", 2, nullptr, false, 0, 1, false, 0, 1));
        const auto lines = CrLfLines(ReadFileBytes(m_dir / "tz.fpf"));
        EXPECT_EQ(lines.at(0), std::string("FlexPro Text Data File Version 1.0 at ") + c.text) << c.tz;
    }
    // The environment belongs to the whole process, so the zone is put back for the tests that
    // follow; a variable that was unset is removed again, not left empty.
    if (saved)
        ::setenv("TZ", keep.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// --- MATLAB ---

TEST_F(ExportFormsTest, MatlabTypesAndCodes)
{
    CCaptureBuffer wide, narrow;
    Make(wide, 100, 1, 2);
    Make(narrow, 100, 1, 1);
    ASSERT_TRUE(wide.ExportMatlab(0, 0, 0, 0, 99, m_dir / "w", 5, nullptr, false, 0, 1, false, 0, 1));
    ASSERT_TRUE(narrow.ExportMatlab(0, 0, 0, 0, 99, m_dir / "n", 5, nullptr, false, 0, 1, false, 0, 1));
    // First and last sample are both included: 10 to 19 gives 10 columns. The times keep their
    // place in the record, so the first one is (10 - 2) / 1e9 and not that of sample 0.
    ASSERT_TRUE(wide.ExportMatlab(0, 0, 0, 10, 19, m_dir / "v", 4, nullptr, false, 0, 1, false, 0, 1));
    const std::string w = ReadFileBytes(m_dir / "w.mat"), n = ReadFileBytes(m_dir / "n.mat"),
                      v = ReadFileBytes(m_dir / "v.mat");
    const auto mw = Matrices(w), mn = Matrices(n), mv = Matrices(v);
    ASSERT_EQ(mw.size(), 2u);
    ASSERT_EQ(mn.size(), 2u);
    ASSERT_EQ(mv.size(), 2u);
    // The header bytes of "T1" exactly: type 0, 1 row, 100 columns, real, "T1\0".
    const std::string t1("\0\0\0\0\1\0\0\0\x64\0\0\0\0\0\0\0\3\0\0\0T1\0", 23);
    // The explicit length of 23 keeps the embedded NUL bytes, at the first of which the literal
    // would otherwise end. It covers the 20-byte header and "T1" with its terminator; the integers
    // are little-endian, so 100 columns appear as \x64 followed by three zero bytes.
    EXPECT_EQ(w.substr(0, 23), t1);
    EXPECT_EQ(mw[1].name, "Y1");
    EXPECT_EQ(mw[1].type, 40);
    EXPECT_EQ(mn[1].type, 50);
    EXPECT_EQ(mv[1].type, 0);
    EXPECT_EQ(mv[0].columns, 10);
    for (std::uint32_t s = 0; s < 100; ++s) {
        // Format 5 picks the element type from the sample width and writes codes shifted down, so
        // the 16-bit words stay below 4096 although the buffer holds them shifted up by 4.
        ASSERT_EQ(At<std::uint16_t>(w, mw[1].data + 2 * s), Code(0, s)) << s; // 0..4095
        ASSERT_EQ(static_cast<std::uint8_t>(n[mn[1].data + s]), Code(0, s) & 0xFF) << s;
        ASSERT_EQ(At<double>(w, mw[0].data + 8 * s), (s - 2.0) / 1e9) << s;
    }
    EXPECT_EQ(At<double>(v, mv[0].data), (10 - 2.0) / 1e9);
    EXPECT_EQ(At<double>(v, mv[1].data), 2 * 0.1 * 10 - (0.4 + 0.1) * 10 + Code(0, 10) * (0.8 * 10) / 4096);
}

TEST_F(ExportFormsTest, MatlabMergedNamesAndContinuousStream)
{
    CCaptureBuffer b;
    Make(b, 1000, 3);
    // Transfer 1 of an export of 3 records per transfer, merged into one file.
    for (int r = 0; r < 3; ++r)
        ASSERT_TRUE(b.ExportMatlab(0, 0, r, 0, 9, m_dir / "m", 5, nullptr, false, 1, 2, true, 0, 3));
    // Numbers continue across transfers: transfer index x records per transfer + record + 1. For
    // transfer 1 with 3 records each that is 1 x 3 + 0 + 1 = 4, up to 6 for the last record.
    const auto m = Matrices(ReadFileBytes(m_dir / "m.mat"));
    std::vector<std::string> names;
    for (const auto& x : m)
        names.push_back(x.name);
    EXPECT_EQ(names, (std::vector<std::string>{"T4", "Y4", "T5", "Y5", "T6", "Y6"}));

    // 4 transfers of 1000 samples: one "T1" of 4000 times, one "Y1" of 4000 values.
    for (int t = 0; t < 4; ++t)
        ASSERT_TRUE(b.ExportMatlab(0, 0, 0, 0, 999, m_dir / "s", 5, nullptr, true, t, 4, false, 0, 1));
    // In a continuous export the transfers share one pair of arrays, with T1 ahead of Y1. Each
    // transfer's times and values therefore belong in two separate places of the file, and the
    // headers have to announce the total of 4000, not the 1000 of one transfer.
    const std::string s = ReadFileBytes(m_dir / "s.mat");
    const auto ms = Matrices(s);
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].name, "T1");
    EXPECT_EQ(ms[0].columns, 4000);
    EXPECT_EQ(ms[1].name, "Y1");
    EXPECT_EQ(ms[1].columns, 4000);
    // The time axis runs on over the transfers instead of restarting at each one, so the last
    // value counts 3999 samples from the start of the stream.
    EXPECT_EQ(At<double>(s, ms[0].data + 8 * 3999), (3999 - 2.0) / 1e9);
    // Value 2500 belongs to transfer 2, sample 500. The same buffer is exported for every
    // transfer, so its code is that of sample 500.
    EXPECT_EQ(At<std::uint16_t>(s, ms[1].data + 2 * 2500), Code(0, 500));
}

TEST_F(ExportFormsTest, CancelAndWrappedColumnCountTouchNothing)
{
    korvel::test::LogCapture log;
    CCaptureBuffer b;
    Make(b, 1000, 1);
    // The exporters take a pointer to a cancel flag: nonzero stops them, zero lets them run, and
    // the other tests pass null for no flag. Cancelling returns false without a log line from
    // these two writers.
    const std::int32_t cancelled = 1, going = 0;
    EXPECT_FALSE(b.ExportMatlab(0, 0, 0, 0, 999, m_dir / "c", 4, &cancelled, false, 0, 1, false, 0, 1));
    EXPECT_FALSE(b.ExportFlexPro(0, 0, 0, 0, 999, m_dir / "c", 2, &cancelled, false, 0, 1, false, 0, 1));
    EXPECT_FALSE(fs::exists(m_dir / "c.mat"));
    EXPECT_FALSE(fs::exists(m_dir / "c.fpf"));
    EXPECT_TRUE(log.Lines().empty());

    // 1000 x 3 000 000 values do not fit the 32-bit column count: refused before the file opens.
    WriteFileBytes(m_dir / "big.mat", "earlier");
    // The total is 3,000,000,000, above the 2,147,483,647 a signed 32-bit count can hold; wrapped,
    // it would turn into -1,294,967,296. The file written beforehand shows that the refusal does
    // not truncate existing data.
    EXPECT_FALSE(b.ExportMatlab(0, 0, 0, 0, 999, m_dir / "big", 5, &going, true, 0, 3000000, false, 0, 1));
    EXPECT_EQ(ReadFileBytes(m_dir / "big.mat"), "earlier");
    EXPECT_TRUE(log.Has("[317] Export MATLAB file failed -- File too large"));
}

// --- binary FFT data ---

class FftExportTest : public ExportFormsTest
{
protected:
    // A started simulated board whose spectra are limited to length values; the buffer holds
    // 16-bit codes of two bin-centred tones, the second at amplitude sqrt(0.1) of the first.
    CBoard* Board(int length, bool zeroReference)
    {
        // The FFT settings go into the configuration before the system is opened and the board
        // started, so the channel's FFT is set up with them.
        Config().Boards[0].Channels[0].FFTMaxEntries = length;
        Config().Boards[0].Channels[0].FFTReferenceId = zeroReference ? 1 : 0;
        Config().Boards[0].Channels[0].FFTWindowId = CFFT::WindowBlackmanHarris;
        SimulatedSystem(1);
        EXPECT_TRUE(System().Open(nullptr));
        CBoard* board = System().GetBoard(0);
        korvel::test::LogCapture log;
        // The board is started only when the channel has no FFT yet. A failure is recorded with
        // EXPECT, as ASSERT cannot return from a function with a result, so the caller may still
        // receive a null board.
        const bool started = board && (board->GetChannelFft(0) || board->Start());
        EXPECT_TRUE(started);
        return board;
    }
    // Fills R identical records of one channel with 16-bit codes that need no shift. S sets both
    // the record length and the tones' frequency in samples, so the tones always complete 256 and
    // 1024 cycles per record.
    void Tones(CCaptureBuffer& b, std::uint32_t S, std::uint32_t R)
    {
        ASSERT_TRUE(b.Allocate(1, std::uint64_t{S} * R * 2, static_cast<int>(R), 16, 0));
        b.BytesPerSample = 2;
        b.BitsPerSample = 16;
        b.CodeShift = 0;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.SampleStride = 1;
        b.EnabledChannelCount = 1;
        b.EnabledChannelMask = 1;
        b.SamplesPerSecond = 1e8;
        b.FullScaleCode = 65536;
        b.MidScaleCode = 32768;
        b.Channels[0].PeakToPeakInputRangeVolts = 2;
        b.Channels[0].ProbeAttenuation = 1;
        for (std::uint32_t r = 0; r < R; ++r) {
            std::uint8_t* p = b.GetSamplePointer(static_cast<int>(r), 0, 0);
            for (std::uint32_t s = 0; s < S; ++s) {
                // Whole cycles per record put the tones exactly on bins 256 and 1024 when the FFT
                // spans the record. Their sum peaks at no more than 20000 x 1.316, about 26325, so
                // around 32768 it stays inside 16 bits. An amplitude ratio of sqrt(0.1) is a power
                // ratio of 0.1, or -10 dB.
                const double x = 20000.0 * std::sin(2 * M_PI * 256.0 * s / S) +
                                 20000.0 * std::sqrt(0.1) * std::sin(2 * M_PI * 1024.0 * s / S);
                const auto w = static_cast<std::uint16_t>(std::lround(32768 + x));
                std::memcpy(p + 2 * s, &w, 2);
            }
        }
    }
    // The board is stopped before the base class tears down. The checks for null cover a test that
    // failed before the system or the board existed.
    void TearDown() override
    {
        if (CGlobal::Instance().m_boardSystem)
            if (CBoard* board = System().GetBoard(0))
                board->Stop();
        ExportFormsTest::TearDown();
    }
};

TEST_F(FftExportTest, LevelsInDbOfTheReference)
{
    Board(8192, true);
    CCaptureBuffer b;
    Tones(b, 8192, 3);
    ASSERT_TRUE(b.ExportFftRecord(0, 0, 0, m_dir / "f", nullptr, false, 0, 1, false));
    const std::string bytes = ReadFileBytes(m_dir / "f.bin");
    ASSERT_EQ(bytes.size(), 4096u * 8);
    // Starts below any level the file can reasonably hold, so the maximum is taken from the file
    // even though the levels are zero or negative.
    double peak = -1e300;
    for (int k = 0; k < 4096; ++k)
        peak = std::max(peak, At<double>(bytes, 8 * k));
    // The strongest bin is itself the reference, and 10 log10(1) is exactly 0, so no tolerance is
    // needed here.
    EXPECT_EQ(At<double>(bytes, 8 * 256), 0.0);
    EXPECT_EQ(peak, 0.0);
    // A tenth of the peak's power; the symmetric window's gain differs by 1e-5 between the bins.
    EXPECT_NEAR(At<double>(bytes, 8 * 1024), -10.0, 1e-4);

    // Merged: three records, three blocks in one file.
    for (int r = 0; r < 3; ++r)
        ASSERT_TRUE(b.ExportFftRecord(0, 0, r, m_dir / "three", nullptr, false, 0, 1, true));
    EXPECT_EQ(fs::file_size(m_dir / "three.bin"), 3u * 32768);

    korvel::test::LogCapture log;
    // Three records have the indexes 0 to 2, so 3 is the first invalid one. It must be refused
    // before an output file is created.
    EXPECT_FALSE(b.ExportFftRecord(0, 0, 3, m_dir / "bad", nullptr, false, 0, 1, false));
    EXPECT_TRUE(log.Has("[068] ExportRecord Invalid record 3 count 3"));
    EXPECT_FALSE(fs::exists(m_dir / "bad.bin"));

    // Returns instead of skipping, so the checks above still count as a passed test when numpy is
    // missing.
    if (!korvel::test::HavePython("numpy")) {
        std::cout << "numpy comparison skipped: /usr/bin/python3 with numpy is not installed\n";
        return;
    }
    // The spectrum recomputed by numpy: centred words, the same window, power per bin.
    ASSERT_TRUE(b.ExportFftRecord(0, 0, 1, m_dir / "np", nullptr, false, 0, 1, false));
    // The raw words of the same record that was just exported are handed to the script. With a
    // code shift of 0 they are the codes themselves, and the script only has to subtract the
    // mid-scale value.
    std::string words(reinterpret_cast<const char*>(b.GetSamplePointer(1, 0, 0)), 8192 * 2);
    WriteFileBytes(m_dir / "words.bin", words);
    const std::string d = m_dir.string() + "/";
    // The window divides by n - 1, which makes it symmetric, and the last of the 4097 rfft bins is
    // dropped to match the 4096 in the file. Both spectra are relative to their peak, so FFT
    // scaling cancels out. Bins below -100 dB are left out because small rounding differences
    // weigh heavily there. The exit code carries the verdict back to the test.
    const std::string script =
        "import numpy as np, sys\n"
        "w = np.fromfile('" +
        d +
        "words.bin', dtype='<u2').astype(float) - 32768\n"
        "n = len(w)\n"
        "k = np.arange(n) / (n - 1)\n"
        "win = 0.35875 - 0.48829*np.cos(2*np.pi*k) + 0.14128*np.cos(4*np.pi*k) - "
        "0.01168*np.cos(6*np.pi*k)\n"
        "p = np.abs(np.fft.rfft(w * win))[:n//2] ** 2\n"
        "ref = 10*np.log10(p / p.max())\n"
        "got = np.fromfile('" +
        d +
        "np.bin', dtype='<f8')\n"
        "m = ref > -100\n"
        "sys.exit(0 if len(got) == n//2 and np.max(np.abs(got[m] - ref[m])) < 1e-6 else 1)\n";
    EXPECT_EQ(korvel::test::RunPythonScript(m_dir, script), 0);
}

// The record still has 8192 samples, but the limit of 1024 values leaves 512 bins. The file must
// hold 512 doubles and not be padded to the 4096 a full-length FFT would give.
TEST_F(FftExportTest, ShortLengthWritesOnlyTheBins)
{
    CBoard* board = Board(1024, false);
    CCaptureBuffer b;
    Tones(b, 8192, 1);
    ASSERT_TRUE(b.ExportFftRecord(0, 0, 0, m_dir / "short", nullptr, false, 0, 1, false));
    EXPECT_EQ(board->GetChannelFft(0)->GetBinCount(), 512);
    EXPECT_EQ(fs::file_size(m_dir / "short.bin"), 512u * 8);
}

// --- math channels ---

class MathExportTest : public ExportFormsTest
{
protected:
    void SetUp() override
    {
        ExportFormsTest::SetUp();
        // With two channels per board, operand ids 0 and 1 are on board 0 and ids 2 and 3 on board
        // 1. The refusal test depends on this to name an operand whose board has no buffer.
        Config().ChannelsPerBoard = 2;
        CMathChannelConfig& m = Config().MathChannels[0];
        m.OperationId = 1; // X - Y
        m.Term1Id = 0;
        m.Term2Id = 1;
        m.InputRangeId = 12; // 8 V peak to peak
        m.ProbeAttenuation = 1;
        m.Disabled = false;
        // Init gets the address of the configuration entry, and tests change that entry
        // afterwards; Export must follow such changes without another Init.
        ASSERT_EQ(math.Init(0, &m), 1);
    }
    // Exports record 0, samples 0 to 99, so the buffers need at least 100 samples per record. The
    // format selects the writer: 0 is the text record, 2 FlexPro, 4 and 5 MATLAB volts and codes,
    // 7 codes as text and 9 stored words.
    bool Export(std::span<CCaptureBuffer* const> buffers, int format, const std::string& name = "math")
    {
        return math.Export(buffers, 0, 0, 99, m_dir / name, format, nullptr, false, 0, 1, false, 0, 1);
    }
    CMathChannel math;
};

TEST_F(MathExportTest, DifferenceAtMidScaleAndTheClamp)
{
    // Code 2048 is +1 V on both channels (offset 0.1 V x 10): X - Y is 0 V at the mid-scale code.
    CCaptureBuffer b;
    // Samples 0 to 49 give 0 V. Samples 50 to 74 give 4095 x 8 / 4096 = 7.998 V and samples 75 to
    // 99 the negative of that, so both ends of the 8 V output range are exceeded and each must be
    // clamped.
    Make(b, 100, 1, 2, [](int c, std::uint32_t, std::uint32_t s) -> std::uint32_t {
        if (s < 50)
            return 2048;
        return c == 0 ? (s < 75 ? 4095 : 0) : (s < 75 ? 0 : 4095); // +-10 V: beyond the +-4 V range
    });
    CCaptureBuffer* buffers[] = {&b};
    ASSERT_TRUE(Export(buffers, 4));
    ASSERT_TRUE(Export(buffers, 5, "codes"));
    EXPECT_TRUE(fs::exists(m_dir / "math.mat"));
    EXPECT_FALSE(fs::exists(m_dir / "math.fpf"));
    // Exactly the two requested files exist, so the exports left no temporary or additional output
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator{}), 2);
    const std::string v = ReadFileBytes(m_dir / "math.mat"), c = ReadFileBytes(m_dir / "codes.mat");
    const auto mv = Matrices(v), mc = Matrices(c);
    ASSERT_EQ(mv.size(), 2u);
    ASSERT_EQ(mc.size(), 2u);
    EXPECT_EQ(mv[1].name, "M1");
    EXPECT_EQ(mc[1].type, 40);
    EXPECT_EQ(At<double>(v, mv[1].data + 8 * 10), 0.0);
    EXPECT_EQ(At<std::uint16_t>(c, mc[1].data + 2 * 10), 2048);
    EXPECT_EQ(At<double>(v, mv[1].data + 8 * 60), 4.0);
    EXPECT_EQ(At<double>(v, mv[1].data + 8 * 90), -4.0);
    // M + F / 2 is one past the 12-bit range: the top code; M - F / 2 is 0.
    EXPECT_EQ(At<std::uint16_t>(c, mc[1].data + 2 * 60), 4095);
    EXPECT_EQ(At<std::uint16_t>(c, mc[1].data + 2 * 90), 0);

    // The bare forms: volts, codes and X's stored words.
    ASSERT_TRUE(Export(buffers, 7, "seven"));
    ASSERT_TRUE(Export(buffers, 9, "nine"));
    const auto seven = CrLfLines(ReadFileBytes(m_dir / "seven.txt"));
    // Format 7 has no header: 100 samples give 100 lines, and the index of a line is its sample
    // number.
    ASSERT_EQ(seven.size(), 100u);
    EXPECT_EQ(seven[10], "2048");
    EXPECT_EQ(seven[60], "4095");
    const std::string nine = ReadFileBytes(m_dir / "nine.bin");
    ASSERT_EQ(nine.size(), 200u);
    // Byte offset 20 is sample 10. The value is still shifted up by 4, which shows that the words
    // come straight from X's buffer instead of being converted like the codes of format 7.
    EXPECT_EQ(At<std::uint16_t>(nine, 20), 2048 << 4);
}

TEST_F(MathExportTest, RefusedOperandsTouchNothing)
{
    korvel::test::LogCapture log;
    CCaptureBuffer b, shortY;
    Make(b, 100, 2);
    Make(shortY, 50, 1);
    CCaptureBuffer* one[] = {&b};
    // The steps below change one shared configuration in turn, so each case builds on the values
    // left by the one before. Reordering them changes which check refuses the export.
    Config().MathChannels[0].OperationId = 4;
    EXPECT_FALSE(Export(one, 4));
    EXPECT_TRUE(log.Has("[371] Export histogram not implemented"));
    Config().MathChannels[0].OperationId = 1;
    Config().MathChannels[0].Term2Id = 3; // board 1: outside the array
    EXPECT_FALSE(Export(one, 4));
    EXPECT_TRUE(log.Has("[370] Math channel 1 is invalid -- 1"));
    // Both operands now point at board 1, yet the message names operand 0: X is checked before Y.
    Config().MathChannels[0].Term1Id = 2;
    EXPECT_FALSE(Export(one, 4));
    EXPECT_TRUE(log.Has("[369] Math channel 0 is invalid -- 1"));
    // Y on a buffer of fewer, shorter records than X's span.
    Config().MathChannels[0].Term1Id = 0;
    Config().MathChannels[0].Term2Id = 3;
    // Board 1 now has a buffer, so operand id 3 resolves, but its single record of 50 samples
    // cannot cover samples 0 to 99 of X.
    CCaptureBuffer* two[] = {&b, &shortY};
    EXPECT_FALSE(Export(two, 5));
    EXPECT_TRUE(log.Has("[370] Math channel 1 is invalid -- 0"));
    EXPECT_FALSE(Export(two, 12));
    // Checked once at the end, so it covers each refused export above.
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(MathExportTest, RecordFileOfTheMasterBoard)
{
    // The text record starts with board information, so a system is opened here, which the MATLAB
    // exports of the same channel do not need.
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    CCaptureBuffer b;
    Make(b, 100, 1, 2,
         [](int c, std::uint32_t, std::uint32_t s) -> std::uint32_t { return c == 0 ? 2048 + s : 2048; });
    CCaptureBuffer* buffers[] = {&b};
    ASSERT_TRUE(Export(buffers, 0));
    const auto lines = CrLfLines(ReadFileBytes(m_dir / "math.txt"));
    // The lines are joined with plain newlines so that one search can match a whole section,
    // including the order of its lines.
    std::string all;
    for (const auto& l : lines)
        all += l + "\n";
    EXPECT_NE(all.find("[Board Information]\nBoard Type, "), std::string::npos);
    EXPECT_NE(all.find("Samples Per Second, 1000000000.000000\n"), std::string::npos);
    // The settings are those of the math channel, 8 V and probe factor 1, not the 0.8 V and factor
    // 10 of the operand channels.
    EXPECT_NE(all.find("[Channel 0 Settings]\nDisabled, 0\nInput Range (volts), 8.000000\nProbe Attenuation, "
                       "1.000000\n\n"),
              std::string::npos);
    EXPECT_EQ(all.find("Offset (volts)"), std::string::npos);
    EXPECT_NE(all.find("First Sample, 0\nSample Count, 100\n\n[Sample, Time (sec), Value, Volts]\n"),
              std::string::npos);
    // Sample 8: X is 8 codes above +1 V, (8 / 4096) x 8 V.
    char row[96];
    // For sample 8 the difference is 0.015625 V. The code is taken relative to the math channel's
    // range, 2048 + 4096 x 0.015625 / 8 = 2056, and the time counts from the pre-trigger point.
    std::snprintf(row, sizeof row, "8, %.9f, %d, %2.6f\n", (8 - 2) / 1e9 + b.GetRecordTimestamp(0),
                  static_cast<int>(2048 + 4096 * (8.0 / 4096 * 8) / 8), 8.0 / 4096 * 8);
    EXPECT_NE(all.find(row), std::string::npos) << row;
    EXPECT_EQ(lines.back(), "");
}

// Builds a Python list from the same Code function that Make uses, so a script compares the file
// with what the buffer was given. The comma after the last element is valid in Python, and a count
// of 0 gives an empty list.
std::string CodeList(std::uint32_t record, std::uint32_t count)
{
    std::string codes = "[";
    for (std::uint32_t s = 0; s < count; ++s)
        codes += std::to_string(Code(record, s)) + ",";
    return codes + "]";
}

TEST_F(ExportFormsTest, NumpyReadsFlexPro)
{
    if (!korvel::test::HavePython("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
    CCaptureBuffer b;
    Make(b, 500, 1);
    ASSERT_TRUE(b.ExportFlexPro(0, 0, 0, 0, 499, m_dir / "v", 2, nullptr, false, 0, 1, false, 0, 1));
    ASSERT_TRUE(b.ExportFlexPro(0, 0, 0, 0, 499, m_dir / "c", 3, nullptr, false, 0, 1, false, 0, 1));
    const std::string d = m_dir.string() + "/";
    // The tolerances follow the printed digits: ten decimals for the time and eight for the volts,
    // while codes must match exactly. The -3.0 is the voltage of code 0, and skiprows matches the
    // 18 header lines. No timestamp is added because record 0 has zero ticks.
    const std::string script =
        "import numpy as np, sys\n"
        "c = np.array(" +
        CodeList(0, 500) +
        ", dtype=np.int64)\n"
        "t = (np.arange(500) - 2) / 1e9\n"
        "a = np.loadtxt('" +
        d + "v.fpf', skiprows=18)\nb = np.loadtxt('" + d +
        "c.fpf', skiprows=18)\n"
        "ok = a.shape == (500, 2) and b.shape == (500, 2)\n"
        "ok = ok and np.allclose(a[:, 0], t, rtol=0, atol=1e-10) and (b[:, 1] == c).all()\n"
        "ok = ok and np.allclose(a[:, 1], -3.0 + c * 8.0 / 4096, rtol=0, atol=1e-8)\n"
        "sys.exit(0 if ok else 1)\n";
    EXPECT_EQ(korvel::test::RunPythonScript(m_dir, script), 0);
}

TEST_F(ExportFormsTest, ScipyLoadsTheLevelFourFile)
{
    if (!korvel::test::HavePython("scipy.io"))
        GTEST_SKIP() << "/usr/bin/python3 with scipy is not installed";
    CCaptureBuffer b;
    Make(b, 500, 1);
    ASSERT_TRUE(b.ExportMatlab(0, 0, 0, 0, 499, m_dir / "v", 4, nullptr, false, 0, 1, false, 0, 1));
    ASSERT_TRUE(b.ExportMatlab(0, 0, 0, 0, 499, m_dir / "c", 5, nullptr, false, 0, 1, false, 0, 1));
    const std::string d = m_dir.string() + "/";
    // Times and volts computed in the writer's order: (s - pre) / rate, then bottom + code x step.
    const std::string script = "import numpy as np, sys, scipy.io\n"
                               "c = np.array(" +
                               CodeList(0, 500) +
                               ", dtype=np.int64)\n"
                               "t = (np.arange(500, dtype=float) - 2.0) / 1e9\n"
                               "bottom = 2 * 0.1 * 10 - (0.8 / 2 + 0.1) * 10\n"
                               "v = bottom + c * ((0.8 * 10) / 4096.0)\n"
                               "a = scipy.io.loadmat('" +
                               d + "v.mat')\nb = scipy.io.loadmat('" + d +
                               "c.mat')\n"
                               "ok = (a['T1'].ravel() == t).all() and (a['Y1'].ravel() == v).all()\n"
                               "ok = ok and (b['T1'].ravel() == t).all() and (b['Y1'].ravel() == c).all()\n"
                               "sys.exit(0 if ok else 1)\n";
    // Success needs equality to the last bit, which is possible because the file stores full
    // doubles. The script therefore has to keep the order of operations; an algebraically equal
    // formula could round differently.
    EXPECT_EQ(korvel::test::RunPythonScript(m_dir, script), 0);
}

TEST_F(MathExportTest, MatlabExportsLoadBackAsReferenceWaveforms)
{
    // The local buffer named math hides the fixture's math channel in this test. Export still uses
    // the channel, because it is a member function.
    CCaptureBuffer wide, narrow, math;
    Make(wide, 1000, 1);
    Make(narrow, 1000, 1, 1);
    // The last sample reaches 2048 + 20 x 99 = 4028, so the ramp stays inside 12 bits and the
    // difference, at most 3.87 V, below the 4 V clamp.
    Make(math, 100, 1, 2, [](int c, std::uint32_t, std::uint32_t s) -> std::uint32_t {
        return c == 0 ? 2048 + 20 * s : 2048; // X - Y climbs from 0 V by 20 codes a sample
    });
    ASSERT_TRUE(wide.ExportMatlab(0, 0, 0, 0, 999, m_dir / "volts", 4, nullptr, false, 0, 1, false, 0, 1));
    ASSERT_TRUE(wide.ExportMatlab(0, 0, 0, 0, 999, m_dir / "codes", 5, nullptr, false, 0, 1, false, 0, 1));
    ASSERT_TRUE(narrow.ExportMatlab(0, 0, 0, 0, 999, m_dir / "bytes", 5, nullptr, false, 0, 1, false, 0, 1));
    CCaptureBuffer* buffers[] = {&math};
    ASSERT_TRUE(Export(buffers, 4, "mathvolts"));
    ASSERT_TRUE(Export(buffers, 5, "mathcodes"));

    korvel::test::ScriptedReaderHost host;
    // The reader host is registered globally by address while the object lives on this function's
    // stack, so it has to be unregistered before the function ends.
    SetReferenceReaderHost(&host);
    CReferenceChannel channel;
    ASSERT_TRUE(channel.Init(0));
    // Exported volts: bottom + code x step of the board's range (0.8 V, offset 0.1 V, probe 10).
    const double bottom = 2 * 0.1 * 10 - (0.8 / 2 + 0.1) * 10, step = 0.8 * 10 / 4096.0;
    // Read back at 12 bits in the +-10 V range: full 4095.5, mid 2047.5.
    auto voltsCode = [](double v) {
        // The result is truncated, not rounded: 1 V gives 204.775 + 2047.5 = 2252.275, so code
        // 2252. At -10 V the sum is -0.25, which the clamp turns into 0.
        const double code = std::min(v, 10.0) * 4095.5 / 20.0 + 2047.5;
        return static_cast<std::uint32_t>(std::clamp(code, 0.0, 4095.0));
    };
    struct Case
    {
        const char* file;
        std::uint32_t bits;
        std::string name; // the array loaded, the second of the file
        std::uint32_t count;
        std::function<std::uint32_t(std::uint32_t)> code;
    };
    // Volts are requantised into the import range, so their codes differ from the exported ones.
    // Files of codes must come back unchanged at the matching bit depth.
    const std::vector<Case> cases = {
        {"volts.mat", 12, "Y1", 1000, [&](std::uint32_t s) { return voltsCode(bottom + Code(0, s) * step); }},
        {"codes.mat", 12, "Y1", 1000, [](std::uint32_t s) -> std::uint32_t { return Code(0, s); }},
        {"bytes.mat", 8, "Y1", 1000, [](std::uint32_t s) -> std::uint32_t { return Code(0, s) & 0xFF; }},
        // The math channel's range is 8 V peak to peak: 20 codes of 8 / 4096 V each.
        {"mathvolts.mat", 12, "M1", 100, [&](std::uint32_t s) { return voltsCode(20.0 * s * step); }},
        {"mathcodes.mat", 12, "M1", 100,
         [](std::uint32_t s) { return std::min<std::uint32_t>(2048 + 20 * s, 4095); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The index counts from 0, so 1 picks the values and not the time array that comes first.
        host.chosen = 1;
        host.edit = [&](ReferenceImportFields& f) {
            f.bits = c.bits;
            // Rounds the bits up to whole bytes: 12 bits need 2 and 8 bits need 1.
            f.bytes = (c.bits + 7) / 8;
            f.inputRange = 15; // +-10 V
        };
        ASSERT_TRUE(channel.Load((m_dir / c.file).string(), true));
        ASSERT_EQ(host.listed.size(), 2u);
        EXPECT_EQ(host.listed[0].name, "T1");
        EXPECT_EQ(host.listed[1].name, c.name);
        ASSERT_EQ(channel.SampleCount(), c.count);
        std::uint32_t wrong = 0;
        // Mismatches are counted so that a wrong conversion reports one failure with sample 0 as a
        // hint, instead of up to 1000 of them.
        for (std::uint32_t s = 0; s < c.count; ++s)
            wrong += channel.CodeAt(s) != c.code(s);
        EXPECT_EQ(wrong, 0u) << "first: " << channel.CodeAt(0) << " expected " << c.code(0);
    }
    // The channel is released while the host is still registered, and only then is the pointer to
    // the local host cleared.
    channel.Free();
    SetReferenceReaderHost(nullptr);
}

TEST_F(MathExportTest, CancelledExportsLeaveNoFile)
{
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    korvel::test::LogCapture log;
    CCaptureBuffer b;
    Make(b, 100, 1);
    CCaptureBuffer* buffers[] = {&b};
    const std::int32_t cancelled = 1;
    // The three formats reach three different writers: the text record, FlexPro and MATLAB.
    for (const int format : {0, 2, 4}) {
        EXPECT_FALSE(
            math.Export(buffers, 0, 0, 99, m_dir / "c", format, &cancelled, false, 0, 1, false, 0, 1));
    }
    EXPECT_TRUE(fs::is_empty(m_dir));
    // The record writer logs every failure, cancellation included; FlexPro and MATLAB do not.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"[365] Export math failed -- 0"}));
}

} // namespace

namespace {

// A later export that appends to a file and fails under a file-size limit leaves the file as the
// earlier export left it, for each writer.
TEST_F(MathExportTest, FailedAppendsKeepTheEarlierFile)
{
    CCaptureBuffer b;
    Make(b, 100000, 2);
    CCaptureBuffer* buffers[] = {&b};
    // Each entry merges into one file, with the first record set to r. Writing record 1 therefore
    // begins a new export that appends to a file finished earlier, rather than continuing the same
    // export.
    const struct
    {
        const char* name;
        const char* extension;
        std::function<bool(int record)> write; // merged, the export starting at record
    } writers[] = {
        {"flexpro", ".fpf",
         [&](int r) {
             return b.ExportFlexPro(0, 0, r, 0, 99999, m_dir / "flexpro", 2, nullptr, false, 0, 1, true, r,
                                    2);
         }},
        {"matlab", ".mat",
         [&](int r) {
             return b.ExportMatlab(0, 0, r, 0, 99999, m_dir / "matlab", 5, nullptr, false, 0, 1, true, r, 2);
         }},
        {"math", ".mat",
         [&](int r) {
             return math.Export(buffers, r, 0, 99999, m_dir / "math", 4, nullptr, false, 0, 1, true, r, 2);
         }},
    };
    for (const auto& w : writers) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(w.write(0));
        const fs::path file = m_dir / (std::string(w.name) + w.extension);
        const std::string earlier = ReadFileBytes(file);
        // The limit and the signal setting apply to a whole process, so the failing export runs in
        // a child and the test process keeps its own.
        const pid_t child = ::fork();
        if (child == 0) {
            // By default SIGXFSZ kills the process when a write passes the limit. Ignored, it lets
            // the write fail with an error that the exporter can handle.
            std::signal(SIGXFSZ, SIG_IGN);
            // The spare 1000 bytes let the append begin and then fail partway, since a record of
            // 100000 samples needs far more. This exercises the undoing of a partial write and not
            // just a refusal at the start.
            const rlimit limit{earlier.size() + 1000, earlier.size() + 1000};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::_exit(w.write(1) ? 1 : 0);
        }
        // The child leaves through _exit, so it runs no test framework cleanup and flushes no
        // inherited buffers. Its status is inverted: 0 means the export reported failure as
        // expected, 1 means it claimed success.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so that case fails here first.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two very large files.
        EXPECT_TRUE(ReadFileBytes(file) == earlier);
    }
}

} // namespace
