// FlexPro text data files read into a reference channel through Load: the place of the samples
// in their record from the first two times, volts scaled into the channel's range, codes in the
// width the import dialog gives, and every refusal with its line and the reader's summary.
#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ReferenceChannelConfig.h"
#include "tests/analysis/AllocationHook.h"
#include "tests/analysis/ReferenceChannelFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvel::test::LogCapture;

// A FlexPro file as the exports write it: 18 header lines, then one line per value, CR LF.
struct FlexProFile
{
    std::string marker = "FlexPro Text Data File Version 1.0 at UTC1.0\t";
    std::string signal; // "\"Signal <count> FloatingPoint32 ..." when empty
    std::string unit = "sec\tVolts";
    // Time of the first value in seconds. Text() prints it on the first sample line, and a
    // negative one puts that sample before the trigger.
    double t0 = 0.0;
    double rate = 1000.0;
    std::vector<std::string> values;

    std::string Text() const
    {
        std::string s = marker + "\r\nC:\\data\\one\t\r\n";
        // The count in the header follows the values unless a test sets the signal itself, which
        // is how a file comes to claim more samples than it has.
        s += signal.empty() ? "\"Signal " + std::to_string(values.size()) +
                                  " FloatingPoint32 \"\"%g\"\" FloatingPoint32 \"\"\"\"\"\t"
                            : signal;
        s += "\r\nCaptured By Board\tNone\r\n\t\r\n" + unit + "\r\n";
        // Twelve blank lines bring the header to 18 lines.
        for (int l = 7; l <= 18; ++l)
            s += "\t\r\n";
        char time[40];
        for (std::size_t i = 0; i < values.size(); ++i) {
            // Each time is worked out from its index, so rounding does not add up over the file.
            // Ten decimals still show a step of 1e-9 s, the shortest used here.
            std::snprintf(time, sizeof time, "%2.10f", t0 + static_cast<double>(i) / rate);
            s += std::string(time) + "\t" + values[i] + "\r\n";
        }
        return s;
    }
};

std::vector<std::string> Repeat(std::size_t n, const std::string& value)
{
    return std::vector<std::string>(n, value);
}

class ReferenceFlexProTest : public korvel::test::ReferenceChannelFixture
{
protected:
    // Stored parameters of 8-bit codes in the +-4 V range.
    void StoreParameters(std::int32_t bits, std::int32_t bytes)
    {
        // Only the settings are changed here; the channel takes them over in the reload below.
        // Without that call a test would go on with the parameters the channel had before.
        CReferenceChannelConfig& c = CConfig::Instance().ReferenceChannels[0];
        c.HaveFileParams = true;
        c.BitsPerSample = bits;
        c.BytesPerSample = bytes;
        c.FileInputRangeId = 12;
        c.FileProbeAttenuation = 1.0;
        // A failed assertion here leaves only this helper: the test that called it is marked as
        // failed but runs on.
        ASSERT_TRUE(m_channel.ReloadFileParameters());
    }
};

TEST_F(ReferenceFlexProTest, FirstTimesPlaceTheSamplesInTheirRecord)
{
    // The first time multiplied by the rate gives a signed sample index. Below zero it becomes the
    // pre-trigger, and the record is the longer of pre-trigger and 16 samples: -0.05 s at 1000 per
    // second gives 50 and a record of 50. Above zero it becomes the first sample, and the record
    // grows by it: 0.002 s gives 2 and 16 + 2 = 18. The -2e-9 row must still give 2, where bare
    // truncation of the product would give 1.
    struct Case
    {
        double t0, rate;
        std::uint32_t preTrigger, first, perRecord;
    };
    const Case cases[] = {
        {-0.001, 1000, 1, 0, 16}, // one sample before the trigger
        {0.002, 1000, 0, 2, 18},  // two samples after it: the record holds them
        {-0.05, 1000, 50, 0, 50}, // a pre-trigger longer than the samples sets the record
        {0.0, 1e6, 0, 0, 16},        {0.0025, 1000, 0, 2, 18}, // between samples: truncated
        {-0.0025, 1000, 2, 0, 16},                             // towards zero
        {-2e-9, 1e9, 2, 0, 16}, // the printed times give -1.9999999999999998 samples
        {-1e-4, 1e7, 1000, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t0);
        FlexProFile f;
        f.t0 = c.t0;
        f.rate = c.rate;
        // Sixteen values are the fewest the reader takes; 15 are refused in the refusal test
        // below.
        f.values = Repeat(16, "0.0");
        // The true allows the reader to ask through the import dialog, which makes the check for
        // no presets after the loop mean something.
        ASSERT_TRUE(m_channel.Load(Write("start.fpf", f.Text()), true));
        EXPECT_EQ(m_channel.PreTriggerSamples(), c.preTrigger);
        EXPECT_EQ(m_channel.FirstSample(), c.first);
        EXPECT_EQ(m_channel.SamplesPerRecord(), c.perRecord);
        EXPECT_EQ(m_channel.SampleCount(), 16u);
        // The rate comes back from the difference of two printed times, so it is compared with a
        // relative tolerance and not exactly.
        EXPECT_NEAR(m_channel.SamplesPerSecond(), c.rate, c.rate * 1e-9);
    }
    EXPECT_TRUE(m_host.presets.empty()); // volts files ask nothing
}

TEST_F(ReferenceFlexProTest, VoltsFillTheCodesOfTheChannelsRangeAndClip)
{
    // The stored range (+-1 V) is the channel's; 16-bit codes, mid 32767.5, full 65535.5.
    FlexProFile f;
    // The expected codes follow from 32767.5 + volts * 32767.75, truncated and clipped. So 0.5 V
    // gives 49151.375 and reads 49151, -0.999 V gives 32.52 and reads 32, and 1 V gives 65535.25
    // and reads 65535.
    f.values = {"0", "-1", "1", "0.5", "5", "-5", "nan", "0,5", "-0.999", "1e-3"};
    // Pads the ten values of interest to the 16 samples a file needs; the comparison below leaves
    // the padding out.
    f.values.resize(16, "0");
    ASSERT_TRUE(m_channel.Load(Write("volts.fpf", f.Text()), false));
    EXPECT_EQ(m_channel.BitsPerSample(), 16u);
    EXPECT_EQ(m_channel.BytesPerSample(), 2u);
    EXPECT_EQ(m_channel.InputRange(), 10u);
    EXPECT_EQ(m_channel.ProbeAttenuation(), 1.0);
    const std::vector<std::uint32_t> codes = Codes();
    ASSERT_EQ(codes.size(), 16u);
    // -1 V gives -0.25: truncated to 0; above +1 V the top; below -1 V and NaN 0; "0,5" reads 0.
    const std::vector<std::uint32_t> expect = {32767, 0, 65535, 49151, 65535, 0, 0, 32767, 32, 32800};
    EXPECT_EQ(std::vector<std::uint32_t>(codes.begin(), codes.begin() + 10), expect);
    // A successful load writes the path of the file into the settings block.
    EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].Path, (m_home.Root() / "volts.fpf").string());
}

TEST_F(ReferenceFlexProTest, CodesTakeTheDialogsWidthAndClip)
{
    FlexProFile f;
    f.unit = "sec\tLSB";
    // One sample period before the trigger, so the dialog must be offered a pre-trigger of 1.
    f.t0 = -3e-7;
    f.rate = 1.0 / 3e-7; // 3333333.33 samples per second
    // The values cover both clipping ends of 8 bits, fractions in the real and in the integer part
    // of the reader, and a number too large for 32 bits, which must clip to 255 and not wrap.
    f.values = {"300.7", "12.9", "-4", "255", "256", "7", "12.7", "99999999999"};
    f.values.resize(20, "1");
    // Stands in for the user's changes in the dialog. Count and first sample are altered too, and
    // the channel must still report 20 and 0 from the file.
    m_host.edit = [](ReferenceImportFields& d) {
        d.bits = 8;
        d.inputRange = 12;
        d.probe = 10.0;
        d.count = 5; // not the dialog's to give
        d.first = 3;
    };
    const std::string path = Write("codes.fpf", f.Text());
    ASSERT_TRUE(m_channel.Load(path, true));
    ASSERT_EQ(m_host.presets.size(), 1u);
    const ReferenceImportFields& p = m_host.presets[0];
    EXPECT_EQ(p.bits, 12u);
    EXPECT_EQ(p.bytes, 2u);
    EXPECT_EQ(p.samplesPerRecord, 20u);
    // The dialog is offered the rate cut to a whole number. The channel must keep the fraction, as
    // the tolerance of 1e-3 further down would not let 3333333.0 pass.
    EXPECT_EQ(p.samplesPerSecond, 3333333.0);
    EXPECT_EQ(p.preTrigger, 1u);
    EXPECT_EQ(p.first, 0u);
    EXPECT_EQ(p.count, 20u);
    EXPECT_EQ(p.probe, 1.0);
    EXPECT_FALSE(p.haveInputRange);
    EXPECT_EQ(p.mask, 97u);

    EXPECT_EQ(m_channel.BitsPerSample(), 8u);
    // The dialog was offered two bytes and the edit changes only the bits, yet 8-bit codes end up
    // one byte wide.
    EXPECT_EQ(m_channel.BytesPerSample(), 1u);
    EXPECT_EQ(m_channel.InputRange(), 12u);
    EXPECT_EQ(m_channel.ProbeAttenuation(), 10.0);
    EXPECT_EQ(m_channel.SampleCount(), 20u);
    EXPECT_EQ(m_channel.FirstSample(), 0u);
    EXPECT_NEAR(m_channel.SamplesPerSecond(), 1.0 / 3e-7, 1e-3);
    // The first two lines are reals, truncated; then integers: 12.7 reads 12.
    const std::vector<std::uint32_t> expect = {255, 12, 0, 255, 255, 7, 12, 255, 1};
    const std::vector<std::uint32_t> codes = Codes();
    EXPECT_EQ(std::vector<std::uint32_t>(codes.begin(), codes.begin() + 9), expect);

    // Not asking: the stored 8-bit parameters give the same codes.
    m_host.presets.clear();
    // The first value tells which width was used: 300.7 clips to 255 in 8 bits but would read 300
    // in 12.
    ASSERT_TRUE(m_channel.Load(path, false));
    EXPECT_TRUE(m_host.presets.empty());
    EXPECT_EQ(Codes(), codes);

    // A cancelled dialog loads nothing and succeeds.
    m_host.cancel = true;
    // True here does not mean that samples are there: the earlier ones are gone as well, so a
    // caller has to look at IsCancelled or IsLoaded.
    ASSERT_TRUE(m_channel.Load(path, true));
    EXPECT_TRUE(m_channel.IsCancelled());
    EXPECT_FALSE(m_channel.IsLoaded());
}

TEST_F(ReferenceFlexProTest, RefusalsLogTheirLineAndTheSummary)
{
    // Starts from a well-formed volts file of 20 samples and applies one change, so each refusal
    // has a single cause.
    auto with = [](const std::function<void(FlexProFile&)>& change) {
        FlexProFile f;
        f.values = Repeat(20, "0.5");
        change(f);
        return f.Text();
    };
    // Returns the first keep lines with their line ends. The text must have that many: a failed
    // find returns npos, and adding 1 wraps to 0, which starts the count again from the top.
    auto lines = [](const std::string& text, int keep) {
        std::size_t at = 0;
        for (int i = 0; i < keep; ++i)
            at = text.find('\n', at) + 1;
        return text.substr(0, at);
    };
    auto codes = [](FlexProFile& f) { f.unit = "sec\tLSB"; };
    struct Case
    {
        const char* name;
        std::string text;
        bool ask;
        const char* numbered; // null: the summary alone
        int line;
    };
    const std::string good = with([](FlexProFile&) {});
    // A long garbage first line is quoted by its first 200 bytes, control bytes escaped.
    const std::string garbage = "\x01" + std::string(4999, 'x') + "\r\n";
    // The table below holds only a pointer to these characters, so the string needs a name and has
    // to outlive the table.
    const std::string garbageQuoted =
        "[260] Key 'FlexPro Text Data File' not found in line '\\x01" + std::string(199, 'x') + "...'";
    // Only the last row of the table asks, so only that row gets as far as this edit.
    m_host.edit = [](ReferenceImportFields& d) { d.inputRange = 12; }; // the dialog's own default
    // The line is the one being read when the load gives up: 18 header lines and one bad sample
    // fail at 19, while bad times show only after the second sample, at 20. In the row for the
    // long record the rate is 1e6 and the first index 134217720, still below 2^27 = 134217728, but
    // the 20 samples claimed end at 134217740.
    const std::vector<Case> cases = {
        {"marker", with([](FlexProFile& f) { f.marker = "FlexPro Text File"; }), false,
         "[260] Key 'FlexPro Text Data File' not found in line 'FlexPro Text File'", 1},
        {"empty file", "", false, "[260] Key 'FlexPro Text Data File' not found in line ''", 1},
        {"garbage", garbage, false, garbageQuoted.c_str(), 1},
        {"no signal", with([](FlexProFile& f) { f.signal = "\"Sample 20\t"; }), false,
         "[261] Key 'Signal' not found in line '\"Sample 20\\x09'", 3},
        {"15 samples", with([](FlexProFile& f) { f.values.resize(15); }), false,
         "[262] Invalid sample count 15", 3},
        {"2^27 + 1 samples", with([](FlexProFile& f) { f.signal = "\"Signal 134217729 F"; }), false,
         "[262] Invalid sample count 134217729", 3},
        {"no number after the blank", with([](FlexProFile& f) { f.signal = "Signal"; }), false,
         "[262] Invalid sample count 0", 3},
        {"unit", with([](FlexProFile& f) { f.unit = "Volts\tsec"; }), false,
         "[263] Key 'LSB' or 'Volts' not found in line 'Volts\\x09sec'", 6},
        {"header cut", lines(good, 10), false, nullptr, 11},
        {"first sample", lines(good, 18) + "0.0\r\n", false, "[265] Unable to get 2 floats in line 0.0", 19},
        {"second sample", lines(good, 19) + "x 1\r\n", false, "[265] Unable to get 2 floats in line x 1", 20},
        {"times not rising", lines(good, 18) + "0.001 1\r\n0.001 1\r\n", false,
         "[266] Invalid sample times 0.001000 0.001000", 20},
        {"times NaN", lines(good, 18) + "nan 1\r\n0.001 1\r\n", false, "[266] Invalid sample times", 20},
        // 1e9 samples before the first: no record is that long.
        {"first index past 2^27", lines(good, 18) + "1000000 1\r\n1000000.001 1\r\n", false,
         "[266] Invalid sample times", 20},
        {"record past 2^27", lines(good, 18) + "134.217720 1\r\n134.217721 1\r\n", false,
         "[266] Invalid sample times", 20},
        {"volts line", lines(good, 25) + "0.1\r\n", false, "[267] Unable to read 2 values in line 0.1", 26},
        {"volts end", lines(good, 30), false, "[267] Unable to read 2 values in line", 31},
        {"codes line", lines(with(codes), 21) + "0.1 x\r\n", true,
         "[268] Unable to read 2 values in line 0.1 x", 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a loaded channel. Otherwise the check that nothing is loaded
        // afterwards would pass without the refusal having cleared anything, and the settings
        // would hold no earlier path to keep.
        ASSERT_TRUE(m_channel.Load(Write("good.fpf", good), false));
        const std::string path = Write("bad.fpf", c.text);
        // Capturing starts after the good load, so the exact count of lines below covers the
        // refusal alone.
        LogCapture log;
        EXPECT_FALSE(m_channel.Load(path, c.ask));
        EXPECT_FALSE(m_channel.IsLoaded());
        EXPECT_FALSE(m_channel.IsCancelled());
        const std::vector<std::string> logged = log.Lines();
        ASSERT_EQ(logged.size(), c.numbered ? 2u : 1u) << (logged.empty() ? "" : logged[0]);
        if (c.numbered) {
            EXPECT_NE(logged[0].find(c.numbered), std::string::npos) << logged[0];
        }
        EXPECT_NE(logged.back().find("[200] Reference channel open file '" + path + "' failed line at " +
                                     std::to_string(c.line) + " -- 0"),
                  std::string::npos)
            << logged.back();
        // The settings block keeps the file loaded before.
        EXPECT_EQ(CConfig::Instance().ReferenceChannels[0].Path, (m_home.Root() / "good.fpf").string());
    }

    // Codes without asking need stored parameters, checked as the dialog checks them.
    const std::string path = Write("codes.fpf", with(codes));
    // The flag takes effect through the reload on the next line, as in StoreParameters.
    CConfig::Instance().ReferenceChannels[0].HaveFileParams = false;
    ASSERT_TRUE(m_channel.ReloadFileParameters());
    {
        LogCapture log;
        EXPECT_FALSE(m_channel.Load(path, false));
        EXPECT_TRUE(log.Has("[445] Can't open FlexPro samples without file parameters"));
        EXPECT_TRUE(log.Has("[200] Reference channel open file '" + path + "' failed line at 20 -- 0"));
    }
    // Widths that must be refused: 16 and 12 bits do not fit in one byte, 0 bits hold nothing, and
    // 40 bits exceed the 32 bits in which codes are handed out.
    for (const auto& [bits, bytes] : {std::pair{16, 1}, {0, 1}, {40, 5}, {12, 1}}) {
        SCOPED_TRACE(bits);
        StoreParameters(bits, bytes);
        LogCapture log;
        EXPECT_FALSE(m_channel.Load(path, false));
        EXPECT_TRUE(log.Has("[445] Can't open FlexPro samples without file parameters"));
    }
    // A valid width, so that the unknown range set next is the only reason left to refuse.
    StoreParameters(12, 2);
    CConfig::Instance().ReferenceChannels[0].FileInputRangeId = 1000;
    ASSERT_TRUE(m_channel.ReloadFileParameters());
    // The volts file is refused too, although it brings its own code width, because its scaling
    // needs the stored range.
    for (const char* name : {"codes.fpf", "good.fpf"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        EXPECT_FALSE(m_channel.Load((m_home.Root() / name).string(), false));
        EXPECT_TRUE(log.Has("[445] Can't open FlexPro samples without file parameters"));
    }
}

TEST_F(ReferenceFlexProTest, ACountTheFileCannotHoldFailsAtItsLineBeforeItsStorageIsHad)
{
    // 100 million samples claimed, 30 or fewer there.
    auto file = [](const char* unit, std::size_t values, const char* last) {
        FlexProFile f;
        f.signal = "\"Signal 100000000 FloatingPoint32\t";
        f.unit = unit;
        f.values = Repeat(values, "1");
        std::string text = f.Text();
        return last ? text + last + "\r\n" : text;
    };
    struct Case
    {
        const char* name;
        std::string text;
        bool backingFile;
        const char* numbered;
        int line;
    };
    const Case cases[] = {
        {"volts end", file("sec\tVolts", 30, nullptr), false, "[267] Unable to read 2 values in line", 49},
        {"volts line", file("sec\tVolts", 6, "0.1"), false, "[267] Unable to read 2 values in line 0.1", 25},
        {"codes end", file("sec\tLSB", 30, nullptr), false, "[268] Unable to read 2 values in line", 49},
        {"to the backing file", file("sec\tVolts", 30, nullptr), true,
         "[720] Unable to read 2 values in line", 49},
    };
    StoreParameters(12, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for every row, so that no row inherits the mode of the one before. With the
        // limit on, 100 million samples of 2 bytes are far beyond 65536 bytes and go to the
        // backing file.
        CConfig::Instance().LimitAllocPerChannel = c.backingFile;
        CConfig::Instance().MaxAllocBytesPerChannel = 1 << 16;
        const std::string path = Write("short.fpf", c.text);
        LogCapture log;
#ifdef KORVEL_ALLOCATION_HOOK
        // The peak is cleared and tracking is switched on just around Load, so that building the
        // text and reading the log do not count.
        korvel::test::g_largestAllocation = 0;
        korvel::test::g_trackAllocations = true;
#endif
        EXPECT_FALSE(m_channel.Load(path, false));
#ifdef KORVEL_ALLOCATION_HOOK
        korvel::test::g_trackAllocations = false;
        // The claimed samples would need 200,000,000 bytes, against the 2 MiB allowed here.
        // Storage therefore has to grow with the lines that are really read. In a build without
        // the hook only the messages are checked.
        EXPECT_LE(korvel::test::g_largestAllocation, std::size_t{2} << 20);
#endif
        const std::vector<std::string> logged = log.Lines();
        ASSERT_EQ(logged.size(), 2u) << ::testing::PrintToString(logged);
        // A search from the back limited to position 0 succeeds only if the line starts with this
        // text.
        EXPECT_EQ(logged[0].rfind(c.numbered, 0), 0u) << logged[0];
        EXPECT_EQ(logged[1], "[200] Reference channel open file '" + path + "' failed line at " +
                                 std::to_string(c.line) + " -- 0");
        EXPECT_FALSE(m_channel.IsLoaded());
    }
}

TEST_F(ReferenceFlexProTest, LinesFollowTheTextStreamRules)
{
    // More than a read block of lines, LF or CR LF ends, a lone CR, a header line of 5000
    // characters.
    FlexProFile f;
    f.unit = "sec\tLSB";
    const std::uint32_t n = 70000;
    for (std::uint32_t i = 0; i < n; ++i)
        f.values.push_back(std::to_string(i % 4096));
    // The line now ends in CR CR LF. The extra CR must neither end a line of its own nor spoil the
    // value 5.
    f.values[5] += "\r";
    std::string text = f.Text();
    // Replaces exactly the 11 characters of the path. The header must still count as 18 lines, or
    // the samples would be looked for in the wrong place.
    text.replace(text.find("C:\\data\\one"), 11, std::string(5000, 'p'));
    // Takes the CR out of some line ends in the second half. The step of 40 characters skips over
    // a line or two each time, so both kinds of line end stay mixed to the end of the file.
    for (std::size_t at = text.find("\r\n", text.size() / 2); at != std::string::npos;
         at = text.find("\r\n", at + 40))
        text.erase(at, 1);
    StoreParameters(12, 2);
    ASSERT_TRUE(m_channel.Load(Write("lines.fpf", text), false));
    const std::vector<std::uint32_t> codes = Codes();
    ASSERT_EQ(codes.size(), n);
    for (std::uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(codes[i], i % 4096) << i;

    // A sample line takes 127 characters; the rest of a longer one is the next line.
    f.values.resize(20, "1");
    f.values[3] = "9" + std::string(140, ' ') + "x";
    text = f.Text();
    const std::string path = Write("long.fpf", text);
    LogCapture log;
    EXPECT_FALSE(m_channel.Load(path, false));
    EXPECT_TRUE(log.Has("[268] Unable to read 2 values in line " + std::string(27, ' ') + "x"))
        << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Has("[200] Reference channel open file '" + path + "' failed line at 23 -- 0"));
}

TEST_F(ReferenceFlexProTest, SampleLinesReadAsTheCLibraryReadsThem)
{
    // The third sample's line as written, and the code it gives (-1: the line does not read).
    struct Case
    {
        const char* line;
        int code;
    };
    // The time is read as a real and the value as an integer. So 1.5-7 splits into 1.5 and -7,
    // which clips to 0, and 1.2.3 reads 1.2 and then fails on the second point. An exponent or hex
    // prefix without digits fails the whole line, as in scanf; strtod would stop early and accept
    // the 1 of 1e.
    const Case cases[] = {
        {"0.002\t7", 7}, {"  0.002  7", 7}, {"1e+5 7", 7}, {"1E-3\t7", 7},  {"1. 7", 7},  {".5 7", 7},
        {"-.5 7", 7},    {"+1 7", 7},       {"0x10 7", 7}, {"0x1p-2 7", 7}, {"inf 7", 7}, {"-nan 7", 7},
        {"1.5-7", 0},    {"7 12.9", 12},    {"1e 7", -1},  {"1.2.3 7", -1}, {". 7", -1},  {"- 7", -1},
        {"x 7", -1},     {"7", -1},         {"", -1},      {"1e+ 7", -1},   {"0x 7", -1},
    };
    StoreParameters(8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FlexProFile f;
        f.unit = "sec\tLSB";
        f.values.assign(16, "1");
        std::string text = f.Text();
        // Line 21 replaced.
        std::size_t at = 0;
        for (int i = 0; i < 20; ++i)
            at = text.find('\n', at) + 1;
        // The replaced part runs up to the LF and takes the old CR with it, so the CR is put back.
        text.replace(at, text.find('\n', at) - at, std::string(c.line) + "\r");
        LogCapture log;
        const bool loaded = m_channel.Load(Write("line.fpf", text), false);
        EXPECT_EQ(loaded, c.code >= 0);
        if (loaded) {
            EXPECT_EQ(m_channel.CodeAt(2), static_cast<std::uint32_t>(c.code));
        } else {
            EXPECT_TRUE(log.Has(std::string("[268] Unable to read 2 values in line ") + c.line));
        }
    }
}

TEST_F(ReferenceFlexProTest, LargeFilesGoThroughTheBackingFile)
{
    FlexProFile f;
    f.unit = "sec\tLSB";
    for (int i = 0; i < 100; ++i)
        f.values.push_back(std::to_string((i * 37) % 4096));
    const std::string path = Write("large.fpf", f.Text());
    StoreParameters(12, 2);
    CConfig& c = CConfig::Instance();
    ASSERT_TRUE(m_channel.Load(path, false));
    ASSERT_FALSE(m_channel.IsFileBacked());
    ASSERT_TRUE(m_channel.ComputeSpectrum());
    const CFFT& fft = m_channel.Spectrum();
    // A copy, because the same spectrum object is computed again below and is then compared with
    // these values.
    const std::vector<double> inMemory(fft.GetPowerTable(), fft.GetPowerTable() + fft.GetBinCount());

    // 100 samples of 2 bytes through a buffer of 30 samples: four chunks, the last of 10.
    c.LimitAllocPerChannel = true;
    // The limit is in bytes.
    c.MaxAllocBytesPerChannel = 60;
    ASSERT_TRUE(m_channel.Load(path, false));
    EXPECT_TRUE(m_channel.IsFileBacked());
    EXPECT_EQ(m_channel.ChunkSamples(), 30u);
    ASSERT_TRUE(m_channel.ComputeSpectrum());
    // Compared exactly: reading through chunks must feed the same samples in the same order, the
    // short last chunk included.
    EXPECT_EQ(std::vector<double>(fft.GetPowerTable(), fft.GetPowerTable() + fft.GetBinCount()), inMemory);

    // A bad line in file-backed mode has its own number.
    const std::string text = f.Text();
    std::size_t at = 0;
    // Sixty lines are the header and 42 samples, so the bad line falls in the second chunk of 30.
    for (int i = 0; i < 60; ++i)
        at = text.find('\n', at) + 1;
    LogCapture log;
    EXPECT_FALSE(m_channel.Load(Write("cut.fpf", text.substr(0, at) + "1.0\r\n"), false));
    EXPECT_TRUE(log.Has("[721] Unable to read 2 values in line 1.0"));
    f.unit = "sec\tVolts";
    f.values.resize(40, "0.1");
    const std::string volts = f.Text();
    // The last line ends in 1443 and CR LF. Cutting 8 characters removes these, the tab and one
    // zero of the time, so a shortened time is left without a value. Forty samples still need 80
    // bytes, which keeps the load on the backing file.
    EXPECT_FALSE(m_channel.Load(Write("cut.fpf", volts.substr(0, volts.size() - 8)), false));
    EXPECT_TRUE(log.Has("[720] Unable to read 2 values in line 0.039000000"))
        << ::testing::PrintToString(log.Lines());

    // Without a backing file the samples stay in memory.
    LogCapture memory;
    {
        // Temporary folders that are files.
        const std::string notAFolder = Write("not-a-folder", "x");
        CGlobal& global = CGlobal::Instance();
        // Both places that name a temporary folder point to a plain file, so no file can be
        // created in either. The old value is kept to be put back after the load.
        const fs::path savedTemp = std::exchange(global.m_tempFolder, notAFolder);
        c.TempFolder = notAFolder;
        // An expectation and not an assertion: an assertion would leave the test on failure before
        // the global folder is restored.
        EXPECT_TRUE(m_channel.Load(path, false));
        global.m_tempFolder = savedTemp;
    }
    EXPECT_FALSE(m_channel.IsFileBacked());
    EXPECT_TRUE(memory.Has("[719] Unable to create temporary file 200 bytes."))
        << ::testing::PrintToString(memory.Lines());
    // The last sample, 3663, shows that the whole file was read into memory after the backing file
    // could not be had.
    EXPECT_EQ(m_channel.CodeAt(99), (99u * 37) % 4096);
}

} // namespace
