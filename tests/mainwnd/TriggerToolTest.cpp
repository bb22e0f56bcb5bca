/*
 * Tests the trigger tool and the sweep dialog from the user's side: each test opens the main
 * window, edits controls, clicks buttons, and then compares the configuration, the board's derived
 * record and the canvas marker. A level travels as a percentage from the edit field into the
 * configuration on Apply, becomes an 8-bit code in the board record, and waits behind a pending
 * mark until the engine takes it. Message boxes and modal dialogs are answered by ScriptedPrompts,
 * whose answers must be queued before the action that raises them. Board numbers in titles and
 * questions count from 1, indexes from 0.
 */
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "display/Canvas.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/SweepDlg.h"
#include "mainwnd/TriggerDlg.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

using TriggerToolTest = ToolWindowTest;

} // namespace

// Follows one tool through its life: opened by command, switched to another board, closed, and
// opened anew. The returned pointers are compared to prove that a second command reuses the open
// tool.
TEST_F(TriggerToolTest, ConfigureTriggerOpensOneToolAndASecondCommandSwitchesItsBoard)
{
    OpenWindow();
    // Index 1 is the second board, hence the 2 in the title and in the board box below.
    EXPECT_TRUE(dlg->Commands().Execute(cmd::ConfigureTrigger.At(1)));
    Settle();
    CTriggerDlg* tool = dlg->TriggerTool();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Board 2 Trigger");
    EXPECT_EQ(tool->ItemText(CTriggerDlg::IDC_BOARD), "2");
    EXPECT_EQ(Get(*tool, CTriggerDlg::IDC_BOARD)->count(), 2);
    EXPECT_EQ(dlg->FrontPanel().m_nSelectedBoard, 1);
    // Freshly loaded: nothing to apply. Hidden, an edit is no modification either.
    EXPECT_FALSE(tool->IsModified());
    EXPECT_FALSE(On(*tool, CTriggerDlg::IDC_APPLY));
    tool->hide();
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "12");
    EXPECT_FALSE(tool->IsModified());
    tool->show();
    EXPECT_TRUE(tool->IsModified());
    // Back to the loaded value, so that no edit is pending; otherwise the board switch below would
    // raise the question about unsaved changes.
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "0");

    // The panel's "..." opens the selected board; a second command only focuses and switches.
    EXPECT_EQ(OpenTool(1), tool);
    EXPECT_EQ(tool->BoardIndex, 0);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Board 1 Trigger");
    dlg->Click(CFrontPanel::IDC_TRIGGER_SETTINGS);
    EXPECT_EQ(dlg->TriggerTool(), tool);
    EXPECT_EQ(tool->BoardIndex, 0);

    // Closing announces 135: the window forgets it, the next command makes a new one.
    tool->Click(platform::IDCANCEL);
    // The close is announced by message, so the window has to handle it before its pointer is
    // checked.
    Settle();
    EXPECT_EQ(dlg->TriggerTool(), nullptr);
    EXPECT_NE(OpenTool(2), nullptr);
}

// Drives one open tool through a table of selections and compares the enabled state of its
// controls after each. The rows run in order on the same tool, so each starts from the selections
// the previous one left.
TEST_F(TriggerToolTest, ControlsFollowTheOperationTheSourcesAndTheStreamingMode)
{
    OpenWindow();
    CBoard* master = System().GetMasterBoard();
    master->SetTriggerEnableSupport(true, true);
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    const auto& sources = global.TriggerSourceTable;
    // Turns a source id into its place in the source table, which is also its index in the source
    // box. The two differ: in the full table, id 4 stands at index 2. An absent id gives -1, which
    // clears a combo box.
    const auto position = [&](int id) {
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (sources[i].m_id == id)
                return static_cast<int>(i);
        return -1;
    };
    // The simulated board offers no TTL range: give the list one.
    auto* ranges = Get(*tool, CTriggerDlg::IDC_EXT_RANGE);
    if (ranges->findData(CTriggerDlg::kRangeTtl) < 0)
        ranges->addItem("TTL", CTriggerDlg::kRangeTtl);
    const int ttl = ranges->findData(CTriggerDlg::kRangeTtl);
    // Without this the sweep button could not be expected to follow the level field, as the loop
    // below checks.
    config().SweepEnable = true;

    struct Case
    {
        const char* name;
        int operation;
        int autoDma;
        int sourceJ; // source id
        bool ttlRange;
        // Expected: operation combo, J source, J slope, J level, J read-out, K source, external
        // range, external coupling, trigger-enable box.
        bool operationOn, sourceJOn, slopeJOn, levelJOn, readoutJ, sourceKOn, rangeOn, couplingOn, enableOn;
    };
    // With J disabled its source box stays on, so that a source can be chosen again. With the TTL
    // range the slope and the read-out remain, but the level is fixed and its field is off.
    // Streaming without trigger turns everything listed here off, the operation box included.
    const Case cases[] = {
        {"J only", 0, 0, 0, false, true, true, true, true, true, false, false, false, true},
        {"K only", 1, 0, 0, false, true, false, false, false, false, true, false, false, true},
        {"streaming without trigger", 2, 2, 0, false, false, false, false, false, false, false, false, false,
         false},
        {"J disabled", 0, 0, CTriggerDlg::kSourceDisabled, false, true, true, false, false, false, false,
         false, false, false},
        {"J external, TTL", 0, 0, CTriggerDlg::kSourceExternal, true, true, true, true, false, true, false,
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain configuration write, made before the selections change. In the streaming row the
        // operation then moves from 1 to 2, and the states are read after that.
        config().AutoDmaMode = c.autoDma;
        if (c.ttlRange)
            ranges->setCurrentIndex(ttl);
        Get(*tool, CTriggerDlg::IDC_SOURCE_J)->setCurrentIndex(position(c.sourceJ));
        Get(*tool, CTriggerDlg::IDC_OPERATION)->setCurrentIndex(c.operation);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_OPERATION), c.operationOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_SOURCE_J), c.sourceJOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_SLOPE_J), c.slopeJOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_LEVEL_J), c.levelJOn);
        // The spin button must agree with its edit field in every row.
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_LEVEL_J_SPIN), c.levelJOn);
        // An empty read-out is how the tool shows that a level has no voltage.
        EXPECT_EQ(!tool->ItemText(CTriggerDlg::IDC_VOLTS_J).empty(), c.readoutJ);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_SOURCE_K), c.sourceKOn);
        // No row disables the K source or puts it on TTL, so its level is on exactly when the
        // source box is.
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_LEVEL_K), c.sourceKOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_SWEEP_J), c.levelJOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_EXT_RANGE), c.rangeOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_EXT_COUPLING), c.couplingOn);
        EXPECT_EQ(On(*tool, CTriggerDlg::IDC_TRIG_ENABLE), c.enableOn);
        if (c.ttlRange) { // TTL reads as 10 V full scale: 0 % is code 128, 0 V
            EXPECT_EQ(tool->GetSourceFullScaleVolts(position(CTriggerDlg::kSourceExternal)), 10.0);
        }
    }
}

// Takes one set of edits through Apply and checks every place it must reach, then shows that
// refused input leaves the stored values alone.
TEST_F(TriggerToolTest, LevelReadOutAndApplyWriteTheBoardAndItsMarkers)
{
    OpenWindow();
    // After the bring-up, which chose the ranges from the scales.
    config().GetTrace(0)->InputRangeId = kRangePm1V;
    // With no probe scaling, the +/-1 V range gives the 2 V full scale used in the read-out below.
    config().GetTrace(0)->ProbeAttenuation = 1.0;
    System().GetMasterBoard()->SetTriggerEnableSupport(true, true);
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    CBoard& board = *System().GetBoard(0);
    // Cleared so that the mark found after Apply can only come from that Apply.
    board.GetSettings().m_applyPending.store(0);

    Get(*tool, CTriggerDlg::IDC_OPERATION)->setCurrentIndex(2); // J OR K
    Get(*tool, CTriggerDlg::IDC_SOURCE_J)->setCurrentIndex(0);  // Channel A
    Get(*tool, CTriggerDlg::IDC_SLOPE_J)->setCurrentIndex(1);   // Falling
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "50");
    // 50 % becomes 50 * 127 / 100 + 128 = 191.5, cut to code 191. That is 63 codes above the zero
    // code 128, and 63 * 2 V / 255 is about 0.494 V. The read-out thus shows the voltage of the
    // whole code, not exactly half of the 1 V amplitude.
    EXPECT_EQ(tool->ItemText(CTriggerDlg::IDC_VOLTS_J), FormatSiValue(63 * 2.0 / 255.0, "V"));
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_K, "-20");
    Get(*tool, CTriggerDlg::IDC_EXT_COUPLING)->setCurrentIndex(1);
    // A click, not setChecked(), because only a click also emits Qt's clicked signal.
    Get<QCheckBox>(*tool, CTriggerDlg::IDC_TRIG_ENABLE)->click();
    Get(*tool, CTriggerDlg::IDC_TE_SLOPE)->setCurrentIndex(1);
    Get(*tool, CTriggerDlg::IDC_TE_DIRECTION)->setCurrentIndex(1); // Output
    EXPECT_TRUE(tool->IsModified());
    ASSERT_TRUE(On(*tool, CTriggerDlg::IDC_APPLY));
    tool->Click(CTriggerDlg::IDC_APPLY);

    // A reference, so the checks after the later Apply calls see the current values without
    // fetching the record again.
    const CBoardConfig& record = config().Boards[0];
    EXPECT_EQ(record.TrigOperationListItem, 2);
    EXPECT_EQ(record.TrigOperationId, 2);
    EXPECT_EQ(record.ExtTrigCouplingListItem, 1);
    EXPECT_TRUE(record.EnableAuxIoTrigEnable);
    EXPECT_TRUE(record.TrigEnableSlopeListItem);
    EXPECT_EQ(record.TrigEnableSourceListItem, 1);
    EXPECT_EQ(record.AuxOutputMode, 16);
    EXPECT_FALSE(record.AuxIoConfigureAsInput);
    EXPECT_EQ(record.TriggerEngine[0].SourceListItem, 0);
    EXPECT_EQ(record.TriggerEngine[0].SlopeListItem, 1);
    EXPECT_EQ(record.TriggerEngine[0].LevelPercent, 50.0);
    EXPECT_EQ(record.TriggerEngine[1].LevelPercent, -20.0);
    // Derived, marked for the engine, and on the canvas.
    EXPECT_EQ(board.GetSettings().GetRecord().TrigEngine1Level, 191u);
    EXPECT_EQ(board.GetSettings().m_applyPending.load(), 1);
    const CCanvas::TriggerMarker marker = dlg->CanvasObject()->GetTriggerLevelMarker(0);
    EXPECT_EQ(marker.shown, 1);
    EXPECT_EQ(marker.levelCode, 191);
    // Once applied, the edits are the stored state, so there is nothing left to apply.
    EXPECT_FALSE(On(*tool, CTriggerDlg::IDC_APPLY));
    EXPECT_FALSE(tool->IsModified());

    // Input direction routes the AUX connector in.
    Get(*tool, CTriggerDlg::IDC_TE_DIRECTION)->setCurrentIndex(0);
    tool->Click(CTriggerDlg::IDC_APPLY);
    EXPECT_EQ(record.AuxInputMode, 1);
    EXPECT_TRUE(record.AuxIoConfigureAsInput);
    EXPECT_EQ(record.AuxOutputMode, 16); // kept

    // 101 %: the framework's range message, nothing written.
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "101");
    // A valid edit next to the bad one: the slope must stay 1 as well, which shows that Apply
    // checks all fields before it writes one.
    Get(*tool, CTriggerDlg::IDC_SLOPE_J)->setCurrentIndex(0);
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "between -100 and 100");
        // A refusal is reported by the return value here; below, the OK button meets the same
        // refusal and must not close the tool.
        EXPECT_FALSE(tool->Apply(0));
        prompts.Answer(platform::IDOK, "between -100 and 100");
        tool->Click(platform::IDOK); // stays open
    }
    EXPECT_TRUE(tool->isVisible());
    EXPECT_EQ(record.TriggerEngine[0].LevelPercent, 50.0);
    EXPECT_EQ(record.TriggerEngine[0].SlopeListItem, 1);

    // Text that is no number, where the level was 0: still a change, refused with the
    // framework's message instead of read as 0.
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "0");
    // Stores level 0, together with the slope still pending from above. The next text would look
    // unchanged if it were simply read as 0.
    ASSERT_TRUE(tool->Apply(0));
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "abc");
    EXPECT_TRUE(tool->IsModified());
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Please enter an integer.");
        tool->Click(platform::IDOK); // stays open
        // Confirms that the message really appeared, since an unused answer would otherwise go
        // unnoticed here.
        EXPECT_TRUE(prompts.Done());
    }
    EXPECT_TRUE(tool->isVisible());
    // The user's text is kept for correction, not replaced by the stored level.
    EXPECT_EQ(tool->ItemText(CTriggerDlg::IDC_LEVEL_J), "abc");
}

// Plays the three answers to the question about pending edits, and a Yes whose edit is refused.
// The configuration tells whether the edit was stored, LoadedBoard() whether the switch took
// place.
TEST_F(TriggerToolTest, SwitchingBoardsWithEditsAsksFirst)
{
    OpenWindow();
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    // Each edit must count as a modification, or the switch after it would go through without
    // asking.
    const auto edit = [&](const char* level) {
        tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, level);
        ASSERT_TRUE(tool->IsModified());
    };
    // The question names the board being left, counted from 1, and not the one being selected.
    const std::string question = FormatResString(sid::ApplyBoardTriggerChanges, 1);
    auto* boards = Get(*tool, CTriggerDlg::IDC_BOARD);

    // Cancel keeps board 1 and the edit.
    edit("30");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDCANCEL, question);
        // By now the box already shows the second board, so Cancel has to set it back to the
        // first.
        boards->setCurrentIndex(1);
    }
    EXPECT_EQ(boards->currentIndex(), 0);
    EXPECT_EQ(tool->LoadedBoard(), 0);
    EXPECT_EQ(tool->ItemText(CTriggerDlg::IDC_LEVEL_J), "30");
    EXPECT_EQ(config().Boards[0].TriggerEngine[0].LevelPercent, 0.0);

    // No discards it.
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDNO, question);
        // The same switch made by call instead of through the box; it asks the same question.
        tool->SelectBoard(1);
    }
    EXPECT_EQ(tool->LoadedBoard(), 1);
    EXPECT_EQ(config().Boards[0].TriggerEngine[0].LevelPercent, 0.0);

    // Yes applies to the board being left.
    tool->SelectBoard(0);
    edit("40");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, question);
        tool->SelectBoard(1);
    }
    EXPECT_EQ(tool->LoadedBoard(), 1);
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Board 2 Trigger");
    EXPECT_EQ(config().Boards[0].TriggerEngine[0].LevelPercent, 40.0);
    // The edit belongs to the first board only and must not be carried to the one being entered.
    EXPECT_EQ(config().Boards[1].TriggerEngine[0].LevelPercent, 0.0);

    // Yes with an edit that does not pass stays on the board.
    edit("-101");
    {
        ScriptedPrompts prompts;
        // Two prompts in this order: Yes to the question, now about board 2, then the range
        // message for -101. The failed Apply cancels the switch.
        prompts.Answer(platform::IDYES, FormatResString(sid::ApplyBoardTriggerChanges, 2));
        prompts.Answer(platform::IDOK, "between -100 and 100");
        tool->SelectBoard(0);
    }
    EXPECT_EQ(tool->LoadedBoard(), 1);
    EXPECT_EQ(boards->currentIndex(), 1);
}

// Closes the tool with OK after moving it and expects the next one at the same place.
TEST_F(TriggerToolTest, OkStoresThePositionTheNextOpeningUses)
{
    OpenWindow();
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    tool->move(140, 90);
    // The corner of the window frame, not of the client area. Stored and restored positions are
    // both compared with it, so a mix of the two would shift the tool by the frame's width at each
    // opening.
    const QPoint corner = tool->frameGeometry().topLeft();
    tool->Click(platform::IDOK);
    Settle();
    EXPECT_EQ(dlg->TriggerTool(), nullptr);
    const CWindowPos* pos = nullptr;
    // Iterates by reference because the address of the entry is kept. An entry may have no name,
    // so the pointer is tested before a string is built from it.
    for (const CWindowPos& p : config().WindowPositions)
        if (p.name && std::string(p.name) == "TriggerDlg")
            pos = &p;
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(QPoint(pos->x, pos->y), corner);
    tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->frameGeometry().topLeft(), corner);
}

// Runs the same dialog class modally on a second instance that the window does not register as its
// trigger tool.
TEST_F(TriggerToolTest, WizardsRunTheToolModallyWithoutAPosition)
{
    OpenWindow();
    CTriggerDlg modal(dlg.get());
    // Set before DoModal(), so that the dialog loads the second board when it starts.
    modal.BoardIndex = 1;
    ScriptedPrompts prompts;
    // The script acts as the user inside the modal loop; its OK click is what lets DoModal()
    // return.
    prompts.Dialog(CTriggerDlg::IDD, [](platform::Dialog& d) {
        EXPECT_FALSE(d.IsModeless());
        EXPECT_EQ(d.windowTitle().toStdString(), "Configure Board 2 Trigger");
        d.SetItemText(CTriggerDlg::IDC_LEVEL_J, "25");
        d.Click(platform::IDOK);
    });
    EXPECT_EQ(modal.DoModal(), platform::IDOK);
    EXPECT_EQ(config().Boards[1].TriggerEngine[0].LevelPercent, 25.0);
    EXPECT_EQ(dlg->TriggerTool(), nullptr);
}

// Applies a level while acquisitions are running and follows the pending mark from set to cleared.
TEST_F(TriggerToolTest, ANewLevelDuringARunReachesTheBoardWithoutAStop)
{
    config().AcquireUntilStopButton = true;
    OpenWindow();
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    CStateMachine& engine = *System().GetEngine();
    dlg->OnRun();
    // Two finished acquisitions show that the run is really repeating before the level changes.
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= 2; }, 5000));
    CBoard& board = *System().GetBoard(0);
    // Holds the value of Running, not a number of stops. At the end it must be the same and not 0.
    const int stopsBefore = engine.Running.load();

    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "50");
    tool->Click(CTriggerDlg::IDC_APPLY);
    EXPECT_EQ(board.GetSettings().m_applyPending.load(), 1);
    // The engine configures the board again at its next acquisition and goes on running.
    ASSERT_TRUE(platform::PumpUntil([&] { return board.GetSettings().m_applyPending.load() == 0; }, 5000));
    // Counted after the mark was cleared, so one more finished acquisition proves that the engine
    // went on with the new settings.
    const int finished = engine.AcquisitionsFinished.load();
    ASSERT_TRUE(platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() > finished; }, 5000));
    EXPECT_EQ(engine.Running.load(), stopsBefore);
    EXPECT_NE(engine.Running.load(), 0);
    EXPECT_EQ(board.GetSettings().GetRecord().TrigEngine1Level, 191u);
    // This run has no end of its own, so the test stops it before the fixture closes the window.
    dlg->OnStop();
}

// The tool stays open while the system beneath it shrinks from two boards to one. Its index 1 no
// longer exists and must fall back to 0.
TEST_F(TriggerToolTest, AReopenedSystemWithOneBoardShowsBoardOne)
{
    OpenWindow();
    CTriggerDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(tool->BoardIndex, 1);
    config().SimBoardCount = 1;
    dlg->ReopenSystem();
    ASSERT_EQ(System().GetBoardCount(), 1);
    EXPECT_EQ(dlg->TriggerTool(), tool);
    EXPECT_EQ(tool->BoardIndex, 0);
    EXPECT_EQ(Get(*tool, CTriggerDlg::IDC_BOARD)->count(), 1);
    // With a single board the title carries no number.
    EXPECT_EQ(tool->windowTitle().toStdString(), "Configure Trigger");
}

TEST_F(TriggerToolTest, AChannelSourceTheBoardLacksHasNoVolts)
{
    OpenWindow();
    config().GetTrace(0)->InputRangeId = kRangePm1V; // board 1's channel A
    // Traces are numbered across boards, two to each, so this is index 1 * 2 + 0. Its range
    // differs from board 1's on purpose: channel C looked up by mistake as trace 2 would give 4 V
    // instead of 0.
    config().GetTrace(2)->InputRangeId = 11;         // board 2's channel A, +/-2 V
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    // The full table: channels A .. P whatever the board has.
    global.BuildValueTables();
    const auto& sources = global.TriggerSourceTable;
    ASSERT_EQ(sources[2].m_id, 4); // "Channel C"
    // Channel C of board 1 would be board 2's channel A.
    EXPECT_EQ(tool->GetSourceFullScaleVolts(2), 0.0);
    EXPECT_EQ(tool->GetSourceFullScaleVolts(0), 2.0);
    // One past the last entry: an index outside the table throws, while a channel the board lacks
    // just has 0 V.
    EXPECT_THROW(tool->GetSourceFullScaleVolts(static_cast<int>(sources.size())), std::invalid_argument);
}

namespace {

// The sweep of board 1, engine J, initialised on the fixture's window, with its edits set.
struct SweepRun
{
    // InitDialog() runs first, so that the values set here replace those it loads.
    SweepRun(CKorvelDsoDlg* window, int minimum, int maximum, int step, int direction, bool repeat)
        : dlg(window)
    {
        dlg.InitDialog();
        dlg.SetItemText(CSweepDlg::IDC_MINIMUM, std::to_string(minimum));
        dlg.SetItemText(CSweepDlg::IDC_MAXIMUM, std::to_string(maximum));
        dlg.SetItemText(CSweepDlg::IDC_STEP, std::to_string(step));
        dlg.SetItemText(CSweepDlg::IDC_PERIOD, "10000"); // the test steps it
        dlg.Control<QComboBox>(CSweepDlg::IDC_DIRECTION)->setCurrentIndex(direction);
        dlg.Control<QCheckBox>(CSweepDlg::IDC_REPEAT)->setChecked(repeat);
    }
    // Returns the level after each step and ends early when the sweep stops itself, so the list
    // can be shorter than count. The step that ends the sweep is still recorded.
    std::vector<int> Steps(int count)
    {
        std::vector<int> levels;
        for (int i = 0; i < count && dlg.IsRunning(); ++i) {
            dlg.Step();
            levels.push_back(dlg.CurrentLevel);
        }
        return levels;
    }
    // The dialog itself, unlike the fixture's pointer of the same name. As a local of a test it is
    // gone before the fixture destroys the parent window.
    CSweepDlg dlg;
};

} // namespace

// Steps the sweep by hand through four modes and compares the whole list of levels, then checks
// that the last one arrived everywhere.
TEST_F(TriggerToolTest, SweepStepsWriteTheLevelAndMoveTheMarker)
{
    OpenWindow();
    config().Boards[0].TriggerEngine[0].LevelPercent = 10.0;
    struct Case
    {
        const char* name;
        int direction;
        bool repeat;
        std::vector<int> levels;
    };
    // Steps of 3 are cut off at the limits: 8 + 3 = 11 becomes 10, and -8 - 3 = -11 becomes -10. A
    // one-way sweep takes one more step at its limit before it stops, hence the doubled last
    // value; up and down stops on reaching the minimum.
    const Case cases[] = {
        // From 10 without repeat: back to the minimum first, then up until the maximum; then it stops.
        {"up", CSweepDlg::kUp, false, {-10, -7, -4, -1, 2, 5, 8, 10, 10}},
        {"down", CSweepDlg::kDown, false, {7, 4, 1, -2, -5, -8, -10, -10}},
        {"up and down", CSweepDlg::kUpAndDown, false, {10, 7, 4, 1, -2, -5, -8, -10}},
        // With repeat the direction flag is not reset (rising from construction): at the
        // maximum, then down to the minimum, up to the maximum, down again, without end.
        {"down and up, repeat",
         CSweepDlg::kDownAndUp,
         true,
         {10, 7, 4, 1, -2, -5, -8, -10, -7, -4, -1, 2, 5, 8, 10, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, because the previous sweep left its last level in the
        // configuration and the lists start from 10.
        config().Boards[0].TriggerEngine[0].LevelPercent = 10.0;
        SweepRun run(dlg.get(), -10, 10, 3, c.direction, c.repeat);
        // Checked before the click, so that an unusable source fails here and not as a wrong list
        // of levels.
        ASSERT_GT(run.dlg.SourceVolts(), 0.0);
        ASSERT_TRUE(run.dlg.Item(CSweepDlg::IDC_RUN)->isEnabled());
        run.dlg.Click(CSweepDlg::IDC_RUN);
        ASSERT_TRUE(run.dlg.IsRunning());
        EXPECT_FALSE(run.dlg.Item(platform::IDOK)->isEnabled());
        // Sixteen steps are more than the sweeps without repeat need, the longest taking 9. The
        // repeating one gets past a turn at both limits.
        EXPECT_EQ(run.Steps(16), c.levels);
        EXPECT_EQ(run.dlg.IsRunning(), c.repeat);
        // Every step is in the settings, the board and the canvas.
        EXPECT_EQ(config().Boards[0].TriggerEngine[0].LevelPercent, c.levels.back());
        EXPECT_EQ(dlg->CanvasObject()->GetTriggerLevelMarker(0).levelPercent, c.levels.back());
        // No acquisition runs in this test, so the mark stays set.
        EXPECT_EQ(System().GetBoard(0)->GetSettings().m_applyPending.load(), 1);
        // Ends the repeating sweep; the others have already stopped and must remain so. OK is
        // available again only once the sweep is at rest.
        run.dlg.Click(CSweepDlg::IDC_STOP);
        EXPECT_FALSE(run.dlg.IsRunning());
        EXPECT_TRUE(run.dlg.Item(platform::IDOK)->isEnabled());
    }
}

// Covers the checks between the two limits, then the storing of the settings on OK, and last an
// engine that is not in use.
TEST_F(TriggerToolTest, SweepChecksItsLimitsAndStoresItsSettingsOnOk)
{
    OpenWindow();
    {
        SweepRun run(dlg.get(), 0, -100, 1, 0, false);
        ScriptedPrompts prompts;
        // The maximum is refused here, and its allowed range begins at the current minimum, 0. The
        // focus moves to the field to be corrected.
        prompts.Answer(platform::IDOK, "Please enter an integer between 0 and 100");
        EXPECT_FALSE(run.dlg.Validate());
        EXPECT_EQ(run.dlg.focusWidget(), run.dlg.Item(CSweepDlg::IDC_MAXIMUM));
        run.dlg.SetItemText(CSweepDlg::IDC_MINIMUM, "20");
        run.dlg.SetItemText(CSweepDlg::IDC_MAXIMUM, "5");
        // Now the minimum is refused, and its range ends at the current maximum, 5.
        prompts.Answer(platform::IDOK, "Please enter an integer between -100 and 5");
        EXPECT_FALSE(run.dlg.Validate());
        EXPECT_EQ(run.dlg.focusWidget(), run.dlg.Item(CSweepDlg::IDC_MINIMUM));
        run.dlg.SetItemText(CSweepDlg::IDC_MAXIMUM, "20"); // equal levels pass
        EXPECT_TRUE(run.dlg.Validate());
    }
    // Values that differ from one another, so that a setting stored in the wrong field would show.
    // The sweep is not started: OK alone stores them.
    SweepRun run(dlg.get(), -30, 40, 7, CSweepDlg::kDownAndUp, false);
    run.dlg.SetItemText(CSweepDlg::IDC_PERIOD, "250");
    run.dlg.Click(platform::IDOK);
    EXPECT_EQ(config().SweepMinLevel_percent, -30);
    EXPECT_EQ(config().SweepMaxLevel_percent, 40);
    EXPECT_EQ(config().SweepStep_percent, 7);
    EXPECT_EQ(config().SweepDelay_ms, 250);
    EXPECT_EQ(config().SweepDirection, CSweepDlg::kDownAndUp);
    EXPECT_FALSE(config().SweepContinuous);
    EXPECT_EQ(run.dlg.Result(), platform::IDOK);
    // An engine the trigger operation leaves out cannot be swept.
    config().Boards[0].TrigOperationListItem = 0;
    // List item 0 triggers on J alone, so engine K, index 1 in the box, has no level to sweep.
    SweepRun k(dlg.get(), -10, 10, 1, 0, false);
    k.dlg.Control<QComboBox>(CSweepDlg::IDC_ENGINE)->setCurrentIndex(1);
    EXPECT_EQ(k.dlg.ItemText(CSweepDlg::IDC_LEVEL), "Disabled");
    EXPECT_FALSE(k.dlg.Item(CSweepDlg::IDC_RUN)->isEnabled());
}

// Starts the sweep from the open trigger tool and checks what Cancel and OK each leave behind in
// the tool, the configuration, the canvas and the board.
TEST_F(TriggerToolTest, ASweepCancelledFromTheTriggerToolRestoresTheLevelBeforeIt)
{
    OpenWindow();
    config().SweepEnable = true;
    CTriggerDlg* tool = OpenTool(1);
    ASSERT_NE(tool, nullptr);
    tool->SetItemText(CTriggerDlg::IDC_LEVEL_J, "30");
    ASSERT_TRUE(tool->Item(CTriggerDlg::IDC_SWEEP_J)->isEnabled());
    // One complete sweep, closed by the given button after the given number of steps. The script
    // runs while the click at the end is still being handled, so its references to these locals
    // stay valid.
    const auto sweep = [&](int button, int steps) {
        ScriptedPrompts prompts;
        prompts.Dialog(CSweepDlg::IDD, [&](platform::Dialog& d) {
            auto& s = static_cast<CSweepDlg&>(d);
            // The field held an edit not yet applied, so 30 here shows that it was stored before
            // the sweep opened.
            EXPECT_EQ(s.CurrentLevel, 30);
            s.SetItemText(CSweepDlg::IDC_MINIMUM, "-10");
            s.SetItemText(CSweepDlg::IDC_MAXIMUM, "10");
            s.Click(CSweepDlg::IDC_RUN);
            for (int i = 0; i < steps; ++i)
                s.Step();
            // Each step refreshed the tool, which now shows the swept level.
            EXPECT_EQ(tool->LevelPercent[0], s.CurrentLevel);
            // Stopped first, because OK is disabled while a sweep runs.
            s.Click(CSweepDlg::IDC_STOP);
            s.Click(button);
        });
        tool->Click(CTriggerDlg::IDC_SWEEP_J); // applies 30 % first
    };
    sweep(platform::IDCANCEL, 3);
    EXPECT_EQ(config().Boards[0].TriggerEngine[0].LevelPercent, 30.0);
    EXPECT_EQ(tool->ItemText(CTriggerDlg::IDC_LEVEL_J), "30");
    EXPECT_EQ(dlg->CanvasObject()->GetTriggerLevelMarker(0).levelPercent, 30);
    // 30 * 127 / 100 + 128 = 166.1, cut to 166: the board's code is restored too, not only the
    // percentage.
    EXPECT_EQ(System().GetBoard(0)->GetSettings().GetRecord().TrigEngine1Level,
              static_cast<std::uint32_t>(30 * 127.0 / 100.0 + 128.0));

    // OK keeps the sweep's last level.
    sweep(platform::IDOK, 2);
    // The swept levels lie between -10 and 10, so 30 can no longer be the stored one.
    EXPECT_NE(config().Boards[0].TriggerEngine[0].LevelPercent, 30.0);
    // The stored level is a double, and the cast gives the field's form, such as 10 and not
    // 10.000000.
    EXPECT_EQ(tool->ItemText(CTriggerDlg::IDC_LEVEL_J),
              std::to_string(static_cast<int>(config().Boards[0].TriggerEngine[0].LevelPercent)));
}

// Opens the sweep from the main window's command with no trigger tool present, then checks which
// boards can be edited when only the master triggers.
TEST_F(TriggerToolTest, ToolsTriggerSweepOpensBesideTheWindowAndSlavesOfASynchronisedSystemAreLocked)
{
    OpenWindow();
    ScriptedPrompts prompts;
    prompts.Dialog(CSweepDlg::IDD, [](platform::Dialog& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "Trigger Sweep");
        EXPECT_EQ(d.ItemText(CSweepDlg::IDC_BOARD), "1");
        EXPECT_EQ(d.ItemText(CSweepDlg::IDC_ENGINE), "J");
        d.Click(platform::IDCANCEL);
    });
    // The scripted dialog opens and closes within this call, so its position entry can be looked
    // up right after it.
    EXPECT_TRUE(dlg->Commands().Execute(cmd::TriggerSweep));
    const CWindowPos* pos = nullptr;
    for (const CWindowPos& p : config().WindowPositions)
        if (p.name && std::string(p.name) == "SweepDlg")
            pos = &p;
    ASSERT_NE(pos, nullptr);
    // Placed beside the window (then pulled inside the screen), not centred: an entry is kept.
    EXPECT_NE(pos->x, -1);
    EXPECT_NE(pos->y, -1);

    // Only the first board's trigger may be edited in a synchronised system.
    config().TriggerOnMasterOnly = true;
    CTriggerDlg* tool = OpenTool(2);
    ASSERT_NE(tool, nullptr);
    EXPECT_FALSE(tool->Item(CTriggerDlg::IDC_OPERATION)->isEnabled());
    EXPECT_FALSE(tool->Item(CTriggerDlg::IDC_SOURCE_J)->isEnabled());
    // The lock depends on the board shown, so the same tool becomes editable again on the first
    // board.
    tool->SelectBoard(0);
    EXPECT_TRUE(tool->Item(CTriggerDlg::IDC_OPERATION)->isEnabled());
}
