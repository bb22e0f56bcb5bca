/*
 * Checks the command table against its users: the router that dispatches ids, the menus and
 * context popups that offer them, and the accelerator table that binds keys to them. The tests
 * walk the rows and dispatch their ids into a router built on fake state and a fake run, whose
 * recorded starts, stops and handler calls are then compared. The menu test works in both
 * directions, from built menus to rows and from rows back to menus, so neither side can gain an id
 * that the other lacks. Block rows cover a range of ids, and the distance from the first id is the
 * index passed to the handler.
 */
#include "mainwnd/CommandTable.h"

#include "CommandFakes.h"
#include "mainwnd/CommandRouter.h"
#include "mainwnd/MainMenu.h"
#include "platform/ui/CommandSet.h"
#include "resources/MenuResources.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <gtest/gtest.h>
#include <map>
#include <set>

using korvel::test::FakeCommandState;
using korvel::test::FakeRunControl;

namespace {

// Every command id of the menus, the key table, the context menu and the panel, walked from
// the built menus so that an item without a row shows up.
std::set<cmd::Id> MenuIds(QMenu* menu)
{
    // Submenus are walked recursively and add only their items' ids. Actions with neither a
    // submenu nor data, such as separators, add nothing, and an id offered in several places is
    // counted once.
    std::set<cmd::Id> ids;
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            const auto inner = MenuIds(action->menu());
            ids.insert(inner.begin(), inner.end());
        } else if (action->data().isValid()) {
            ids.insert(action->data().toUInt());
        }
    }
    return ids;
}

// The ids of every row that names the source.
std::vector<cmd::Id> RowIds(std::uint8_t source)
{
    std::vector<cmd::Id> ids;
    // The sources of a row are bits, so one row can be listed for several sources. A block adds
    // each of its ids, not just the first, with the last one included.
    for (const CommandRow& row : CommandTable()) {
        if (!(row.sources & source))
            continue;
        for (cmd::Id id = row.first; id <= row.last; ++id)
            ids.push_back(id);
    }
    return ids;
}

} // namespace

TEST(CommandTable, EveryIdReachesItsHandlerOrItsStandIn)
{
    FakeCommandState state;
    // The counts must cover the highest index of each block. The router turns down an index that
    // the state has nothing for, and the dispatch of every id further down would then fail.
    state.boards = 8;
    state.channels = 16;
    state.recentFiles = 5;
    FakeRunControl run;
    CCommandRouter router(run, state);

    // Nothing registered: every id is a stand-in that does nothing.
    for (const CommandRow& row : CommandTable()) {
        for (cmd::Id id = row.first; id <= row.last; ++id) {
            EXPECT_TRUE(router.IsStandIn(id)) << id;
            EXPECT_FALSE(router.Dispatch(id)) << id;
        }
    }
    // A command without a handler must leave the run alone, even when its row is flagged as
    // stopping it.
    EXPECT_TRUE(run.stops.empty());
    EXPECT_TRUE(run.starts.empty());

    // A handler on every row: each id lands on its own row's handler, or on the handler of
    // the command it is a second way to, with its index within the block.
    std::vector<std::pair<cmd::Id, int>> reached;
    // Rows with sameAs get no handler here, so their ids can only succeed by being led to the
    // target's handler. Single ids take a callback without arguments, blocks one that receives the
    // index. Each callback copies the first id because it is called long after its loop step has
    // ended.
    for (const CommandRow& row : CommandTable()) {
        if (row.sameAs)
            continue;
        if (row.first == row.last)
            router.Handle(row.first, [&reached, first = row.first] { reached.emplace_back(first, 0); });
        else
            router.Handle(cmd::IdRange{row.first, row.last},
                          [&reached, first = row.first](int index) { reached.emplace_back(first, index); });
    }
    for (const CommandRow& row : CommandTable()) {
        for (cmd::Id id = row.first; id <= row.last; ++id) {
            // Emptied before each dispatch, so that the size check below counts the calls made by
            // this id alone.
            reached.clear();
            EXPECT_FALSE(router.IsStandIn(id)) << id;
            ASSERT_TRUE(router.Dispatch(id)) << id;
            // For example, the fourth id of CursorsMath must arrive as {CursorsMath.first, 3},
            // while GraticuleStart must arrive as {Run, 0}, since a second way carries no index.
            const std::pair<cmd::Id, int> expected =
                row.sameAs ? std::pair<cmd::Id, int>{row.sameAs, 0}
                           : std::pair<cmd::Id, int>{row.first, static_cast<int>(id - row.first)};
            // This has to be an ASSERT, as the next line reads element 0.
            ASSERT_EQ(reached.size(), 1u) << id;
            EXPECT_EQ(reached[0], expected) << id;
        }
    }

    // Ids between the rows belong to nothing.
    for (cmd::Id id = cmd::FileOpen; id <= cmd::ConfigureInputEnables; ++id) {
        if (FindCommandRow(id))
            continue;
        reached.clear();
        EXPECT_FALSE(router.Dispatch(id)) << id;
        EXPECT_TRUE(reached.empty()) << id;
    }
    // Zero must never be a command, because a sameAs of 0 means that the row is no second way. The
    // two lookups after it probe the first id past the end of a row.
    EXPECT_EQ(FindCommandRow(0), nullptr);
    EXPECT_EQ(FindCommandRow(cmd::RecentFiles.last + 1), nullptr);
    EXPECT_EQ(FindCommandRow(cmd::ToolsPowerMonitor + 1), nullptr);
}

TEST(CommandTable, BlocksAndSecondWaysAreWhereTheIdSpaceHasThem)
{
    const cmd::IdRange blocks[] = {
        cmd::ConfigureInput,   cmd::ConfigureMath, cmd::ConfigureReference, cmd::ConfigureTrigger,
        cmd::CursorsInput,     cmd::CursorsMath,   cmd::CursorsReference,   cmd::ContextSaveAsReference,
        cmd::MeterHighlight,   cmd::ContextScroll, cmd::ConfigureSimulator, cmd::ToolsAuxIo,
        cmd::ToolsCoprocessor, cmd::RecentFiles,
    };
    // Looking up the first id must give a row with exactly the same two ends. A block split over
    // two rows, or one merged with a neighbour, fails on first or last. An index kind other than
    // None marks the ids as carrying an index.
    for (const cmd::IdRange& b : blocks) {
        const CommandRow* row = FindCommandRow(b.first);
        ASSERT_NE(row, nullptr) << b.first;
        EXPECT_EQ(row->first, b.first);
        EXPECT_EQ(row->last, b.last);
        EXPECT_NE(row->index, CommandIndex::None) << b.first;
    }
    // A second way leads to a command with a handler of its own.
    for (const CommandRow& row : CommandTable()) {
        if (!row.sameAs)
            continue;
        EXPECT_EQ(row.first, row.last);
        const CommandRow* target = FindCommandRow(row.sameAs);
        ASSERT_NE(target, nullptr) << row.first;
        EXPECT_EQ(target->sameAs, 0u) << row.first;
        EXPECT_EQ(target->first, target->last) << row.first;
    }
    // The commands that stop a run, and what their stop carries.
    const std::map<cmd::Id, cmd::Id> stopping = {
        {cmd::FileOpen, cmd::FileOpen},
        {cmd::SettingsLoad, cmd::SettingsLoad},
        {cmd::SettingsLoadRecent, cmd::SettingsLoadRecent},
        {cmd::SettingsLoadDefault, cmd::SettingsLoadDefault},
        {cmd::FileExit, cmd::FileExit},
        {cmd::EditCopyScreen, cmd::EditCopyScreen},
        {cmd::FilePrint, cmd::FilePrint},
        {cmd::ToolsSpectrumInformation, cmd::ToolsSpectrumInformation},
        {cmd::ToolsBoardCalibration, cmd::ToolsBoardCalibration},
        {cmd::ToolsRepeatCalibration, cmd::ToolsBoardCalibration},
        {cmd::Restart, cmd::Restart},
        {cmd::RecentFiles.first, cmd::SettingsLoadRecent},
        {cmd::RecentFiles.last, cmd::SettingsLoadRecent},
    };
    // Tested for each id in both directions: a row flagged StopsRun that is not listed fails, and
    // so does a listed one without the flag. The map holds only the two ends of RecentFiles, so
    // Contains covers the ids between them.
    for (const CommandRow& row : CommandTable()) {
        for (cmd::Id id = row.first; id <= row.last; ++id) {
            const auto it = stopping.find(id);
            const bool stops = (row.flags & CommandFlag::StopsRun) != 0;
            EXPECT_EQ(stops, it != stopping.end() || cmd::RecentFiles.Contains(id)) << id;
            if (it != stopping.end()) {
                // The id carried by the stop may differ from the one dispatched:
                // ToolsRepeatCalibration waits as ToolsBoardCalibration, and a recent file waits
                // as SettingsLoadRecent.
                EXPECT_EQ(row.PendingId(id), it->second) << id;
            }
        }
    }
    // Reissued is separate from StopsRun: these commands can be run again from a stopped message,
    // though ViewBrowseRecords does not stop the run itself.
    EXPECT_TRUE(FindCommandRow(cmd::ViewBrowseRecords)->flags & CommandFlag::Reissued);
    EXPECT_TRUE(FindCommandRow(cmd::FileSaveAs)->flags & CommandFlag::Reissued);
    EXPECT_FALSE(FindCommandRow(cmd::ViewBrowseRecords)->flags & CommandFlag::StopsRun);
}

TEST(CommandTable, EveryMenuItemAndKeyHasARowForItsSource)
{
    QWidget window;
    auto* bar = new QMenuBar(&window);
    platform::CommandSet commands(&window);
    CMainMenu menu(bar, commands);
    // The popups are filled before any id is collected, since the check from rows to menus asks
    // for every id of a block and not only its first.
    menu.RebuildInputPopups(16, 8);
    menu.RebuildMathPopups(8, 'A');
    menu.RebuildReferencePopups(8, 'R');
    // What the main window adds when it sets the menus up.
    QMenu* tools = menu.TopPopup(5);
    // Relies on the first item of this menu being a submenu; otherwise menu() would return null
    // here.
    tools->actions()[0]->menu()->addAction(commands.Add(cmd::ToolsDataVerification, "verification"));
    tools->addAction(commands.Add(cmd::ToolsStreamToDisk, "stream"));
    std::vector<CConfigList::MenuItem> recent;
    for (int i = 0; i < 5; ++i)
        recent.push_back({cmd::RecentFiles.At(i), "file", i == 0});
    menu.RebuildLoadRecent(recent);

    // A failed ASSERT inside the lambda leaves only the lambda, so the loops calling it go on and
    // report every id without a row.
    auto expectSource = [](cmd::Id id, std::uint8_t source) {
        const CommandRow* row = FindCommandRow(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_TRUE(row->sources & source) << id;
    };
    std::set<cmd::Id> mainIds;
    for (QAction* top : bar->actions()) {
        const auto ids = MenuIds(top->menu());
        mainIds.insert(ids.begin(), ids.end());
    }
    for (cmd::Id id : mainIds)
        expectSource(id, CommandSource::MainMenu);
    // Every main-menu row appears in the full menu.
    for (cmd::Id id : RowIds(CommandSource::MainMenu)) {
        if (id != cmd::SettingsLoadRecent) { // replaced by its popup
            EXPECT_TRUE(mainIds.count(id)) << id;
        }
    }

    std::set<cmd::Id> contextIds;
    // Valid popup numbers run from 0 to 11, and 12 must give null. The caller owns each popup,
    // which is why it is held in a unique_ptr.
    for (int popup = 0; popup < 12; ++popup) {
        std::unique_ptr<QMenu> context(BuildContextPopup(popup, commands));
        ASSERT_NE(context, nullptr) << popup;
        // The reference items of popup 0 are filled in by a separate call, which has to come
        // before its ids are gathered.
        if (popup == 0)
            RebuildSaveAsReference(context.get(), commands, 8, 'R');
        const auto ids = MenuIds(context.get());
        contextIds.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(BuildContextPopup(12, commands), nullptr);
    for (cmd::Id id : contextIds)
        expectSource(id, CommandSource::ContextMenu);
    for (cmd::Id id : RowIds(CommandSource::ContextMenu))
        EXPECT_TRUE(contextIds.count(id)) << id;

    std::set<cmd::Id> keyIds;
    for (const platform::Accelerator& a : AcceleratorResource(kMainAcceleratorTable)) {
        keyIds.insert(a.cmd);
        expectSource(a.cmd, CommandSource::Key);
    }
    for (const CommandRow& row : CommandTable()) {
        // Only the first id of a row is looked up, because a block may have keys for just some of
        // its ids: ToolsAuxIo has Ctrl+F8 for its first id and no key for the others.
        if (row.sources & CommandSource::Key) {
            EXPECT_TRUE(keyIds.count(row.first)) << row.first;
        }
    }
}

TEST(CommandTable, IndexesWithNothingBehindThemAreIgnored)
{
    FakeCommandState state;
    // With these counts the first refused index equals the count: with 2 boards, indexes 0 and 1
    // run and 2 is refused.
    state.boards = 2;
    state.channels = 4;
    state.recentFiles = 1;
    FakeRunControl run;
    CCommandRouter router(run, state);
    std::vector<std::pair<cmd::Id, int>> reached;
    for (const cmd::IdRange block :
         {cmd::ConfigureTrigger, cmd::ToolsAuxIo, cmd::ToolsCoprocessor, cmd::ConfigureSimulator,
          cmd::RecentFiles, cmd::ConfigureInput, cmd::ConfigureMath, cmd::ContextScroll})
        router.Handle(block, [&reached, block](int i) { reached.emplace_back(block.first, i); });

    struct Case
    {
        cmd::Id id;
        bool runs;
    };
    const Case cases[] = {
        {cmd::ConfigureTrigger.At(1), true},
        {cmd::ConfigureTrigger.At(2), false}, // board 2 of 2, board 3 of 2
        {cmd::ToolsAuxIo.At(1), true},
        {cmd::ToolsAuxIo.At(2), false}, // AUX I/O
        {cmd::ToolsCoprocessor.At(1), true},
        {cmd::ToolsCoprocessor.At(2), false}, // coprocessor
        {cmd::ConfigureSimulator.At(3), true},
        {cmd::ConfigureSimulator.At(4), false}, // simulator channel 4 of 4, 5 of 4
        {cmd::RecentFiles.first, true},
        {cmd::RecentFiles.At(1), false},  // one recent file
        {cmd::ConfigureInput.last, true}, // input channels below 64 are accepted
        {cmd::ConfigureMath.last, true},
        {cmd::ContextScroll.last, true},
    };
    // The return value and the handler call must agree: a refused index returns false and its
    // handler is not called, although one is registered for the whole block.
    for (const Case& c : cases) {
        reached.clear();
        EXPECT_EQ(router.Dispatch(c.id), c.runs) << c.id;
        EXPECT_EQ(reached.size(), c.runs ? 1u : 0u) << c.id;
    }
}

TEST(CommandTable, HandlersAreRegisteredByRow)
{
    FakeCommandState state;
    FakeRunControl run;
    CCommandRouter router(run, state);
    EXPECT_THROW(router.Handle(cmd::FileOpen + 1, [] {}), std::invalid_argument);         // no command
    EXPECT_THROW(router.Handle(cmd::ConfigureInput.At(1), [] {}), std::invalid_argument); // inside a block
    // A range must match its row at both ends; this one starts correctly but stops short of the
    // block's last id.
    EXPECT_THROW(
        router.Handle(cmd::IdRange{cmd::ConfigureInput.first, cmd::ConfigureInput.At(7)}, [](int) {}),
        std::invalid_argument);
    EXPECT_NO_THROW(router.Handle(cmd::FilePrint, [] {}));

    // A second way given a handler of its own runs it; the others still reach their command.
    std::vector<cmd::Id> ran;
    // A handler registered on the id itself wins over sameAs. ContextStart therefore runs its own,
    // while GraticuleStart, which has none, falls through to the one for Run.
    router.Handle(cmd::Run, [&] { ran.push_back(cmd::Run); });
    router.Handle(cmd::ContextStart, [&] { ran.push_back(cmd::ContextStart); });
    router.Dispatch(cmd::ContextStart);
    router.Dispatch(cmd::GraticuleStart);
    EXPECT_EQ(ran, (std::vector<cmd::Id>{cmd::ContextStart, cmd::Run}));
}

TEST(Accelerators, TableOneFiftyNine)
{
    using Q = QKeySequence;
    const std::map<QKeySequence, cmd::Id> expected = {
        {Q(Qt::CTRL | Qt::Key_O), cmd::FileOpen},
        {Q(Qt::CTRL | Qt::Key_S), cmd::FileSaveAs},
        {Q(Qt::CTRL | Qt::Key_P), cmd::FilePrint},
        {Q(Qt::CTRL | Qt::Key_C), cmd::EditCopyScreen},
        {Q(Qt::Key_Delete), cmd::EditClearAcquisition},
        {Q(Qt::CTRL | Qt::Key_F), cmd::EditFind},
        {Q(Qt::CTRL | Qt::Key_U), cmd::ViewFullScreen},
        {Q(Qt::CTRL | Qt::Key_R), cmd::ViewBrowseRecords},
        {Q(Qt::CTRL | Qt::Key_B), cmd::ViewBrowseFile},
        {Q(Qt::Key_F10), cmd::ConfigurePreferences},
        {Q(Qt::SHIFT | Qt::Key_V), cmd::CursorsHideVertical},
        {Q(Qt::SHIFT | Qt::Key_H), cmd::CursorsShowHorizontal},
        {Q(Qt::Key_1), cmd::CursorsInput.first},
        {Q(Qt::Key_2), cmd::CursorsInput.At(1)},
        {Q(Qt::Key_3), cmd::CursorsInput.At(2)},
        {Q(Qt::Key_4), cmd::CursorsInput.At(3)},
        {Q(Qt::Key_5), cmd::CursorsInput.At(4)},
        {Q(Qt::Key_6), cmd::CursorsInput.At(5)},
        {Q(Qt::Key_7), cmd::CursorsInput.At(6)},
        {Q(Qt::Key_8), cmd::CursorsInput.At(7)},
        {Q(Qt::Key_9), cmd::CursorsInput.At(8)},
        {Q(Qt::Key_0), cmd::CursorsInput.At(9)},
        {Q(Qt::SHIFT | Qt::Key_1), cmd::CursorsInput.At(10)},
        {Q(Qt::SHIFT | Qt::Key_2), cmd::CursorsInput.At(11)},
        {Q(Qt::SHIFT | Qt::Key_3), cmd::CursorsInput.At(12)},
        {Q(Qt::SHIFT | Qt::Key_4), cmd::CursorsInput.At(13)},
        {Q(Qt::SHIFT | Qt::Key_5), cmd::CursorsInput.At(14)},
        {Q(Qt::SHIFT | Qt::Key_6), cmd::CursorsInput.last},
        {Q(Qt::Key_A), cmd::CursorsMath.first},
        {Q(Qt::Key_B), cmd::CursorsMath.At(1)},
        {Q(Qt::Key_C), cmd::CursorsMath.At(2)},
        {Q(Qt::Key_D), cmd::CursorsMath.At(3)},
        {Q(Qt::Key_E), cmd::CursorsMath.At(4)},
        {Q(Qt::Key_F), cmd::CursorsMath.At(5)},
        {Q(Qt::Key_G), cmd::CursorsMath.At(6)},
        {Q(Qt::Key_H), cmd::CursorsMath.last},
        {Q(Qt::Key_R), cmd::CursorsReference.first},
        {Q(Qt::Key_S), cmd::CursorsReference.At(1)},
        {Q(Qt::Key_T), cmd::CursorsReference.At(2)},
        {Q(Qt::Key_U), cmd::CursorsReference.At(3)},
        {Q(Qt::Key_V), cmd::CursorsReference.At(4)},
        {Q(Qt::Key_W), cmd::CursorsReference.At(5)},
        {Q(Qt::Key_X), cmd::CursorsReference.At(6)},
        {Q(Qt::Key_Y), cmd::CursorsReference.last},
        {Q(Qt::Key_I), cmd::BoardInformation},
        {Q(Qt::Key_F4), cmd::BoardInformation},
        {Q(Qt::Key_F9), cmd::ToolsSpectrumInformation},
        {Q(Qt::Key_F7), cmd::ToolsPowerMonitor},
        {Q(Qt::CTRL | Qt::Key_V), cmd::ViewNextMode},
        {Q(Qt::CTRL | Qt::Key_F5), cmd::ToolsRegisters},
        {Q(Qt::CTRL | Qt::Key_F6), cmd::ToolsDacVca},
        {Q(Qt::CTRL | Qt::Key_F7), cmd::ToolsRelay},
        {Q(Qt::Key_F8), cmd::ToolsStreamToDiskKey},
        {Q(Qt::CTRL | Qt::Key_F8), cmd::ToolsAuxIo.first},
        {Q(Qt::CTRL | Qt::Key_F12), cmd::ToolsDebugFlags},
        {Q(Qt::Key_F12), cmd::ToolsPulseMeasurement},
        {Q(Qt::CTRL | Qt::Key_F3), cmd::ToolsLogWindow},
        {Q(Qt::Key_F5), cmd::ToolsCoprocessorSelected},
        {Q(Qt::Key_F6), cmd::ToolsRepeatCalibration},
        {Q(Qt::Key_Down), cmd::RecordPrevious},
        {Q(Qt::Key_Up), cmd::RecordNext},
        {Q(Qt::CTRL | Qt::Key_Down), cmd::RecordFirst},
        {Q(Qt::CTRL | Qt::Key_Up), cmd::RecordLast},
        {Q(Qt::Key_Left), cmd::ScrollDivisionLeft},
        {Q(Qt::Key_Right), cmd::ScrollDivisionRight},
        {Q(Qt::Key_PageDown), cmd::ScrollPageLeft},
        {Q(Qt::Key_PageUp), cmd::ScrollPageRight},
        {Q(Qt::CTRL | Qt::Key_Left), cmd::ScrollToStart},
        {Q(Qt::CTRL | Qt::Key_Right), cmd::ScrollToEnd},
        {Q(Qt::Key_Home), cmd::ScrollTriggerCentred},
        {Q(Qt::Key_End), cmd::ScrollEnd},
    };
    std::map<QKeySequence, cmd::Id> actual;
    for (const platform::Accelerator& a : AcceleratorResource(kMainAcceleratorTable)) {
        const QKeySequence keys = platform::AcceleratorKeys(a);
        ASSERT_FALSE(keys.isEmpty()) << a.cmd;
        // Without this check a repeated key would be dropped silently by the map, and the
        // comparison below could still pass.
        EXPECT_TRUE(actual.emplace(keys, a.cmd).second) << "two rows share " << keys.toString().toStdString();
    }
    // Comparing whole maps catches missing and additional keys as well as keys bound to the wrong
    // command.
    EXPECT_EQ(actual, expected);

    // Ctrl+V cycles the view mode; the Oscilloscope item only shows it as its hint.
    QWidget window;
    platform::CommandSet commands(&window);
    auto* bar = new QMenuBar(&window);
    CMainMenu menu(bar, commands);
    commands.SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
    // Qt shows the text after the tab in the shortcut column without binding it. If Ctrl+V were a
    // real shortcut on this action too, Qt would treat the key as ambiguous and trigger neither
    // action.
    EXPECT_TRUE(commands.Action(cmd::ViewOscilloscope)->shortcuts().isEmpty());
    EXPECT_EQ(commands.Action(cmd::ViewOscilloscope)->text().toStdString(), "&Oscilloscope\tCtrl+V");
    EXPECT_EQ(commands.Action(cmd::ViewNextMode)->shortcut(), Q(Qt::CTRL | Qt::Key_V));
    // Both table rows for this command must end up on its single action; setting the second key
    // must not replace the first.
    EXPECT_EQ(commands.Action(cmd::BoardInformation)->shortcuts().size(), 2);
}
