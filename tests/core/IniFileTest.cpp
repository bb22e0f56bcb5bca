/*
 * Checks how CIniFile splits settings text into sections and keys, and how CIniSection turns
 * values into numbers, impedances and input ranges. The IniFixture tests go through Load, which
 * writes the text to a real file, reads it with a fresh CIniFile and hands back one section to
 * query. A getter reports by its return value, leaves a preset variable alone when the key is
 * absent, and logs a numbered message for a bad value, which the tests compare through LogCapture.
 * The last tests cover files that cannot or must not be read.
 */
#include "core/IniFile.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include "platform/TextFile.h"

#include <QLocale>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

// Loads text as a file; the reader is kept for the test's questions.
class IniFixture : public ::testing::Test
{
protected:
    // Writes the text to the same file each time and replaces ini, so use the returned reference
    // only until the next Load. A missing section fails the test but still yields an empty
    // section, so the caller can go on without a null check.
    const CIniSection& Load(const std::string& text, const char* section = "S")
    {
        const auto path = home.Temp() / "fixture.ini";
        WriteFileBytes(path, text);
        ini = std::make_unique<CIniFile>();
        EXPECT_TRUE(ini->Load(path, true));
        const CIniSection* found = ini->FindSection(section);
        EXPECT_NE(found, nullptr) << section;
        static const CIniSection empty("");
        return found ? *found : empty;
    }

    TempHome home;
    LogCapture log;
    std::unique_ptr<CIniFile> ini;
};

// Tells a missing key from an empty value: GetString leaves v alone when the key is absent, so
// "<absent>" comes back, while "Empty," gives "".
std::string Value(const CIniSection& s, const char* key)
{
    std::string v = "<absent>";
    s.GetString(key, v);
    return v;
}

} // namespace

TEST_F(IniFixture, LineFormsCommentsAndSections)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* key;
        const char* value; // "<absent>" when the key must not be there
    };
    // The first comma or equals sign splits a line, so "A=B, C" gives key A with value "B, C".
    // "[Other" without its closing bracket opens no section, so the Gain after it still lands in
    // S. A second [S] continues the first, which is why both A and Gain are found there.
    const Case cases[] = {
        {"equals", "[S]\nGain=5\n", "Gain", "5"},
        {"comma blank", "[S]\nGain, 5\n", "Gain", "5"},
        {"blanks dropped", "[S]\n  Gain \t=   5  \n", "Gain", "5"},
        {"CR LF", "[S]\r\nGain, 5\r\nNext, 6\r\n", "Next", "6"},
        {"value keeps separators", "[S]\nList, 1, 2=3\n", "List", "1, 2=3"},
        {"first separator splits", "[S]\nA=B, C\n", "A", "B, C"},
        {"empty value", "[S]\nEmpty,\n", "Empty", ""},
        {"separator first ignored", "[S]\n=5\n,6\n", "", "<absent>"},
        {"blank key ignored", "[S]\n  = 5\n", "", "<absent>"},
        {"bang comment", "[S]\n!Gain, 5\n", "!Gain", "<absent>"},
        {"hash comment", "[S]\n# Gain, 5\n", "# Gain", "<absent>"},
        {"comment only at start", "[S]\nX, a # b\n", "X", "a # b"},
        {"keys are case-sensitive", "[S]\ngain, 5\n", "Gain", "<absent>"},
        {"last occurrence wins", "[S]\nGain, 5\nGain, 7\n", "Gain", "7"},
        {"unclosed section keeps current", "[S]\n[Other\nGain, 5\n", "Gain", "5"},
        {"merged sections", "[S]\nA, 1\n[T]\nB, 2\n[S]\nGain, 5\n", "A", "1"},
        {"merged later keys", "[S]\nA, 1\n[T]\nB, 2\n[S]\nGain, 5\n", "Gain", "5"},
        {"no newline at end", "[S]\nGain, 5", "Gain", "5"},
        {"UTF-8 value", "[S]\nName, 50 \u03a9 \u00b5V\n", "Name", "50 \u03a9 \u00b5V"},
        {"line without separator", "[S]\njust text\n", "just text", "<absent>"},
    };
    for (const Case& c : cases) {
        const CIniSection& s = Load(c.text);
        EXPECT_EQ(Value(s, c.key), c.value) << c.name;
    }
}

TEST_F(IniFixture, SectionsAndMissingKeys)
{
    // Orphan comes before any header and goes to the section with the empty name, which "[]" then
    // names again. The second [A] adds Y to the first. Five headers therefore give four sections,
    // in order of first appearance, and the text after "[C]" does not become part of the name.
    Load("Orphan, 1\n[]\nE, 0\n[A]\nX, 1\n[B]\n[A]\nY, 2\n[C] trailing\nZ, 3\n", "A");
    ASSERT_EQ(ini->Sections().size(), 4u);
    EXPECT_EQ(ini->Sections()[0]->Name(), "");
    EXPECT_EQ(ini->Sections()[1]->Name(), "A");
    EXPECT_EQ(ini->Sections()[2]->Name(), "B");
    EXPECT_EQ(ini->Sections()[3]->Name(), "C");
    const CIniSection* a = ini->FindSection("A");
    EXPECT_EQ(Value(*a, "X"), "1");
    EXPECT_EQ(Value(*a, "Y"), "2");
    EXPECT_EQ(Value(*ini->FindSection("C"), "Z"), "3");
    EXPECT_EQ(Value(*ini->FindSection(""), "E"), "0");
    EXPECT_EQ(ini->FindSection("a"), nullptr);
    EXPECT_EQ(ini->FindSection("Orphan"), nullptr);

    std::int32_t i = 42;
    double d = 4.5;
    std::string text = "kept";
    EXPECT_FALSE(a->GetInt("Missing", i, 0, 100));
    EXPECT_FALSE(a->GetDouble("Missing", d, 0, 0));
    EXPECT_FALSE(a->GetString("Missing", text));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(d, 4.5);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(log.Lines().empty()); // absent keys are never logged
}

TEST_F(IniFixture, IntegersReadLikeTheCLibrary)
{
    const CIniSection& s = Load("[S]\nHex, 0x10\nOct, 010\nNeg, -7\nBig, 0xFFFFFFFF\nSigned, 99999999999\n"
                                "Word, x\nUnit, 5 V\nEmpty,\nList, 1, 2\nOne, 1\nBad, 1, x\nBool, 2\n");
    // The prefix picks the base, so 0x10 reads as 16 and 010 as 8.
    std::int32_t i = -1;
    EXPECT_TRUE(s.GetInt("Hex", i, 0, 0));
    EXPECT_EQ(i, 16);
    EXPECT_TRUE(s.GetInt("Oct", i, 0, 0));
    EXPECT_EQ(i, 8);
    EXPECT_TRUE(s.GetInt("Neg", i, -10, 10));
    EXPECT_EQ(i, -7);
    EXPECT_TRUE(s.GetInt("Signed", i, 0, 0)); // saturates like a 32-bit long
    EXPECT_EQ(i, 2147483647);
    std::uint32_t u = 0;
    EXPECT_TRUE(s.GetUInt("Big", u, 0, 0));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_TRUE(s.GetULong("Neg", u, 0, 0)); // "-7" wraps as strtoul does
    EXPECT_EQ(u, 4294967289u);

    // 123 lies outside 0 to 10, yet the call succeeds: with nothing to convert, the bounds are not
    // applied to the old value.
    i = 123;
    EXPECT_TRUE(s.GetInt("Empty", i, 0, 10));
    EXPECT_EQ(i, 123); // no piece: unchanged

    std::int32_t pair[2] = {-1, -1};
    EXPECT_TRUE(s.GetInts("List", pair, 0, 0));
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 2);
    // One piece for two slots fills the last slot, and the first keeps its preset -1.
    std::int32_t kept[2] = {-1, -1};
    EXPECT_TRUE(s.GetInts("One", kept, 0, 0));
    EXPECT_EQ(kept[0], -1);
    EXPECT_EQ(kept[1], 1);

    // Drops earlier lines, so the checks below can only match messages from the calls that follow.
    log.Clear();
    std::int32_t bad[2] = {0, 0};
    EXPECT_FALSE(s.GetInts("Bad", bad, 0, 0));
    EXPECT_EQ(bad[0], 1); // converted before the failure
    EXPECT_TRUE(log.Has("[1133] Unexpected key value -- sect=\"S\" key=\"Bad\" value=\"1, x\""));
    EXPECT_FALSE(s.GetInt("Word", i, 0, 0));
    EXPECT_FALSE(s.GetInt("Unit", i, 0, 0));

    EXPECT_TRUE(s.GetInt("Hex", i, 0, 0)); // min = max: no range check
    EXPECT_FALSE(s.GetInt("Hex", i, 0, 1));
    EXPECT_TRUE(log.Has("[1134] Value out of range -- sect=\"S\" key=\"Hex\" value=16 min=0 max=1"));
    EXPECT_FALSE(s.GetUInt("Hex", u, 0, 1));
    EXPECT_TRUE(log.Has("[1136] Value out of range -- sect=\"S\" key=\"Hex\" value=16 min=0 max=1"));
    std::int32_t l = 0;
    EXPECT_FALSE(s.GetLongs("Word", std::span<std::int32_t>(&l, 1), 0, 0));
    EXPECT_TRUE(log.Has("[1137] Unexpected key value -- sect=\"S\" key=\"Word\" value=\"x\""));
    EXPECT_FALSE(s.GetULong("Big", u, 0, 10));
    EXPECT_TRUE(log.Has("[1140] Value out of range -- sect=\"S\" key=\"Big\" value=4294967295 min=0 max=10"));

    std::int32_t flag = 0;
    EXPECT_TRUE(s.GetBool("One", flag));
    EXPECT_EQ(flag, 1);
    EXPECT_FALSE(s.GetBool("Bool", flag));
}

TEST_F(IniFixture, Doubles)
{
    const CIniSection& s = Load("[S]\nMilli, 1e-3\nUnit, 1 V\nComma, 0,5\nPair, 0.25, -1.5e3\nBig, 7.5\n");
    double d = 0;
    EXPECT_TRUE(s.GetDouble("Milli", d, 0, 0));
    EXPECT_EQ(d, 1e-3);
    // The whole piece must be a number: the 1 in "1 V" does not count on its own.
    EXPECT_FALSE(s.GetDouble("Unit", d, 0, 0));
    EXPECT_TRUE(log.Has("[1141] Unexpected key value -- sect=\"S\" key=\"Unit\" value=\"1 V\""));
    double pair[2] = {};
    EXPECT_TRUE(s.GetDoubles("Pair", pair, -2000, 1));
    EXPECT_EQ(pair[0], 0.25);
    EXPECT_EQ(pair[1], -1500);
    EXPECT_FALSE(s.GetDouble("Big", d, 0, 5));
    EXPECT_TRUE(log.Has("[1142] Value out of range -- sect=\"S\" key=\"Big\" value=7.5 min=0 max=5"));
}

TEST_F(IniFixture, NumbersUseThePointInACommaLocale)
{
    const CIniSection& s = Load("[S]\nHalf, 0.5\nList, 1.25, 2.5\n");
    // Copies the current default, to be put back after the first half of the test. Qt's locale and
    // the C library's are separate settings, so each is switched to German in turn.
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    double d = 0;
    EXPECT_TRUE(s.GetDouble("Half", d, 0, 0));
    EXPECT_EQ(d, 0.5);
    QLocale::setDefault(savedQt);

    // Copied into a string because a later setlocale call may overwrite the returned buffer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
    double list[2] = {};
    // Only the outcome is kept here; the checks wait until the old locale is back. A reader bound
    // to the locale would stop at the point and turn 0.5 into 0.
    const bool ok = s.GetDouble("Half", d, 0, 0) && s.GetDoubles("List", list, 0, 0);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(ok);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(list[0], 1.25);
    EXPECT_EQ(list[1], 2.5);
}

TEST_F(IniFixture, LongLineValueIsReadWhole)
{
    // A Linux path longer than any fixed line buffer: its tail must not turn into a key.
    std::string path = "/home/user";
    while (path.size() < 1000)
        path += "/measurements, run=2";
    // The path grows from 10 characters by 20 at a time to 1010, and it holds both separators;
    // only the comma after TempFolder may split the line.
    const CIniSection& s = Load("[S]\nTempFolder, " + path + "\nAfter, 1\n");
    EXPECT_EQ(Value(s, "TempFolder"), path);
    EXPECT_EQ(Value(s, "After"), "1");
    EXPECT_EQ(Value(s, "run"), "<absent>");
    std::string suffix = path.substr(323);
    EXPECT_EQ(Value(s, suffix.substr(0, suffix.find_first_of(",=")).c_str()), "<absent>");
}

TEST_F(IniFixture, ImpedancesAndInputRanges)
{
    const CIniSection& s = Load("[S]\nA, 50 Ohm\nB, 50_ohm\nC, 50 \u2126\nD, 1 MOhm\nE, 50 ohm\nF,\n"
                                "PkPk, 2\nOff, 0\nPkPk2, 2\nOff2, 0.1\nWord, x\n");
    // Set back to -1 between reads so that a 2 left from the previous key cannot pass for a fresh
    // result.
    std::int32_t imp = -1;
    EXPECT_TRUE(s.GetImpedance("A", imp));
    EXPECT_EQ(imp, 2);
    imp = -1;
    EXPECT_TRUE(s.GetImpedance("B", imp));
    EXPECT_EQ(imp, 2);
    imp = -1;
    EXPECT_TRUE(s.GetImpedance("C", imp));
    EXPECT_EQ(imp, 2);
    EXPECT_TRUE(s.GetImpedance("D", imp));
    EXPECT_EQ(imp, 1);
    imp = -1;
    EXPECT_FALSE(s.GetImpedance("E", imp));
    // Unlike GetInt, which accepts an empty value, GetImpedance refuses and logs it. An absent key
    // is refused without a message.
    EXPECT_FALSE(s.GetImpedance("F", imp));
    EXPECT_FALSE(s.GetImpedance("Missing", imp));
    EXPECT_EQ(imp, -1);

    std::int32_t range = -1;
    // Both keys decide: a span of 2 with offset 0 gives code 10, while the same span with offset
    // 0.1 matches no range.
    EXPECT_TRUE(s.GetInputRange("PkPk", "Off", range));
    EXPECT_EQ(range, 10); // +/-1V
    range = -1;
    EXPECT_FALSE(s.GetInputRange("PkPk2", "Off2", range));
    EXPECT_FALSE(s.GetInputRange("PkPk", "Missing", range));
    EXPECT_FALSE(s.GetInputRange("Word", "Off", range));
    EXPECT_EQ(range, -1);
    // A value that names no impedance or range is logged, not replaced unseen; "x" is no number.
    const std::vector<std::string> expected = {
        "[2337] Unknown impedance -- sect=\"S\" key=\"E\" value=\"50 ohm\"",
        "[2337] Unknown impedance -- sect=\"S\" key=\"F\" value=\"\"",
        "[2338] No input range of 2 V with offset 0.1 V -- sect=\"S\" key=\"PkPk2\"",
        "[1141] Unexpected key value -- sect=\"S\" key=\"Word\" value=\"x\"",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST(IniFile, MissingAndUnreadableFiles)
{
    TempHome home;
    LogCapture log;
    CIniFile ini;
    const auto missing = home.Temp() / "none.ini";
    EXPECT_FALSE(ini.Load(missing, false));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(ini.Load(missing, true));
    EXPECT_TRUE(log.Has("[391] File \"" + missing.string() + "\" not found"));
    EXPECT_FALSE(ini.Load(home.Temp(), true)); // a folder
    EXPECT_TRUE(log.Has("[074] Open \"" + home.Temp().string() + "\" failed -- 21"));

    const auto empty = home.Temp() / "empty.ini";
    WriteFileBytes(empty, "");
    // An empty file loads successfully and has no section, not even the unnamed one.
    EXPECT_TRUE(ini.Load(empty, true));
    EXPECT_TRUE(ini.Sections().empty());
    EXPECT_EQ(ini.Path(), empty);
}

namespace {

// The resident set of this process in KiB.
long ResidentKiB()
{
    // VmRSS gives the figure as blanks, a number and a unit; stol skips the blanks and stops at
    // the unit. Without such a line the result is -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST(IniFileLimits, DevicesAndHugeFilesAreRefusedBeforeAnyRead)
{
    TempHome home;
    LogCapture log;
    const std::filesystem::path huge = home.Temp() / "huge.ini";
    WriteFileBytes(huge, "[S]\nkey, value\n");
    std::filesystem::resize_file(huge, std::uintmax_t{300} << 20); // sparse: reads as zero bytes
    // The link has an ordinary .ini name, so the refusal must come from what it points to.
    const std::filesystem::path link = home.Temp() / "zero.ini";
    std::filesystem::create_symlink("/dev/zero", link);
    const std::filesystem::path folder = home.Temp() / "folder.ini";
    std::filesystem::create_directories(folder);

    const long before = ResidentKiB();
    for (const auto& [file, error] :
         {std::pair{std::filesystem::path("/dev/zero"), EINVAL}, {link, EINVAL}, {folder, EISDIR}, {huge, EFBIG}}) {
        SCOPED_TRACE(file.string());
        CIniFile ini;
        log.Clear();
        EXPECT_FALSE(ini.Load(file, true));
        EXPECT_TRUE(log.Has("[074] Open \"" + file.string() + "\" failed -- " + std::to_string(error)))
            << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_TRUE(ini.Sections().empty());
    }
    // Loading the huge file would add about 300 MiB, far above the 4096 KiB allowed for all four
    // refusals together.
    EXPECT_LT(ResidentKiB() - before, 4096);

    // At the limit the file is still read.
    std::filesystem::resize_file(huge, platform::kMaxSettingsFileBytes);
    CIniFile ini;
    EXPECT_TRUE(ini.Load(huge, true));
    EXPECT_NE(ini.FindSection("S"), nullptr);
}

} // namespace
