/*
 * Takes a CGlobal object through the steps of program start: user folders, language library,
 * registered messages, machine facts, left-over work files and board objects. Tests set public
 * members or replace functions in m_hooks first, call the step, then read the object's fields and
 * the captured log. Order matters: InitPaths fills the program path and temp folder that
 * Initialize reads, and InitLanguage builds on m_programFolder. CConfig, ProgramTexts and
 * CGlobal::Instance are shared by the whole process, so a test that changes them puts them back
 * before it ends.
 */
#include "core/Global.h"

#include "core/Config.h"
#include "platform/File.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/SystemMemory.h"
#include "platform/ui/TextCatalog.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using korvel::test::LogCapture;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

namespace {

// The object is built before the log capture: its constructor hooks the log's mirror.
class GlobalTest : public ::testing::Test
{
protected:
    // Text is stricter than comparing paths: "a//b" and "a/b" are equal as paths but not as
    // strings, and the exact slashes matter here.
    std::string Str(const fs::path& p) const { return p.string(); }
    // For lines whose end depends on the system or the loader, so that only the start can be
    // foretold.
    bool LogHasPrefix(const std::string& prefix) const
    {
        const auto lines = log.Lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    }
    // With '[' this picks the numbered reports and leaves out plain lines such as the version
    // line.
    std::vector<std::string> LinesStartingWith(char c) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log.Lines())
            if (!l.empty() && l[0] == c)
                out.push_back(l);
        return out;
    }

    // Members are built from top to bottom and destroyed in reverse. The home folder is thus in
    // place before CGlobal's constructor runs and is still there when the object goes.
    TempHome home;
    std::unique_ptr<CGlobal> global = std::make_unique<CGlobal>();
    LogCapture log;
};

// ---- user data root and folders

TEST_F(GlobalTest, FreshDocumentsFolderGetsTheCompanyRootAndItsFolders)
{
    global->InitPaths();
    const std::string root = Str(home.Documents() / "KorvelTech") + "/";
    EXPECT_EQ(Str(global->m_userDataRoot), root);
    EXPECT_EQ(Str(global->m_defaultSettingsFile), root + "KorvelDSO-2.1.5.ini");
    EXPECT_EQ(Str(global->m_recentFilesFile), root + ".KorvelDSO-2.1.5.ini");
    EXPECT_EQ(global->m_currentSettingsFile, global->m_defaultSettingsFile);
    // The root, temp and program folders end in a slash here, so a file name can be put straight
    // after them. The calibration, benchmark and samples folders do not.
    EXPECT_EQ(Str(global->m_tempFolder), root + "Temp/");
    EXPECT_EQ(Str(global->m_calibrationFolder), root + "Calibrator");
    EXPECT_EQ(Str(global->m_calibrationReportsFolder), root + "Calibrator/Reports");
    EXPECT_EQ(Str(global->m_calibrationDataFolder), root + "Calibrator/Data");
    EXPECT_EQ(Str(global->m_calibrationSettingsFile), root + "Calibrator/Calibrator.ini");
    EXPECT_EQ(Str(global->m_calibratorIdentityFile), root + "Calibrator/FactoryCalibrator.ini");
    EXPECT_EQ(Str(global->m_benchmarkFolder), root + "Benchmark");
    for (const char* folder : {"Temp", "Calibrator/Reports", "Calibrator/Data", "Benchmark"})
        EXPECT_TRUE(fs::is_directory(root + folder)) << folder;
    // Neither calibration file is made here.
    EXPECT_FALSE(fs::exists(global->m_calibrationSettingsFile));

    EXPECT_EQ(global->m_programPath, platform::ProgramPath());
    EXPECT_EQ(Str(global->m_programFolder), Str(platform::ProgramPath().parent_path()) + "/");
    EXPECT_EQ(Str(global->m_samplesFolder), Str(global->m_programFolder) + "Samples");
    EXPECT_TRUE(global->m_remoteConnectProgram.empty());
}

// One starting state of the documents folder. The arrange step runs before InitPaths and may also
// change the object's hooks; expectedFolder is the bare name that must be chosen below Documents.
struct RootCase
{
    const char* name;
    std::function<void(const fs::path& docs, CGlobal& global)> arrange;
    const char* expectedFolder;
};

class UserDataRoot : public GlobalTest, public ::testing::WithParamInterface<RootCase>
{
};

// InitPaths tries KorvelTech, then KorvelTech.1, then KorvelTech.2, and takes the first name that
// is, or can be made, a writable folder. Each case puts different things in the way and checks
// both the choice and the notice for the user.
TEST_P(UserDataRoot, MovesPastWhatIsInTheWay)
{
    const fs::path docs = home.Documents();
    GetParam().arrange(docs, *global);
    global->InitPaths();
    EXPECT_EQ(Str(global->m_userDataRoot), Str(docs / GetParam().expectedFolder) + "/");
    EXPECT_TRUE(fs::is_directory(global->m_userDataRoot));
    EXPECT_TRUE(fs::is_directory(Str(global->m_userDataRoot) + "Temp"));
    // The user is told which folder is used and why the usual one is not.
    const std::string notice = global->UserDataFolderNotice();
    if (std::string(GetParam().expectedFolder) == "KorvelTech") {
        EXPECT_EQ(notice, "");
    } else {
        // The notice explains why the usual folder failed, not the later candidates. With a file
        // at KorvelTech and a read-only KorvelTech.1 the reason is still "Not a directory",
        // although KorvelTech.2 is the folder used.
        const bool file = fs::is_regular_file(docs / "KorvelTech");
        EXPECT_NE(notice.find(Str(docs / "KorvelTech") + " cannot hold the program's files: " +
                              (file ? "Not a directory" : "Permission denied")),
                  std::string::npos)
            << notice;
        EXPECT_NE(notice.find("uses " + Str(docs / GetParam().expectedFolder) + " instead"), std::string::npos)
            << notice;
    }
}

// Tests run as root, for whom mode bits never block a write: a read-only folder is told by
// the injected writability check.
void ReadOnly(CGlobal& global, const fs::path& folder)
{
    // The folder is captured by value because the hook runs later, inside InitPaths, when the
    // caller's temporary path is gone. Paths other than this one count as writable.
    global.m_hooks.isWritableFolder = [folder](const fs::path& p) { return p != folder; };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UserDataRoot,
    ::testing::Values(
        RootCase{"ExistingFolderIsKept",
                 [](const fs::path& docs, CGlobal&) { fs::create_directory(docs / "KorvelTech"); },
                 "KorvelTech"},
        RootCase{"FileGivesSuffix1",
                 [](const fs::path& docs, CGlobal&) { WriteFileBytes(docs / "KorvelTech", "x"); },
                 "KorvelTech.1"},
        RootCase{"FileAndFileGiveSuffix2",
                 [](const fs::path& docs, CGlobal&) {
                     // Two files in a row show that the search goes on after the first suffix
                     // instead of stopping at ".1".
                     WriteFileBytes(docs / "KorvelTech", "x");
                     WriteFileBytes(docs / "KorvelTech.1", "x");
                 },
                 "KorvelTech.2"},
        RootCase{"FileAndReadOnlyFolderGiveSuffix2",
                 [](const fs::path& docs, CGlobal& global) {
                     // Mixes both obstacles: the plain name is lost to a file, ".1" exists as a
                     // folder but the hook refuses it, so ".2" is made.
                     WriteFileBytes(docs / "KorvelTech", "x");
                     fs::create_directory(docs / "KorvelTech.1");
                     ReadOnly(global, docs / "KorvelTech.1");
                 },
                 "KorvelTech.2"},
        RootCase{"ReadOnlyFolderGivesSuffix1",
                 [](const fs::path& docs, CGlobal& global) {
                     // The folder itself is fine, so the hook's answer alone moves the root to
                     // ".1".
                     fs::create_directory(docs / "KorvelTech");
                     ReadOnly(global, docs / "KorvelTech");
                 },
                 "KorvelTech.1"},
        RootCase{"MissingDocumentsFolderIsMade", [](const fs::path& docs, CGlobal&) { fs::remove_all(docs); },
                 "KorvelTech"}),
    [](const ::testing::TestParamInfo<RootCase>& info) { return std::string(info.param.name); });

TEST_F(GlobalTest, FoldersThatCannotBeMadeFallBackToTheirParent)
{
    const fs::path root = home.Documents() / "KorvelTech";
    fs::create_directory(root);
    // Plain files take the three names, so none of these folders can be made.
    WriteFileBytes(root / "Temp", "x");
    WriteFileBytes(root / "Calibrator", "x");
    WriteFileBytes(root / "Benchmark", "x");
    global->InitPaths();
    const std::string base = Str(root) + "/";
    EXPECT_EQ(Str(global->m_tempFolder), base);
    EXPECT_EQ(Str(global->m_calibrationFolder), base);
    // The calibration paths are built from m_calibrationFolder, which is now the root. The
    // Calibrator level therefore drops out: Reports and Calibrator.ini lie directly in the root.
    EXPECT_EQ(Str(global->m_calibrationReportsFolder), base + "Reports");
    EXPECT_EQ(Str(global->m_calibrationSettingsFile), base + "Calibrator.ini");
    EXPECT_EQ(Str(global->m_benchmarkFolder), base);
}

// ---- language

struct LanguageCase
{
    // What the system hook returns, followed by the m_language that InitLanguage must make of it.
    std::uint16_t system;
    std::uint16_t language;
    const char* logLine; // empty: nothing logged
};

TEST_F(GlobalTest, SystemLanguageIsMappedByItsPrimaryLanguage)
{
    // The low ten bits of a language id are its primary language: 0x0807 and 0x0407 both give 7,
    // and 0x0C0A gives 10. Chinese is the exception. 1028 (0x0404) and 2052 (0x0804) share primary
    // language 4 and are kept whole, while other ids with primary 4 end as English through report
    // 294. A primary language that is not supported, as in 0x0413, ends as English through report
    // 293.
    const LanguageCase cases[] = {
        {0x0407, 7, ""},
        {0x0807, 7, ""}, // German (Switzerland)
        {0x0409, 9, ""},
        {0x0809, 9, ""},
        {0x0C0A, 10, ""},
        {0x040C, 12, ""},
        {0x0410, 16, ""},
        {0x0411, 17, ""},
        {0x0412, 18, ""},
        {1028, 1028, ""},                                              // Chinese traditional
        {2052, 2052, ""},                                              // Chinese simplified
        {0x0C04, 9, "[294] Unsupported language 0xc04 using default"}, // Chinese (Hong Kong)
        {0x0004, 9, "[294] Unsupported language 0x4 using default"},
        {0x0413, 9, "[293] Unsupported language 0x413 using default"}, // Dutch
        {0, 9, "[293] Unsupported language 0x0 using default"},
    };
    global->m_programFolder = home.Root() / "prog/";
    for (const LanguageCase& c : cases) {
        log.Clear();
        // Zero makes InitLanguage ask the system. The round before left a result here, and a
        // non-zero value would be taken as it is.
        global->m_language = 0;
        global->m_hooks.systemLanguageId = [&] { return c.system; };
        global->InitLanguage();
        EXPECT_EQ(global->m_language, c.language) << std::hex << c.system;
        const auto lines = LinesStartingWith('[');
        if (*c.logLine)
            EXPECT_EQ(lines, std::vector<std::string>{c.logLine}) << std::hex << c.system;
        else
            EXPECT_TRUE(lines.empty()) << std::hex << c.system;
    }
}

// Replaces the library loader with one that notes the path it was given and returns loadResult.
// Empty files are therefore enough to act as language libraries, and a test can tell "not asked to
// load" from "asked and failed".
class LanguageLibraryTest : public GlobalTest
{
protected:
    void SetUp() override
    {
        fs::create_directories(resources);
        global->m_programFolder = program;
        global->m_hooks.loadResourceLibrary = [this](const fs::path& library, std::string& error) {
            loaded.push_back(library);
            // Filled in on success as well, but it must reach the log only when the loader returns
            // false.
            error = "refused";
            return loadResult;
        };
    }

    // The order of these two counts, since resources is built from program. The trailing slash
    // matches the form that InitPaths gives m_programFolder.
    fs::path program = home.Root() / "prog/";
    fs::path resources = program / "Resources";
    std::vector<fs::path> loaded;
    bool loadResult = true;
};

TEST_F(LanguageLibraryTest, EnglishLoadsNoLibraryEvenWhenOneExists)
{
    // The file exists, so only the choice of English can keep the loader from being called.
    WriteFileBytes(resources / "ResENU.so", "");
    global->m_language = 9;
    global->InitLanguage();
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(Str(global->m_helpFile), Str(resources / "ResENU.help") + "/");
}

TEST_F(LanguageLibraryTest, LanguageLibraryAndHelpFolderAreThoseOfItsAbbreviation)
{
    // Language 7 has the abbreviation DEU, which names both the library and the help folder. The
    // help folder has to exist to be chosen; otherwise the English path is used, as the next test
    // shows.
    WriteFileBytes(resources / "ResDEU.so", "");
    fs::create_directory(resources / "ResDEU.help");
    global->m_hooks.systemLanguageId = [] { return std::uint16_t{0x0407}; };
    global->InitLanguage();
    EXPECT_EQ(global->m_language, 7);
    EXPECT_EQ(loaded, std::vector<fs::path>{resources / "ResDEU.so"});
    EXPECT_EQ(Str(global->m_helpFile), Str(resources / "ResDEU.help") + "/");
    EXPECT_TRUE(LinesStartingWith('[').empty());
}

TEST_F(LanguageLibraryTest, MissingLibraryIsSilentAndMissingHelpFallsBackToEnglish)
{
    // Set directly, so the system is not asked. No library file was written, and InitLanguage must
    // notice that before it calls the loader.
    global->m_language = 2052;
    global->InitLanguage();
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(LinesStartingWith('[').empty());
    // Whether or not the English help exists.
    EXPECT_FALSE(fs::exists(resources / "ResENU.help"));
    EXPECT_EQ(Str(global->m_helpFile), Str(resources / "ResENU.help") + "/");
}

TEST_F(LanguageLibraryTest, LanguageFromTheRecentFilesListIsTakenAsItIs)
{
    WriteFileBytes(resources / "ResNLD.so", "");
    // Coming from the system this id would become 9, as the table above shows. Already stored in
    // m_language, it keeps its value and leads to the NLD library.
    global->m_language = 0x0413;
    global->InitLanguage();
    EXPECT_EQ(global->m_language, 0x0413);
    EXPECT_EQ(loaded, std::vector<fs::path>{resources / "ResNLD.so"});
    EXPECT_TRUE(LinesStartingWith('[').empty());

    // One the locale table does not know reads as English.
    loaded.clear();
    // The number is kept and only the abbreviation falls back to ENU. ResENU.so is loaded in this
    // case, unlike for language 9, which skips loading altogether.
    global->m_language = 0x7777;
    WriteFileBytes(resources / "ResENU.so", "");
    global->InitLanguage();
    EXPECT_EQ(global->m_language, 0x7777);
    EXPECT_TRUE(log.Has("[292] GetLocaleInfo failed -- 22"));
    EXPECT_EQ(loaded, std::vector<fs::path>{resources / "ResENU.so"});
}

TEST_F(LanguageLibraryTest, FailedLoadIsLoggedAndKeepsEnglish)
{
    // The file must exist, or the loader would not be asked and there would be no failure to log.
    WriteFileBytes(resources / "ResFRA.so", "");
    global->m_language = 12;
    loadResult = false;
    global->InitLanguage();
    EXPECT_TRUE(log.Has("[186] LoadLibrary " + Str(resources / "ResFRA.so") + " failed -- refused"));
}

// Leaves the loader hook alone, so the real loader meets a file that is not a library. Its wording
// varies between systems, hence the prefix check, and the English texts must still be found
// afterwards.
TEST_F(GlobalTest, DefaultLoaderLogsTheLoadersReasonForABrokenLibrary)
{
    const fs::path resources = home.Root() / "prog" / "Resources";
    fs::create_directories(resources);
    WriteFileBytes(resources / "ResJPN.so", "not a library");
    global->m_programFolder = home.Root() / "prog/";
    global->m_language = 17;
    global->InitLanguage();
    EXPECT_TRUE(LogHasPrefix("[186] LoadLibrary " + Str(resources / "ResJPN.so") + " failed -- "));
    EXPECT_STREQ(FindResourceString(sid::CouplingDc), "DC");
}

TEST_F(GlobalTest, LanguageLibraryBecomesTheSourceOfEveryText)
{
    // The test library lies in "<folder>/Resources/ResFRA.so" like the program's own.
    const fs::path library = KORVEL_RESFRA_LIB;
    // Two steps up from "<folder>/Resources/ResFRA.so" give "<folder>", and the slash completes
    // the form InitLanguage expects.
    global->m_programFolder = library.parent_path().parent_path().string() + "/";
    global->m_language = 12;
    global->InitLanguage();
    EXPECT_TRUE(LinesStartingWith('[').empty());
    EXPECT_EQ(platform::ProgramTexts().LanguagePath(), library);
    EXPECT_STREQ(FindResourceString(sid::UnableToOpenMailClient),
                 "Impossible d'ouvrir le client de messagerie");
    // The library's string table replaces the English one as a whole.
    EXPECT_EQ(FindResourceString(sid::CouplingDc), nullptr);
    EXPECT_STREQ(platform::ProgramTexts().FindDialogText(160, 0), "Configurer les pr\u00E9f\u00E9rences");

    // Once the object is destroyed, lookups return to the English table, where CouplingDc is found
    // again.
    global.reset();
    EXPECT_STREQ(FindResourceString(sid::CouplingDc), "DC");
    // ProgramTexts belongs to no single test, so the French library is unloaded here to keep it
    // out of later ones.
    platform::ProgramTexts().UnloadLanguage();
}

// ---- registered messages

TEST_F(GlobalTest, MessagesAreRegisteredByName)
{
    global->m_hooks.registerMessage = &platform::RegisterWindowMessage;
    global->Initialize();
    const std::uint32_t ids[] = {global->WM_DSO_ACQUIRE_STOPPED, global->WM_DSO_CANVAS_UPDATE,
                                 global->WM_DSO_DIALOG_DESTROYED, global->WM_DSO_PROGRESS,
                                 global->WM_DSO_CALIBRATOR};
    for (int i = 0; i < 5; ++i) {
        EXPECT_GE(ids[i], platform::kFirstRegisteredMessage);
        // Registering a name again returns the id it already has. Asking once more by index
        // therefore proves that each member holds the id of its own name and that the order of
        // kMessageNames matches.
        EXPECT_EQ(ids[i], platform::RegisterWindowMessage(CGlobal::kMessageNames[i]));
    }
    EXPECT_EQ(std::string(CGlobal::kMessageNames[4]), "DSO_CALIBRATOR_82B0AB06-1268-49bd-BCE2-3DBE8094D8DA}");
    std::vector<std::uint32_t> unique(std::begin(ids), std::end(ids));
    // std::unique drops only neighbouring duplicates, so the ids are sorted first. Getting the end
    // back means that all five differ.
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
}

TEST_F(GlobalTest, FailedRegistrationGivesWmUserPlus0x100PlusIndex)
{
    std::vector<std::string> asked;
    // An id of 0 means that registration failed. The name is copied into a string because a
    // string_view does not own its characters.
    global->m_hooks.registerMessage = [&](std::string_view name) {
        asked.emplace_back(name);
        return std::uint32_t{0};
    };
    global->Initialize();
    EXPECT_EQ(asked,
              std::vector<std::string>(std::begin(CGlobal::kMessageNames), std::end(CGlobal::kMessageNames)));
    // WM_USER is 0x400, so the first message gets 0x400 + 0x100 + 0 = 0x500 and the last, with
    // index 4, gets 0x504. The index keeps the substitutes distinct.
    EXPECT_EQ(global->WM_DSO_ACQUIRE_STOPPED, 0x500u);
    EXPECT_EQ(global->WM_DSO_CANVAS_UPDATE, 0x501u);
    EXPECT_EQ(global->WM_DSO_DIALOG_DESTROYED, 0x502u);
    EXPECT_EQ(global->WM_DSO_PROGRESS, 0x503u);
    EXPECT_EQ(global->WM_DSO_CALIBRATOR, 0x504u);
}

// ---- start-up facts

TEST_F(GlobalTest, InitializeReadsVersionMemoryScreenAndBuildsTables)
{
    // Needed first, because the version is read from the program path that InitPaths sets; the
    // next test shows the result without it.
    global->InitPaths();
    // Set to 1 so that the zero checked at the end must come from Initialize.
    global->m_calibrationRunning = 1;
    global->Initialize();
    EXPECT_EQ(global->m_productVersionText, "2.1.5");
    // Each word packs two parts of the version, sixteen bits apiece: 2.1 is 2 * 65536 + 1 =
    // 0x00020001, and 5.0 is 5 * 65536 + 0 = 0x00050000.
    EXPECT_EQ(global->m_productVersionMS, 0x00020001u);
    EXPECT_EQ(global->m_productVersionLS, 0x00050000u);
    EXPECT_TRUE(log.Has("KorvelDSO v2.1.5"));

    EXPECT_GT(global->m_totalPhysical, 0u);
    EXPECT_GT(global->m_availablePhysical, 0u);
    EXPECT_LE(global->m_availablePhysical, global->m_totalPhysical);
    EXPECT_GT(global->m_availableVirtual, 0u);
    EXPECT_EQ(global->m_pageSize, platform::PageSize());

    const QSize screen = QGuiApplication::primaryScreen()->size();
    EXPECT_EQ(global->m_screenRect.left, 0);
    EXPECT_EQ(global->m_screenRect.top, 0);
    // Right and bottom lie two pixels beyond the screen size: a screen 1920 wide gives 1922.
    EXPECT_EQ(global->m_screenRect.right, screen.width() + 2);
    EXPECT_EQ(global->m_screenRect.bottom, screen.height() + 2);

    // Whether a printer exists depends on the machine, so both answers pass and only other values
    // fail.
    EXPECT_TRUE(global->m_printerPresent == 0 || global->m_printerPresent == 1);
    // The table is empty after construction and is filled by Initialize.
    EXPECT_EQ(global->TimeDivTable.size(), 33u);
    EXPECT_EQ(global->m_calibrationRunning, 0);
}

TEST_F(GlobalTest, NoProgramPathMeansNoProductVersion)
{
    // InitPaths was not called, so there is no program path to read from. The fields stay empty or
    // zero and no version line is logged.
    global->ReadProductVersion();
    EXPECT_TRUE(global->m_productVersionText.empty());
    EXPECT_EQ(global->m_productVersionMS, 0u);
    EXPECT_FALSE(log.Has("KorvelDSO v2.1.5"));
}

TEST_F(GlobalTest, ConstructorFillsTheExternalTriggerRanges)
{
    // The ids do not follow the list order: 2, 1, 3, 0, 4. An entry has to be recognised by m_id,
    // not by its position.
    const std::vector<std::pair<int, std::string>> expected = {
        {2, "TTL"},
        {1, "\u00B1 1 V, 50 \u03A9"},
        {3, "\u00B1 2.5 V, 50 \u03A9"},
        {0, "\u00B1 5 V, 50 \u03A9"},
        {4, "\u00B1 5 V, 300 \u03A9"},
    };
    ASSERT_EQ(global->m_extTriggerRanges.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(global->m_extTriggerRanges[i].m_id, expected[i].first);
        EXPECT_EQ(global->m_extTriggerRanges[i].m_value, expected[i].second);
    }
    // The constructor stops at the trigger ranges. Folders, language and the time table stay empty
    // until their own steps run.
    EXPECT_TRUE(global->TimeDivTable.empty());
    EXPECT_EQ(global->m_language, 0);
    EXPECT_TRUE(global->m_userDataRoot.empty());
}

// ---- left-over temporary files

TEST_F(GlobalTest, LeftOverWorkFilesGoAtStartUnlessALiveInstanceHoldsThem)
{
    global->InitPaths();
    const fs::path temp = global->m_tempFolder;
    WriteFileBytes(temp / "KVX1A2B3C4D.tmp", "left over");
    WriteFileBytes(temp / "other.tmp", "");
    WriteFileBytes(temp / "KVX1A2B3C4D.txt", "");
    // Stays open until the test ends, which makes it look like the work file of a running instance
    // during the clean-up in Initialize.
    const platform::File held = global->CreateTempFile(0);
    ASSERT_TRUE(held.IsOpen());
    // m_tempFolder ends in a slash, so its parent_path is the same folder without the slash, the
    // form that a file's parent_path has.
    ASSERT_EQ(held.Path().parent_path(), temp.parent_path());

    global->Initialize();

    EXPECT_FALSE(fs::exists(temp / "KVX1A2B3C4D.tmp"));
    EXPECT_TRUE(fs::exists(held.Path()));
    EXPECT_TRUE(fs::exists(temp / "other.tmp"));
    EXPECT_TRUE(fs::exists(temp / "KVX1A2B3C4D.txt"));
}

TEST_F(GlobalTest, WorkFilesGoToTheSettingsFolderWhenItTakesThem)
{
    global->InitPaths();
    // A reference into the shared settings, so each assignment takes effect at once. The old value
    // is saved and put back at the end for the tests that follow.
    std::string& setting = CConfig::Instance().TempFolder;
    const std::string saved = setting;
    const fs::path own = home.Root() / "work";
    fs::create_directory(own);
    // Makes a work file and returns its folder with a slash added, to match m_tempFolder. The size
    // is checked while the file is open, because it is removed when the File object goes at the
    // end of the call.
    const auto folderOf = [&](std::uint64_t size) {
        const platform::File file = global->CreateTempFile(size);
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(fs::file_size(file.Path()), size);
        return Str(file.Path().parent_path()) + "/";
    };

    setting.clear();
    EXPECT_EQ(folderOf(0), Str(global->m_tempFolder));
    setting = own.string();
    EXPECT_EQ(folderOf(4096), Str(own) + "/");
    // A settings folder that does not take the file costs a log line but not the work file, which
    // goes to the program's own temp folder instead.
    setting = (home.Root() / "missing").string();
    EXPECT_EQ(folderOf(10), Str(global->m_tempFolder));
    EXPECT_TRUE(LogHasPrefix("[731] GetTempFileName failed -- "));
    setting = saved;
}

// ---- board objects

std::vector<std::string> g_destroyed;
// Lend only their distinct addresses, cast to board pointers. No real object is behind them, so
// tests may compare such a pointer but must not call through it.
int g_simulated, g_hardware, g_system;

// Builds parts that write down each creation in made and each destruction in g_destroyed. Both
// arguments are captured by reference: a test can flip driverLoaded afterwards, and both must
// outlive the object's use of the parts. The deleters capture nothing, which is why destruction
// goes to a global list.
CGlobal::BoardParts FakeParts(std::vector<std::string>& made, bool& driverLoaded)
{
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [&made] {
        made.push_back("simulated");
        return CGlobal::BoardFactoryPtr(
            reinterpret_cast<CBoardFactory*>(&g_simulated),
            BoardFactoryDeleter{[](CBoardFactory*) { g_destroyed.push_back("simulated"); }});
    };
    parts.makeHardwareFactory = [&made] {
        made.push_back("hardware");
        return CGlobal::BoardFactoryPtr(
            reinterpret_cast<CBoardFactory*>(&g_hardware),
            BoardFactoryDeleter{[](CBoardFactory*) { g_destroyed.push_back("hardware"); }});
    };
    parts.makeBoardSystem = [&made] {
        made.push_back("system");
        return CGlobal::BoardSystemPtr(
            reinterpret_cast<CBoardSystem*>(&g_system),
            BoardSystemDeleter{[](CBoardSystem*) { g_destroyed.push_back("system"); }});
    };
    parts.driverLoaded = [&driverLoaded] { return driverLoaded; };
    return parts;
}

TEST_F(GlobalTest, BoardObjectsAreMadeInOrderAndGoInReverse)
{
    // The list is global, so names left by another test have to go first.
    g_destroyed.clear();
    std::vector<std::string> made;
    bool driverLoaded = false;
    // All three objects are made inside this call, not on first use.
    global->SetBoardParts(FakeParts(made, driverLoaded));
    EXPECT_EQ(made, (std::vector<std::string>{"simulated", "hardware", "system"}));

    auto* simulated = reinterpret_cast<CBoardFactory*>(&g_simulated);
    auto* hardware = reinterpret_cast<CBoardFactory*>(&g_hardware);
    // Argument 0 asks for hardware and gets it only while the driver is loaded; 1 gets the
    // simulated factory either way. The driver is checked on each call, so flipping the flag is
    // enough to change the answer.
    EXPECT_EQ(global->GetBoardFactory(0), simulated); // no driver library
    EXPECT_EQ(global->GetBoardFactory(1), simulated);
    driverLoaded = true;
    EXPECT_EQ(global->GetBoardFactory(0), hardware);
    EXPECT_EQ(global->GetBoardFactory(1), simulated);

    // Destroying the object must release the board system before the two factories that were made
    // ahead of it.
    global.reset();
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"system", "hardware", "simulated"}));
}

TEST_F(GlobalTest, WithoutBoardObjectsThereIsNoFactory)
{
    // SetBoardParts was never called here, so there is neither a factory nor a driver check to
    // run. Callers must be ready for the null pointer.
    EXPECT_EQ(global->GetBoardFactory(0), nullptr);
    EXPECT_FALSE(global->DriverLoaded());
}

TEST_F(GlobalTest, SimulatedBoardsUnlessTheDriverIsLoadedAndTheSettingsSayNo)
{
    g_destroyed.clear();
    // UseSimulatedBoards takes no object and looks at the shared instance, so the fake parts go
    // there and not into the fixture's own object.
    CGlobal& instance = CGlobal::Instance();
    std::vector<std::string> made;
    bool driverLoaded = false;
    instance.SetBoardParts(FakeParts(made, driverLoaded));
    const bool saved = CConfig::Instance().UseSimulator;

    // The setting says hardware but no driver is loaded, so the answer is still 1. Only a loaded
    // driver together with this setting gives 0.
    CConfig::Instance().UseSimulator = false;
    EXPECT_EQ(UseSimulatedBoards(), 1);
    driverLoaded = true;
    EXPECT_EQ(UseSimulatedBoards(), 0);
    CConfig::Instance().UseSimulator = true;
    EXPECT_EQ(UseSimulatedBoards(), 1);

    CConfig::Instance().UseSimulator = saved;
    // Empty parts replace the fakes and destroy them, in reverse order as before. This must happen
    // inside the test, because the shared instance lives on while the fakes refer to the local
    // made and driverLoaded.
    instance.SetBoardParts({});
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"system", "hardware", "simulated"}));
}

} // namespace
