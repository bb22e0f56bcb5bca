/*
 * Checks the list of recently used settings files: its order and limit of five, the menu built
 * from it, and the text file it is saved to. ConfigListTest gives each test an empty list, a
 * temporary home and a captured log. The language is not held by the list: Save takes it from the
 * process-wide CGlobal and Load puts it back there, so the fixture zeroes it around each test. The
 * last tests feed Load malformed text and make Save run out of room, to pin what is kept after a
 * failure.
 */
#include "core/ConfigList.h"

#include "core/Global.h"
#include "resources/CommandIds.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

using Entries = std::list<std::string>;

class ConfigListTest : public ::testing::Test
{
protected:
    void SetUp() override { CGlobal::Instance().m_language = 0; }
    void TearDown() override { CGlobal::Instance().m_language = 0; }

    fs::path Write(const std::string& text)
    {
        const fs::path path = home.Root() / ".KorvelDSO-2.1.5.ini";
        WriteFileBytes(path, text);
        return path;
    }

    TempHome home;
    LogCapture log;
    CConfigList list;
};

TEST_F(ConfigListTest, NewestFirstWithoutDuplicatesAndAtMostFive)
{
    for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/f"})
        EXPECT_TRUE(list.AddHead(p));
    // The sixth path pushes out the oldest, "/a".
    EXPECT_EQ(list.Entries(), (Entries{"/f", "/e", "/d", "/c", "/b"}));

    // A listed path moves to the head; the others keep their order.
    list.AddHead("/d");
    EXPECT_EQ(list.Entries(), (Entries{"/d", "/f", "/e", "/c", "/b"}));

    // Exact comparison: letter case makes another entry.
    list.AddHead("/D");
    // The list was full, so the new head costs the last entry, "/b".
    EXPECT_EQ(list.Entries(), (Entries{"/D", "/d", "/f", "/e", "/c"}));

    EXPECT_TRUE(list.Remove("/f"));
    EXPECT_FALSE(list.Remove("/f"));
    std::string head = "untouched";
    EXPECT_TRUE(list.GetHead(head));
    EXPECT_EQ(head, "/D");

    CConfigList empty;
    head = "untouched";
    EXPECT_FALSE(empty.GetHead(head));
    EXPECT_EQ(head, "untouched");
}

TEST_F(ConfigListTest, MenuItemsAndTheirIds)
{
    // Added oldest first, so "/a.ini" ends up as the head and takes the first id, 57301.
    for (const char* p : {"/c.ini", "/b.ini", "/a.ini"})
        list.AddHead(p);
    std::vector<CConfigList::MenuItem> menu;
    ASSERT_TRUE(list.BuildMenu(&menu));
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].id, 57301u);
    EXPECT_EQ(menu[0].text, "/a.ini");
    EXPECT_TRUE(menu[0].checked);
    EXPECT_EQ(menu[2].id, 57303u);
    EXPECT_FALSE(menu[2].checked);
    EXPECT_FALSE(list.BuildMenu(nullptr));
    EXPECT_TRUE(log.Has("[084] Invalid menu"));

    std::string path;
    // At counts from 0: At(1) is 57302, the second entry.
    EXPECT_TRUE(list.GetPathFromMenuId(cmd::RecentFiles.At(1), path));
    EXPECT_EQ(path, "/b.ini");
    // One past the three entries and one before the first id. Both must be refused, with the id in
    // the log.
    for (unsigned id : {57304u, 57300u}) {
        EXPECT_FALSE(list.GetPathFromMenuId(id, path));
        EXPECT_TRUE(log.Has("[082] Invalid menu ID " + std::to_string(id)));
    }
}

TEST_F(ConfigListTest, SavedTextAndReadBack)
{
    const fs::path path = home.Root() / ".KorvelDSO-2.1.5.ini";
    CGlobal::Instance().m_language = 2052;
    ASSERT_TRUE(list.Save(path));
    EXPECT_EQ(ReadFileBytes(path), "[KorvelDSO Config List]\r\nFileVersion, 1\r\nLanguage, 2052\r\n\r\n"
                                   "[MRU]\r\nFileCount, 0\r\n");

    list.AddHead("/home/u/KorvelTech/KorvelDSO-2.1.5.ini");
    // The comma and spaces must survive the round trip, although ", " also separates a key from
    // its value.
    list.AddHead("/home/u/my settings, 2.ini");
    ASSERT_TRUE(list.Save(path));
    EXPECT_EQ(ReadFileBytes(path), "[KorvelDSO Config List]\r\nFileVersion, 1\r\nLanguage, 2052\r\n\r\n"
                                   "[MRU]\r\nFileCount, 2\r\nFile0, /home/u/my settings, 2.ini\r\n"
                                   "File1, /home/u/KorvelTech/KorvelDSO-2.1.5.ini\r\n");

    // Zeroed so that the 2052 expected below can come from nowhere but the file.
    CGlobal::Instance().m_language = 0;
    CConfigList read;
    ASSERT_TRUE(read.Load(path));
    EXPECT_EQ(read.Entries(), list.Entries());
    EXPECT_EQ(CGlobal::Instance().m_language, 2052);
}

TEST_F(ConfigListTest, MalformedFilesKeepWhatWasRead)
{
    const std::string head = "[KorvelDSO Config List]\r\nFileVersion, 1\r\nLanguage, 1031\r\n\r\n[MRU]\r\n";
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::uint16_t language;
        Entries entries;
    };
    // Fields take effect as they are read: version 2 is refused before the language is applied,
    // while a later failure leaves 1031 and the paths read so far. Of a repeated path the last
    // place counts, so /a, /b, /a gives /b, /a. 0x10409 keeps its low 16 bits, 0x0409.
    const Case cases[] = {
        {"six files", head + "FileCount, 6\r\n", false, 1031, {}},
        {"fewer files than counted",
         head + "FileCount, 3\r\nFile0, /a\r\nFile1, /b\r\n",
         false,
         1031,
         {"/a", "/b"}},
        {"version 2", "[KorvelDSO Config List]\r\nFileVersion, 2\r\nLanguage, 1031\r\n", false, 0, {}},
        {"no MRU", "[KorvelDSO Config List]\r\nFileVersion, 1\r\nLanguage, 1031\r\n", false, 1031, {}},
        {"a path twice",
         head + "FileCount, 3\r\nFile0, /a\r\nFile1, /b\r\nFile2, /a\r\n",
         true,
         1031,
         {"/b", "/a"}},
        {"low 16 bits of the language",
         "[KorvelDSO Config List]\r\nFileVersion, 1\r\nLanguage, 0x10409\r\n\r\n"
         "[MRU]\r\nFileCount, 0\r\n",
         true,
         0x409,
         {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        CGlobal::Instance().m_language = 0;
        log.Clear();
        CConfigList read;
        EXPECT_EQ(read.Load(Write(t.text)), t.ok);
        EXPECT_EQ(CGlobal::Instance().m_language, t.language);
        EXPECT_EQ(read.Entries(), t.entries);
        EXPECT_EQ(log.Has("[079] Load config list failed -- 0"), !t.ok)
            << ::testing::PrintToString(log.Lines());
    }

    // A missing file is the first start: false and nothing logged.
    log.Clear();
    CConfigList read;
    EXPECT_FALSE(read.Load(home.Root() / "none.ini"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ConfigListTest, FailedSaveKeepsThePreviousFile)
{
    const fs::path path = home.Root() / ".KorvelDSO-2.1.5.ini";
    list.AddHead("/a");
    ASSERT_TRUE(list.Save(path));
    const std::string before = ReadFileBytes(path);
    // Five paths of 200 characters replace "/a", so the new text is far longer than the old file
    // plus the 10 bytes allowed.
    for (int i = 0; i < 5; ++i)
        list.AddHead(std::string(200, static_cast<char>('b' + i)));
    {
        FileSizeLimit limit(before.size() + 10);
        EXPECT_FALSE(list.Save(path));
    }
    EXPECT_EQ(ReadFileBytes(path), before);
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        // rfind from position 0 tests for a prefix; the error code that follows is left open.
        return l.rfind("[077] Save config list failed -- ", 0) == 0;
    }));
}

} // namespace
