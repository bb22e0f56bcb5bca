/*
 * Loads files written on the spot through the reference channel and checks the resulting codes,
 * parameters and log lines for plain numbers, volts, CSV, Dialdeck and raw samples. A load that
 * asks runs the host's import dialog, which records the presets it was offered and may change them
 * or cancel; a load that does not ask takes its parameters from the file's header or from the
 * stored settings. The channel, the host and the CConfig instance keep their state between loads
 * within a test, so the order of steps matters: presets are cleared before they are counted, and
 * an edit stays in force until it is replaced. Failed loads are judged by their log, where a
 * specific line gives the cause and a closing line names the file.
 */
#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/ReferenceChannelConfig.h"
#include "tests/analysis/ReferenceChannelFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::test::LogCapture;

class ReferenceReadersTest : public korvel::test::ReferenceChannelFixture
{
protected:
    // Joins n copies of value, with end after each copy; finalBreak decides only whether the last
    // one gets it too. Lines(3, "5", false, ",") gives "5,5,5" and with true it gives "5,5,5,", a
    // difference that decides several cases below.
    static std::string Lines(int n, const std::string& value, bool finalBreak = true,
                             const char* end = "\r\n")
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += value + (i + 1 < n || finalBreak ? end : "");
        return s;
    }
    // A Dialdeck header of 46 lines.
    static std::string DialdeckHeader(int fullScale, const std::string& rangeLine, unsigned recordSize = 64,
                                      unsigned first = 0, unsigned saved = 20)
    {
        std::string h = "Dialdeck File Header Ver. 1.0\r\n";
        for (int l = 2; l <= 5; ++l)
            h += "Line " + std::to_string(l) + "\r\n";
        h += "Full Scale = " + std::to_string(fullScale) + "\r\n";
        for (int l = 7; l <= 18; ++l)
            h += "Line " + std::to_string(l) + "\r\n";
        h += "Record Size = " + std::to_string(recordSize) + "\r\n";
        h += "PreTrig Depth = 8\r\n";
        h += "First Point = " + std::to_string(first) + "\r\n";
        h += "Data Points Saved = " + std::to_string(saved) + "\r\n";
        h += "Sample Rate = 2500000.5\r\n";
        h += rangeLine + "\r\n";
        for (int l = 25; l <= 46; ++l)
            h += "Line " + std::to_string(l) + "\r\n";
        return h;
    }
};

TEST_F(ReferenceReadersTest, TextFilesCountTheirValuesAndChooseBitsOrRange)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        // On a failing case null is itself a check: the log may then hold nothing but the closing
        // [440] line.
        const char* line = nullptr;  // a line the log must hold, or null
        std::uint32_t count = 0;     // expected when ok
        std::uint32_t bits = 0;      // preset bits when ok (codes files)
        std::uint32_t range = 0;     // preset range when ok
        std::uint32_t firstCode = 0; // stored code 0 when ok
    };
    const std::vector<Case> cases = {
        {"16 values, no final break", Lines(16, "100", false), true, nullptr, 16, 8, 12, 100},
        {"15 values", Lines(15, "100", false), false, "[434] Invalid number of samples in text file -- 15"},
        {"16 values each with a break", Lines(16, "100"), false, nullptr},
        {"17 values each with a break", Lines(17, "100"), true, nullptr, 17, 8, 12, 100},
        {"an empty line ends the values", Lines(16, "7") + "\r\n" + Lines(5, "9"), true, nullptr, 16, 8, 12,
         7},
        {"1023 needs 10 bits", "1023\r\n" + Lines(16, "1"), true, nullptr, 17, 10, 12, 1023},
        {"65535 needs 16 bits", "65535\r\n" + Lines(16, "1"), true, nullptr, 17, 16, 12, 65535},
        {"65536 is too big", "65536\r\n" + Lines(16, "1"), false, "[436] Sample values too big -- max 65536"},
        {"a value past the log's numbers", "99999999999999999999\r\n" + Lines(16, "1"), false,
         "[436] Sample values too big -- max 2147483647"},
        {"two points", "1.2.3\r\n" + Lines(16, "1"), false, "[431] Too many decimal points in line 1"},
        {"two minus signs", Lines(2, "1") + "--1\r\n" + Lines(16, "1"), false,
         "[432] Too many negative signs in line 3"},
        {"a letter", Lines(4, "1") + "1e3\r\n" + Lines(16, "1"), false,
         "[433] Invalid character in text file at line 5"},
        {"a long line", std::string(81, '1') + "\r\n" + Lines(16, "1"), false, "[430] Text line too long"},
        {"an empty file", "", false, "[434] Invalid number of samples in text file -- 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("numbers.txt", c.text);
        // The host appends at each dialog, so without this the check for exactly one preset would
        // count earlier cases.
        m_host.presets.clear();
        LogCapture log;
        EXPECT_EQ(m_channel.LoadTextFile(path, true), c.ok);
        const std::vector<std::string> lines = log.Lines();
        if (!c.ok) {
            // An earlier case may have loaded through the same channel, so this also shows that a
            // failed load leaves nothing of the previous one behind.
            EXPECT_FALSE(m_channel.IsLoaded());
            // Stops the test here, since back() and front() on an empty vector are undefined.
            ASSERT_FALSE(lines.empty());
            EXPECT_TRUE(
                lines.back().starts_with("[440] Reference channel open file '" + path + "' failed line at "))
                << lines.back();
            if (c.line)
                EXPECT_TRUE(log.Has(c.line)) << lines.front();
            else
                EXPECT_EQ(lines.size(), 1u) << lines.front();
            continue;
        }
        ASSERT_EQ(m_host.presets.size(), 1u);
        const ReferenceImportFields& p = m_host.presets[0];
        // Files of codes and raw files are offered with 509, volts files with 508; the two differ
        // only in the lowest bit.
        EXPECT_EQ(p.mask, 509u);
        EXPECT_EQ(p.count, c.count);
        EXPECT_EQ(p.samplesPerRecord, c.count);
        EXPECT_EQ(p.bits, c.bits);
        // Bits round up to whole bytes: 8 gives 1, while 10 and 16 give 2.
        EXPECT_EQ(p.bytes, (c.bits + 7) / 8);
        EXPECT_EQ(p.inputRange, c.range);
        // The rate and the pre-trigger depth below are the current settings that
        // ScriptedReaderHost reports, so they change together with it.
        EXPECT_EQ(p.samplesPerSecond, 1e6);
        EXPECT_EQ(p.preTrigger, 4u);
        EXPECT_EQ(m_channel.SampleCount(), c.count);
        EXPECT_EQ(m_channel.CodeAt(0), c.firstCode);
        EXPECT_EQ(m_channel.BytesPerSample(), (c.bits + 7) / 8);
    }
}

TEST_F(ReferenceReadersTest, VoltsFilesReadTheLeadingNumberInAnyLocaleAndClipToTheCodes)
{
    // Within +-1.9 V: the first listed range above 3.8 V peak to peak (4 V), the master's bits.
    std::string text = "1.9\r\n-1.9\r\n0\r\n" + Lines(14, "0.5");
    const std::string path = Write("volts.txt", text);
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed because a later setlocale call may overwrite the string that the query
    // returned.
    const std::string savedLocale = saved ? saved : "C";
    // Where the locale is not installed, setlocale returns null and changes nothing, so the load
    // then runs in the locale already set.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // a comma locale, where installed
    ASSERT_TRUE(m_channel.LoadTextFile(path, true));
    std::setlocale(LC_NUMERIC, savedLocale.c_str());
    ASSERT_EQ(m_host.presets.size(), 1u);
    EXPECT_EQ(m_host.presets[0].mask, 508u);
    EXPECT_EQ(m_host.presets[0].inputRange, 11u);
    // Volts say nothing about resolution, so the bits come from the host's masterBits, 12.
    EXPECT_EQ(m_host.presets[0].bits, 12u);
    EXPECT_EQ(m_host.presets[0].bytes, 2u);
    // A voltage v becomes trunc(v * full / p + mid), with p the peak-to-peak range. 1.9 V gives
    // 1945.36 + 2047.5, so 3992; -1.9 V gives 102; 0 V gives 2047, as truncation drops the half.
    const double full = 4095.5, mid = 2047.5, p = 4.0;
    EXPECT_EQ(m_channel.CodeAt(0), static_cast<std::uint32_t>(std::trunc(1.9 * full / p + mid)));
    EXPECT_EQ(m_channel.CodeAt(1), static_cast<std::uint32_t>(std::trunc(-1.9 * full / p + mid)));
    EXPECT_EQ(m_channel.CodeAt(2), 2047u);

    // A decimal comma counts as the point but the value reads as 1.
    m_host.presets.clear();
    ASSERT_TRUE(m_channel.LoadTextFile(Write("comma.txt", "1,5\r\n" + Lines(16, "0")), true));
    // The comma makes this a volts file although no value has a point. The first value then gives
    // 1023.875 + 2047.5, so 3071, where 1.5 would have given 3583.
    EXPECT_EQ(m_host.presets[0].mask, 508u);
    EXPECT_EQ(m_channel.CodeAt(0), static_cast<std::uint32_t>(std::trunc(1.0 * full / p + mid)));

    // The user picks a range too small: codes are limited to 0..2^bits - 1.
    m_host.edit = [](ReferenceImportFields& f) { f.inputRange = 8; }; // 1 V peak to peak
    // At 1 V peak to peak the formula gives about 9828 for 1.9 V and -5733 for -1.9 V, so both
    // ends of the limit are reached.
    ASSERT_TRUE(m_channel.LoadTextFile(path, true));
    EXPECT_EQ(m_channel.CodeAt(0), 4095u);
    EXPECT_EQ(m_channel.CodeAt(1), 0u);
}

TEST_F(ReferenceReadersTest, CsvFilesEndAtEmptyEntriesAndTakeARaisedCountDown)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::uint32_t count;
    };
    // Unlike text files, 16 CSV entries load with or without a final break. In the case of two
    // commas the 16 values already end in a comma, so the extra one makes entry 17 empty and the
    // five 6s after it are not counted.
    const std::vector<Case> cases = {
        {"16 lines, final break", Lines(16, "5"), true, 16},
        {"16 lines, no final break", Lines(16, "5", false), true, 16},
        {"one line of commas", Lines(18, "5", false, ","), true, 18},
        {"two commas end the values", Lines(16, "5", true, ",") + "," + Lines(5, "6", false, ","), true, 16},
        {"15 entries", Lines(15, "5"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(m_channel.Load(Write("numbers.csv", c.text), true), c.ok);
        if (c.ok)
            EXPECT_EQ(m_channel.SampleCount(), c.count);
        else
            EXPECT_TRUE(log.Has("[1160] Invalid number of samples in CSV file -- 15"));
    }
    // The count raised above the entries: the entries read, when more than 16.
    m_host.edit = [](ReferenceImportFields& f) { f.count = f.samplesPerRecord = 40; };
    ASSERT_TRUE(m_channel.Load(Write("raised.csv", Lines(20, "9")), true));
    // The dialog answered 40 but the file holds 20 entries, and the shortfall lowers the count
    // instead of failing the load.
    EXPECT_EQ(m_channel.SampleCount(), 20u);
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>(20, 9));
    // An empty entry in a volts file's second pass cannot be read.
    LogCapture log;
    // The edit above is still set, so the dialog asks for 40 samples here too. Twenty good values
    // are followed by an empty entry and then a 1.
    EXPECT_FALSE(m_channel.Load(Write("gap.csv", Lines(20, "0.5", false, ",") + ",,1"), true));
    EXPECT_TRUE(log.Has("[1166] Unable to read value in line ")) << log.Lines().front();
    EXPECT_TRUE(log.Lines().back().starts_with("[1167] Reference channel open CSV file '"));
}

TEST_F(ReferenceReadersTest, DialdeckFilesGiveTheirParametersAndTextOrBinarySamples)
{
    CConfig::Instance().UseOldAdcCalibration = true;
    // 12-bit text samples.
    std::string text = DialdeckHeader(4096, "Range A = 200 mV") + Lines(20, "2049");
    ASSERT_TRUE(m_channel.Load(Write("deck.txt", text), false));
    // The bits follow from the full scale: 4096 is 2^12, and 256 further down is 2^8.
    EXPECT_EQ(m_channel.BitsPerSample(), 12u);
    EXPECT_EQ(m_channel.BytesPerSample(), 2u);
    // Mid scale depends on UseOldAdcCalibration: with it set, 12 bits centre on 2048; with it
    // cleared, the 8-bit file below centres on 127.5, half of 255.
    EXPECT_EQ(m_channel.MidScaleCode(), 2048.0);
    EXPECT_EQ(m_channel.FullScaleCode(), 4095.0);
    // The header gives the amplitude to one side of zero, so 200 mV means 0.4 V peak to peak, and
    // 2 V below means the 4 V range with id 11.
    EXPECT_EQ(m_channel.InputRange(), 6u); // 0.4 V peak to peak
    EXPECT_EQ(m_channel.SamplesPerRecord(), 64u);
    EXPECT_EQ(m_channel.PreTriggerSamples(), 8u);
    EXPECT_EQ(m_channel.SamplesPerSecond(), 2500000.5);
    EXPECT_EQ(Codes(), std::vector<std::uint32_t>(20, 2049));
    EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].SampleCount, 20u);

    // Range B of 2 V, 8-bit samples in one byte each; 17 of 20 values end the file.
    CConfig::Instance().UseOldAdcCalibration = false;
    ASSERT_TRUE(
        m_channel.Load(Write("deck8.txt", DialdeckHeader(256, "Range B = 2") + Lines(17, "200")), false));
    EXPECT_EQ(m_channel.InputRange(), 11u);
    EXPECT_EQ(m_channel.BytesPerSample(), 1u);
    EXPECT_EQ(m_channel.MidScaleCode(), 127.5);
    // The header promises 20 values, and 17 are accepted as a shorter record. With 16 the load
    // fails, as the "16 values" case below shows.
    EXPECT_EQ(m_channel.SampleCount(), 17u);
    EXPECT_EQ(m_channel.CodeAt(16), 200u);

    // Binary: three line feeds, then left-justified 12-bit words at the end of the file.
    std::string bin = DialdeckHeader(4096, "Range B = 2", 64, 4, 16) + "\n\n\n";
    for (int i = 0; i < 16; ++i) {
        // The code sits in the upper 12 bits of a 16-bit word: 100 becomes 0x0640, written low
        // byte first as 40 06, and the reader shifts it back down by 4.
        const auto w = static_cast<std::uint16_t>((100 + i) << 4);
        bin.push_back(static_cast<char>(w & 0xFF));
        bin.push_back(static_cast<char>(w >> 8));
    }
    // This is the last good load before the failures, so its count of 16 is what the settings must
    // still hold after each of them.
    ASSERT_TRUE(m_channel.Load(Write("deck.bin", bin), false));
    EXPECT_EQ(m_channel.FirstSample(), 4u);
    EXPECT_EQ(m_channel.CodeAt(0), 100u);
    EXPECT_EQ(m_channel.CodeAt(15), 115u);

    struct Bad
    {
        const char* name;
        std::string file;
        const char* line;
    };
    // The limits in the messages depend on the other keys. A record of 64 must leave room for at
    // least 16 samples, so First Point goes up to 48; with First Point at 40, at most 64 - 40 = 24
    // samples can be saved.
    const std::vector<Bad> bad = {
        {"full scale 200", DialdeckHeader(200, "Range A = 1") + Lines(20, "1"),
         "[282] Key 'Full Scale' value 200 out of range min 256 max 65536"},
        {"16 values", DialdeckHeader(4096, "Range A = 1") + Lines(16, "1"),
         "[493] Read 16 expected samples 20 from "},
        {"no listed range", DialdeckHeader(4096, "Range A = 3") + Lines(20, "1"),
         "No listed range with requested peak-to-peak amplitude."},
        {"first point past the record", DialdeckHeader(4096, "Range A = 1", 64, 60, 16) + Lines(20, "1"),
         "[282] Key 'First Point' value 60 out of range min 0 max 48"},
        {"count past the record", DialdeckHeader(4096, "Range A = 1", 64, 40, 30) + Lines(40, "1"),
         "[282] Key 'Data Points Saved' value 30 out of range min 16 max 24"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string path = Write("bad.txt", b.file);
        LogCapture log;
        EXPECT_FALSE(m_channel.Load(path, false));
        EXPECT_FALSE(m_channel.IsLoaded());
        const std::vector<std::string> lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        // The cause is not the last line logged, so all lines are searched, and by prefix because
        // some of them go on with the path.
        bool found = false;
        for (const std::string& l : lines)
            found = found || l.starts_with(b.line);
        EXPECT_TRUE(found) << lines.front();
        EXPECT_TRUE(
            lines.back().starts_with("[279] Reference channel open file '" + path + "' failed line at "));
        // The settings block keeps the last good load.
        EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].SampleCount, 16u);
    }
    // A binary block the file cannot hold fails at the seek.
    {
        LogCapture log;
        // 100000000 samples of two bytes need 200000000 bytes before the end of a file that holds
        // little more than its header.
        EXPECT_FALSE(m_channel.Load(
            Write("huge.bin", DialdeckHeader(4096, "Range A = 1", 134217728, 0, 100000000)), false));
        EXPECT_TRUE(log.Has("[486] fseek failed"));
    }
    // A binary block whose line ends are not three line feeds.
    LogCapture log;
    // The 16 words take the last 32 bytes, so the byte 33 from the end is the third line feed; 'x'
    // shows up in the message as 78.
    bin[bin.size() - 33] = 'x';
    EXPECT_FALSE(m_channel.Load(Write("deck2.bin", bin), false));
    EXPECT_TRUE(log.Has("[488] Expected CR CR CR but got 0a 0a 78"));
}

TEST_F(ReferenceReadersTest, OtherFilesAreSniffedAsTextNumbersOrRawSamples)
{
    // 100 lines of 123: text codes.
    ASSERT_TRUE(m_channel.LoadRecordFile(Write("codes.dat", Lines(100, "123")), true));
    EXPECT_EQ(m_channel.SampleCount(), 100u);
    EXPECT_EQ(m_channel.CodeAt(99), 123u);
    // 123 would fit in 7 bits, but 8 is the lowest preset.
    EXPECT_EQ(m_channel.BitsPerSample(), 8u);

    // A minus sign makes it raw binary: the master's 12 bits in 2 bytes, the whole file.
    m_host.presets.clear();
    const std::string raw = "-1.5\r\n" + Lines(99, "123");
    ASSERT_TRUE(m_channel.LoadRecordFile(Write("minus.dat", raw), true));
    ASSERT_EQ(m_host.presets.size(), 1u);
    const ReferenceImportFields& p = m_host.presets[0];
    EXPECT_EQ(p.mask, 509u);
    EXPECT_EQ(p.bits, 12u);
    EXPECT_EQ(p.bytes, 2u);
    // The file has 6 + 99 * 5 = 501 bytes, which makes 250 samples of two bytes; the odd last byte
    // belongs to none.
    EXPECT_EQ(p.count, raw.size() / 2);
    EXPECT_EQ(p.fileSize, raw.size());
    EXPECT_EQ(p.inputRange, 12u);
    // The first sample is made of the characters '-' (0x2D) and '1' (0x31), read as 0x312D and
    // shifted to 0x312, which is 786.
    EXPECT_EQ(m_channel.SampleCount(), raw.size() / 2);
    // "-1" little-endian, shifted right by 4.
    EXPECT_EQ(m_channel.CodeAt(0), static_cast<std::uint32_t>((('1' << 8) | '-') >> 4));

    // Fewer than 80 bytes cannot be sniffed.
    LogCapture log;
    const std::string small = Write("small.dat", Lines(4, "1"));
    EXPECT_FALSE(m_channel.LoadRecordFile(small, true));
    EXPECT_TRUE(log.Has("[429] Read 12 of 80 bytes from " + small + " -- 0"));
}

TEST_F(ReferenceReadersTest, CancelledDialogsLoadNothingAndUnusableParametersAreRefused)
{
    m_host.cancel = true;
    for (const char* name : {"c.txt", "c.dat"}) {
        SCOPED_TRACE(name);
        // The leading minus sign sends c.dat to the raw reader while c.txt goes to the text
        // reader, so a cancel is tried in both. Each text is over the 80 bytes that sniffing
        // needs.
        const std::string text = std::string(name) == "c.txt" ? Lines(30, "12") : "-" + Lines(30, "12");
        // A cancel is not a failure: the load returns true, and only IsCancelled and IsLoaded tell
        // it from a finished one.
        EXPECT_TRUE(m_channel.LoadRecordFile(Write(name, text), true));
        EXPECT_TRUE(m_channel.IsCancelled());
        EXPECT_FALSE(m_channel.IsLoaded());
    }
    EXPECT_TRUE(m_channel.Load(Write("c.csv", Lines(30, "12")), true));
    EXPECT_TRUE(m_channel.IsCancelled());
    EXPECT_FALSE(m_channel.IsLoaded());
    // Nothing of a cancelled load reaches the settings, not even the path.
    EXPECT_TRUE(CConfig::Instance().ReferenceChannels[0].Path.empty());

    // Without asking: the stored parameters, refused when no dialog would accept them.
    m_host.cancel = false;
    m_host.presets.clear();
    // One minus sign and 30 lines of 4 bytes make 121 bytes, or 60 whole samples of two bytes.
    const std::string rawPath = Write("r.dat", "-" + Lines(30, "12"));
    const std::string textPath = Write("t.dat", Lines(30, "12"));
    // A reference, so the changes below go straight into the shared settings.
    CReferenceChannelConfig& c = CConfig::Instance().ReferenceChannels[0];
    c.HaveFileParams = true;
    c.BitsPerSample = 12;
    c.BytesPerSample = 2;
    c.SamplesPerRecord = 64;
    c.SamplesPerSecond = 1e6;
    c.FileInputRangeId = 12;
    c.FileProbeAttenuation = 1.0;
    c.FirstSample = 0;
    c.SampleCount = 20;
    // The channel has to take over the changed settings before a load can use them, so each change
    // below is followed by this call.
    ASSERT_TRUE(m_channel.ReloadFileParameters());
    EXPECT_TRUE(m_channel.LoadRecordFile(rawPath, false));
    EXPECT_EQ(m_channel.SampleCount(), 20u);
    EXPECT_TRUE(m_channel.LoadRecordFile(textPath, false));
    EXPECT_EQ(m_channel.CodeAt(19), 12u);
    // Neither of the two loads ran the dialog.
    EXPECT_TRUE(m_host.presets.empty());

    struct Bad
    {
        const char* name;
        std::function<void(CReferenceChannelConfig&)> spoil;
    };
    // Each entry breaks the valid settings above in one respect. A first sample of 50 with a count
    // of 20 ends at 70, past the record of 64.
    const std::vector<Bad> bad = {
        {"bits 0", [](CReferenceChannelConfig& b) { b.BitsPerSample = 0; }},
        {"bits 40", [](CReferenceChannelConfig& b) { b.BitsPerSample = 40; }},
        {"16 bits in one byte",
         [](CReferenceChannelConfig& b) { b.BitsPerSample = 16, b.BytesPerSample = 1; }},
        {"first + count past the record", [](CReferenceChannelConfig& b) { b.FirstSample = 50; }},
        {"count near 2^32", [](CReferenceChannelConfig& b) { b.SampleCount = 0xFFFFFFF0u; }},
        {"unknown range", [](CReferenceChannelConfig& b) { b.FileInputRangeId = 1000; }},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        CReferenceChannelConfig saved = c;
        b.spoil(c);
        // Reloading accepts even unusable values; they are refused only when a file is loaded.
        ASSERT_TRUE(m_channel.ReloadFileParameters());
        LogCapture log;
        EXPECT_FALSE(m_channel.LoadRecordFile(rawPath, false));
        EXPECT_TRUE(log.Has("[447] Can't open binary file without file parameters"));
        EXPECT_FALSE(m_channel.LoadRecordFile(textPath, false));
        EXPECT_TRUE(log.Has("[446] Can't open text file without file parameters"));
        EXPECT_FALSE(m_channel.IsLoaded());
        // Restores the valid settings so that the next case starts from them and spoils nothing
        // else.
        c = saved;
    }
    // A stored count past the end of a raw file fails before its buffer is allocated.
    c.SampleCount = 64;
    // 64 samples from 0 just fit the record of 64, so the parameters pass and the load fails only
    // on the file, which holds 60.
    ASSERT_TRUE(m_channel.ReloadFileParameters());
    LogCapture log;
    EXPECT_FALSE(m_channel.LoadRecordFile(rawPath, false));
    EXPECT_TRUE(log.Has("[443] Read 60 of 64 samples")) << log.Lines().front();
}

} // namespace
