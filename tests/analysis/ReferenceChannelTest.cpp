/*
 * Checks a reference channel from the record file on disk to the pixels on screen. Record files
 * come from an embedded Python script or a small C++ writer and go through Load, after which the
 * tests compare members, log lines, drawn images and point read-outs. The drawing tests repeat a
 * picture with heap, mapped and file-backed samples, which must agree pixel for pixel. Storage and
 * calibration settings are process-wide and are set before Load. One test loads and frees while a
 * second thread draws, and the last part checks the min/max scan over raw codes.
 */
#include "analysis/ReferenceChannel.h"

#include "analysis/TraceColumns.h"
#include "board/TraceTarget.h"
#include "display/ColumnPool.h"
#include "core/Config.h"
#include "core/DisplaySettings.h"
#include "core/ReferenceChannelConfig.h"
#include "kvx/Electrical.h"
#include "platform/Utf16TextFile.h"
#include "tests/analysis/AllocationHook.h"
#include "tests/analysis/ReferenceChannelFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using korvel::test::LogCapture;

// Writes record files from the layout of the program's record files alone: argv[1] a JSON
// description, see Describe below.
constexpr const char* kWriter = R"PY(
import json, struct, sys
d = json.loads(sys.argv[1])
binary = d["form"] == "binary"
L = []
L += ["[KorvelData]", "File Version, 1", "Creator, KorvelDSO", "Creator Version, 2.1.5",
      "Creation Date, 2026/12/27", "Creation Time, 10:11:12.013", ""]
if d.get("board"):
    L += ["[Board Information]", "Board Type, KV-2G", "Bits Per Sample, %d" % d["bits"],
          "Max Samples Per Channel, 1073741824", "Serial Number, 1234", "System Id, 1", "Board Id, 1", ""]
math = d.get("math", False)
L += ["[Acquisition Settings]", "Bits Per Sample, %d" % d["bits"], "Bytes Per Sample, %d" % d["bytes"],
      "Samples Per Record, %u" % d["spr"],
      ("Samples Per Second, %f" if math else "Samples Per Second, %g") % d["rate"],
      "Records Per Capture, 1", "Trigger Delay In Samples, 0", "Pre-Trigger Samples, %u" % d["pre"], "",
      "[Channel 0 Settings]", "Disabled, 0"]
if d.get("pkpk"):
    L += ["Peak to Peak Input Range (volts), %s" % d["range"]]
elif math:
    L += ["Input Range (volts), %s" % d["range"]]
else:
    L += ["Input Range (volts), %s" % d["range"], "Offset (volts), 0"]
L += ["Probe Attenuation, %g" % d.get("probe", 1.0), ""]
if d.get("transfer"):
    L += ["[Transfer 2 of 3]", ""]
L += ["[Record 0 Timestamp]", "Timestamp High, 0", "Timestamp Low, 1000", "Timestamp (sec), 0.000001000", "",
      "[Acquisition Data]", "First Sample, %u" % d["first"], "Sample Count, %u" % d.get("count", len(d["samples"])), ""]
samples = d["samples"]
with open(d["path"], "wb") as f:
    if binary:
        for line in L:
            f.write((line + "\n").encode("utf-16-le"))
        width = d["bytes"]
        f.write(("[Binary %d sample bytes followed by CR+LF]\n" % (len(samples) * width)).encode("utf-16-le"))
        fmt = "<B" if width == 1 else "<H"
        data = b"".join(struct.pack(fmt, s) for s in samples)
        f.write(data[: d.get("cut", len(data))])
        if "cut" not in d:
            f.write("\n".encode("utf-16-le"))
    else:
        out = [line + "\r\n" for line in L]
        out.append("[Sample, Time (sec), Value, Volts]\r\n")
        for i, s in enumerate(samples):
            n = d["first"] + i
            out.append("%u, %.9f, %d, %2.6f\r\n" % (n, (n - d["pre"]) / d["rate"], s, 0.0))
        out.append("\r\n")
        f.write("".join(out).encode("ascii"))
)PY";

// Without a reader host: these loads never ask.
class ReferenceChannelTest : public korvel::test::ReferenceChannelFixture
{
protected:
    ReferenceChannelTest() : ReferenceChannelFixture(false) {}
    void SetUp() override
    {
        // The base goes first because it saves the settings that TearDown puts back. A change made
        // before it would be saved too and would leak into the next test.
        ReferenceChannelFixture::SetUp();
        CConfig::Instance().MaxAllocBytesPerChannel = 1024;
    }

    // A JSON description for the python writer.
    static std::string Describe(const std::string& path, const std::string& form, int bits, int bytes,
                                const std::vector<unsigned>& samples, const std::string& extra = "")
    {
        // Builds the comma-separated list without a trailing comma, which JSON does not allow. The
        // fixed keys below describe a 64-sample record of which the file holds samples from number
        // 4 on, with the trigger at sample 8; the load test compares against these numbers. Text
        // in `extra` starts with its own comma and comes last, so it can add a key or replace a
        // fixed one.
        std::string list;
        for (unsigned s : samples)
            list += (list.empty() ? "" : ",") + std::to_string(s);
        return "{\"path\":\"" + path + "\",\"form\":\"" + form + "\",\"bits\":" + std::to_string(bits) +
               ",\"bytes\":" + std::to_string(bytes) + ",\"spr\":64,\"rate\":1000000,\"pre\":8,\"first\":4," +
               "\"range\":\"8\",\"samples\":[" + list + "]" + extra + "}";
    }
    static bool Write(const std::string& json)
    {
        // The process id in the name keeps test processes running side by side from overwriting
        // each other's script.
        const fs::path script =
            fs::temp_directory_path() / ("korvel_record_writer_" + std::to_string(::getpid()) + ".py");
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before python starts.
        std::ofstream(script) << kWriter;
        // The JSON is passed to the shell inside single quotes, so neither the path nor the extra
        // keys may contain one.
        const std::string command =
            std::string(korvel::test::kPython) + " " + script.string() + " '" + json + "'";
        return std::system(command.c_str()) == 0;
    }

    // A binary record file written here, for the drawing cases.
    fs::path WriteBinary(const std::string& name, int bits, int bytes,
                         const std::vector<std::uint16_t>& codes, double rate, std::uint32_t pre = 0,
                         std::uint32_t first = 0, std::uint32_t spr = 0)
    {
        const fs::path path = m_home.Root() / name;
        platform::Utf16TextFile f;
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(f.Open(path, platform::Utf16TextFile::Mode::Write));
        const auto count = static_cast<std::uint32_t>(codes.size());
        // Without an explicit length the record ends at its last stored sample: first 10 and 100
        // codes give 110. A larger value describes a record of which just a part is stored.
        spr = spr ? spr : first + count;
        char head[1024];
        // The rate is printed with 17 significant digits, enough for a double to read back as the
        // same value.
        std::snprintf(
            head, sizeof head,
            "[KorvelData]\nFile Version, 1\nCreator, KorvelDSO\nCreator Version, 1\n"
            "Creation Date, 2026/01/01\nCreation Time, 00:00:00.000\n\n[Acquisition Settings]\n"
            "Bits Per Sample, %d\nBytes Per Sample, %d\nSamples Per Record, %u\nSamples Per Second, "
            "%.17g\nRecords Per Capture, 1\nTrigger Delay In Samples, 0\nPre-Trigger Samples, %u\n\n"
            "[Channel 0 Settings]\nDisabled, 0\nInput Range (volts), 8\nOffset (volts), 0\n"
            "Probe Attenuation, 1\n\n[Record 0 Timestamp]\nTimestamp High, 0\nTimestamp Low, 0\n"
            "Timestamp (sec), 0\n\n[Acquisition Data]\nFirst Sample, %u\nSample Count, %u\n\n"
            "[Binary %u sample bytes followed by CR+LF]\n",
            bits, bytes, spr, rate, pre, first, count, count * bytes);
        f.WriteString(head);
        const int shift = 8 * bytes - bits;
        for (std::uint16_t c : codes) {
            // Codes are stored at the top of their word: 12 bits in 2 bytes shift by 4, so 4095
            // becomes 0xFFF0. With one byte per sample and 8 bits the shift is 0, and the write
            // below takes the low byte, which comes first in memory on a little-endian machine.
            const auto w = static_cast<std::uint16_t>(c << shift);
            f.WriteBytes(&w, static_cast<std::size_t>(bytes));
        }
        f.WriteString("\n");
        // Closed before the path is handed back, so that a Load right after it finds the whole
        // file.
        f.Close();
        return path;
    }
};

// One file to write and the codes expected back. In binary form `samples` are the raw words, so
// with 12 bits in 2 bytes 0x8000 is expected as 0x8000 >> 4 = 2048 and 0x0010 as 1. In text form
// they are the codes themselves and come back unchanged.
struct RecordCase
{
    const char* name;
    const char* form;
    int bits;
    int bytes;
    std::vector<unsigned> samples;
    const char* extra;
    std::vector<unsigned> codes; // expected stored codes
};

TEST_F(ReferenceChannelTest, RecordFilesWrittenFromTheLayoutLoadWithTheirMembers)
{
    if (!korvel::test::HavePython("json, struct"))
        GTEST_SKIP() << "Debian python3 is not installed (/usr/bin/python3)";
    const std::vector<RecordCase> cases = {
        {"binary with board items", "binary", 8, 1, {1, 2, 250, 128}, ",\"board\":true", {1, 2, 250, 128}},
        {"text without board section", "text", 8, 1, {0, 255, 7, 9}, "", {0, 255, 7, 9}},
        {"peak-to-peak line", "binary", 8, 1, {3, 4, 5, 6}, ",\"pkpk\":true", {3, 4, 5, 6}},
        {"transfer line",
         "text",
         8,
         1,
         {10, 20, 30, 40},
         ",\"transfer\":true,\"board\":true",
         {10, 20, 30, 40}},
        {"math record without offset", "binary", 8, 1, {11, 12, 13, 14}, ",\"math\":true", {11, 12, 13, 14}},
        {"12 bits in words", "binary", 12, 2, {0x8000, 0xFFF0, 0x0010, 0}, "", {2048, 4095, 1, 0}},
        {"12 bits as text", "text", 12, 2, {2048, 4095, 1, 0}, "", {2048, 4095, 1, 0}},
        {"line-end bytes in the block",
         "binary",
         8,
         1,
         {0x0D, 0x0A, 0x1A, 0x0A},
         "",
         {0x0D, 0x0A, 0x1A, 0x0A}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases of one form share a file name, and the channel is not freed between them. Each
        // load after the first therefore also has to replace the waveform of the case before it.
        const std::string path =
            (m_home.Root() / (std::string("r") + (std::string(c.form) == "binary" ? ".bin" : ".txt")))
                .string();
        ASSERT_TRUE(Write(Describe(path, c.form, c.bits, c.bytes, c.samples, c.extra)));
        // Capturing starts after the file is written, so the last line shown on a failure comes
        // from the load.
        LogCapture log;
        ASSERT_TRUE(m_channel.Load(path, false)) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_TRUE(m_channel.IsLoaded());
        EXPECT_EQ(m_channel.BitsPerSample(), static_cast<unsigned>(c.bits));
        EXPECT_EQ(m_channel.BytesPerSample(), static_cast<unsigned>(c.bytes));
        EXPECT_EQ(m_channel.SamplesPerRecord(), 64u);
        EXPECT_EQ(m_channel.SamplesPerSecond(), 1e6);
        EXPECT_EQ(m_channel.PreTriggerSamples(), 8u);
        // The file gives the range as 8 volts peak to peak, which has to be recognised as the plus
        // or minus 4 V range under either of the two headings.
        EXPECT_EQ(m_channel.InputRange(), static_cast<unsigned>(kvx::input_range_t::pm_4V));
        EXPECT_EQ(m_channel.FirstSample(), 4u);
        EXPECT_EQ(m_channel.SampleCount(), 4u);
        // The shift is 0 for 8 bits in one byte and 4 for 12 bits in two, and it is the same for a
        // text file, whose values carry no shift.
        EXPECT_EQ(m_channel.CodeShift(), static_cast<unsigned>(8 * c.bytes - c.bits));
        for (std::uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(m_channel.CodeAt(i), c.codes[i]) << i;
        // A load also records the file's parameters in the settings block of this channel.
        const CReferenceChannelConfig& block = CConfig::Instance().ReferenceChannels[0];
        EXPECT_TRUE(block.HaveFileParams);
        EXPECT_EQ(block.Path, path);
        EXPECT_EQ(block.SampleCount, 4u);
        EXPECT_EQ(block.PreTriggerSamples, 8u);
    }
}

TEST_F(ReferenceChannelTest, TruncatedAndLyingRecordFilesAreRefusedAndLeaveTheChannelEmpty)
{
    if (!korvel::test::HavePython("json, struct"))
        GTEST_SKIP() << "Debian python3 is not installed (/usr/bin/python3)";
    // A null `line` means that just the summary line is checked. `form` stands last with a
    // default, so that a case names it only when it wants a text file.
    struct Bad
    {
        const char* name;
        int bits;
        int bytes;
        const char* extra;
        const char* line; // a line the log must hold besides the summary
        const char* form = "binary";
    };
    // The counts are picked around the limit. First sample 4 plus 61 is 65, one past the 64 of the
    // record. 4 plus 4294967295 wraps to 3 in 32 bits, so a check that adds in 32 bits would let
    // it pass. In the last two cases 4 plus 134217728 is exactly the claimed record length, so the
    // record check has nothing to object to and the size of the file has to decide.
    const std::vector<Bad> cases = {
        {"8.000001 V", 8, 1, ",\"range\":\"8.000001\"",
         "No input range in list with requested peak-to-peak amplitude."},
        {"block cut short", 8, 1, ",\"cut\":3", "[025] Expected 4 samples but read 3 samples"},
        {"16 bits in one byte", 16, 1, "", nullptr},
        {"count past the record", 8, 1, ",\"count\":61", "[257] Invalid sample count 61 -- first 4 max 64"},
        {"count near 2^32", 8, 1, ",\"count\":4294967295",
         "[257] Invalid sample count 4294967295 -- first 4 max 64"},
        // 2^27 samples claimed by a file of a few hundred bytes: refused before 256 MiB are had.
        {"count the binary file cannot hold", 16, 2, ",\"spr\":134217732,\"count\":134217728", nullptr},
        {"count the text file cannot hold", 16, 2, ",\"spr\":134217732,\"count\":134217728", nullptr, "text"},
    };
    CConfig& config = CConfig::Instance();
    const bool mapped = !config.DisableMemoryMappedFiles;
    // On the heap, so that the allocation hook sees the sample buffer.
    config.DisableMemoryMappedFiles = true;
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_home.Root() / "bad.bin").string();
        std::string json = Describe(path, c.form, c.bits, c.bytes, {1, 2, 3, 4}, c.extra);
        // The later key wins in the description.
        ASSERT_TRUE(Write(json));
        LogCapture log;
#ifdef KORVEL_ALLOCATION_HOOK
        // Reset for each case and tracked around the load alone, so that neither the writer nor
        // the log capture counts. The bound below is 1 MiB for the largest single allocation.
        korvel::test::g_largestAllocation = 0;
        korvel::test::g_trackAllocations = true;
#endif
        EXPECT_FALSE(m_channel.Load(path, false));
#ifdef KORVEL_ALLOCATION_HOOK
        korvel::test::g_trackAllocations = false;
        EXPECT_LT(korvel::test::g_largestAllocation, std::size_t{1} << 20);
#endif
        // A refused file must leave no half-loaded waveform and no backing file in use.
        EXPECT_FALSE(m_channel.IsLoaded());
        EXPECT_FALSE(m_channel.IsFileBacked());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        // The summary comes last, after the line naming the cause. Only its start is compared,
        // because the line number that follows differs from case to case.
        EXPECT_TRUE(
            lines.back().starts_with("[198] Reference channel open file '" + path + "' failed line at "))
            << lines.back();
        if (c.line) {
            EXPECT_TRUE(log.Has(c.line)) << lines.front();
        }
    }
    config.DisableMemoryMappedFiles = !mapped;
    // The file that cannot be opened fails at line 0.
    LogCapture log;
    EXPECT_FALSE(m_channel.Load((m_home.Root() / "none.txt").string(), false));
    EXPECT_TRUE(log.Lines().back().starts_with("[198] Reference channel open file '")) << log.Lines().back();
    EXPECT_NE(log.Lines().back().find("failed line at 0 -- 2"), std::string::npos);
}

TEST_F(ReferenceChannelTest, ExtensionsChooseTheReaderAndTheOthersRefuse)
{
    LogCapture log;
    EXPECT_FALSE(m_channel.Load("/x/wave.wav", true));
    EXPECT_TRUE(log.Has("[259] Unsupported file ext '.wav'"));
    // A csv file without file parameters is refused silently when the user is not asked.
    log.Clear();
    EXPECT_FALSE(m_channel.Load("/x/wave.CSV", false));
    EXPECT_TRUE(log.Lines().empty());
    // A text file that is no record file goes to the next reader.
    const fs::path plain = m_home.Root() / "plain.txt";
    korvel::test::WriteFileBytes(plain, "123\r\n124\r\n");
    EXPECT_FALSE(m_channel.Load(plain.string(), false));
    EXPECT_FALSE(m_channel.IsLoaded());
}

// --- drawing ---

constexpr platform::COLORREF kGreen = 0x00FF00;

class ReferenceDrawTest : public ReferenceChannelTest
{
protected:
    void SetUp() override
    {
        ReferenceChannelTest::SetUp();
        m_settings = std::make_unique<CDisplaySettings>();
        CDisplaySettings& s = *m_settings;
        CDisplayChannelSettings& r = s.Channels[CDisplaySettings::kFirstReference];
        r.Disabled = false;
        // Green is the middle byte, so the value is the same whether red or blue comes first, and
        // the pixel tests can compare with qRgb(0, 255, 0).
        r.Color = kGreen;
        r.LineStyle = CDisplaySettings::StyleLines;
        r.VoltsPerDivision = 1.0;
        r.DbPerDivision = 10.0;
        s.ReferenceChannelCount = 1;
        m_offsets.fill(0);
        // The zero line of the reference trace lies at row 100, the middle of the 200-row image.
        // At 1 V and 20 pixels per division, 1 V is 20 rows, and higher voltages have smaller row
        // numbers.
        m_offsets[CDisplaySettings::kFirstReference] = 100;
        // The target points into the fixture, so a setting changed between two drawings takes
        // effect without setting the target up again.
        m_target.Settings = &s;
        m_target.PlotLeft = 0;
        m_target.PlotTop = 0;
        m_target.PlotWidth = 500;
        m_target.DivisionSize = 20;
        m_target.ScopeOffsets = m_offsets.data();
        m_target.SpectrumOffsets = m_offsets.data();
        m_target.Points = &m_points;
    }
    QImage Draw(double timeOffset = 0.0, double spectrumOrigin = 0.0)
    {
        QImage image(500, 200, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        m_target.Painter = &p;
        // The view mode picks the drawing call. For the spectrum the last argument is the scale in
        // pixels per hertz: 500 / 500e3 puts 1 kHz on each pixel.
        if (m_settings->View() == 1)
            m_channel.DrawSpectrum(m_target, 0.0, m_spectrumRight, spectrumOrigin, 500.0 / m_spectrumRight);
        else
            m_channel.Draw(m_target, 0, timeOffset);
        // The painter lives on this function's stack, so the pointer must not outlast the call.
        m_target.Painter = nullptr;
        return image;
    }
    static int Lit(const QImage& image)
    {
        // Counts pixels that are not black. The tests use it to make sure that a trace was drawn
        // at all, since two empty images would also compare equal.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) != qRgb(0, 0, 0);
        return n;
    }
    static int FirstLitColumn(const QImage& image)
    {
        // Goes column by column from the left, so the first hit is the leftmost one at any height.
        // An all-black image gives -1.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != qRgb(0, 0, 0))
                    return x;
        return -1;
    }
    // Loads the file once per storage: heap, mapped, file-backed through chunkBytes.
    std::vector<QImage> DrawInEachStorage(const fs::path& file, std::uint32_t chunkBytes)
    {
        std::vector<QImage> images;
        CConfig& c = CConfig::Instance();
        for (int storage = 0; storage < 3; ++storage) {
            // The settings are changed before the load because the load chooses the storage. In
            // the third pass mapping is still allowed, and the per-channel limit has to win over
            // it. The limit must be smaller than the sample data for that: 4000 samples of 2 bytes
            // are 8000 bytes against a limit of 1024. Afterwards the channel stays loaded and
            // file-backed, and the settings stay those of the last pass.
            c.DisableMemoryMappedFiles = storage == 0;
            c.LimitAllocPerChannel = storage == 2;
            c.MaxAllocBytesPerChannel = static_cast<std::int32_t>(chunkBytes);
            EXPECT_TRUE(m_channel.Load(file.string(), false));
            EXPECT_EQ(m_channel.IsMapped(), storage == 1);
            EXPECT_EQ(m_channel.IsFileBacked(), storage == 2);
            images.push_back(Draw());
        }
        return images;
    }

    std::unique_ptr<CDisplaySettings> m_settings;
    std::array<std::int32_t, CDisplaySettings::kChannelCount> m_offsets{};
    TraceTarget m_target;
    std::vector<QPoint> m_points;
    // Half of the 1 MS/s at which the spectrum test samples, the highest frequency such a record
    // can show.
    double m_spectrumRight = 500e3;
};

std::vector<std::uint16_t> Sine(std::size_t n, double cycles, int bits)
{
    std::vector<std::uint16_t> codes(n);
    // For 8 bits mid is 128, so the wave is centred on 127.5 with an amplitude of 127. It runs
    // between 0.5 and 254.5, and rounding cannot leave the range 0 to 255. The result holds plain
    // codes; WriteBinary moves them up within the word.
    const double mid = std::ldexp(1.0, bits - 1);
    for (std::size_t i = 0; i < n; ++i)
        codes[i] = static_cast<std::uint16_t>(std::lround(
            mid - 0.5 +
            (mid - 1.0) * std::sin(2.0 * std::numbers::pi * cycles * static_cast<double>(i) / n)));
    return codes;
}

TEST_F(ReferenceDrawTest, BarsSamplesAndInterpolationDrawTheSamePixelsInEveryStorage)
{
    m_settings->EnablePixfoldEmulator = true;
    m_settings->MinSamplesForPixfoldEmulation = 1000;
    // 4000 samples at 1 MS/s over 10 divisions of 400 us: bars.
    m_settings->SecondsPerDivision = 4e-4;
    // The 4 ms of data fill 200 of the 500 columns with 20 samples each, so a column has to show
    // the span of its samples and not a single value. More than 400 lit pixels means over two per
    // column on average.
    const fs::path longFile = WriteBinary("long.bin", 12, 2, Sine(4000, 7.0, 12), 1e6);
    std::vector<QImage> bars = DrawInEachStorage(longFile, 1024);
    EXPECT_GT(Lit(bars[0]), 400);
    EXPECT_EQ(bars[0], bars[1]);
    EXPECT_EQ(bars[0], bars[2]);
    {
        // With every column free to go to another column thread: the same table, the same bars.
        CColumnPool pool(3, 1);
        m_target.Workers = &pool;
        for (const QImage& shared : DrawInEachStorage(longFile, 1024))
            EXPECT_EQ(shared, bars[0]);
        // The pool ends with this block, so the target must let go of it before the next drawing.
        m_target.Workers = nullptr;
    }

    // Below the Pixfold minimum: samples one by one.
    m_settings->SecondsPerDivision = 5e-5;
    // A division now holds 50 samples on 20 pixels, 2.5 per pixel instead of 20.
    std::vector<QImage> samples = DrawInEachStorage(longFile, 1024);
    EXPECT_GT(Lit(samples[0]), 200);
    EXPECT_EQ(samples[0], samples[1]);
    EXPECT_EQ(samples[0], samples[2]);
    EXPECT_NE(samples[0], bars[0]);

    // 16 samples at 100 S/s, 100 ms/div, 50 px/div: 5 pixels per sample, a 40-tap low pass.
    m_settings->SecondsPerDivision = 0.1;
    m_target.DivisionSize = 50;
    m_settings->EnableSincInterpolation = false;
    const fs::path shortFile = WriteBinary("short.bin", 8, 1, Sine(16, 2.0, 8), 100.0);
    std::vector<QImage> plain = DrawInEachStorage(shortFile, 8);
    EXPECT_EQ(plain[0], plain[2]);
    m_settings->EnableSincInterpolation = true;
    m_settings->InterpolationFilterTapCount = 8;
    // The 16 one-byte samples are twice the limit of 8 bytes, so in file-backed storage the filter
    // needs samples from both sides of a chunk boundary. A wrong value at the boundary would show
    // as a difference from the heap image.
    std::vector<QImage> sinc = DrawInEachStorage(shortFile, 8);
    EXPECT_GT(Lit(sinc[0]), 20);
    EXPECT_EQ(sinc[0], sinc[1]);
    EXPECT_EQ(sinc[0], sinc[2]);
    // Without this check the comparisons above would also hold if the interpolation setting did
    // nothing.
    EXPECT_NE(sinc[0], plain[0]);
    // The same 16 samples as the start of a longer record: the filter's widened end stops at
    // the stored samples.
    const fs::path partFile = WriteBinary("part.bin", 8, 1, Sine(16, 2.0, 8), 100.0, 0, 0, 64);
    std::vector<QImage> part = DrawInEachStorage(partFile, 8);
    EXPECT_EQ(part[0], sinc[0]);
    EXPECT_EQ(part[0], part[2]);
}

TEST_F(ReferenceDrawTest, FullScaleCodesLieAtTheRangeRowsAndReadOutThere)
{
    // Codes 0 and 255 of an 8-bit waveform on the +/-4 V range: (255 - 127.5) / 255.5 x 8 V.
    std::vector<std::uint16_t> codes(32);
    // Even samples are 0 and odd ones 255, so at 10 pixels per sample column 0 shows the lowest
    // code and column 10 the highest.
    for (std::size_t i = 0; i < codes.size(); ++i)
        codes[i] = i % 2 ? 255 : 0;
    m_settings->SecondsPerDivision = 1e-6; // 10 pixels per sample at 2 MS/s and 20 px/div
    m_settings->Channels[CDisplaySettings::kFirstReference].LineStyle = CDisplaySettings::StylePoints;
    ASSERT_TRUE(m_channel.Load(WriteBinary("full.bin", 8, 1, codes, 2e6).string(), false));
    EXPECT_NEAR(m_channel.CodeToVolts(255), 3.9922, 1e-4);
    EXPECT_NEAR(m_channel.CodeToVolts(0), -3.9922, 1e-4);
    const QImage image = Draw();
    // 1 V per division at 20 px: 3.99 V is 79 rows above and below the zero line at 100.
    EXPECT_EQ(image.pixel(10, 100 - 79), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 100 + 79), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(0, 100 - 80), qRgb(0, 0, 0));

    // Read-outs at sample 1 (code 255, row 21): 4 pixels above still reads, 5 does not.
    const double t = -1.0 / 2e6;
    std::string text;
    EXPECT_TRUE(m_channel.GetPointText(*m_settings, 0, 20, 100, t, 10, 21 - 4, text));
    EXPECT_NE(text.find("V"), std::string::npos) << text;
    EXPECT_FALSE(m_channel.GetPointText(*m_settings, 0, 20, 100, t, 10, 21 - 5, text));
    // The call before had filled the string, so an empty one shows that a refused read-out clears
    // it.
    EXPECT_TRUE(text.empty());
    // Left of the first stored sample there is no read-out.
    EXPECT_FALSE(m_channel.GetPointText(*m_settings, 0, 20, 100, 1e-3, 0, 21, text));

    // With the old calibration, mid-scale is code 128 exactly.
    CConfig::Instance().UseOldAdcCalibration = true;
    // Loaded again after the switch. The current calibration has zero volts at code 127.5, where
    // code 128 would read (128 - 127.5) / 255.5 x 8, about 0.016 V, instead of exactly 0.
    ASSERT_TRUE(m_channel.Load(WriteBinary("old.bin", 8, 1, codes, 2e6).string(), false));
    EXPECT_EQ(m_channel.CodeToVolts(128), 0.0);
    EXPECT_EQ(m_channel.FullScaleCode(), 255.0);
}

TEST_F(ReferenceDrawTest, ALeftEdgeBeforeTheFirstStoredSampleShiftsTheTraceRight)
{
    m_settings->SecondsPerDivision = 1e-4; // 2 pixels per sample at 100 kS/s
    // A flat trace away from the edges of the image, so the first lit column depends on the time
    // axis alone.
    std::vector<std::uint16_t> codes(100, 200);
    // The record begins 10 samples before the stored ones.
    ASSERT_TRUE(m_channel.Load(WriteBinary("late.bin", 8, 1, codes, 1e5, 0, 10, 200).string(), false));
    const QImage image = Draw();
    EXPECT_EQ(FirstLitColumn(image), 20);
    // A left edge 5 samples before the trigger moves it 10 pixels further.
    EXPECT_EQ(FirstLitColumn(Draw(5e-5)), 30);
}

TEST_F(ReferenceDrawTest, ASineSpectrumPeaksAtItsFrequency)
{
    m_settings->ViewMode = 1;
    // 4096 samples at 1 MS/s holding 410 cycles: 100.1 kHz, a fifth of the way across 500 kHz.
    const fs::path file = WriteBinary("sine.bin", 12, 2, Sine(4096, 410.0, 12), 1e6);
    ASSERT_TRUE(m_channel.Load(file.string(), false));
    // The spectrum is computed after the load and before the first drawing, as a separate step.
    ASSERT_TRUE(m_channel.ComputeSpectrum());
    const QImage image = Draw();
    int peakX = -1;
    int peakY = image.height();
    // Finds the highest lit pixel. Each column is searched only above the best row so far, so a
    // later column replaces the peak only when it is strictly higher, and the leftmost of equal
    // peaks stays.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < peakY; ++y)
            if (image.pixel(x, y) != qRgb(0, 0, 0)) {
                peakX = x;
                peakY = y;
                break;
            }
    EXPECT_NEAR(peakX, 100, 2);
    // A spectrum origin right of the plot's edge (a view starting below 0 Hz) moves it along.
    EXPECT_EQ(FirstLitColumn(Draw(0.0, 40.0)), FirstLitColumn(Draw()) + 40);
    // Drawn again without the shift, because the read-out is given no spectrum origin and peakX
    // and peakY come from the unshifted picture.
    Draw();
    // The read-out over the peak column gives a level in dB.
    std::string text;
    EXPECT_TRUE(m_channel.GetPointText(*m_settings, 0, 20, 100, 0.0, peakX, peakY, text));
    EXPECT_NE(text.find(" dB"), std::string::npos) << text;
    EXPECT_FALSE(m_channel.GetPointText(*m_settings, 0, 20, 100, 0.0, peakX, peakY - 5, text));
}

TEST_F(ReferenceDrawTest, LoadAndFreeRunWhileTheWorkerDraws)
{
    const fs::path file = WriteBinary("loop.bin", 8, 1, std::vector<std::uint16_t>(3000, 100), 1e6);
    m_settings->SecondsPerDivision = 4e-4;
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        QImage image(500, 200, QImage::Format_RGB32);
        // Drawing uses the painter and the point list as working space, so the worker has its own
        // copy of the target and its own list. The settings behind the copy are still shared and
        // must not change while the thread runs. The channel itself is the object meant to be used
        // from both threads.
        TraceTarget target = m_target;
        std::vector<QPoint> points;
        target.Points = &points;
        std::string text;
        while (!stop) {
            QPainter p(&image);
            target.Painter = &p;
            m_channel.Draw(target, 0, 0.0);
        }
    });
    std::string text;
    for (int i = 0; i < 300; ++i) {
        // EXPECT, not ASSERT: an early return would destroy the thread object while it is still
        // joinable, and that ends the whole process. The loop goes on after a failure and reaches
        // the join below.
        EXPECT_TRUE(m_channel.Load(file.string(), false));
        m_channel.GetPointText(*m_settings, 0, 20, 100, 0.0, 0, 100, text);
        m_channel.Free();
    }
    // The flag is set before the join, or the worker would never leave its loop. The last round
    // ended with Free, so the channel has to be empty once the thread is gone.
    stop = true;
    worker.join();
    EXPECT_FALSE(m_channel.IsLoaded());
}

} // namespace

namespace {

TEST(TraceColumnsTest, MinMaxOfCodesMatchesAPlainPassAtEveryLengthAndOffset)
{
    std::vector<std::uint8_t> bytes(4096);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The top byte is
    // taken because the low bits of such a generator repeat after a short period.
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    for (std::uint32_t width : {1u, 2u}) {
        // Odd offsets place 2-byte codes at unaligned addresses. The length counts codes, not
        // bytes, so the longest case reads 3 + 2 x 1000 = 2003 of the 4096 bytes. The lengths
        // include both sides of 64, where a scan working in blocks would change over to its
        // remainder.
        for (std::size_t offset : {0u, 1u, 3u}) {
            for (std::size_t n : {0u, 1u, 31u, 64u, 65u, 127u, 200u, 1000u}) {
                std::uint32_t lo = 0xFFFFFFFF;
                std::uint32_t hi = 0;
                AccumulateMinMax(bytes.data() + offset, width, n, lo, hi);
                std::uint32_t wantLo = 0xFFFFFFFF;
                std::uint32_t wantHi = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    // The plain pass puts a 2-byte code together low byte first, so the expected
                    // value does not depend on the alignment of the buffer.
                    const std::uint32_t v =
                        width == 1 ? bytes[offset + i]
                                   : bytes[offset + 2 * i] | (std::uint32_t{bytes[offset + 2 * i + 1]} << 8);
                    wantLo = std::min(wantLo, v);
                    wantHi = std::max(wantHi, v);
                }
                // No codes must leave the starting pair as it was, with the low value at its
                // maximum and the high one at 0.
                if (n == 0)
                    EXPECT_EQ(lo, 0xFFFFFFFFu);
                else
                    EXPECT_EQ(lo, wantLo) << width << " " << offset << " " << n;
                EXPECT_EQ(hi, wantHi) << width << " " << offset << " " << n;
            }
        }
    }
    // A running pair only widens.
    std::uint32_t lo = 10;
    std::uint32_t hi = 20;
    // The first byte is 15 and the other 63 are 0. The minimum 0 replaces 10, while the maximum 15
    // lies below 20 and must not lower it.
    const std::uint8_t some[64] = {15};
    AccumulateMinMax(some, 1, 64, lo, hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 20u);
}

} // namespace
