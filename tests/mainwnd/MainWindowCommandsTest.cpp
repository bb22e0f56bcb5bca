/*
 * Runs the real main window on two simulated boards and follows commands from menu, shortcut,
 * context popup and message queue to their effect. The window needs its accelerators and
 * configuration before InitDialog, and posted commands take effect once the queue is drained. Menu
 * items are reached by position on the bar, and their states are read after aboutToShow has been
 * emitted.
 */
#include "mainwnd/MainWindowCommands.h"

#include "acquisition/BoardSystemEngine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "platform/ui/Ids.h"
#include "resources/MenuResources.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <gtest/gtest.h>

using korvel::test::SimulatedMainWindowFixture;

namespace {

// Skips hidden actions and writes separators as "-", so the expected list also fixes where the
// groups divide.
std::vector<std::string> VisibleTexts(const QMenu* menu)
{
    std::vector<std::string> out;
    for (const QAction* action : menu->actions())
        if (action->isVisible())
            out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return out;
}

// Matches the full title including "&"; null means that no submenu carries it.
QMenu* Submenu(const QMenu* menu, const std::string& title)
{
    for (const QAction* action : menu->actions())
        if (action->menu() && action->text().toStdString() == title)
            return action->menu();
    return nullptr;
}

// Two boards give four channels in all, which is why Input lists "Ch &1..." to "Ch &4..." while
// Trigger lists two boards.
class MainWindowCommandsTest : public SimulatedMainWindowFixture
{
protected:
    MainWindowCommandsTest() : SimulatedMainWindowFixture(2, 2)
    {
        config().SimBoardCount = 2; // two simulated boards
        // With the demo prompt on, InitDialog would wait for an answer that this test does not
        // script.
        config().ShowDemoDlg = false;
    }
};

} // namespace

TEST_F(MainWindowCommandsTest, TheMainWindowRunsTheTable)
{
    CKorvelDsoDlg dlg;
    dlg.Commands().SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
    dlg.InitDialog();
    EXPECT_TRUE(korvel::test::DrainPostedMessages());

    // The popups that list the system were rebuilt when it opened.
    QMenu* configure = dlg.MenuBar()->actions()[3]->menu();
    EXPECT_EQ(VisibleTexts(Submenu(configure, "&Trigger")),
              (std::vector<std::string>{"Board &1...", "Board &2..."}));
    EXPECT_EQ(VisibleTexts(Submenu(configure, "&Input")),
              (std::vector<std::string>{"Ch &1...", "Ch &2...", "Ch &3...", "Ch &4...", "-", "&Enables..."}));
    QMenu* cursors = dlg.MenuBar()->actions()[4]->menu();
    EXPECT_EQ(VisibleTexts(Submenu(cursors, "&Math")).front(), "Show Math &A\tA");

    // A board that is not there: a sent trigger command for board 3 of 2 does nothing.
    std::vector<std::uint32_t> boards;
    // Maps a recorder over the whole trigger range, so the list shows which ids got as far as a
    // handler. At() counts from 0: At(1) is board 2 and arrives, At(2) is board 3 and is dropped
    // on the way.
    dlg.MapCommandRange(cmd::ConfigureTrigger.first, cmd::ConfigureTrigger.last,
                        [&](std::uint32_t id) { boards.push_back(id); });
    dlg.PostCommand(cmd::ConfigureTrigger.At(1));
    dlg.PostCommand(cmd::ConfigureTrigger.At(2));
    EXPECT_TRUE(korvel::test::DrainPostedMessages());
    EXPECT_EQ(boards, (std::vector<std::uint32_t>{cmd::ConfigureTrigger.At(1)}));

    // Exit and Find have their handlers: enabled, and Find opens its tool.
    QMenu* file = dlg.MenuBar()->actions()[0]->menu();
    emit file->aboutToShow();
    EXPECT_TRUE(dlg.Commands().Action(cmd::FileExit)->isEnabled());
    EXPECT_TRUE(dlg.Commands().Action(cmd::FileOpen)->isEnabled());
    QMenu* edit = dlg.MenuBar()->actions()[1]->menu();
    emit edit->aboutToShow();
    EXPECT_TRUE(dlg.Commands().Action(cmd::EditFind)->isEnabled());
    // Being enabled is not enough on its own; this confirms that Find has a real handler behind it
    // before Execute is expected to open the tool.
    EXPECT_FALSE(dlg.MainCommands().Router().IsStandIn(cmd::EditFind));
    EXPECT_TRUE(dlg.Commands().Execute(cmd::EditFind));
    EXPECT_NE(dlg.FindTool(), nullptr);
    // These key sequences come from the accelerator table set before InitDialog.
    EXPECT_EQ(dlg.Commands().Action(cmd::FileOpen)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(dlg.Commands().Action(cmd::EditFind)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));

    // The context menu's time/div step is the panel's "+" button.
    auto* timebase = dlg.Control<QComboBox>(cmd::PanelTimebase);
    timebase->setCurrentIndex(3);
    // The popup has the window as parent and a unique_ptr as owner. That works because it is
    // destroyed before the window, and a deleted QObject removes itself from its parent.
    std::unique_ptr<QMenu> horizontal(BuildContextPopup(1, dlg.Commands(), &dlg));
    emit horizontal->aboutToShow();
    QAction* increase = horizontal->actions()[1];
    EXPECT_TRUE(increase->isEnabled());
    increase->trigger();
    // One step up moves the combo box from index 3 to 4, and the decrease command sent directly to
    // the window brings it back to 3.
    EXPECT_EQ(timebase->currentIndex(), 4);
    EXPECT_TRUE(dlg.OnCommand(cmd::GraticuleDecreaseTime));
    EXPECT_EQ(timebase->currentIndex(), 3);

    dlg.OnExit();
    EXPECT_EQ(dlg.Result(), platform::IDCANCEL);
}
