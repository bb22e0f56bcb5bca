/*
 * Exports captured records through CCaptureBuffer::ExportRecord and compares the resulting files
 * with text or bytes rebuilt from the same sample codes. The fixture's Make allocates and fills
 * one buffer, Export writes into a temporary folder, and Header, Section and Volts predict the
 * content. These predictions read the buffer's current fields, so Make and any field change must
 * come before them. Make also rewrites the process-wide configuration, which the fixture saves
 * before a test and puts back after it. The later tests cover refusal, cancellation and write
 * failure, where the point is which files remain and what they hold.
 */
#include "board/CaptureBuffer.h"

#include "ExportTestSupport.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Format.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using korvel::test::ReadFileBytes;
using korvel::test::WriteFileBytes;

namespace {

using export_test::Code;
using export_test::CrLfLines;

// Joins the half-open range from..to, cut at the end of the list, so a range that is empty or
// starts past the end gives an empty string. Lines get a bare LF, which lets expected texts be
// written without carriage returns once CrLfLines has split the file.
std::string Join(const std::vector<std::string>& lines, std::size_t from, std::size_t to)
{
    std::string out;
    for (std::size_t i = from; i < to && i < lines.size(); ++i)
        out += lines[i] + "\n";
    return out;
}

// The creation date and time differ on each run, so both are replaced by the letters D and T that
// Header writes. The patterns demand the full digit layout, so a date or time in another format
// stays unmasked and fails the comparison.
std::string Masked(std::string text)
{
    text = std::regex_replace(text, std::regex("Creation Date, \\d{4}/\\d{2}/\\d{2}"), "Creation Date, D");
    return std::regex_replace(text, std::regex("Creation Time, \\d{2}:\\d{2}:\\d{2}\\.\\d{3}"),
                              "Creation Time, T");
}

class CaptureBufferExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = CConfig::Instance();
        CConfig::Instance().TempFolder.clear();
        m_dir = m_home.Root() / "out";
        fs::create_directories(m_dir);
    }
    void TearDown() override
    {
        // The pump set by the cancel test holds a pointer to a local variable of that test.
        // Clearing it here keeps a later export from calling back into a dead stack frame, even
        // when the test ended early on an assertion.
        CCaptureBuffer::SetExportPump(nullptr, nullptr);
        CConfig::Instance() = m_saved;
    }

    // One or two channels of R records of S 12-bit samples in 16-bit words, stored left-aligned
    // (code shift 4); interleaved: the two channels' samples alternate. window: file-backed.
    void Make(std::uint32_t S, std::uint32_t R, bool interleaved = false, std::uint32_t window = 0)
    {
        // The limits are set first so that they are in force when Allocate runs. A window of 300
        // samples gives 600 bytes, or 1200 when interleaved, because each step then carries one
        // word of both channels. A window of 0 switches the limit off.
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = window != 0;
        config.MaxAllocBytesPerChannel = static_cast<std::int32_t>(window * 2 * (interleaved ? 2 : 1));
        config.DisableMemoryMappedFiles = true;
        // Interleaved data is allocated as one channel of double length, otherwise as two channels
        // of S x R words. With S = 8 and R = 2 that is one block of 64 bytes, or two of 32 bytes
        // each.
        const int channels = interleaved ? 1 : 2;
        ASSERT_TRUE(b.Allocate(channels, std::uint64_t{S} * R * 2 * (interleaved ? 2 : 1),
                               static_cast<int>(R), 16, window != 0));
        b.BytesPerSample = 2;
        b.BitsPerSample = 12;
        b.CodeShift = 4;
        b.SamplesPerRecord = S;
        b.RecordsPerCapture = R;
        b.FileBacked = window != 0;
        b.SampleStride = interleaved ? 2 : 1;
        b.EnabledChannelCount = 2;
        b.EnabledChannelMask = 3;
        if (interleaved) {
            // A stream's layout: the two channels' samples alternate within each record.
            b.Flags |= CCaptureBuffer::FlagInterleaved;
            b.StreamLayout = 1;
            if (window != 0)
                b.SamplesInMemory = window; // groups of both channels' words
        }
        b.SamplesPerSecond = 1e9;
        b.PreTriggerSamples = 2;
        b.TriggerDelaySamples = 0;
        // Both scale codes refer to the code after the shift of 4 has been taken off: 12 bits give
        // 4096 steps with the middle at 2048. Volts relies on the same 4096.
        b.FullScaleCode = 4096;
        b.MidScaleCode = 2048;
        b.Channels[0].PeakToPeakInputRangeVolts = 0.8;
        b.Channels[0].OffsetVolts = 0.1;
        b.Channels[0].ProbeAttenuation = 10;
        for (std::uint32_t r = 0; r < R; ++r) {
            // High and low parts get different values (record 1 has high 1 and low 0x41), so
            // swapped halves or a wrong record number show up in the exported text.
            if (b.RecordTimestamps)
                b.RecordTimestamps[r] = CaptureTimestamp{r, 0x40u + r};
            std::vector<std::uint16_t> words(std::size_t{S} * b.SampleStride);
            for (std::uint32_t s = 0; s < S; ++s) {
                // Channel 0 is written at every SampleStride-th word. When interleaved, the word
                // beside it is the fixed marker 0xABCD, so an export that ignores the stride picks
                // up the marker and fails. In the two-channel layout channel 1 is not filled, as
                // the expected values are those of channel 0.
                words[s * b.SampleStride] = static_cast<std::uint16_t>(Code(r, s) << 4);
                if (interleaved)
                    words[s * 2 + 1] = 0xABCD;
            }
            const std::size_t bytes = words.size() * 2;
            // Both paths ask the buffer where the record starts instead of computing it here, so
            // the layout of records stays the buffer's own business. A file-backed record has to
            // go through the backing file, because its memory holds no more than the window.
            if (b.FileBacked)
                ASSERT_TRUE(
                    b.WriteBackingFile(words.data(), bytes, b.GetSampleOffset(static_cast<int>(r), 0, 0)));
            else
                std::memcpy(b.GetSamplePointer(static_cast<int>(r), 0, 0), words.data(), bytes);
        }
    }

    // The range first..last includes both ends, and name has no extension: forms 0, 6 and 7
    // produce .txt files, forms 1, 8 and 9 .bin files. The defaults describe a lone export, that
    // is transfer 0 of 1, not merged and not continuous.
    bool Export(int record, std::uint32_t first, std::uint32_t last, const std::string& name, int format,
                const std::int32_t* cancel = nullptr, bool continuous = false, int transfer = 0,
                int transfers = 1, bool merge = false, int firstRecord = 0)
    {
        return b.ExportRecord(0, 0, record, first, last, m_dir / name, format, cancel, continuous, transfer,
                              transfers, merge, firstRecord);
    }

    // With these settings code 0 gives 2 - 5 = -3 V, code 2048 gives 1 V, and each code adds 8 /
    // 4096 V. Keep the order of the operations: the form 8 test compares the doubles byte for
    // byte, so an algebraically equal formula that rounds differently would fail.
    double Volts(std::uint32_t code) const
    {
        // bottom = (F - R/2) x A computed as 2FA - (R/2 + F)A, then the code's share of R x A.
        const double R = 0.8, F = 0.1, A = 10;
        return 2 * F * A - (R / 2 + F) * A + code * (R * A) / 4096.0;
    }

    // Expects the header as Masked leaves it, with D and T for date and time. A samplesPerRecord
    // of 0 takes the length from the buffer. The ranges and offsets are literals and must be kept
    // in step with the values in Make.
    std::string Header(std::uint32_t samplesPerRecord = 0) const
    {
        std::string t =
            "[KorvelData]\nFile Version, 1\nCreator, KorvelDSO\nCreator Version, " +
            CGlobal::Instance().m_productVersionText +
            "\nCreation Date, D\nCreation Time, T\n\n[Acquisition Settings]\nBits Per Sample, 12\n"
            "Bytes Per Sample, 2\nSamples Per Record, " +
            std::to_string(samplesPerRecord ? samplesPerRecord : b.SamplesPerRecord) +
            "\nSamples Per Second, 1e+09\nRecords Per Capture, " + std::to_string(b.RecordsPerCapture) +
            "\nTrigger Delay In Samples, 0\nPre-Trigger Samples, 2\n\n[Channel 0 Settings]\nDisabled, "
            "0\nInput Range (volts), 0.8\nOffset (volts), 0.1\nProbe Attenuation, 10\n\n";
        return t;
    }

    // The timestamp is read back from the buffer, so seconds follow the buffer's own conversion
    // and only the layout of the section is checked here. The cast is needed because this helper
    // is const while the buffer is queried through a non-const reference.
    std::string Section(int r, std::uint32_t first, std::uint64_t count) const
    {
        std::int32_t high = 0;
        std::uint32_t low = 0;
        const double seconds = const_cast<CCaptureBuffer&>(b).GetRecordTimestamp(r, &high, &low);
        std::string t;
        platform::FormatTo(t,
                           "[Record %d Timestamp]\nTimestamp High, %u\nTimestamp Low, %u\nTimestamp (sec), "
                           "%.9lf\n\n[Acquisition Data]\nFirst Sample, %u\nSample Count, %I64d\n\n",
                           r, static_cast<std::uint32_t>(high), low, seconds, first, count);
        return t;
    }

    korvel::test::TempHome m_home;
    CConfig m_saved;
    fs::path m_dir;
    CCaptureBuffer b;
};

TEST_F(CaptureBufferExportTest, TextRecordFileHoldsHeaderSectionsAndShiftedCodes)
{
    Make(8, 2);
    ASSERT_TRUE(Export(1, 2, 5, "rec", 0));
    const std::string bytes = ReadFileBytes(m_dir / "rec.txt");
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const auto lines = CrLfLines(bytes);
    // Samples 2 to 5 inclusive make a count of 4. Time zero is the trigger, two samples into the
    // record, so sample 2 lies exactly at the record's timestamp and sample 5 is 3 ns later at 1e9
    // samples per second.
    std::string expected = Header() + Section(1, 2, 4) + "[Sample, Time (sec), Value, Volts]\n";
    const double stamp = b.GetRecordTimestamp(1);
    for (std::uint32_t s = 2; s <= 5; ++s)
        platform::FormatTo(expected, "%u, %.9f, %d, %2.6lf\n", s, (s - 2.0) / 1e9 + stamp, Code(1, s),
                           Volts(Code(1, s)));
    expected += "\n";
    EXPECT_EQ(Masked(Join(lines, 0, lines.size())), expected);
}

TEST_F(CaptureBufferExportTest, BinaryRecordFileIsWideTextThenStoredWords)
{
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved);
        // The buffer is a fixture member reused by both passes. Make sets the interleaved flag
        // with an OR and does not clear old flags, so they are reset together with the memory.
        b.Free();
        b.Flags = 0;
        Make(8, 2, interleaved);
        ASSERT_TRUE(Export(0, 1, 6, "rec", 1));
        const std::string bytes = ReadFileBytes(m_dir / "rec.bin");
        ASSERT_GE(bytes.size(), 4u);
        // The text part starts directly with "[K" in UTF-16LE, with no byte order mark. The
        // explicit length 4 is needed because the literal contains zero bytes.
        EXPECT_EQ(bytes.substr(0, 4), std::string("\x5B\0\x4B\0", 4));
        // Samples 1 to 6 are six words of two bytes, hence 12. The announcement is searched for in
        // its wide form, and its position splits the file into the text before it and the raw
        // words after it.
        const std::string announce = "[Binary 12 sample bytes followed by CR+LF]\n";
        std::string wide;
        for (const char c : announce) {
            wide.push_back(c);
            wide.push_back('\0');
        }
        const std::size_t at = bytes.find(wide);
        ASSERT_NE(at, std::string::npos);
        std::string narrow;
        // Narrowing checks that each high byte is zero before dropping it, so the remaining text
        // can be compared with the same Header and Section strings as the text form.
        for (std::size_t i = 0; i < at; i += 2) {
            ASSERT_EQ(bytes[i + 1], '\0');
            narrow.push_back(bytes[i]);
        }
        EXPECT_EQ(Masked(narrow), Header() + Section(0, 1, 6));
        std::string words;
        for (std::uint32_t s = 1; s <= 6; ++s) {
            const std::uint16_t w = static_cast<std::uint16_t>(Code(0, s) << 4);
            words.append(reinterpret_cast<const char*>(&w), 2);
        }
        // Words are expected as stored, still shifted left by 4, and are followed by a single wide
        // line feed, the bytes 0A 00. Comparing the whole rest of the file also rules out trailing
        // data and words of the second channel.
        EXPECT_EQ(bytes.substr(at + wide.size()), words + std::string("\n\0", 2));
    }
}

TEST_F(CaptureBufferExportTest, BareFormsHoldOnlyValues)
{
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved);
        b.Free();
        b.Flags = 0;
        b.StreamLayout = 0;
        Make(6, 1, interleaved);
        // Form 6 is volts as text, 7 codes as text, 8 volts as doubles and 9 the stored words.
        // Whole files are compared, so a header, a separator or a trailing line would fail the
        // test.
        for (const int f : {6, 7, 8, 9})
            ASSERT_TRUE(Export(0, 0, 5, "bare" + std::to_string(f), f));
        std::string volts, codes, doubles, words;
        for (std::uint32_t s = 0; s < 6; ++s) {
            platform::FormatTo(volts, "%2.6lf\r\n", Volts(Code(0, s)));
            codes += std::to_string(Code(0, s)) + "\r\n";
            const double v = Volts(Code(0, s));
            doubles.append(reinterpret_cast<const char*>(&v), 8);
            const std::uint16_t w = static_cast<std::uint16_t>(Code(0, s) << 4);
            words.append(reinterpret_cast<const char*>(&w), 2);
        }
        EXPECT_EQ(ReadFileBytes(m_dir / "bare6.txt"), volts);
        EXPECT_EQ(ReadFileBytes(m_dir / "bare7.txt"), codes);
        EXPECT_EQ(ReadFileBytes(m_dir / "bare8.bin"), doubles);
        EXPECT_EQ(ReadFileBytes(m_dir / "bare9.bin"), words);
        EXPECT_EQ(volts.find('['), std::string::npos);
    }
}

TEST_F(CaptureBufferExportTest, MergedRecordsShareOneHeader)
{
    // Records 3 to 5 belong to transfer 0 and start at firstRecord 3, so record 3 brings the
    // header. Transfer 1 then appends records 0 and 1, giving five data sections under one header
    // and one transfer line, printed counting from 1 as "2 of 2".
    Make(4, 6);
    for (int r = 3; r <= 5; ++r)
        ASSERT_TRUE(Export(r, 0, 3, "merged", 0, nullptr, false, 0, 2, true, 3));
    // A later transfer of the same export: the transfer line goes before its record 0 only.
    for (int r = 0; r <= 1; ++r)
        ASSERT_TRUE(Export(r, 0, 3, "merged", 0, nullptr, false, 1, 2, true, 3));
    const std::string text = Masked(ReadFileBytes(m_dir / "merged.txt"));
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("[KorvelData]"), 1u);
    EXPECT_EQ(count("[Acquisition Data]"), 5u);
    EXPECT_EQ(count("[Transfer"), 1u);
    const std::size_t transfer = text.find("[Transfer 2 of 2]\r\n\r\n[Record 0 Timestamp]");
    EXPECT_NE(transfer, std::string::npos);
    EXPECT_LT(text.find("[Record 5 Timestamp]"), transfer);

    // The first transfer's record 0 gets no transfer line: the file's header stands for it.
    for (int t = 0; t <= 1; ++t)
        for (int r = 0; r <= 1; ++r)
            ASSERT_TRUE(Export(r, 0, 3, "fromzero", 0, nullptr, false, t, 2, true, 0));
    const std::string fromZero = Masked(ReadFileBytes(m_dir / "fromzero.txt"));
    EXPECT_EQ(fromZero.find("[Transfer 1 of 2]"), std::string::npos);
    EXPECT_NE(fromZero.find("[Transfer 2 of 2]"), std::string::npos);
}

TEST_F(CaptureBufferExportTest, ContinuousStreamCountsEveryTransfer)
{
    // Four transfers of 1000 samples form one stream, so the first header must already state 4000
    // samples, before the other three transfers have been written.
    Make(1000, 1);
    for (int t = 0; t < 4; ++t)
        ASSERT_TRUE(Export(0, 0, 999, "stream", 0, nullptr, true, t, 4, true, 0));
    const auto lines = CrLfLines(ReadFileBytes(m_dir / "stream.txt"));
    const std::string all = Join(lines, 0, lines.size());
    EXPECT_NE(all.find("Samples Per Record, 4000\n"), std::string::npos);
    EXPECT_NE(all.find("Sample Count, 4000\n"), std::string::npos);
    // The stream's timestamp is zero even though Make gives record 0 a low part of 0x40 where
    // timestamps are kept.
    EXPECT_NE(all.find("Timestamp High, 0\nTimestamp Low, 0\nTimestamp (sec), 0.000000000\n"),
              std::string::npos);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != "[Sample, Time (sec), Value, Volts]")
        ++i;
    // The rows fill the file to its end, with no blank line between or after transfers. Their
    // sample numbers run on from 0 to 3999 instead of restarting at each transfer.
    ASSERT_EQ(lines.size(), i + 1 + 4000);
    for (std::uint32_t n = 0; n < 4000; ++n)
        ASSERT_EQ(lines[i + 1 + n].substr(0, lines[i + 1 + n].find(',')), std::to_string(n));

    // Form 1 announces every transfer's bytes and ends with the last sample, no line end.
    for (int t = 0; t < 4; ++t)
        ASSERT_TRUE(Export(0, 0, 999, "stream", 1, nullptr, true, t, 4, true, 0));
    const std::string bytes = ReadFileBytes(m_dir / "stream.bin");
    std::string announce;
    for (const char c : std::string("[Binary 8000 sample bytes followed by CR+LF]\n")) {
        announce.push_back(c);
        announce.push_back('\0');
    }
    const std::size_t at = bytes.find(announce);
    ASSERT_NE(at, std::string::npos);
    // 4 x 1000 samples x 2 bytes are the 8000 bytes announced. The exact size shows that nothing
    // separates the transfers, and the last word must be sample 999 in stored form.
    ASSERT_EQ(bytes.size(), at + announce.size() + 8000);
    std::uint16_t w = 0;
    std::memcpy(&w, bytes.data() + bytes.size() - 2, 2);
    EXPECT_EQ(w, Code(0, 999) << 4);
}

TEST_F(CaptureBufferExportTest, RefusalsTouchNothing)
{
    korvel::test::LogCapture log;
    Make(4, 2);
    // Records count from 0, so 2 is the first invalid one of two. This call, the unknown form 5
    // and the second argument of 2 below must all be turned down before a file is created, which
    // the empty folder confirms at the end.
    EXPECT_FALSE(Export(2, 0, 3, "bad", 0));
    EXPECT_TRUE(log.Has("[068] ExportRecord Invalid record 2 count 2"));
    EXPECT_FALSE(Export(0, 0, 3, "bad", 5));
    EXPECT_TRUE(log.Has("[069] Unexpected file type 5"));
    const std::int32_t cancel = 0;
    EXPECT_FALSE(b.ExportRecord(0, 2, 0, 0, 3, m_dir / "bad", 0, &cancel, false, 0, 1, false, 0));
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(CaptureBufferExportTest, RateInExponentForm)
{
    Make(4, 1);
    b.SamplesPerSecond = 2.5e8;
    ASSERT_TRUE(Export(0, 0, 3, "rate", 0));
    EXPECT_NE(ReadFileBytes(m_dir / "rate.txt").find("Samples Per Second, 2.5e+08\r\n"), std::string::npos);
}

// Shared between the cancel test and its pump callback. It only borrows the cancel flag, so the
// flag must outlive the export that calls the pump.
struct PumpState
{
    std::int32_t* cancel;
    std::int32_t value;
    int calls = 0;
};

TEST_F(CaptureBufferExportTest, CancelBetweenBlocksRemovesOnlyThisExport)
{
    korvel::test::LogCapture log;
    // A million samples are enough for the export to run in several blocks, so the pump is called
    // a second time while data is still outstanding. The callback raises the cancel flag on that
    // second call, after some output may already exist.
    Make(1000000, 1);
    const std::string earlier = "earlier values\r\n";
    for (const std::int32_t value : {1, 2}) {
        SCOPED_TRACE(value);
        log.Clear();
        std::int32_t cancel = 0;
        PumpState state{&cancel, value};
        CCaptureBuffer::SetExportPump(
            [](void* p) {
                auto* s = static_cast<PumpState*>(p);
                if (++s->calls == 2)
                    *s->cancel = s->value;
            },
            &state);
        // A fresh file goes, an appended one is cut back to what it held.
        EXPECT_FALSE(Export(0, 0, 999999, "long", 7, &cancel));
        EXPECT_FALSE(fs::exists(m_dir / "long.txt"));
        WriteFileBytes(m_dir / "kept.txt", earlier);
        // Both the counter and the flag must be reset, or the second export would start cancelled
        // and the callback would never reach its count of 2 again.
        state.calls = 0;
        cancel = 0;
        EXPECT_FALSE(Export(0, 0, 999999, "kept", 7, &cancel, false, 0, 1, true, 0));
        EXPECT_EQ(ReadFileBytes(m_dir / "kept.txt"), earlier);
        // Exactly two calls mean that the export stopped at the block where the flag was raised
        // and did not pump again.
        EXPECT_EQ(state.calls, 2);
        bool logged = false;
        for (const auto& line : log.Lines())
            logged = logged || line.starts_with("[070] Export record failed");
        // A cancel value of 1 ends the export quietly, while 2 also stops it but leaves a failure
        // line in the log.
        EXPECT_EQ(logged, value != 1);
        EXPECT_FALSE(log.Has("[071] Export record unlink file failed -- Success"));
    }
}

TEST_F(CaptureBufferExportTest, FileBackedBlocksReadInPieces)
{
    for (const bool interleaved : {false, true}) {
        SCOPED_TRACE(interleaved);
        b.Free();
        b.Flags = 0;
        b.StreamLayout = 0;
        // The window holds 300 samples and the export asks for 900 (10 to 909), so it takes at
        // least three reads of the backing file. Starting at 10 in record 1 makes both the record
        // and the sample offset count.
        Make(1000, 2, interleaved, 300);
        ASSERT_TRUE(Export(1, 10, 909, "fb", 9));
        const std::string bytes = ReadFileBytes(m_dir / "fb.bin");
        ASSERT_EQ(bytes.size(), 900u * 2);
        for (std::uint32_t s = 10; s < 910; ++s) {
            std::uint16_t w = 0;
            std::memcpy(&w, bytes.data() + (s - 10) * 2, 2);
            ASSERT_EQ(w, Code(1, s) << 4) << s;
        }
    }
}

// Run as root, the file-system refusals need a child that drops to an unprivileged user.
TEST_F(CaptureBufferExportTest, FailedOpenLeavesReadOnlyFile)
{
    Make(4, 1);
    const fs::path file = m_dir / "ro.txt";
    WriteFileBytes(file, "kept\r\n");
    ::chmod(m_dir.c_str(), 0777);
    ::chmod(m_home.Root().c_str(), 0755);
    ::chmod(file.c_str(), 0444);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is dropped first, since after setuid the process would no longer have the
        // right to change it. Exit codes tell the parent what happened: 3 the drop failed, 4 the
        // permissions are not as needed, 1 the export succeeded, 0 it was refused as expected.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // The folder is writable, the file is not: only the open fails.
        if (::access(m_dir.c_str(), W_OK) != 0 || ::access(file.c_str(), W_OK) == 0)
            ::_exit(4);
        const std::int32_t cancel = 0;
        ::_exit(Export(0, 0, 3, "ro", 0, &cancel) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(file), "kept\r\n");
}

TEST_F(CaptureBufferExportTest, AppendOverFileSizeLimitKeepsEarlierFile)
{
    Make(100000, 2);
    const fs::path file = m_dir / "limit.bin";
    // Form 9 writes bare words, so this file has 100000 x 2 = 200000 bytes. The child's limit of
    // 201000 lets the appended record begin but not finish, and the partial tail has to be cut off
    // again.
    ASSERT_TRUE(Export(0, 0, 99999, "limit", 9, nullptr, false, 0, 1, true, 0));
    const std::string earlier = ReadFileBytes(file);
    const pid_t child = ::fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write beyond the limit returns an error instead of killing the
        // process, so the export gets to run its cleanup. The limit is set in the child and does
        // not affect the parent.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{earlier.size() + 1000, earlier.size() + 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // A later export that starts by appending to the file.
        ::_exit(Export(1, 0, 99999, "limit", 9, nullptr, false, 0, 1, true, 1) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string after = ReadFileBytes(file);
    EXPECT_EQ(after.size(), earlier.size());
    // Compared as a boolean so that a mismatch does not print two strings of 200000 bytes.
    EXPECT_TRUE(after == earlier);
}

TEST_F(CaptureBufferExportTest, NumpyReadsTheForms)
{
    if (!korvel::test::HavePython("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
    Make(500, 1);
    for (const int f : {0, 6, 7, 8, 9})
        ASSERT_TRUE(Export(0, 0, 499, "n" + std::to_string(f), f));
    std::string codes = "[";
    for (std::uint32_t s = 0; s < 500; ++s)
        codes += std::to_string(Code(0, s)) + ",";
    codes += "]";
    const std::string d = m_dir.string() + "/";
    // The script recomputes volts as -3 + code x 8 / 4096, independently of Volts. Rows of form 0
    // are recognised by a leading digit, which no header line has. The text forms are held to 1e-6
    // because they print six decimals, the doubles of form 8 to 1e-12, and form 9 must equal code
    // x 16, the shift by 4.
    const std::string script =
        "import numpy as np, sys\n"
        "c = np.array(" +
        codes +
        ", dtype=np.int64)\n"
        "v = -3.0 + c * 8.0 / 4096\n"
        "rows = [l for l in open('" +
        d +
        "n0.txt', newline='').read().split('\\r\\n') if l[:1].isdigit()]\n"
        "t = np.loadtxt(rows, delimiter=',')\n"
        "ok = t.shape == (500, 4) and (t[:, 0] == np.arange(500)).all() and (t[:, 2] == c).all()\n"
        "ok = ok and np.allclose(t[:, 3], v, atol=1e-6) and np.allclose(t[:, 1], (np.arange(500) - 2) / "
        "1e9)\n"
        "ok = ok and np.allclose(np.loadtxt('" +
        d +
        "n6.txt'), v, atol=1e-6)\n"
        "ok = ok and (np.loadtxt('" +
        d +
        "n7.txt', dtype=np.int64) == c).all()\n"
        "ok = ok and np.allclose(np.fromfile('" +
        d +
        "n8.bin', dtype='<f8'), v, rtol=0, atol=1e-12)\n"
        "ok = ok and (np.fromfile('" +
        d +
        "n9.bin', dtype='<u2') == c * 16).all()\n"
        "sys.exit(0 if ok else 1)\n";
    EXPECT_EQ(korvel::test::RunPythonScript(m_dir, script), 0);
}

} // namespace
