/*
 * Runs the preferences dialog against a temporary program folder and a replaced locale hook, so
 * that the test decides which languages are offered and which fonts count as present. Scripted
 * handlers play the user while DoModal runs, and the dialog's members are compared once it
 * returns. Tests that need no user call InitDialog and look at the filled controls directly. The
 * dialog reads the CGlobal singleton, so whatever a test changes there has to be put back before
 * the next one.
 */
#include "core/ui/DisplayDlg.h"

#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/ComboHelpers.h"
#include "platform/ui/SpinButton.h"
#include "platform/ui/TextCatalog.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace platform;
using korvel::test::LogCapture;
using korvel::test::ScriptedPrompts;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

namespace {

// The global state the dialog reads, put back after each test.
class DisplayDlgTest : public ::testing::Test
{
protected:
    // The initialiser list copies the folder and the hooks before the body overwrites them.
    DisplayDlgTest() : global(CGlobal::Instance()), saved(global.m_programFolder), savedHooks(global.m_hooks)
    {
        global.BuildValueTables();
        global.m_programFolder = home.Root() / "prog/";
        fs::create_directories(home.Root() / "prog/Resources");
        // The hook looks into the set at the time of the call, so a test can change the installed
        // locales after the fixture is built.
        global.m_hooks.isLocaleInstalled = [this](std::uint16_t id) { return installed.count(id) > 0; };
    }
    ~DisplayDlgTest() override
    {
        // The replaced hook captures this fixture, so it must not stay in the singleton once the
        // fixture is gone.
        global.m_programFolder = saved;
        global.m_hooks = savedHooks;
    }

    // Resource libraries are only looked for, never loaded, by the dialog.
    void Install(const std::vector<const char*>& abbreviations)
    {
        // "FRA" becomes Resources/ResFRA.so; an empty file is enough to have the language offered.
        for (const char* a : abbreviations)
            WriteFileBytes(home.Root() / "prog/Resources" / (std::string("Res") + a + ".so"), "");
    }

    static std::vector<std::string> Items(Dialog& d)
    {
        std::vector<std::string> items;
        auto* combo = d.Control<QComboBox>(CDisplayDlg::IDC_LANGUAGE);
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(combo->itemText(i).toStdString());
        return items;
    }

    // The caller's set-up: every member but LanguageIndex.
    static void Prepare(CDisplayDlg& dlg)
    {
        // Both counts lie inside the accepted range of 1 to 8, so OK succeeds unless a test types
        // something else. LanguageIndex is left out because InitDialog works it out from Language.
        dlg.ShowTooltips = 1;
        dlg.ShowFPS = 0;
        dlg.MathChannelCount = 2;
        dlg.ReferenceChannelCount = 3;
        dlg.Language = 9;
    }

    TempHome home;
    // Members are initialised in the order of declaration, so this reference has to stand before
    // saved and savedHooks, which are read through it.
    CGlobal& global;
    fs::path saved;
    CGlobal::Hooks savedHooks;
    std::set<std::uint16_t> installed{9, 12, 7, 16, 10, 18, 1041, 2052, 1028};
};

} // namespace

TEST_F(DisplayDlgTest, OkStoresWhatWasSet)
{
    Install({"FRA"});
    CDisplayDlg dlg;
    Prepare(dlg);
    ScriptedPrompts prompts;
    // The handler is registered first and runs inside DoModal, at the point where a user would
    // have control.
    prompts.Dialog(CDisplayDlg::IDD, [&](Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Configure Preferences");
        EXPECT_EQ(d.ItemText(ControlSite::StaticId(1)), "Options");
        EXPECT_EQ(d.ItemText(ControlSite::StaticId(3)), "&Math channels");
        EXPECT_EQ(d.ItemText(CDisplayDlg::IDC_SHOW_TOOLTIPS), "Sho&w ToolTips");
        EXPECT_EQ(d.ItemText(CDisplayDlg::IDC_MATH_COUNT), "2");
        EXPECT_EQ(d.ItemText(CDisplayDlg::IDC_REFERENCE_COUNT), "3");
        EXPECT_TRUE(d.Control<QCheckBox>(CDisplayDlg::IDC_SHOW_TOOLTIPS)->isChecked());
        EXPECT_EQ(Items(d), (std::vector<std::string>{"English", "Fran\u00E7ais"}));
        EXPECT_EQ(d.Control<QComboBox>(CDisplayDlg::IDC_LANGUAGE)->currentIndex(), 0);

        // The edits go through different controls on purpose: typed text for one count, an arrow
        // step from 3 to 4 for the other, and both check boxes turned over.
        d.Control<QComboBox>(CDisplayDlg::IDC_LANGUAGE)->setCurrentIndex(1);
        d.Control<QLineEdit>(CDisplayDlg::IDC_MATH_COUNT)->setText("5");
        d.Control<SpinButton>(CDisplayDlg::IDC_REFERENCE_SPIN)->Step(1);
        d.Control<QCheckBox>(CDisplayDlg::IDC_SHOW_TOOLTIPS)->setChecked(false);
        d.Control<QCheckBox>(CDisplayDlg::IDC_SHOW_FPS)->setChecked(true);
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.ShowTooltips, 0);
    EXPECT_EQ(dlg.ShowFPS, 1);
    EXPECT_EQ(dlg.MathChannelCount, 5);
    EXPECT_EQ(dlg.ReferenceChannelCount, 4);
    // LanguageIndex is the row in the combo, Language the id belonging to that row: row 1 is
    // French here, with id 12.
    EXPECT_EQ(dlg.LanguageIndex, 1);
    EXPECT_EQ(dlg.Language, 12);
}

TEST_F(DisplayDlgTest, CancelLeavesTheValues)
{
    CDisplayDlg dlg;
    Prepare(dlg);
    ScriptedPrompts prompts;
    // The edits are valid, so it is Cancel alone that keeps them out of the members.
    prompts.Dialog(CDisplayDlg::IDD, [&](Dialog& d) {
        d.Control<QLineEdit>(CDisplayDlg::IDC_MATH_COUNT)->setText("7");
        d.Control<QCheckBox>(CDisplayDlg::IDC_SHOW_FPS)->setChecked(true);
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.MathChannelCount, 2);
    EXPECT_EQ(dlg.ShowFPS, 0);
    EXPECT_EQ(dlg.Language, 9);
}

TEST_F(DisplayDlgTest, OutOfRangeCountsAreRefused)
{
    CDisplayDlg dlg;
    Prepare(dlg);
    ScriptedPrompts prompts;
    prompts.Dialog(CDisplayDlg::IDD, [&](Dialog& d) {
        auto* math = d.Control<QLineEdit>(CDisplayDlg::IDC_MATH_COUNT);
        for (const char* bad : {"9", "0", ""}) {
            // The answer is queued before the click because the message box comes up while the
            // click is still being handled. Empty text is no integer at all and gets the message
            // without a range; "9" and "0" are numbers just outside 1 to 8.
            prompts.Answer(IDOK,
                           *bad ? "Please enter an integer between 1 and 8." : "Please enter an integer.");
            math->setText(bad);
            d.Click(IDOK);
            EXPECT_TRUE(d.IsOpen()) << bad;
            // After a refusal the focus is back on the field at fault, ready for a correction.
            EXPECT_EQ(d.focusWidget(), math) << bad;
        }
        // The arrows stop at the range.
        auto* spin = d.Control<SpinButton>(CDisplayDlg::IDC_MATH_SPIN);
        // Twelve steps are more than the range holds, so the end is reached from any starting
        // value and the surplus steps must do nothing. The second loop does the same downwards and
        // leaves a valid 1 for the final OK.
        for (int i = 0; i < 12; ++i)
            spin->Step(1);
        EXPECT_EQ(math->text(), "8");
        for (int i = 0; i < 12; ++i)
            spin->Step(-1);
        EXPECT_EQ(math->text(), "1");
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.MathChannelCount, 1);
}

TEST_F(DisplayDlgTest, OffersInstalledLanguagesInTableOrder)
{
    struct Case
    {
        std::vector<const char*> libraries; // an initializer_list member would dangle
        std::uint16_t current;
        std::vector<std::string> offered;
        int selected;
    };
    // Language 10 with the German and Spanish libraries selects row 2, Español. Language 12
    // without a French library falls back to row 0. An English library adds no second English row.
    const std::vector<Case> cases = {
        {{}, 12, {"English"}, 0}, // English whatever the current language
        {{"DEU", "ESN"}, 10, {"English", "Deutsch", "Espa\u00F1ol"}, 2},
        {{"DEU"}, 12, {"English", "Deutsch"}, 0}, // the current one is missing: the first
        {{"ENU", "ITA"}, 9, {"English", "Italiano"}, 0},
    };
    for (const Case& c : cases) {
        // The folder is rebuilt for each case, otherwise libraries from the case before would
        // still be offered.
        fs::remove_all(home.Root() / "prog/Resources");
        fs::create_directories(home.Root() / "prog/Resources");
        Install(c.libraries);
        CDisplayDlg dlg;
        Prepare(dlg);
        dlg.Language = c.current;
        // InitDialog fills the controls without a modal loop. OK is not pressed here, so
        // LanguageIndex must already be right after this call.
        dlg.InitDialog();
        EXPECT_EQ(Items(dlg), c.offered);
        EXPECT_EQ(dlg.m_LanguageCombo->currentIndex(), c.selected);
        EXPECT_EQ(dlg.LanguageIndex, c.selected);
    }

    // The folder still holds ENU and ITA from the last case. Neither adds a row of its own:
    // English is listed anyway and ITA is installed again, so the count is English plus eight.
    Install({"FRA", "DEU", "ITA", "ESN", "KOR", "JPN", "CHS", "CHT"});
    CDisplayDlg dlg;
    Prepare(dlg);
    dlg.Language = 2052;
    dlg.InitDialog();
    const auto items = Items(dlg);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[3], "Italiano");
    EXPECT_EQ(dlg.m_LanguageCombo->currentIndex(), 7);
    EXPECT_EQ(GetComboSelRow<std::string>(dlg.m_LanguageCombo)->m_id, 2052);
}

TEST_F(DisplayDlgTest, MissingFontsAreAskedAbout)
{
    Install({"KOR", "JPN", "CHS", "CHT"});
    // None of the four Asian locales is present now. Korean is nevertheless accepted without a
    // question, as the first case below shows.
    installed = {9};
    struct Case
    {
        int item; // in the combo: English, Korean, Japanese, Simplified, Traditional
        std::uint16_t language;
        bool asks;
    };
    const Case cases[] = {{1, 18, false}, {2, 17, true}, {3, 2052, true}, {4, 1028, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        CDisplayDlg dlg;
        Prepare(dlg);
        ScriptedPrompts prompts;
        prompts.Dialog(CDisplayDlg::IDD, [&](Dialog& d) {
            auto* combo = d.Control<QComboBox>(CDisplayDlg::IDC_LANGUAGE);
            combo->setCurrentIndex(c.item);
            // Answering No keeps the dialog open and returns to the combo, so the same choice can
            // be confirmed by a second OK, this time answered with Yes.
            if (c.asks) {
                prompts.Answer(IDNO, "The fonts required to display text");
                d.Click(IDOK);
                EXPECT_TRUE(d.IsOpen());
                EXPECT_EQ(d.focusWidget(), combo);
                prompts.Answer(IDYES);
            }
            d.Click(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.Language, c.language);
        if (c.asks) {
            // The first of the two questions is the one examined; the dialog asks again on the
            // second OK.
            EXPECT_EQ(prompts.Asked().front().type, MB_YESNO | MB_ICONQUESTION);
        }
    }
    // With the locales installed nobody asks.
    installed = {1041, 2052, 1028};
    // Japanese is stored as language 17, yet the set holds 1041 and no 17: the locale looked up
    // for it differs from the id kept in Language.
    for (int item : {2, 3, 4}) {
        CDisplayDlg dlg;
        Prepare(dlg);
        ScriptedPrompts prompts;
        prompts.Dialog(CDisplayDlg::IDD, [&](Dialog& d) {
            d.Control<QComboBox>(CDisplayDlg::IDC_LANGUAGE)->setCurrentIndex(item);
            d.Click(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
    }
}

TEST_F(DisplayDlgTest, HelpContextIsTheTemplatePlusTheBase)
{
    CHtmlHelpDialog dlg(138);
    // 0x20000 is 131072, so template 138 gives 131210, or 0x2008A. The log below shows the
    // hexadecimal form, while the page file is named after the decimal one.
    EXPECT_EQ(dlg.HelpContext(), 0x20000u + 138);
    EXPECT_EQ(CDisplayDlg().HelpContext(), 0x20000u + 160);

    // This local hides the fixture member of the same name. The fixture does not cover the help
    // file, so the test restores it itself.
    const fs::path saved = global.m_helpFile;
    global.m_helpFile = home.Root() / "ResENU.help/";
    fs::create_directories(global.m_helpFile);
    LogCapture log;
    ScriptedPrompts prompts;
    // sendEvent delivers at once and does not take ownership, so one event on the stack can be
    // sent twice.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &f1); // no page yet: logged, nothing opens
    EXPECT_TRUE(prompts.OpenedUrls().empty());
    EXPECT_TRUE(log.Has("Help topic 0x2008A not found: " + (global.m_helpFile / "131210.html").string()));

    WriteFileBytes(global.m_helpFile / "131210.html", "<html></html>");
    QApplication::sendEvent(&dlg, &f1);
    ASSERT_EQ(prompts.OpenedUrls().size(), 1u);
    EXPECT_EQ(prompts.OpenedUrls()[0], "file://" + (global.m_helpFile / "131210.html").string());
    global.m_helpFile = saved;
}

TEST_F(DisplayDlgTest, LanguageLibraryReplacesStringsAndDialogTexts)
{
    const fs::path library = KORVEL_RESFRA_LIB;
    const fs::path savedFolder = global.m_programFolder;
    const std::uint16_t savedLanguage = global.m_language;
    // The library lies in a Resources folder, so the program folder is two levels above the file.
    global.m_programFolder = library.parent_path().parent_path().string() + "/";
    global.m_language = 12;
    // The real hooks come back before InitLanguage, which has to run after the folder and the
    // language are set.
    global.m_hooks = savedHooks;
    global.InitLanguage();

    EXPECT_EQ(CDisplayDlg().windowTitle().toStdString(), "Configurer les pr\u00E9f\u00E9rences");
    // A text the library does not translate keeps its built-in English wording.
    EXPECT_EQ(CDisplayDlg().ItemText(CDisplayDlg::IDC_SHOW_FPS), "Show &frame rate"); // not translated
    EXPECT_EQ(LoadResString(sid::UnableToOpenMailClient), "Impossible d'ouvrir le client de messagerie");
    // An id without a string gives a visible placeholder, the number padded to eight digits.
    EXPECT_EQ(LoadResString(9999), "STRING_00009999");
    // The range message of the count fields, whose two placeholders take the bounds.
    EXPECT_EQ(ProgramTexts().String(0xF112), "Veuillez entrer un entier compris entre %1 et %2.");

    // Strings and dialog texts are held separately, so both have to be dropped before English
    // shows again. The language is put back by hand because the fixture restores just the folder
    // and the hooks.
    SetResourceStringTable(nullptr, 0);
    ProgramTexts().UnloadLanguage();
    global.m_programFolder = savedFolder;
    global.m_language = savedLanguage;
    EXPECT_EQ(CDisplayDlg().windowTitle().toStdString(), "Configure Preferences");
    EXPECT_EQ(LoadResString(sid::UnableToOpenMailClient), "Unable to open mail client");
}
