/*
 * Checks the file-open dialog with its added list of reference channels to load into. Each test
 * builds a dialog with Make() on a temporary folder, queues a script and calls DoModal(); the
 * script types names, answers the message boxes and closes the dialog, and the path and Selection
 * are read afterwards. The name typed steers the rest: its extension decides whether a reference
 * can be chosen, a wildcard filters the list, and a missing file is reported without closing the
 * dialog. The channel names come from the global configuration, which the fixture resets before
 * and after each test.
 */
#include "files/ui/OpenFileDlg.h"

#include "core/Config.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace platform;
using korvel::test::ScriptedPrompts;
using korvel::test::TempHome;
using korvel::test::WaitUntil;

namespace {

constexpr std::uint32_t kOpenFlags =
    COpenFileDlg::OFN_HIDEREADONLY | COpenFileDlg::OFN_PATHMUSTEXIST | COpenFileDlg::OFN_FILEMUSTEXIST;

// The temporary folder is a member, so it exists before the constructor's body writes into it and
// is still there while the scripts run.
class OpenFileDlgTest : public ::testing::Test
{
protected:
    // Three references from letter R are R, S and T. The file names mix upper and lower case,
    // because extensions must match in either.
    OpenFileDlgTest()
    {
        CConfig::Instance() = CConfig();
        CConfig::Instance().ReferenceChannelCount = 3;
        CConfig::Instance().FirstReferenceLetter = 'R';
        for (const char* name : {"wave.txt", "capture.kvb", "stream.KVX"})
            std::ofstream(home.Root() / name) << "1\n";
    }
    ~OpenFileDlgTest() override { CConfig::Instance() = CConfig(); }

    // The filter string alternates a label and its patterns, separated by bars and closed by two:
    // three filters here. The default extension .kvx is what a name typed without one receives.
    std::unique_ptr<COpenFileDlg> Make()
    {
        auto dlg = std::make_unique<COpenFileDlg>(true, ".kvx", std::string(), kOpenFlags,
                                                  "Text (*.txt)|*.txt|Captures (*.kvb;*.kvx)|*.kvb;*.kvx|"
                                                  "All Files (*.*)|*.*||");
        dlg->InitialFolder = home.Root().string();
        return dlg;
    }
    // Typing with the focus elsewhere: the file widget's own way, which clears the list's selection
    // from an earlier name as typing into the focused field does.
    static void Type(Dialog& d, const std::string& name)
    {
        // The cast holds because these scripts are queued for this dialog's id only.
        static_cast<COpenFileDlg&>(d).FileWidget()->selectFile(QString::fromStdString(name));
        // A failed ASSERT leaves only this helper; the calling script carries on.
        ASSERT_EQ(d.ItemText(COpenFileDlg::IDC_FILE_NAME), name);
    }

    TempHome home;
};

} // namespace

TEST_F(OpenFileDlgTest, DisplayAsListsTheReferencesAndFollowsTheTypedExtension)
{
    auto dlg = Make();
    // Selection is a zero-based index that goes in and comes out: 1 preselects S, and the script's
    // later choice of row 2 returns as 2.
    dlg->Selection = 1;
    ScriptedPrompts prompts;
    prompts.Dialog(COpenFileDlg::IDD, [&](Dialog& d) {
        auto* combo = d.Control<QComboBox>(COpenFileDlg::IDC_DISPLAY_AS);
        ASSERT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->itemText(0).toStdString(), "Reference R");
        EXPECT_EQ(combo->itemText(2).toStdString(), "Reference T");
        EXPECT_EQ(combo->currentIndex(), 1);
        EXPECT_EQ(d.Control<QLabel>(COpenFileDlg::IDC_DISPLAY_AS_LABEL)->text().toStdString(),
                  "Display &as:");
        // The filters in order, the first shown.
        auto* types = d.Control<QComboBox>(COpenFileDlg::IDC_FILE_TYPE);
        ASSERT_EQ(types->count(), 3);
        EXPECT_EQ(types->currentIndex(), 0);
        EXPECT_EQ(types->itemText(1).toStdString(), "Captures (*.kvb *.kvx)");

        // Only the file's own last extension counts, in any case. A folder named dir.kvb does not
        // disable the list, nor does .kvbx, which merely begins like a capture extension. A bare
        // name leaves it enabled, even though .kvx would be added on opening.
        const struct
        {
            const char* name;
            bool enabled;
        } cases[] = {{"a.kvx", false}, {"b.txt", true},  {"c.KVB", false}, {"dir.kvb/d.csv", true},
                     {"e", true},      {"f.kvbx", true}, {"g.Kvx", false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Type(d, c.name);
            EXPECT_EQ(d.Item(COpenFileDlg::IDC_DISPLAY_AS)->isEnabled(), c.enabled);
            EXPECT_EQ(d.Item(COpenFileDlg::IDC_DISPLAY_AS_LABEL)->isEnabled(), c.enabled);
        }
        // A change of type keeps the state of the name last typed.
        types->setCurrentIndex(2);
        // The last name typed was g.Kvx, so the list must still be disabled after the move to All
        // Files.
        EXPECT_FALSE(d.Item(COpenFileDlg::IDC_DISPLAY_AS)->isEnabled());

        Type(d, "wave.txt");
        combo->setCurrentIndex(2);
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg->DoModal(), IDOK);
    EXPECT_EQ(dlg->GetPathName(), (home.Root() / "wave.txt").string());
    EXPECT_EQ(dlg->GetFileExt(), "txt");
    EXPECT_EQ(dlg->Selection, 2);
}

TEST_F(OpenFileDlgTest, AReferenceInUseIsReplacedOnlyOnYes)
{
    auto dlg = Make();
    dlg->Selection = 1;
    // One bit per reference: 0x2 is bit 1, the S that is also preselected.
    dlg->ReferenceMask = 0x2;
    ScriptedPrompts prompts;
    prompts.Dialog(COpenFileDlg::IDD, [&](Dialog& d) {
        Type(d, "wave.txt");
        prompts.Answer(IDNO, "Reference S is already is use.\nDo you want to replace it?");
        d.Click(IDOK);
        ASSERT_TRUE(d.IsOpen());
        // After a No the focus is on the channel list, where another reference can be picked
        // straight away.
        EXPECT_EQ(d.focusWidget(), d.Item(COpenFileDlg::IDC_DISPLAY_AS));
        // A channel not in use asks nothing; neither does a capture file into one in use.
        d.Control<QComboBox>(COpenFileDlg::IDC_DISPLAY_AS)->setCurrentIndex(0);
        // Returning to S must not ask by itself; the question belongs to OK. The capture file
        // typed next then opens without one.
        d.Control<QComboBox>(COpenFileDlg::IDC_DISPLAY_AS)->setCurrentIndex(1);
        Type(d, "capture.kvb");
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg->DoModal(), IDOK);
    EXPECT_EQ(dlg->GetPathName(), (home.Root() / "capture.kvb").string());
    // Just the one question answered No: neither the changes of channel nor the capture file added
    // another.
    EXPECT_EQ(prompts.Asked().size(), 1u);

    // A fresh dialog, since the first has closed. The same prompts object serves it, with a new
    // script.
    auto again = Make();
    again->Selection = 1;
    again->ReferenceMask = 0x2;
    prompts.Dialog(COpenFileDlg::IDD, [&](Dialog& d) {
        Type(d, "wave.txt");
        prompts.Answer(IDYES, "Reference S");
        d.Click(IDOK);
    });
    ASSERT_EQ(again->DoModal(), IDOK);
    EXPECT_EQ(again->Selection, 1);
    EXPECT_EQ(again->GetPathName(), (home.Root() / "wave.txt").string());
}

TEST_F(OpenFileDlgTest, AFullPathSetIntoTheNameFieldOpensThatFileFromAnyFolder)
{
    const auto other = home.Root() / "other";
    std::filesystem::create_directories(other);
    // The dialog starts in the parent folder and shows the text filter, so this file is both
    // elsewhere and outside the filter. Neither may keep a full path from opening.
    std::ofstream(other / "far.bin") << "1\n";
    auto dlg = Make();
    ScriptedPrompts prompts;
    prompts.Dialog(COpenFileDlg::IDD, [&](Dialog& d) {
        // As a prompt script sets it: without the focus in the field.
        d.SetItemText(COpenFileDlg::IDC_FILE_NAME, (other / "far.bin").string());
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg->DoModal(), IDOK);
    EXPECT_EQ(dlg->GetPathName(), (other / "far.bin").string());
}

TEST_F(OpenFileDlgTest, AMissingFileIsNamedAndCancelReturnsNothing)
{
    auto dlg = Make();
    ScriptedPrompts prompts;
    prompts.Dialog(COpenFileDlg::IDD, [&](Dialog& d) {
        Type(d, "missing.txt");
        // This name has an extension, so it is reported as typed and nothing is appended.
        prompts.Answer(IDOK, "missing.txt\nFile not found.");
        d.Click(IDOK);
        ASSERT_TRUE(d.IsOpen());
        // A typed name without an extension takes the default one.
        Type(d, "nothing");
        prompts.Answer(IDOK, "nothing.kvx\nFile not found.");
        d.Click(IDOK);
        ASSERT_TRUE(d.IsOpen());
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(dlg->DoModal(), IDCANCEL);
    // Names were typed before the cancel, but none of them may be left as the result.
    EXPECT_TRUE(dlg->GetPathName().empty());
    EXPECT_TRUE(prompts.Done());
}

TEST_F(OpenFileDlgTest, ATypedWildcardFiltersTheListInsteadOfNamingAMissingFile)
{
    // A folder of its own, so the sets expected below are complete and the fixture's files in the
    // root cannot turn up in the list.
    const auto pick = home.Root() / "pick";
    const auto sub = pick / "sub";
    std::filesystem::create_directories(sub);
    for (const auto& file :
         {pick / "wave.txt", pick / "capture.kvb", pick / "stream.KVX", sub / "far.bin", sub / "near.txt"})
        std::ofstream(file) << "1\n";
    auto dlg = Make();
    // Replaces the start folder that Make() set, and must do so before DoModal().
    dlg->InitialFolder = pick.string();
    ScriptedPrompts prompts;
    prompts.Dialog(COpenFileDlg::IDD, [&](Dialog& d) {
        QFileDialog* files = static_cast<COpenFileDlg&>(d).FileWidget();
        auto* types = d.Control<QComboBox>(COpenFileDlg::IDC_FILE_TYPE);
        // The entries the list offers (those the filter leaves out are greyed), once it has read
        // the folder.
        auto offered = [&] {
            // "listView" is the object name Qt gives the list inside its own file dialog; the
            // lookup depends on it.
            auto* list = files->findChild<QListView*>(QStringLiteral("listView"));
            QAbstractItemModel* model = list->model();
            // Qt's file model can hand out a folder in portions, and rowCount() covers only those
            // already fetched.
            while (model->canFetchMore(list->rootIndex()))
                model->fetchMore(list->rootIndex());
            std::set<std::string> names;
            for (int r = 0; r < model->rowCount(list->rootIndex()); ++r)
                if (const QModelIndex at = model->index(r, 0, list->rootIndex());
                    at.flags() & Qt::ItemIsEnabled)
                    names.insert(at.data().toString().toStdString());
            return names;
        };
        // The cases run in order in one dialog and build on each other. The third enters sub, and
        // the fourth names no folder, so it filters sub. Patterns are split at semicolons with
        // spaces ignored, and surrounding quotes are dropped. In n?ar.* the question mark stands
        // for one character, which fits near.txt but not far.bin.
        const struct
        {
            const char* typed;
            std::filesystem::path folder;
            std::set<std::string> names;
        } cases[] = {
            {"*.kvx", pick, {"stream.KVX", "sub"}}, // any case; folders stay
            {"*.kvb; wave.*", pick, {"capture.kvb", "sub", "wave.txt"}},
            {"\"sub/*.bin\"", sub, {"far.bin"}}, // the folder is entered
            {"n?ar.*", sub, {"near.txt"}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            d.SetItemText(COpenFileDlg::IDC_FILE_NAME, c.typed);
            d.Click(IDOK); // an unexpected "File not found." fails the script
            ASSERT_TRUE(d.IsOpen());
            EXPECT_EQ(files->directory().absolutePath().toStdString(), c.folder.string());
            std::set<std::string> names;
            // The folder is read in the background, so the list is polled until it matches. The
            // assignment inside the condition keeps the last set seen, and its size is printed on
            // failure.
            EXPECT_TRUE(WaitUntil([&] { return (names = offered()) == c.names; })) << names.size();
            // The type list keeps its filters and choice.
            EXPECT_EQ(types->count(), 3);
            // The typed pattern applies to the list alone: the type shown is still the text
            // filter, whatever was typed.
            EXPECT_EQ(types->currentIndex(), 0);
        }
        // A plain name still opens, from the folder entered.
        d.SetItemText(COpenFileDlg::IDC_FILE_NAME, "far.bin");
        // The pattern n?ar.* is still in force and leaves far.bin out of the list, yet the typed
        // name opens it.
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg->DoModal(), IDOK);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(dlg->GetPathName(), (sub / "far.bin").string());
}
