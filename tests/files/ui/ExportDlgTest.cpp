/*
 * Drives the export dialog through scripted clicks and edits and checks both what it shows and
 * what it hands back. A test sets the dialog's public fields, queues a script for its id and calls
 * DoModal(); the script then works on the open dialog and ends with the OK or Cancel that closes
 * it. Results are read from the same fields afterwards. Message boxes and the folder chooser are
 * answered from a queue, so an answer has to be queued before the click that brings up its prompt.
 */
#include "files/ui/ExportDlg.h"

#include "core/Global.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace platform;
using korvel::test::ScriptedPrompts;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

namespace {

class ExportDlgTest : public ::testing::Test
{
protected:
    // The value tables are built before anything else because SelectFormat() looks its rows up in
    // them. The maxima differ from each other (4 channels, 3 records, 1000 samples), so a preset
    // that landed in the wrong edit would show. No math channel or cursor is set; a test that
    // needs one adds it before DoModal().
    ExportDlgTest()
    {
        CGlobal::Instance().BuildValueTables();
        dlg.Name = "run";
        dlg.Folder = home.Root().string();
        dlg.MaxChannel = 4;
        dlg.MaxRecord = 3;
        dlg.MaxSample = 1000;
    }
    // setText() emits textChanged when the text differs, but not textEdited, and it works on a
    // disabled edit too.
    static void Set(Dialog& d, int id, const std::string& text)
    {
        d.Control<QLineEdit>(id)->setText(QString::fromStdString(text));
    }
    static std::string Text(Dialog& d, int id) { return d.Control<QLineEdit>(id)->text().toStdString(); }
    // Selects the format list's row of a format id.
    static void SelectFormat(Dialog& d, int format)
    {
        // The combo's rows follow the table's order, so an index in the table is also the row. Ids
        // and rows differ: id 8 sits in row 2. An id that is not in the table leaves the selection
        // as it was.
        const auto& formats = CGlobal::Instance().ExportFormatTable;
        for (std::size_t i = 0; i < formats.size(); ++i)
            if (formats[i].m_id == format)
                d.Control<QComboBox>(CExportDlg::IDC_FORMAT)->setCurrentIndex(static_cast<int>(i));
    }
    // Qt also reports a control as disabled when a parent widget is disabled.
    static bool Enabled(Dialog& d, int id) { return d.Item(id)->isEnabled(); }

    TempHome home;
    CExportDlg dlg;
};

} // namespace

TEST_F(ExportDlgTest, ChoicesThatCannotBeMadeAreDisabledAndARememberedMathChoiceBecomesAll)
{
    dlg.Channels = CExportDlg::ChannelsMath; // remembered, but no math channel is enabled
    dlg.FormatId = 8;
    ScriptedPrompts prompts;
    prompts.Dialog(CExportDlg::IDD, [](Dialog& d) {
        EXPECT_EQ(d.Control<QComboBox>(CExportDlg::IDC_FORMAT)->currentIndex(), 2); // id 8 is the third row
        EXPECT_TRUE(d.Control<QRadioButton>(CExportDlg::IDC_CHANNEL_ALL)->isChecked());
        for (const int id :
             {CExportDlg::IDC_CHANNEL_MATH, CExportDlg::IDC_MATH_LIST, CExportDlg::IDC_CHANNEL_CURSOR,
              CExportDlg::IDC_SAMPLE_CURSORS, CExportDlg::IDC_FIRST_CHANNEL, CExportDlg::IDC_LAST_RECORD_SPIN,
              CExportDlg::IDC_SAMPLE_TO})
            EXPECT_FALSE(Enabled(d, id)) << id;
        // The range edits follow their Range radio; the six presets run from 1 to the maxima.
        d.Click(CExportDlg::IDC_RECORD_RANGE);
        // Only the records were switched to a range, so the sample edits have to stay disabled.
        EXPECT_TRUE(Enabled(d, CExportDlg::IDC_FIRST_RECORD));
        EXPECT_TRUE(Enabled(d, CExportDlg::IDC_LAST_RECORD_SPIN));
        EXPECT_FALSE(Enabled(d, CExportDlg::IDC_FIRST_SAMPLE));
        EXPECT_EQ(Text(d, CExportDlg::IDC_FIRST_RECORD) + "-" + Text(d, CExportDlg::IDC_LAST_RECORD) + " " +
                      Text(d, CExportDlg::IDC_LAST_CHANNEL) + " " + Text(d, CExportDlg::IDC_LAST_SAMPLE),
                  "1-3 4 1000");
        // The screen image takes no channels, records or samples.
        SelectFormat(d, 12);
        // The record range is still chosen at this point, so a disabled first-record edit shows
        // that the format overrides the radio.
        for (const int id :
             {CExportDlg::IDC_MERGE, CExportDlg::IDC_CHANNEL_GROUP, CExportDlg::IDC_CHANNEL_ALL,
              CExportDlg::IDC_RECORD_GROUP, CExportDlg::IDC_FIRST_RECORD, CExportDlg::IDC_SAMPLE_GROUP,
              CExportDlg::IDC_SAMPLE_ALL})
            EXPECT_FALSE(Enabled(d, id)) << id;
        SelectFormat(d, 0);
        EXPECT_TRUE(Enabled(d, CExportDlg::IDC_MERGE));
        // Enabled again without another click on the Range radio: the choice outlived the change
        // of format, and OK returns it as RecordsRange.
        EXPECT_TRUE(Enabled(d, CExportDlg::IDC_FIRST_RECORD));
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.Channels, CExportDlg::ChannelsAll);
    EXPECT_EQ(dlg.Records, CExportDlg::RecordsRange);
    EXPECT_EQ(dlg.FormatId, 0);
    // The folder went in without a closing slash and comes back with one.
    EXPECT_EQ(dlg.Folder, home.Root().string() + "/");
}

TEST_F(ExportDlgTest, TheMathListOffersTheEnabledMathChannelsAndGivesThePickedOne)
{
    // Math channels are zero-based and listed by letter, so 1 and 3 appear as B and D.
    dlg.MathChannels = {1, 3};
    // These two settings are what enable the cursor choices, which the previous test finds
    // disabled without them.
    dlg.CursorChannel = 65;
    dlg.HorizontalCursors = true;
    ScriptedPrompts prompts;
    prompts.Dialog(CExportDlg::IDD, [](Dialog& d) {
        EXPECT_TRUE(Enabled(d, CExportDlg::IDC_CHANNEL_CURSOR));
        EXPECT_TRUE(Enabled(d, CExportDlg::IDC_SAMPLE_CURSORS));
        auto* math = d.Control<QComboBox>(CExportDlg::IDC_MATH_LIST);
        ASSERT_EQ(math->count(), 2);
        EXPECT_EQ(math->itemText(0).toStdString() + math->itemText(1).toStdString(), "BD");
        EXPECT_FALSE(math->isEnabled());
        d.Click(CExportDlg::IDC_CHANNEL_MATH);
        EXPECT_TRUE(math->isEnabled());
        // Row 1 is D. The dialog has to return the channel number 3 and not the row number.
        math->setCurrentIndex(1);
        // A whole-file format takes the Math choice away again.
        SelectFormat(d, 11);
        EXPECT_TRUE(d.Control<QRadioButton>(CExportDlg::IDC_CHANNEL_ALL)->isChecked());
        SelectFormat(d, 6);
        // The earlier format moved the choice to All, so Math is clicked again. The list is not
        // touched, and the result of 3 shows that its row survived the changes of format.
        d.Click(CExportDlg::IDC_CHANNEL_MATH);
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.Channels, CExportDlg::ChannelsMath);
    EXPECT_EQ(dlg.MathChannel, 3);
}

TEST_F(ExportDlgTest, EachRangePairKeepsItsFirstAtMostItsLast)
{
    struct Pair
    {
        int first, last;
    };
    // Each pair is the first and last edit of one range; the script runs the same steps on all
    // three.
    const Pair pairs[] = {{CExportDlg::IDC_FIRST_CHANNEL, CExportDlg::IDC_LAST_CHANNEL},
                          {CExportDlg::IDC_FIRST_RECORD, CExportDlg::IDC_LAST_RECORD},
                          {CExportDlg::IDC_FIRST_SAMPLE, CExportDlg::IDC_LAST_SAMPLE}};
    ScriptedPrompts prompts;
    prompts.Dialog(CExportDlg::IDD, [&](Dialog& d) {
        for (const Pair& p : pairs) {
            // Traced: with last 2, a first of 3 falls back to 2. With first 1, a last of 0 rises
            // to 1. The edit being changed is the one corrected; its partner keeps its value.
            Set(d, p.last, "2");
            Set(d, p.first, "3"); // past the last: back to it
            EXPECT_EQ(Text(d, p.first), "2") << p.first;
            Set(d, p.first, "1");
            Set(d, p.last, "0"); // below the first: up to it
            EXPECT_EQ(Text(d, p.last), "1") << p.last;
            Set(d, p.last, ""); // half typed: left alone
            // An empty last must not count as 0, or this 2 would be pulled down at once.
            Set(d, p.first, "2");
            EXPECT_EQ(Text(d, p.first), "2");
            Set(d, p.last, "2");
        }
        d.Click(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(ExportDlgTest, SaveChecksTheFolderAndTheNameAndAsksBeforeReplacing)
{
    const std::string folder = home.Root().string() + "/";
    // "plain" is a file, to be offered as a folder. The other two stand in the way of the saves
    // below: run.bmp of the screen image, and run_1.1.A.txt of the record export, whose files
    // match run*.txt.
    WriteFileBytes(home.Root() / "plain", "x");
    WriteFileBytes(home.Root() / "run.bmp", "x");
    WriteFileBytes(home.Root() / "run_1.1.A.txt", "x");
    ScriptedPrompts prompts;
    // The script captures the prompts by reference because it queues its answers as it goes, one
    // before each OK that should be refused or questioned.
    prompts.Dialog(CExportDlg::IDD, [&](Dialog& d) {
        const auto focused = [&d](int id) { return d.focusWidget() == d.Item(id); };
        // The folder first: too long, then not a folder.
        prompts.Answer(IDOK, "Invalid directory");
        Set(d, CExportDlg::IDC_FOLDER, std::string(5000, 'a'));
        d.Click(IDOK);
        // A refused OK leaves the dialog open with the focus on the field to correct.
        EXPECT_TRUE(focused(CExportDlg::IDC_FOLDER));
        prompts.Answer(IDOK, "is not a directory");
        Set(d, CExportDlg::IDC_FOLDER, folder + "plain");
        d.Click(IDOK);
        EXPECT_TRUE(focused(CExportDlg::IDC_FOLDER));
        Set(d, CExportDlg::IDC_FOLDER, home.Root().string());
        // Then the name.
        prompts.Answer(IDOK, "Please enter a file name");
        Set(d, CExportDlg::IDC_NAME, "");
        d.Click(IDOK);
        EXPECT_TRUE(focused(CExportDlg::IDC_NAME));
        Set(d, CExportDlg::IDC_NAME, "run");
        // A record export whose files exist names them with a wildcard; No stays.
        d.Control<QLineEdit>(CExportDlg::IDC_FOLDER)->setFocus();
        prompts.Answer(IDNO, folder + "run*.txt already exists.\nDo you want to replace it?");
        d.Click(IDOK);
        // The focus was put on the folder before the click, so finding it on the name shows that
        // the No moved it there.
        EXPECT_TRUE(focused(CExportDlg::IDC_NAME));
        // The screen image names its one file; Yes saves.
        SelectFormat(d, 12);
        prompts.Answer(IDNO, folder + "run.bmp already exists");
        d.Click(IDOK);
        // The same file is asked about again after a No: the earlier answer is not remembered, and
        // only Yes lets DoModal() return.
        prompts.Answer(IDYES, folder + "run.bmp already exists");
        d.Click(IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(dlg.Folder, folder);
    EXPECT_EQ(dlg.FormatId, 12);
    // The No answers defaulted to No.
    for (const Prompt& p : prompts.Asked())
        if (p.text.find("replace") != std::string::npos)
            EXPECT_EQ(p.type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

TEST_F(ExportDlgTest, TheFolderChooserStartsAtTheEditAndFillsItIn)
{
    const std::string chosen = (home.Root() / "out").string();
    ScriptedPrompts prompts;
    prompts.Dialog(CExportDlg::IDD, [&](Dialog& d) {
        // Queued before the click, since the chooser opens and is answered while Click() runs. The
        // chosen folder is never created here; its path only has to reach the edit.
        prompts.Choose(PromptKind::Folder, {chosen});
        d.Click(CExportDlg::IDC_BROWSE);
        EXPECT_EQ(Text(d, CExportDlg::IDC_FOLDER), chosen);
        d.Click(IDCANCEL);
    });
    dlg.DoModal();
    ASSERT_EQ(prompts.Asked().size(), 1u);
    EXPECT_EQ(prompts.Asked()[0].text, "Choose destination folder for exported files");
    // The chooser got the path as it stood in the edit, which is the folder without a closing
    // slash.
    EXPECT_EQ(prompts.Asked()[0].path, home.Root().string());
}
