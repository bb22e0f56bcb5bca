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
    EXPECT_TRUE(run.stops.empty());
    EXPECT_TRUE(run.starts.empty());

    // A handler on every row: each id lands on its own row's handler, or on the handler of
    // the command it is a second way to, with its index within the block.
    std::vector<std::pair<cmd::Id, int>> reached;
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
            reached.clear();
            EXPECT_FALSE(router.IsStandIn(id)) << id;
            ASSERT_TRUE(router.Dispatch(id)) << id;
            const std::pair<cmd::Id, int> expected =
                row.sameAs ? std::pair<cmd::Id, int>{row.sameAs, 0}
                           : std::pair<cmd::Id, int>{row.first, static_cast<int>(id - row.first)};
            ASSERT_EQ(reached.size(), 1u) << id;
            EXPECT_EQ(reached[0], expected) << id;
        }
    }

    // Ids between the rows belong to nothing.
    for (cmd::Id id = 32771; id <= 33052; ++id) {
        if (FindCommandRow(id))
            continue;
        reached.clear();
        EXPECT_FALSE(router.Dispatch(id)) << id;
        EXPECT_TRUE(reached.empty()) << id;
    }
    EXPECT_EQ(FindCommandRow(0), nullptr);
    EXPECT_EQ(FindCommandRow(57306), nullptr);
    EXPECT_EQ(FindCommandRow(57308), nullptr);
}

TEST(CommandTable, BlocksAndSecondWaysAreWhereTheIdSpaceHasThem)
{
    const cmd::IdRange blocks[] = {
        {32803, 32818}, {32819, 32826}, {32827, 32834}, {32835, 32842}, {32843, 32858},
        {32859, 32866}, {32867, 32874}, {32900, 32907}, {32952, 32955}, {32959, 32963},
        {32966, 32981}, {33011, 33018}, {33032, 33039}, {57301, 57305},
    };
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
        {32771, 32771}, {32778, 32778}, {32779, 32779}, {32780, 32780}, {32785, 32785},
        {32789, 32789}, {32799, 32799}, {32918, 32918}, {32986, 32986}, {33019, 33019},
        {33041, 33019}, {2083, 2083},   {57301, 32779}, {57305, 32779},
    };
    for (const CommandRow& row : CommandTable()) {
        for (cmd::Id id = row.first; id <= row.last; ++id) {
            const auto it = stopping.find(id);
            const bool stops = (row.flags & CommandFlag::StopsRun) != 0;
            EXPECT_EQ(stops, it != stopping.end() || cmd::RecentFiles.Contains(id)) << id;
            if (it != stopping.end()) {
                EXPECT_EQ(row.PendingId(id), it->second) << id;
            }
        }
    }
    EXPECT_TRUE(FindCommandRow(32877)->flags & CommandFlag::Reissued);
    EXPECT_TRUE(FindCommandRow(32878)->flags & CommandFlag::Reissued);
    EXPECT_FALSE(FindCommandRow(32877)->flags & CommandFlag::StopsRun);
}

TEST(CommandTable, EveryMenuItemAndKeyHasARowForItsSource)
{
    QWidget window;
    auto* bar = new QMenuBar(&window);
    platform::CommandSet commands(&window);
    CMainMenu menu(bar, commands);
    menu.RebuildInputPopups(16, 8);
    menu.RebuildMathPopups(8, 'A');
    menu.RebuildReferencePopups(8, 'R');
    // What the main window adds when it sets the menus up.
    QMenu* tools = menu.TopPopup(5);
    tools->actions()[0]->menu()->addAction(commands.Add(cmd::ToolsDataVerification, "verification"));
    tools->addAction(commands.Add(cmd::ToolsStreamToDisk, "stream"));
    std::vector<CConfigList::MenuItem> recent;
    for (int i = 0; i < 5; ++i)
        recent.push_back({static_cast<unsigned>(57301 + i), "file", i == 0});
    menu.RebuildLoadRecent(recent);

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
    for (int popup = 0; popup < 12; ++popup) {
        std::unique_ptr<QMenu> context(BuildContextPopup(popup, commands));
        ASSERT_NE(context, nullptr) << popup;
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
        if (row.sources & CommandSource::Key) {
            EXPECT_TRUE(keyIds.count(row.first)) << row.first;
        }
    }
}

TEST(CommandTable, IndexesWithNothingBehindThemAreIgnored)
{
    FakeCommandState state;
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
        {32836, true}, {32837, false}, // board 2 of 2, board 3 of 2
        {33012, true}, {33013, false}, // AUX I/O
        {33033, true}, {33034, false}, // coprocessor
        {32969, true}, {32970, false}, // simulator channel 4 of 4, 5 of 4
        {57301, true}, {57302, false}, // one recent file
        {32818, true},                 // input channels below 64 are accepted
        {32826, true}, {32963, true},
    };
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
    EXPECT_THROW(router.Handle(32772, [] {}), std::invalid_argument); // no command
    EXPECT_THROW(router.Handle(32804, [] {}), std::invalid_argument); // inside a block
    EXPECT_THROW(router.Handle(cmd::IdRange{32803, 32810}, [](int) {}), std::invalid_argument);
    EXPECT_NO_THROW(router.Handle(cmd::FilePrint, [] {}));

    // A second way given a handler of its own runs it; the others still reach their command.
    std::vector<cmd::Id> ran;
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
        {Q(Qt::CTRL | Qt::Key_O), 32771},
        {Q(Qt::CTRL | Qt::Key_S), 32878},
        {Q(Qt::CTRL | Qt::Key_P), 32918},
        {Q(Qt::CTRL | Qt::Key_C), 32799},
        {Q(Qt::Key_Delete), 32800},
        {Q(Qt::CTRL | Qt::Key_F), 33043},
        {Q(Qt::CTRL | Qt::Key_U), 32945},
        {Q(Qt::CTRL | Qt::Key_R), 32877},
        {Q(Qt::CTRL | Qt::Key_B), 32940},
        {Q(Qt::Key_F10), 32802},
        {Q(Qt::SHIFT | Qt::Key_V), 32773},
        {Q(Qt::SHIFT | Qt::Key_H), 32777},
        {Q(Qt::Key_1), 32843},
        {Q(Qt::Key_2), 32844},
        {Q(Qt::Key_3), 32845},
        {Q(Qt::Key_4), 32846},
        {Q(Qt::Key_5), 32847},
        {Q(Qt::Key_6), 32848},
        {Q(Qt::Key_7), 32849},
        {Q(Qt::Key_8), 32850},
        {Q(Qt::Key_9), 32851},
        {Q(Qt::Key_0), 32852},
        {Q(Qt::SHIFT | Qt::Key_1), 32853},
        {Q(Qt::SHIFT | Qt::Key_2), 32854},
        {Q(Qt::SHIFT | Qt::Key_3), 32855},
        {Q(Qt::SHIFT | Qt::Key_4), 32856},
        {Q(Qt::SHIFT | Qt::Key_5), 32857},
        {Q(Qt::SHIFT | Qt::Key_6), 32858},
        {Q(Qt::Key_A), 32859},
        {Q(Qt::Key_B), 32860},
        {Q(Qt::Key_C), 32861},
        {Q(Qt::Key_D), 32862},
        {Q(Qt::Key_E), 32863},
        {Q(Qt::Key_F), 32864},
        {Q(Qt::Key_G), 32865},
        {Q(Qt::Key_H), 32866},
        {Q(Qt::Key_R), 32867},
        {Q(Qt::Key_S), 32868},
        {Q(Qt::Key_T), 32869},
        {Q(Qt::Key_U), 32870},
        {Q(Qt::Key_V), 32871},
        {Q(Qt::Key_W), 32872},
        {Q(Qt::Key_X), 32873},
        {Q(Qt::Key_Y), 32874},
        {Q(Qt::Key_I), 168},
        {Q(Qt::Key_F4), 168},
        {Q(Qt::Key_F9), 32986},
        {Q(Qt::Key_F7), 57307},
        {Q(Qt::CTRL | Qt::Key_V), 32958},
        {Q(Qt::CTRL | Qt::Key_F5), 32988},
        {Q(Qt::CTRL | Qt::Key_F6), 32989},
        {Q(Qt::CTRL | Qt::Key_F7), 32990},
        {Q(Qt::Key_F8), 33010},
        {Q(Qt::CTRL | Qt::Key_F8), 33011},
        {Q(Qt::CTRL | Qt::Key_F12), 33027},
        {Q(Qt::Key_F12), 33028},
        {Q(Qt::CTRL | Qt::Key_F3), 33030},
        {Q(Qt::Key_F5), 33040},
        {Q(Qt::Key_F6), 33041},
        {Q(Qt::Key_Down), 32993},
        {Q(Qt::Key_Up), 32994},
        {Q(Qt::CTRL | Qt::Key_Down), 32995},
        {Q(Qt::CTRL | Qt::Key_Up), 32996},
        {Q(Qt::Key_Left), 32997},
        {Q(Qt::Key_Right), 32998},
        {Q(Qt::Key_PageDown), 32999},
        {Q(Qt::Key_PageUp), 33000},
        {Q(Qt::CTRL | Qt::Key_Left), 33001},
        {Q(Qt::CTRL | Qt::Key_Right), 33002},
        {Q(Qt::Key_Home), 33003},
        {Q(Qt::Key_End), 33004},
    };
    std::map<QKeySequence, cmd::Id> actual;
    for (const platform::Accelerator& a : AcceleratorResource(kMainAcceleratorTable)) {
        const QKeySequence keys = platform::AcceleratorKeys(a);
        ASSERT_FALSE(keys.isEmpty()) << a.cmd;
        EXPECT_TRUE(actual.emplace(keys, a.cmd).second) << "two rows share " << keys.toString().toStdString();
    }
    EXPECT_EQ(actual, expected);

    // Ctrl+V cycles the view mode; the Oscilloscope item only shows it as its hint.
    QWidget window;
    platform::CommandSet commands(&window);
    auto* bar = new QMenuBar(&window);
    CMainMenu menu(bar, commands);
    commands.SetAccelerators(AcceleratorResource(kMainAcceleratorTable));
    EXPECT_TRUE(commands.Action(cmd::ViewOscilloscope)->shortcuts().isEmpty());
    EXPECT_EQ(commands.Action(cmd::ViewOscilloscope)->text().toStdString(), "&Oscilloscope\tCtrl+V");
    EXPECT_EQ(commands.Action(cmd::ViewNextMode)->shortcut(), Q(Qt::CTRL | Qt::Key_V));
    EXPECT_EQ(commands.Action(cmd::BoardInformation)->shortcuts().size(), 2);
}
