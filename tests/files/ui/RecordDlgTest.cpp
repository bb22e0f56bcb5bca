/*
 * Checks the dialog that lists arrays to choose from, first by itself and then through the host
 * that opens it. Each test queues a script per expected dialog, and the modal call runs it while
 * the dialog is open, so the scripts must be queued before DoModal or ChooseArray. The checks on
 * the result and on the prompts being used up follow once the modal calls have returned.
 */
#include "files/ui/RecordDlg.h"

#include "files/ui/ImportDialogHost.h"
#include "tests/support/ScriptedPrompts.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include <vector>

using namespace platform;
using korvel::test::ScriptedPrompts;

namespace {

// The fields run name, type, size, but the list's columns run Name, Size, Type: the first entry
// shows "[1, 4096]" in column 1 and "miDOUBLE" in column 2.
const std::vector<CRecordInfo> kArrays = {
    {"x", "miDOUBLE", "[1, 4096]"}, {"y", "miINT16", "[1, 1000]"}, {"z", "miUINT8", "[2, 16]"}};

QTreeWidget* List(Dialog& d)
{
    return d.Control<QTreeWidget>(CRecordDlg::IDC_LIST);
}

// The user's click on a row (it selects the row), or a double click.
void ClickRow(Dialog& d, int row, bool twice = false)
{
    QTreeWidget* list = List(d);
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->setCurrentItem(item);
    // Setting the current item does not send the double click signal, so it is emitted by hand.
    if (twice)
        emit list->itemDoubleClicked(item, 0);
}

} // namespace

TEST(RecordDlg, ListsTheArraysWithNothingChosenUntilARowIsClicked)
{
    CRecordDlg dlg;
    const std::vector<CRecordInfo> one = {kArrays[0]};
    // The dialog is given a pointer, so the vector must outlive DoModal.
    dlg.Records = &one;
    ScriptedPrompts prompts;
    prompts.Dialog(CRecordDlg::IDD, [&](Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Select Record");
        QTreeWidget* list = List(d);
        ASSERT_EQ(list->columnCount(), 3);
        QTreeWidgetItem* header = list->headerItem();
        EXPECT_EQ(header->text(0).toStdString(), "Name");
        EXPECT_EQ(header->text(1).toStdString(), "Size");
        EXPECT_EQ(header->text(2).toStdString(), "Type");
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "x");
        EXPECT_EQ(list->topLevelItem(0)->text(1).toStdString(), "[1, 4096]");
        EXPECT_EQ(list->topLevelItem(0)->text(2).toStdString(), "miDOUBLE");
        EXPECT_TRUE(list->selectedItems().isEmpty());
        EXPECT_FALSE(d.Item(IDOK)->isEnabled());
        // OK reached without a row (Enter, a posted command) does not end the dialog.
        d.OnCommand(IDOK);
        EXPECT_TRUE(d.isVisible());
        ClickRow(d, 0);
        EXPECT_TRUE(d.Item(IDOK)->isEnabled());
        d.Click(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.ChosenIndex, 0);
    EXPECT_TRUE(prompts.Done());
}

TEST(RecordDlg, DoubleClickChoosesAtOnceAndTheHostReportsTheChoice)
{
    CImportDialogHost host;
    ScriptedPrompts prompts;
    prompts.Dialog(CRecordDlg::IDD, [&](Dialog& d) {
        ASSERT_EQ(List(d)->topLevelItemCount(), 3);
        ClickRow(d, 2, true);
    });
    prompts.Dialog(CRecordDlg::IDD, [&](Dialog& d) {
        ClickRow(d, 1);
        d.Click(IDCANCEL);
    });
    int index = -1;
    EXPECT_TRUE(host.ChooseArray(kArrays, index));
    EXPECT_EQ(index, 2);
    // Back to -1 so that a write by the cancelled call would show: that script selects row 1
    // before it cancels.
    index = -1;
    EXPECT_FALSE(host.ChooseArray(kArrays, index));
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(prompts.Done());
}
