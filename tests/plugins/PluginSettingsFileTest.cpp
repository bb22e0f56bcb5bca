/*
 * Tests the table-driven reader and writer that plugins use for their settings files. A small
 * record and a table with one row per kind of field stand in for a plugin's own; the tests write
 * text or a record, read it back and compare the record or the bytes. They cover line order and
 * fallbacks, number parsing, a write that runs out of room and a locale with a decimal comma. The
 * last test repeats the round trip with a real plugin, whose file is read at load and written at
 * removal.
 */
#include "plugins/common/PluginSettingsFile.h"
#include "tests/plugins/PluginsFixture.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <clocale>

namespace korvel::test {
namespace {

// A table of every kind of row, shaped like the plugins' own.
struct Record
{
    // Tests fill the record by position, as in {5, 4000000000u, 42, 7, ...}, so the members must
    // keep this order.
    std::int32_t flag = 0;
    std::uint32_t count = 0;
    std::int32_t percent = 0;
    std::int32_t kept = 0;
    std::string folder;
};
using Field = CPluginSettingsField<Record>;
// Row order is line order in the file, for reading and writing alike. Or names the value used when
// a read fails, Kept leaves the record's value alone then, and OrUserDataFolder falls back to the
// folder handed to Read. Flag stores any value but 0 as 1. For the text row the range limits the
// length, so an empty folder is refused.
const Field kTable[] = {
    Field::Int("Flag", &Record::flag).Range(0, 1).Or(0).Flag(),
    Field::AutoBase("Count", &Record::count).Or(16),
    Field::Int("Percent", &Record::percent).Range(1, 100).Or(100),
    Field::Int("Kept", &Record::kept).Range(0, 2147483647).Kept(),
    Field::Text("Folder", &Record::folder).Range(1, 260).OrUserDataFolder(),
};

class PluginSettingsFileTest : public ::testing::Test
{
protected:
    // Reads the lines after the header into a record that starts from start.
    bool ReadKeys(const std::string& keys, Record& record, const std::string& header = {})
    {
        // An empty header means the writer's own, so a test passes one only to get it rejected.
        WriteWhole(path, (header.empty() ? CPluginSettingsFile::HeaderText("Test") : header) + keys);
        return CPluginSettingsFile::Read<Record>(path, "Test", kTable, record, "/user/");
    }

    // Declared before path, which is built from it.
    TempHome home;
    std::filesystem::path path = home.Root() / "Plugins" / "Test.ini";
};

TEST_F(PluginSettingsFileTest, WritesCrLfLinesInTableOrderAndReadsThemBack)
{
    std::filesystem::create_directories(path.parent_path());
    // The flag 5 must come back as 1. The count lies above 2147483647, so it survives only if it
    // is printed and parsed as unsigned, and the folder name holds a character of more than one
    // byte.
    const Record written{5, 4000000000u, 42, 7, "/data/Grün folder"};
    ASSERT_TRUE(CPluginSettingsFile::Write<Record>(path, "Test", kTable, written));
    EXPECT_EQ(ReadWhole(path), "[Test.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nFlag, 1\r\n"
                               "Count, 4000000000\r\nPercent, 42\r\nKept, 7\r\nFolder, /data/Grün folder\r\n");
    Record read;
    ASSERT_TRUE(CPluginSettingsFile::Read<Record>(path, "Test", kTable, read, "/user/"));
    EXPECT_EQ(read.flag, 1);
    EXPECT_EQ(read.count, 4000000000u);
    EXPECT_EQ(read.percent, 42);
    EXPECT_EQ(read.kept, 7);
    EXPECT_EQ(read.folder, "/data/Grün folder");
}

TEST_F(PluginSettingsFileTest, EachLineRuleAsATable)
{
    // Ends its lines with a bare line feed, where the writer uses CR LF; the reader takes both.
    const std::string good = "Flag, 1\nCount, 5\nPercent, 50\nKept, 3\nFolder, /f\n";
    struct Case
    {
        const char* what;
        std::string keys;
        std::string header;
        bool ok;
        Record expected; // after the read of a record holding {1, 1, 1, 9, "/old"}
    };
    // 137 characters before the line feed. The reader takes 127 at a time, so the remaining ten
    // blanks arrive where the Count line is expected and the file is rejected.
    const std::string longLine = "Flag, 1" + std::string(130, ' ') + "\n";
    // Lines are read in table order and the first bad one ends the read. When Percent fails, the
    // Count of 5 already read goes back to 16, and Kept stays at the old 9 because its line was
    // never reached. When Folder fails, Kept has been read and holds its new value, 4 in one case
    // and 3 in another. In Count, 0x20 gives 32 and 010 is octal, giving 8.
    const Case cases[] = {
        {"the writer's own lines", good, {}, true, {1, 5, 50, 3, "/f"}},
        {"hexadecimal with 0x", "Flag, 1\nCount, 0x20\nPercent, 50\nKept, 3\nFolder, /f\n", {}, true, {1, 32, 50, 3, "/f"}},
        {"octal with a leading zero", "Flag, 1\nCount, 010\nPercent, 50\nKept, 3\nFolder, /f\n", {}, true, {1, 8, 50, 3, "/f"}},
        {"a number that is none reads 0, outside the range", "Flag, 1\nCount, 5\nPercent, abc\nKept, 3\nFolder, /f\n",
         {}, false, {0, 16, 100, 9, "/user/"}},
        {"0 below the range: all but the kept key fall back", "Flag, 1\nCount, 5\nPercent, 0\nKept, 3\nFolder, /f\n", {},
         false, {0, 16, 100, 9, "/user/"}},
        {"a kept key read before the failing line keeps that value",
         "Flag, 1\nCount, 5\nPercent, 50\nKept, 4\nFolder, \n", {}, false, {0, 16, 100, 4, "/user/"}},
        {"version 2", good, "[Test.ini]\nFileVersion, 2\n\n[Preferences]\n", false, {0, 16, 100, 9, "/user/"}},
        {"another plugin's header", good, "[Other.ini]\nFileVersion, 1\n\n[Preferences]\n", false,
         {0, 16, 100, 9, "/user/"}},
        {"a line over 127 characters runs into the next key", longLine + "Count, 5\nPercent, 50\nKept, 3\nFolder, /f\n",
         {}, false, {0, 16, 100, 9, "/user/"}},
        {"keys out of order", "Count, 5\nFlag, 1\nPercent, 50\nKept, 3\nFolder, /f\n", {}, false,
         {0, 16, 100, 9, "/user/"}},
        {"a missing last line", "Flag, 1\nCount, 5\nPercent, 50\nKept, 3\n", {}, false, {0, 16, 100, 3, "/user/"}},
        {"a folder right after the comma loses its first character",
         "Flag, 1\nCount, 5\nPercent, 50\nKept, 3\nFolder,/abc\n", {}, true, {1, 5, 50, 3, "abc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old values differ from the fallbacks, so 16, 100 and "/user/" can only come from the
        // read, and a 9 shows that Kept was left alone.
        Record record{1, 1, 1, 9, "/old"};
        EXPECT_EQ(ReadKeys(c.keys, record, c.header), c.ok);
        EXPECT_EQ(record.flag, c.expected.flag);
        EXPECT_EQ(record.count, c.expected.count);
        EXPECT_EQ(record.percent, c.expected.percent);
        EXPECT_EQ(record.kept, c.expected.kept);
        EXPECT_EQ(record.folder, c.expected.folder);
    }
    Record none{1, 1, 1, 9, "/old"};
    // The loop left a file behind. Without one, the read fails and gives the same defaults as a
    // bad line.
    std::filesystem::remove(path);
    EXPECT_FALSE(CPluginSettingsFile::Read<Record>(path, "Test", kTable, none, "/user/"));
    EXPECT_EQ(none.count, 16u);
}

TEST_F(PluginSettingsFileTest, NumbersReadAsTheCLibraryReadsThem)
{
    // Leading blanks are skipped and reading stops at the first character that does not fit; no
    // digits give 0, and a number too large stops at the end of the 32-bit range.
    EXPECT_EQ(CPluginSettingsFile::ParseInt("  -12x"), -12);
    EXPECT_EQ(CPluginSettingsFile::ParseInt(""), 0);
    EXPECT_EQ(CPluginSettingsFile::ParseInt("99999999999"), INT32_MAX);
    EXPECT_EQ(CPluginSettingsFile::ParseInt("-99999999999"), INT32_MIN);
    EXPECT_EQ(CPluginSettingsFile::ParseAutoBase(" 0x1F"), 31u);
    EXPECT_EQ(CPluginSettingsFile::ParseAutoBase("0x"), 0u);
    // A minus wraps round to 4294967295, while 99999999999 is held at that same value although it
    // would fit a 64-bit integer. In "019" the leading 0 selects octal, where 9 is no digit, so
    // only the 1 counts.
    EXPECT_EQ(CPluginSettingsFile::ParseAutoBase("-1"), 4294967295u);
    EXPECT_EQ(CPluginSettingsFile::ParseAutoBase("99999999999"), 4294967295u);
    EXPECT_EQ(CPluginSettingsFile::ParseAutoBase("019"), 1u);
}

TEST_F(PluginSettingsFileTest, AFailedWriteKeepsTheOldFile)
{
    std::filesystem::create_directories(path.parent_path());
    const Record first{1, 5, 50, 3, "/f"};
    ASSERT_TRUE(CPluginSettingsFile::Write<Record>(path, "Test", kTable, first));
    const std::string before = ReadWhole(path);
    Record second = first;
    // Makes the new text 198 characters longer than the old one, so it cannot fit under a limit
    // set to the old file's size.
    second.folder = std::string(200, 'x');
    {
        // Holds only within this block. For the old bytes to survive, the write must not empty the
        // existing file before the new content is complete.
        FileSizeLimit limit(before.size());
        EXPECT_FALSE(CPluginSettingsFile::Write<Record>(path, "Test", kTable, second));
    }
    EXPECT_EQ(ReadWhole(path), before);
}

TEST_F(PluginSettingsFileTest, ACommaLocaleKeepsThePlainNumbers)
{
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string restore = saved ? saved : "C";
    const char* comma = nullptr;
    // Systems spell the same locale in different ways. A name that is not installed returns null
    // and changes nothing, so skipping below needs no restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if ((comma = std::setlocale(LC_NUMERIC, name)))
            break;
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    std::filesystem::create_directories(path.parent_path());
    const Record record{1, 1234567, 50, 3, "/f"};
    // Both results are kept in variables and the locale is put back before anything is checked, so
    // a failing check cannot leave later tests with a decimal comma.
    const bool written = CPluginSettingsFile::Write<Record>(path, "Test", kTable, record);
    Record read;
    const bool ok = CPluginSettingsFile::Read<Record>(path, "Test", kTable, read, "/user/");
    std::setlocale(LC_NUMERIC, restore.c_str());
    EXPECT_TRUE(written);
    EXPECT_TRUE(ok);
    // No group separators may appear: the number has to stand as 1234567 whatever the locale.
    EXPECT_NE(ReadWhole(path).find("Count, 1234567\r\n"), std::string::npos);
    EXPECT_EQ(read.count, 1234567u);
}

// The real plugins' files: the defaults written at close, a changed file read at open and
// written back byte for byte.
class PluginSettingsGoldenTest : public PluginsFixture
{
};

TEST_F(PluginSettingsGoldenTest, EachPluginWritesItsGoldenFileAndReadsItBack)
{
    // No settings file exists yet, so the plugin starts with its defaults, and removing it writes
    // them.
    Load(kPluginLibrary, "Plugin.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Plugin.ini"), GoldenFile("Plugin.ini"));

    // Placed while no plugin is loaded, since a removal after this point would write over it.
    WriteWhole(UserPlugins() / "Plugin.ini", GoldenFile("PluginChanged.ini"));
    Reload("Plugin.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Plugin.ini"), GoldenFile("PluginChanged.ini"));

    // A hexadecimal count reads as its value and is written back in decimal; version 2 gives
    // the defaults.
    WriteWhole(UserPlugins() / "Plugin.ini",
               "[Plugin.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nSaveAllSamples, 1\r\nSampleCount, 0x20\r\n");
    Reload("Plugin.so");
    list.RemoveAll();
    EXPECT_NE(ReadWhole(UserPlugins() / "Plugin.ini").find("SampleCount, 32\r\n"), std::string::npos);
    WriteWhole(UserPlugins() / "Plugin.ini", "[Plugin.ini]\r\nFileVersion, 2\r\n\r\n[Preferences]\r\n"
                                             "SaveAllSamples, 1\r\nSampleCount, 5\r\n");
    Reload("Plugin.so");
    list.RemoveAll();
    EXPECT_EQ(ReadWhole(UserPlugins() / "Plugin.ini"), GoldenFile("Plugin.ini"));
}

} // namespace
} // namespace korvel::test
