/*
 * Checks that a settings file which failed to load at start-up survives the save at exit.
 * StartupLoadFailed renames it to a free ".unreadable" name, or copies it if that fails;
 * afterwards MayOverwrite, KeptAs and TakeNotice report the outcome. When neither works, writing
 * over the file is refused. Rename and copy can be passed to the constructor, which lets the tests
 * force failures. The last test goes through CConfig::LoadStartup and the process-wide objects,
 * and resets the keeper and the list at its end.
 */
#include "core/UnreadableSettings.h"

#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

// The last test relies on the load rejecting this text. Its SystemId 3 differs from the 1 expected
// afterwards, so a value taken from a rejected file would show.
const std::string kBroken = "[KorvelDSO]\r\nFileVersion, 1\r\n[Board Systen]\r\nSystemId, 3\r\n";

// Serves as rename and as copy, since both have this signature. On Linux permission_denied is 13,
// the number the log line must show.
bool Fail(const fs::path&, const fs::path&, std::error_code& error)
{
    error = std::make_error_code(std::errc::permission_denied);
    return false;
}

// rfind with position 0 can match only at the start of the line, so this is a prefix test; text
// after the error number is left open.
bool LogHasLineStarting(const LogCapture& log, const std::string& start)
{
    const auto lines = log.Lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

class UnreadableSettingsTest : public ::testing::Test
{
protected:
    // Builds the path without creating the file, so a test decides whether it exists.
    fs::path File(const std::string& name) const { return home.Root() / name; }

    TempHome home;
};

TEST_F(UnreadableSettingsTest, FreeNameTakesTheFirstNameNotInUse)
{
    const fs::path file = File("KorvelDSO-2.1.5.ini");
    const std::string base = file.string() + ".unreadable";
    struct Case
    {
        std::vector<std::string> existing; // suffixes after ".unreadable"
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{""}, ".1"},
        {{"", ".1", ".2"}, ".3"},
        // A gap is taken before a higher number.
        {{"", ".2"}, ".1"},
        {{".1"}, ""},
    };
    // The files of one case are removed before the next, since a leftover name would shift the
    // next result.
    for (const Case& c : cases) {
        for (const std::string& suffix : c.existing)
            WriteFileBytes(base + suffix, "old");
        EXPECT_EQ(CUnreadableSettings::FreeName(file), fs::path(base + c.expected)) << c.expected;
        for (const std::string& suffix : c.existing)
            fs::remove(base + suffix);
    }
}

TEST_F(UnreadableSettingsTest, TheExitSaveFileIsRenamedAsideOnceAndTheUserToldOnce)
{
    const fs::path file = File("KorvelDSO-2.1.5.ini");
    WriteFileBytes(file, kBroken);
    // An earlier copy stays as it is.
    WriteFileBytes(file.string() + ".unreadable", "earlier");

    CUnreadableSettings keep;
    // The first path is the file that failed to load, the second the one the exit save will write.
    // Here they are the same, so the file is in danger and must be kept.
    keep.StartupLoadFailed(file, file);
    // The plain ".unreadable" name is taken by the earlier copy, so the first number is used.
    const fs::path kept = file.string() + ".unreadable.1";
    EXPECT_EQ(keep.KeptAs(), kept);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadFileBytes(kept), kBroken);
    EXPECT_EQ(ReadFileBytes(file.string() + ".unreadable"), "earlier");
    // The content now lies under the other name, so a new file may be written here.
    EXPECT_TRUE(keep.MayOverwrite(file));

    // The notice names the old and the new path. Taking it empties it, which is how the user is
    // told once.
    const std::string notice = keep.TakeNotice();
    EXPECT_NE(notice.find(file.string()), std::string::npos) << notice;
    EXPECT_NE(notice.find(kept.string()), std::string::npos) << notice;
    EXPECT_EQ(keep.TakeNotice(), "");

    // The start-up load that runs again for the command line finds the file again: no second copy.
    WriteFileBytes(file, kBroken);
    // The object keeps a file once: this second failure leaves the file in place, makes no copy
    // and sets no new notice.
    keep.StartupLoadFailed(file, file);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".unreadable.2"));
    EXPECT_EQ(keep.TakeNotice(), "");
}

TEST_F(UnreadableSettingsTest, AFileThatCannotBeRenamedIsCopied)
{
    const fs::path file = File("KorvelDSO-2.1.5.ini");
    WriteFileBytes(file, kBroken);
    // Rename fails, so the real copy runs. The original stays where it is, and writing over it is
    // allowed because the copy holds its bytes.
    CUnreadableSettings keep(&Fail, [](const fs::path& from, const fs::path& to, std::error_code& error) {
        return fs::copy_file(from, to, error);
    });
    keep.StartupLoadFailed(file, file);
    EXPECT_EQ(ReadFileBytes(file), kBroken);
    EXPECT_EQ(ReadFileBytes(file.string() + ".unreadable"), kBroken);
    EXPECT_TRUE(keep.MayOverwrite(file));
    EXPECT_NE(keep.TakeNotice().find(file.string() + ".unreadable"), std::string::npos);
}

TEST_F(UnreadableSettingsTest, NeitherRenameNorCopyLogsAndForbidsWritingOverTheFile)
{
    LogCapture log;
    const fs::path file = File("KorvelDSO-2.1.5.ini");
    WriteFileBytes(file, kBroken);
    // With both ways failing the file exists in one place only, so the later checks expect a ban
    // on writing over it.
    CUnreadableSettings keep(&Fail, &Fail);
    keep.StartupLoadFailed(file, file);

    EXPECT_TRUE(LogHasLineStarting(log, "[081] Keep unreadable settings \"" + file.string() + "\" as \"" +
                                            file.string() + ".unreadable\" failed -- 13"));
    EXPECT_EQ(ReadFileBytes(file), kBroken);
    EXPECT_TRUE(keep.KeptAs().empty());
    EXPECT_FALSE(keep.MayOverwrite(file));
    // The same file spelled with an extra "." must be refused too, so comparing the path text
    // alone would not do.
    EXPECT_FALSE(keep.MayOverwrite(file.parent_path() / "." / file.filename()));
    EXPECT_TRUE(keep.MayOverwrite(File("other.ini")));
    const std::string notice = keep.TakeNotice();
    EXPECT_NE(notice.find(file.string()), std::string::npos) << notice;
    // No copy exists, so the notice must not mention one.
    EXPECT_EQ(notice.find(".unreadable"), std::string::npos) << notice;
}

TEST_F(UnreadableSettingsTest, MissingFilesAndFilesTheExitSaveLeavesAloneAreNotTouched)
{
    const fs::path file = File("KorvelDSO-2.1.5.ini");
    const fs::path other = File("mine.ini");
    WriteFileBytes(other, kBroken);
    // Both operations would fail, so an attempt to keep either file would show up as a ban or a
    // notice.
    CUnreadableSettings keep(&Fail, &Fail);
    // This file does not exist, so there is nothing to keep.
    keep.StartupLoadFailed(file, file);
    // This file exists, but the exit save writes to a different one, so it stays under its own
    // name.
    keep.StartupLoadFailed(other, file);
    EXPECT_EQ(ReadFileBytes(other), kBroken);
    EXPECT_FALSE(fs::exists(other.string() + ".unreadable"));
    EXPECT_TRUE(keep.MayOverwrite(file));
    EXPECT_TRUE(keep.MayOverwrite(other));
    EXPECT_EQ(keep.TakeNotice(), "");
}

// Through the start-up load: the file it falls back from is the one the exit save then targets.
TEST_F(UnreadableSettingsTest, StartupLoadOfABrokenDefaultFileKeepsItOrStopsTheExitSave)
{
    CGlobal& global = CGlobal::Instance();
    global.BuildValueTables();
    global.SetUserDataRoot(home.Documents() / "KorvelTech");
    fs::create_directories(global.m_userDataRoot);
    const fs::path file = global.m_defaultSettingsFile;
    const fs::path mine = global.m_userDataRoot / "mine.ini";

    for (const bool canKeep : {true, false}) {
        SCOPED_TRACE(canKeep);
        WriteFileBytes(file, kBroken);
        WriteFileBytes(mine, kBroken);
        // A new object for each round is needed because a used one would not keep a second file.
        CUnreadableSettings::Instance() = canKeep ? CUnreadableSettings() : CUnreadableSettings(&Fail, &Fail);
        CConfigList::Instance() = CConfigList();
        // Both listed files are broken, so the start-up load finds no usable settings and must
        // return false.
        CConfigList::Instance().AddHead(file.string());
        CConfigList::Instance().AddHead(mine.string());

        auto config = std::make_unique<CConfig>();
        EXPECT_FALSE(config->LoadStartup());
        EXPECT_EQ(config->SystemId, 1);
        // If keeping works, the file has moved to the new name; if not, it stays in place and no
        // second name appears.
        EXPECT_EQ(fs::exists(file.string() + ".unreadable"), canKeep);
        EXPECT_EQ(fs::exists(file), !canKeep);
        // mine.ini is just as broken but is not the exit save's target, so it is left alone in
        // both rounds.
        EXPECT_EQ(ReadFileBytes(mine), kBroken);
        // The check uses the path the load left as current, so it covers the file that would
        // really be written.
        EXPECT_EQ(CUnreadableSettings::Instance().MayOverwrite(global.m_currentSettingsFile), canKeep);
        // Clears the kept file for the next round; removing a file that does not exist is no
        // error.
        fs::remove(file.string() + ".unreadable");
    }
    // These objects outlive the test, so they go back to their initial state for the tests that
    // follow.
    CUnreadableSettings::Instance() = CUnreadableSettings();
    CConfigList::Instance() = CConfigList();
}

} // namespace
