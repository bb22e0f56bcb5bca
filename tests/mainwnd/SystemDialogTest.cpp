/*
 * Drives the system and board chooser of the main window on simulated boards, through the commands
 * that open it and the buttons inside it. Each test queues a handler with ScriptedPrompts before
 * it sends the command; the handler acts as the user while the modal dialog runs, and nested
 * dialogs are queued from inside it just before the click that opens them. After the command
 * returns, the tests compare the stored SystemId and BoardId with the open board system. Its open
 * tick tells a reopened system from one left alone.
 */
#include "board/BoardFactory.h"
#include "core/ui/TreeCtrlEx.h"
#include "mainwnd/SystemDlg.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/SettingsDialogFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/WaitUntil.h"
#include "tools/diag/ui/DebugDlg.h"
#include "tools/diag/ui/InfoDlg.h"
#include "tools/diag/ui/LedDlg.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

using namespace korvel::test;

namespace {

using Y = CSystemDlg;

// Static helpers take the running dialog, so handlers can use them without keeping a pointer to a
// window that lives only as long as its modal call.
class SystemDialogTest : public SettingsDialogTest
{
protected:
    static CTreeCtrlEx& Tree(platform::Dialog& d) { return *d.Control<CTreeCtrlEx>(Y::IDC_TREE); }
    // System and board count from 1, while the tree's rows count from 0. Board 0 stands for the
    // system's own item: (2, 0) gives the second top-level row, (2, 3) its third child. A system
    // or board that the tree lacks gives null.
    static QTreeWidgetItem* Board(platform::Dialog& d, int system, int board)
    {
        QTreeWidgetItem* item = Tree(d).topLevelItem(system - 1);
        return item && board > 0 ? item->child(board - 1) : item;
    }
    // This overload hides the fixture's System(), which returns the open board system; tests that
    // need that one write SettingsDialogTest::System().
    static Y& System(platform::Dialog& d) { return static_cast<Y&>(d); }
    static bool IdentifyOn(platform::Dialog& d) { return d.Item(Y::IDC_IDENTIFY)->isEnabled(); }
};

} // namespace

TEST_F(SystemDialogTest, TreeShowsEverySystemWithItsBoardsNamedByTheFactory)
{
    // System 1 is opened with its single board, while system 2 offers three simulated boards
    // without being open.
    OpenWindow(1, 9, 3);
    CBoardFactory* factory = global.GetBoardFactory(1);
    ASSERT_NE(factory, nullptr);
    // Builds the expected label from the factory's own answer, so the test holds whatever names
    // the factory gives.
    const auto name = [&](int system, int board) {
        std::string text;
        factory->GetBoardName(static_cast<std::uint32_t>(system), static_cast<std::uint32_t>(board), text);
        return "Board " + std::to_string(board) + " : " + text;
    };
    ScriptedPrompts prompts;
    prompts.Dialog(Y::IDD, [&](platform::Dialog& d) {
        CTreeCtrlEx& tree = Tree(d);
        // The counts are asserted before any item is used, because a missing row would come back
        // as a null pointer.
        ASSERT_EQ(tree.topLevelItemCount(), 2);
        EXPECT_EQ(tree.topLevelItem(0)->text(0).toStdString(), "System 1");
        EXPECT_EQ(tree.topLevelItem(1)->text(0).toStdString(), "System 2");
        ASSERT_EQ(tree.topLevelItem(0)->childCount(), 1);
        ASSERT_EQ(tree.topLevelItem(1)->childCount(), 3);
        EXPECT_EQ(Board(d, 1, 1)->text(0).toStdString(), name(1, 1));
        for (int b = 1; b <= 3; ++b)
            EXPECT_EQ(Board(d, 2, b)->text(0).toStdString(), name(2, b));
        EXPECT_TRUE(tree.topLevelItem(1)->isExpanded());
        // The open system's board is the selection.
        EXPECT_EQ(tree.currentItem(), Board(d, 1, 1));
        EXPECT_TRUE(IdentifyOn(d));

        // A system item: board 0, nothing to identify.
        tree.setCurrentItem(Board(d, 2, 0));
        EXPECT_EQ(System(d).SelectedSystem, 2);
        EXPECT_EQ(System(d).SelectedBoard, 0);
        EXPECT_FALSE(IdentifyOn(d));
        tree.setCurrentItem(Board(d, 2, 3));
        EXPECT_EQ(System(d).SelectedBoard, 3);
        EXPECT_TRUE(IdentifyOn(d));

        // Properties and Identify get the selected system, board and the factory in use.
        prompts.Dialog(CInfoDlg::IDD, [&](platform::Dialog& info) {
            const auto& i = static_cast<CInfoDlg&>(info);
            EXPECT_EQ(info.windowTitle().toStdString(), "Board Properties - 2 : 3");
            EXPECT_EQ(i.SystemId(), 2u);
            EXPECT_EQ(i.BoardId(), 3u);
            EXPECT_EQ(i.Factory(), factory);
            // System 1 is the open one: board 3 of system 2 has no facts of an open board.
            const auto* list = info.Control<QTreeWidget>(CInfoDlg::IDC_LIST);
            // An empty list would let the loop below pass without checking a single row.
            ASSERT_GT(list->topLevelItemCount(), 0);
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                EXPECT_NE(list->topLevelItem(row)->text(0).toStdString(), "Bits per sample");
            info.Click(platform::IDOK);
        });
        d.Click(Y::IDC_PROPERTIES);
        prompts.Dialog(CLedDlg::IDD, [&](platform::Dialog& led) {
            const auto& l = static_cast<CLedDlg&>(led);
            EXPECT_EQ(led.windowTitle().toStdString(), "Identify Board");
            EXPECT_EQ(l.SystemId(), 2u);
            EXPECT_EQ(l.BoardId(), 3u);
            EXPECT_EQ(l.Factory(), factory);
            led.Click(platform::IDOK);
        });
        d.Click(Y::IDC_IDENTIFY);
        // Advanced Options opens; cancelled, the tree and the selection stay.
        prompts.Dialog(CDebugDlg::IDD, [](platform::Dialog& advanced) {
            EXPECT_EQ(advanced.windowTitle().toStdString(), "Advanced Options");
            advanced.Click(platform::IDCANCEL);
        });
        d.Click(Y::IDC_ADVANCED);
        EXPECT_EQ(tree.topLevelItem(1)->childCount(), 3);
        EXPECT_EQ(System(d).SelectedBoard, 3);
        d.Click(platform::IDCANCEL);
    });
    EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigureSystem));
    EXPECT_TRUE(prompts.Done());
    // Cancel keeps the system and board.
    EXPECT_EQ(config().SystemId, 1);
    // Board 3 of system 2 was selected when the dialog was cancelled, so an unchanged 1 shows that
    // the selection lives in the dialog until OK.
    EXPECT_EQ(config().BoardId, 1);
}

TEST_F(SystemDialogTest, AnotherSystemChosenDuringARunStopsReopensAndResumes)
{
    OpenWindow(1, 9, 3);
    config().AcquireUntilStopButton = true;
    dlg->OnRun();
    ASSERT_TRUE(WaitUntil([&] { return Engine().AcquisitionsFinished.load() > 0; }));
    // Taken before the dialog opens, as the mark against which the later reopening is recognised.
    const std::uint32_t opened = SettingsDialogTest::System().GetOpenTick();
    ScriptedPrompts prompts;
    prompts.Dialog(Y::IDD, [&](platform::Dialog& d) {
        // The dialog shows while the run goes on.
        EXPECT_NE(Engine().Running.load(), 0);
        Tree(d).setCurrentItem(Board(d, 2, 2));
        d.Click(platform::IDOK);
    });
    EXPECT_TRUE(dlg->Commands().Execute(cmd::ContextConfigureSystem));
    EXPECT_TRUE(prompts.Done());
    EXPECT_EQ(config().SystemId, 2);
    EXPECT_EQ(config().BoardId, 2);
    // Both conditions are needed: the old run is still going when the dialog shows, so Running
    // alone could be satisfied before the system has been reopened.
    ASSERT_TRUE(WaitUntil([&] {
        return SettingsDialogTest::System().GetOpenTick() != opened && Engine().Running.load() != 0;
    }));
    EXPECT_EQ(SettingsDialogTest::System().GetSystemId(), 2u);
    EXPECT_EQ(SettingsDialogTest::System().GetBoardCount(), 3);
    ASSERT_TRUE(WaitUntil([&] { return Engine().AcquisitionsFinished.load() > 0; }));
    // With AcquireUntilStopButton set, the resumed run needs an explicit stop.
    dlg->OnStop();
}

TEST_F(SystemDialogTest, AdvancedOptionsThatShrinkTheSimulatedSystemMoveTheSelection)
{
    OpenWindow(1, 9, 3);
    // A handler of the command stands in for the Advanced Options dialog.
    int advanced = 0;
    // Shrinks system 2 from three boards to one while the system dialog is still open.
    dlg->MapCommand(cmd::AdvancedOptions, [&] {
        ++advanced;
        config().SimBoardCount = 1;
    });
    const std::uint32_t opened = SettingsDialogTest::System().GetOpenTick();
    ScriptedPrompts prompts;
    prompts.Dialog(Y::IDD, [&](platform::Dialog& d) {
        Tree(d).setCurrentItem(Board(d, 2, 3));
        d.Click(Y::IDC_ADVANCED);
        EXPECT_EQ(advanced, 1);
        EXPECT_EQ(System(d).SelectedSystem, 2);
        // Board 3 was selected and no longer exists, so the selection falls to board 1 of the same
        // system rather than to the system item, and Identify stays enabled.
        EXPECT_EQ(System(d).SelectedBoard, 1);
        ASSERT_EQ(Tree(d).topLevelItem(1)->childCount(), 1);
        EXPECT_EQ(Tree(d).currentItem(), Board(d, 2, 1));
        EXPECT_TRUE(IdentifyOn(d));
        // OK on the open system only stores the board.
        Tree(d).setCurrentItem(Board(d, 1, 1));
        d.Click(platform::IDOK);
    });
    EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigureSystem));
    EXPECT_EQ(config().SystemId, 1);
    EXPECT_EQ(config().BoardId, 1);
    // An equal tick shows that OK did not reopen the system, unlike the choice of another system.
    EXPECT_EQ(SettingsDialogTest::System().GetOpenTick(), opened);
}

TEST_F(SystemDialogTest, InformationShowsTheInputPanelsBoardOfTheOpenSystem)
{
    OpenWindow(2, 9, 3);
    const int perBoard = config().ChannelsPerBoard;
    // Guards the division by perBoard below.
    ASSERT_GT(perBoard, 0);
    ScriptedPrompts prompts;
    // The first input of the first board and the last input of the third. With 4 channels per
    // board these are 0 and 11, and 11 / 4 + 1 gives board 3.
    for (const int input : {0, 2 * perBoard + perBoard - 1}) {
        dlg->FrontPanel().m_nSelectedInput = input;
        // Capturing the loop's input by reference works because the command below runs the dialog
        // within the same iteration.
        prompts.Dialog(CInfoDlg::IDD, [&](platform::Dialog& info) {
            const auto& i = static_cast<CInfoDlg&>(info);
            EXPECT_EQ(i.SystemId(), 2u);
            EXPECT_EQ(i.BoardId(), static_cast<std::uint32_t>(input / perBoard + 1));
            EXPECT_EQ(i.Factory(), global.GetBoardFactory(1));
            EXPECT_EQ(info.windowTitle().toStdString(), "Board Properties - 2 : " + std::to_string(i.BoardId()));
            // The open system's board: its facts are shown.
            const auto* list = info.Control<QTreeWidget>(CInfoDlg::IDC_LIST);
            // The counterpart of the first test, where a board of a system that is not open must
            // lack this row.
            EXPECT_FALSE(list->findItems("Bits per sample", Qt::MatchExactly).isEmpty());
            info.Click(platform::IDOK);
        });
        EXPECT_TRUE(dlg->Commands().Execute(cmd::BoardInformation));
    }
    EXPECT_TRUE(prompts.Done());
}
