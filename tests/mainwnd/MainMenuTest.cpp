#include "mainwnd/MainMenu.h"

#include "CommandFakes.h"
#include "mainwnd/CommandRouter.h"
#include "platform/ui/CommandSet.h"
#include "platform/ui/TextCatalog.h"
#include "resources/MenuResources.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <gtest/gtest.h>

using korvel::test::FakeCommandState;
using korvel::test::FakeRunControl;

namespace {

// Lists what a user would see: hidden actions are left out and a separator becomes "-", so one
// comparison covers wording, order and grouping. The text keeps its "&" mnemonic and whatever
// follows the tab, such as "\tCtrl+O".
std::vector<std::string> Texts(const QMenu* menu)
{
    std::vector<std::string> out;
    for (const QAction* action : menu->actions())
        if (action->isVisible())
            out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return out;
}

// Reads the command id each item carries in its data, skipping separators and items that open a
// submenu. Unlike Texts it does not look at visibility, so a hidden item would still be counted.
std::vector<cmd::Id> Ids(const QMenu* menu)
{
    std::vector<cmd::Id> out;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator() && !action->menu())
            out.push_back(action->data().toUInt());
    return out;
}

// Finds a submenu by its exact title, mnemonic included: "&Input" matches, "Input" does not. The
// first match wins, and the result is null when no item with that title opens a menu.
QMenu* Submenu(const QMenu* menu, const std::string& title)
{
    for (const QAction* action : menu->actions())
        if (action->menu() && action->text().toStdString() == title)
            return action->menu();
    return nullptr;
}

// The member order matters. The window owns the bar, and the command set and menu are built on top
// of both; destruction runs backwards, so the menu and the commands go before the window deletes
// the bar.
struct MenuFixture : ::testing::Test
{
    QWidget window;
    QMenuBar* bar = new QMenuBar(&window);
    platform::CommandSet commands{&window};
    CMainMenu menu{bar, commands};
};

} // namespace

// Pins the menu as built, before any rebuild. The indexes given to TopPopup follow the bar from
// the left: 0 is File, 3 Configure, 6 Help.
TEST_F(MenuFixture, MainMenuInResourceOrderWithItsTexts)
{
    std::vector<std::string> tops;
    for (QAction* top : bar->actions())
        tops.push_back(top->text().toStdString());
    EXPECT_EQ(tops, (std::vector<std::string>{"&File", "&Edit", "&View", "&Configure", "C&ursors", "&Tools",
                                              "&Help"}));
    EXPECT_EQ(Texts(menu.TopPopup(0)), (std::vector<std::string>{"&Open...\tCtrl+O", "&Save As...\tCtrl+S",
                                                                 "&Print...\tCtrl+P", "-", "E&xit"}));
    EXPECT_EQ(Ids(menu.TopPopup(1)),
              (std::vector<cmd::Id>{cmd::EditCopyScreen, cmd::EditClearAcquisition, cmd::EditFind}));
    EXPECT_EQ(Ids(menu.TopPopup(2)),
              (std::vector<cmd::Id>{cmd::ViewOscilloscope, cmd::ViewSpectrum, cmd::ViewVoltmeter,
                                    cmd::ViewFullScreen, cmd::ViewBrowseRecords, cmd::ViewBrowseFile,
                                    cmd::ViewLogFile}));

    const QMenu* configure = menu.TopPopup(3);
    EXPECT_EQ(Texts(configure),
              (std::vector<std::string>{"&System...", "&Acquire...", "&Trigger", "&Horizontal...", "&Input",
                                        "&Math", "&Reference", "Simulato&r", "Plugi&ns...", "Vie&w...",
                                        "&Preferences...\tF10", "-", "&Load...", "L&oad Recent",
                                        "Load &Default", "Sa&ve", "Sav&e As..."}));
    // Counting from 0 and including the separator at 11, item 13 is "L&oad Recent". Until the
    // popup first opens it is a plain item with its own command id; the recent files test relies
    // on the same position.
    EXPECT_EQ(configure->actions()[13]->data().toUInt(), cmd::SettingsLoadRecent);

    const QMenu* tools = menu.TopPopup(5);
    EXPECT_EQ(Texts(Submenu(tools, "&Coprocessor")),
              (std::vector<std::string>{"Board &1", "Board &2", "Board &3", "Board &4", "Board &5",
                                        "Board &6", "Board &7", "Board &8"}));
    EXPECT_EQ(Ids(Submenu(tools, "Debugging")),
              (std::vector<cmd::Id>{cmd::ToolsApiTrace, cmd::ToolsApiLogView, cmd::ToolsApiLogClear}));
    EXPECT_EQ(Texts(Submenu(menu.TopPopup(6), "On the &Web")),
              (std::vector<std::string>{"KorvelTech &Home", "KorvelTech &Support", "Send &Feedback"}));
}

TEST_F(MenuFixture, SystemPopupsListWhatExists)
{
    // The first number counts input channels and the second boards. With 3 and 2, Trigger gets two
    // entries, while Input, Simulator and the cursor inputs get three each.
    menu.RebuildInputPopups(3, 2);
    const QMenu* configure = menu.TopPopup(3);
    EXPECT_EQ(Texts(Submenu(configure, "&Trigger")),
              (std::vector<std::string>{"Board &1...", "Board &2..."}));
    // Captions count from 1 but the range counts from 0, so "Board &2..." carries
    // ConfigureTrigger.At(1).
    EXPECT_EQ(Ids(Submenu(configure, "&Trigger")),
              (std::vector<cmd::Id>{cmd::ConfigureTrigger.first, cmd::ConfigureTrigger.At(1)}));
    // The separator and "&Enables..." are a fixed tail: a rebuild replaces the channel entries in
    // front of them and must leave these two last.
    EXPECT_EQ(Texts(Submenu(configure, "&Input")),
              (std::vector<std::string>{"Ch &1...", "Ch &2...", "Ch &3...", "-", "&Enables..."}));
    EXPECT_EQ(Ids(Submenu(configure, "Simulato&r")),
              (std::vector<cmd::Id>{cmd::ConfigureSimulator.first, cmd::ConfigureSimulator.At(1),
                                    cmd::ConfigureSimulator.At(2)}));
    const QMenu* cursors = menu.TopPopup(4);
    EXPECT_EQ(Texts(Submenu(cursors, "&Input")),
              (std::vector<std::string>{"Show Ch &1\t1", "Show Ch &2\t2", "Show Ch &3\t3"}));

    // Rebuilt for a smaller system, then for one with more inputs than the block holds.
    menu.RebuildInputPopups(1, 1);
    // Shrinking must drop the old entries. Going from 3 channels to 1 leaves "Ch &1..." and the
    // tail, with nothing left over from the larger system.
    EXPECT_EQ(Texts(Submenu(configure, "&Input")),
              (std::vector<std::string>{"Ch &1...", "-", "&Enables..."}));
    EXPECT_EQ(Ids(Submenu(configure, "&Trigger")), (std::vector<cmd::Id>{cmd::ConfigureTrigger.first}));
    menu.RebuildInputPopups(40, 12);
    // Counts beyond the id block are cut off, so no entry gets an id that belongs to another
    // command: 40 channels give 16 entries, the last with id 32858, and 12 boards give 8.
    EXPECT_EQ(Ids(Submenu(cursors, "&Input")).size(), 16u);
    EXPECT_EQ(Ids(Submenu(cursors, "&Input")).back(), 32858u);
    EXPECT_EQ(Ids(Submenu(configure, "&Trigger")).size(), 8u);

    // The character is the letter of the first entry and the count runs on from it: 2 from 'A'
    // gives A and B, and 3 from 'R' gives R, S and T. Both the Configure and the Cursors popup are
    // refilled by the one call.
    menu.RebuildMathPopups(2, 'A');
    EXPECT_EQ(Texts(Submenu(configure, "&Math")), (std::vector<std::string>{"Math A...", "Math B..."}));
    EXPECT_EQ(Texts(Submenu(cursors, "&Math")),
              (std::vector<std::string>{"Show Math &A\tA", "Show Math &B\tB"}));
    menu.RebuildReferencePopups(3, 'R');
    EXPECT_EQ(Texts(Submenu(configure, "&Reference")),
              (std::vector<std::string>{"Ref R...", "Ref S...", "Ref T..."}));
    EXPECT_EQ(Ids(Submenu(cursors, "&Reference")),
              (std::vector<cmd::Id>{cmd::CursorsReference.first, cmd::CursorsReference.At(1),
                                    cmd::CursorsReference.At(2)}));
    EXPECT_EQ(Texts(Submenu(cursors, "&Reference")).front(), "Show Ref &R\tR");
    EXPECT_TRUE(
        commands.Action(cmd::CursorsReference.first)->isCheckable()); // radio items of the cursor group
    // Sharing the group with the hide command makes them exclude each other: choosing a reference
    // cursor unchecks "hide", and the other way round.
    EXPECT_TRUE(commands.Action(cmd::CursorsReference.first)->actionGroup() ==
                commands.Action(cmd::CursorsHideVertical)->actionGroup());
}

TEST_F(MenuFixture, LoadRecentBecomesAPopupOfTheRecentFiles)
{
    // The list is a process-wide singleton, so its content is copied, emptied for the test and put
    // back at the end; otherwise other tests would see these two paths.
    CConfigList& recent = CConfigList::Instance();
    const CConfigList saved = recent;
    while (!recent.Entries().empty())
        recent.Remove(recent.Entries().front());
    // AddHead puts a path in front, so adding b and then a leaves a.ini first and b.ini second.
    recent.AddHead("/home/u/b.ini");
    recent.AddHead("/home/u/a.ini");

    QMenu* configure = menu.TopPopup(3);
    // The popup is built when its parent is about to show. Emitting the signal runs that step
    // without putting a menu on the screen.
    emit configure->aboutToShow();
    QMenu* popup = configure->actions()[13]->menu();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(configure->actions()[13]->text().toStdString(), "Load &Recent");
    EXPECT_EQ(Ids(popup), (std::vector<cmd::Id>{cmd::RecentFiles.first, cmd::RecentFiles.At(1)}));
    // The entry at the head of the list carries the check mark, here a.ini; b.ini behind it has
    // none.
    EXPECT_TRUE(commands.Action(cmd::RecentFiles.first)->isChecked());
    EXPECT_FALSE(commands.Action(cmd::RecentFiles.At(1))->isChecked());
    // Still 17 items: the plain entry was turned into a popup in place, so the positions after it
    // have not moved.
    EXPECT_EQ(configure->actions().size(), 17);

    recent.Remove("/home/u/a.ini");
    emit configure->aboutToShow();
    // A second opening refills the same QMenu instead of making a new one, so the pointer taken
    // earlier stays valid and shows just the one file that is left.
    EXPECT_EQ(configure->actions()[13]->menu(), popup);
    EXPECT_EQ(Ids(popup), (std::vector<cmd::Id>{cmd::RecentFiles.first}));
    recent = saved;
}

TEST_F(MenuFixture, StandInsAreShownDisabledWhenTheirPopupOpens)
{
    FakeCommandState state;
    FakeRunControl run;
    CCommandRouter router(run, state);
    router.Install(commands);
    router.Handle(cmd::FileExit, [] {});
    commands.SetDispatch([&](std::uint32_t id) { router.Dispatch(id); });
    QMenu* file = menu.TopPopup(0);
    emit file->aboutToShow();
    EXPECT_FALSE(commands.Action(cmd::FileOpen)->isEnabled());
    EXPECT_FALSE(commands.Action(cmd::FilePrint)->isEnabled());
    EXPECT_TRUE(commands.Action(cmd::FileExit)->isEnabled());
    // Execute honours the disabled state too: it reports false instead of dispatching the command.
    EXPECT_FALSE(commands.Execute(cmd::FileOpen));
}

TEST(ContextMenu, PopupsInResourceOrderTiedToTheWindowsCommands)
{
    QWidget window;
    platform::CommandSet commands(&window);
    FakeCommandState state;
    FakeRunControl run;
    CCommandRouter router(run, state);
    router.Install(commands);
    router.Handle(cmd::Run, [] {});
    router.Handle(cmd::Stop, [] {});

    // BuildContextPopup hands back a popup that the caller owns, hence the unique_ptr. It is
    // declared after the command set, so it is destroyed first.
    std::unique_ptr<QMenu> vertical(BuildContextPopup(0, commands));
    EXPECT_EQ(vertical->title().toStdString(), "Vertical");
    EXPECT_EQ(Texts(vertical.get()),
              (std::vector<std::string>{"&Configure...", "&Increase vertical scale",
                                        "&Decrease vertical scale", "&Show cursors", "Save as reference",
                                        "Disabl&e", "Configure input enables...", "&Enable other inputs",
                                        "Disa&ble other inputs"}));
    // The submenu starts without these entries being known; the count and first letter fill it, so
    // 2 from 'R' gives "Ref R" and "Ref S" with the first two ids of the range.
    RebuildSaveAsReference(vertical.get(), commands, 2, 'R');
    EXPECT_EQ(Texts(Submenu(vertical.get(), "Save as reference")),
              (std::vector<std::string>{"Ref R", "Ref S"}));
    EXPECT_EQ(Ids(Submenu(vertical.get(), "Save as reference")),
              (std::vector<cmd::Id>{cmd::ContextSaveAsReference.first, cmd::ContextSaveAsReference.At(1)}));

    std::unique_ptr<QMenu> scroll(BuildContextPopup(9, commands));
    EXPECT_EQ(Texts(scroll.get()), (std::vector<std::string>{"Scroll Here", "Page Right", "Page Left",
                                                             "Division Right", "Division Left"}));
    std::unique_ptr<QMenu> meter(BuildContextPopup(8, commands));
    EXPECT_EQ(Texts(Submenu(meter.get(), "Highlight")),
              (std::vector<std::string>{"&Minimum", "Ma&ximum", "&Average", "&RMS"}));

    // Start is a handled command, enabled while idle; its neighbour in the popup is a stand-in.
    std::unique_ptr<QMenu> acquire(BuildContextPopup(2, commands));
    emit acquire->aboutToShow();
    const QList<QAction*> items = acquire->actions();
    EXPECT_EQ(items[0]->text().toStdString(), "&Configure acquire...");
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_TRUE(items[1]->isEnabled());  // Start
    EXPECT_FALSE(items[2]->isEnabled()); // Stop: no run
}

TEST(MenuTexts, ALanguageReplacesTheMenuTexts)
{
    // Each row holds a resource, a key within it and the text. MenuPopupKey(3, 1) counts popups,
    // not items: Configure's item 1 is "&Acquire...", but its popup 1, after Trigger, is Input.
    static const KorvelResDialogText french[] = {
        {139, MenuPopupKey(0), "&Fichier"},
        {139, MenuPopupKey(3, 1), "&Entr\u00e9e"},
        {kMainMenuResource, cmd::FileOpen, "&Ouvrir...\tCtrl+O"},
        {kMainMenuResource, cmd::ConfigureInput.first, "Voie &%d..."},
        {kContextMenuResource, cmd::ContextStart, "&D\u00e9marrer"},
    };
    platform::TextCatalog texts;
    texts.AddDialogTexts(french);
    QWidget window;
    platform::CommandSet commands(&window);
    auto* bar = new QMenuBar(&window);
    // The catalog is filled before the menu is built, because the titles are checked straight
    // after construction with no rebuild in between.
    CMainMenu menu(bar, commands, texts);
    EXPECT_EQ(bar->actions()[0]->text().toStdString(), "&Fichier");
    EXPECT_EQ(commands.Action(cmd::FileOpen)->text().toStdString(), "&Ouvrir...\tCtrl+O");
    menu.RebuildInputPopups(2, 1);
    // toStdString yields UTF-8, so the accented title is compared byte by byte with a literal that
    // must be encoded the same way.
    const QMenu* input = Submenu(menu.TopPopup(3), "&Entr\u00e9e");
    ASSERT_NE(input, nullptr);
    // One translated pattern, stored under the first id of the range, serves each channel: "Voie
    // &%d..." with channel 1 becomes "Voie &1...".
    EXPECT_EQ(Texts(input).front(), "Voie &1...");
    // What the language lacks stays English.
    EXPECT_EQ(commands.Action(cmd::FileExit)->text().toStdString(), "E&xit");
    EXPECT_EQ(bar->actions()[1]->text().toStdString(), "&Edit");
    // Context popups take the catalog as an argument of their own. The fallback works per text
    // here too: Start is translated while Stop, absent from the table, keeps its English wording.
    std::unique_ptr<QMenu> acquire(BuildContextPopup(2, commands, texts, nullptr));
    EXPECT_EQ(Texts(acquire.get())[1], "&D\u00e9marrer");
    EXPECT_EQ(Texts(acquire.get())[2], "St&op acquisitions");
}
