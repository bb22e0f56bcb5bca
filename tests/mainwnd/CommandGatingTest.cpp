/*
 * Checks the rules that enable, mark and label the main window's commands, with no window
 * involved. A test fills a FakeCommandState, applies the rule for one command id to a CmdUI and
 * reads what was left there. A rule that finds nothing to decide on, such as a board that does not
 * exist, reports that it was not applied and leaves the item alone. A command without a rule
 * counts as applied and stays enabled.
 */
#include "mainwnd/CommandGating.h"

#include "CommandFakes.h"
#include "tests/support/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>

using korvel::test::FakeCommandState;

namespace {

// What one rule did to a fresh item. When applied is false, the item was left for others to
// decide.
struct Outcome
{
    bool applied;
    bool enabled;
    // Empty as long as no mark has been set; otherwise 0 for unmarked and 1 for marked.
    std::optional<int> check;
};

// Makes a new item on each call, so nothing carries over from an earlier rule. Tests of the label
// keep a CmdUI of their own, as the text is not part of the outcome.
Outcome Evaluate(cmd::Id id, const FakeCommandState& s)
{
    platform::CmdUI ui(id);
    const bool applied = ApplyCommandRule(id, s, ui);
    return {applied, ui.m_enabled, ui.m_check};
}

} // namespace

TEST(CommandGating, EnablingRulesFollowTheRunAndTheCapture)
{
    // The setter changes a default state in place, and enabled is the answer expected from the
    // rule afterwards.
    struct Case
    {
        cmd::Id id;
        std::function<void(FakeCommandState&)> set;
        bool enabled;
    };
    // Data and four records are present too, so a capture command refused in this state is refused
    // because of the run and not for want of data.
    const auto running = [](FakeCommandState& s) {
        s.running = true;
        s.haveDisplayData = true;
        s.recordCount = 4;
    };
    // Builds a setter that keeps the count by value, since the parameter is gone by the time the
    // case runs.
    const auto idleWithCapture = [](int records) {
        return [records](FakeCommandState& s) {
            s.haveDisplayData = true;
            s.recordCount = records;
        };
    };
    const auto idle = [](FakeCommandState&) {};
    // Where a rule has two conditions, each is broken on its own. Printing is refused by a run and
    // by a missing printer; Browse Records is refused with one record and also during a run that
    // has four.
    const Case cases[] = {
        {cmd::ContextStart, idle, true},
        {cmd::ContextStart, running, false},
        {cmd::GraticuleStart, running, false},
        {cmd::ToolsBenchmarkDisk, running, false},
        {cmd::ContextStop, idle, false},
        {cmd::GraticuleStop, running, true},
        {cmd::FileSaveAs, idle, false}, // Save As: nothing displayed
        {cmd::FileSaveAs, idleWithCapture(1), true},
        {cmd::FileSaveAs, running, false}, // Ctrl+S during a run does nothing
        {cmd::EditCopyScreen, idleWithCapture(1), true},
        {cmd::EditClearAcquisition, running, false},
        {cmd::ContextSaveAsReference.At(3), idleWithCapture(1), true},
        {cmd::GraticuleBrowseRecords, running, false},
        {cmd::ViewBrowseRecords, idleWithCapture(1), false}, // Browse Records needs 2 records
        {cmd::ViewBrowseRecords, idleWithCapture(2), true},
        {cmd::ViewBrowseRecords, running, false},
        {cmd::FilePrint, idle, true},
        {cmd::FilePrint, running, false},
        {cmd::FilePrint, [](FakeCommandState& s) { s.printer = false; }, false},
        {cmd::ViewBrowseFile, idle, false},
        {cmd::ViewBrowseFile, [](FakeCommandState& s) { s.captureFile = true; }, true},
        {cmd::ToolsDataVerification, idle, false},
        {cmd::ToolsPulseMeasurement, [](FakeCommandState& s) { s.debugFlags = 0x80; }, true},
        {cmd::ToolsPulseMeasurement,
         [](FakeCommandState& s) {
             // The same flag enables the command in the row before, so the refusal here comes from
             // the run.
             s.debugFlags = 0x80;
             s.running = true;
         },
         false},
        {cmd::TriggerSweep, idle, false},
        {cmd::TriggerSweep, [](FakeCommandState& s) { s.sweep = true; }, true},
        {cmd::HelpRemoteSupport, [](FakeCommandState& s) { s.remoteSupport = true; }, true},
        {cmd::ContextConfigureActivePlugin, [](FakeCommandState& s) { s.pluginConfigurable = true; }, false},
        {cmd::ContextConfigureActivePlugin,
         [](FakeCommandState& s) {
             // The row before shows that a configurable plugin is not enough while plugins are
             // off; both are needed.
             s.pluginConfigurable = true;
             s.pluginsEnabled = true;
         },
         true},
        {cmd::ToolsAcquireToFile, [](FakeCommandState& s) { s.pixfold = false; }, false},
        {cmd::ToolsAcquireToFile, idle, true},
        {cmd::ToolsStreamToDisk, running, false},
        {cmd::ToolsStreamToMemory, [](FakeCommandState& s) { s.streaming = std::nullopt; }, false},
        {cmd::ToolsBenchmarkBus, idle, false},
        {cmd::ToolsBenchmarkBus, [](FakeCommandState& s) { s.benchmark = true; }, true},
        {cmd::ToolsApiTrace, idle, false},
        {cmd::ToolsApiTrace, [](FakeCommandState& s) { s.apiLoaded = true; }, true},
        {cmd::ToolsApiLogView, [](FakeCommandState& s) { s.apiLog = true; }, true},
        {cmd::ViewNextMode, running, true}, // no rule: always enabled
        {cmd::ConfigureSystem, running, true},
    };
    for (const Case& c : cases) {
        // A new state for each row keeps the fields set by one case out of the next.
        FakeCommandState s;
        c.set(s);
        const Outcome out = Evaluate(c.id, s);
        // Rows without a rule expect this as well, which tells them apart from a rule that was
        // skipped.
        EXPECT_TRUE(out.applied) << c.id;
        EXPECT_EQ(out.enabled, c.enabled) << c.id;
    }
}

TEST(CommandGating, ChannelCursorAndViewMarks)
{
    FakeCommandState s;
    // No channel shows vertical cursors: Hide Vertical carries the mark.
    EXPECT_EQ(Evaluate(cmd::CursorsHideVertical, s).check, 1);
    // One channel with cursors is enough to take the mark off Hide Vertical. Its own item gains
    // the mark, and that of input 1 does not.
    s.cursors[64] = true; // math A
    EXPECT_EQ(Evaluate(cmd::CursorsHideVertical, s).check, 0);
    EXPECT_EQ(Evaluate(cmd::CursorsMath.At(0), s).check, 1);
    EXPECT_EQ(Evaluate(cmd::CursorsInput.At(1), s).check, 0);
    // A disabled channel's Show item is greyed, so its key does nothing.
    s.disabled[73] = true;
    // Reference 1 is channel 72 + 1 = 73. Its neighbour at 72 stays available, so the rule looks
    // at the single channel.
    EXPECT_FALSE(Evaluate(cmd::CursorsReference.At(1), s).enabled);
    EXPECT_TRUE(Evaluate(cmd::CursorsReference.At(0), s).enabled);
    // The last id of each range maps to the last channel of its kind: input 15, math 64 + 7 = 71,
    // reference 72 + 7 = 79. One id further belongs to no cursor command and gives -1.
    EXPECT_EQ(CursorCommandChannel(cmd::CursorsInput.last), 15);
    EXPECT_EQ(CursorCommandChannel(cmd::CursorsMath.last), 71);
    EXPECT_EQ(CursorCommandChannel(cmd::CursorsReference.last), 79);
    EXPECT_EQ(CursorCommandChannel(cmd::CursorsReference.last + 1), -1);

    // Channel 64 still has its cursors from above, and it is not disabled.
    s.contextChannel = 64;
    EXPECT_EQ(Evaluate(cmd::ContextShowCursors, s).check, 1);
    EXPECT_TRUE(Evaluate(cmd::ContextDisable, s).enabled);
    s.contextChannel = 80; // names no channel: the mark is left, Disable greyed
    EXPECT_FALSE(Evaluate(cmd::ContextShowCursors, s).applied);
    EXPECT_FALSE(Evaluate(cmd::ContextDisable, s).enabled);

    // The view items behave like a radio group over this one number: at 1 Spectrum has the mark
    // and the other two lose it.
    s.viewMode = 1;
    EXPECT_EQ(Evaluate(cmd::ViewOscilloscope, s).check, 0);
    EXPECT_EQ(Evaluate(cmd::ViewSpectrum, s).check, 1);
    EXPECT_EQ(Evaluate(cmd::ViewVoltmeter, s).check, 0);
    // A meter item is marked when its offset in the command range equals the meter type, so offset
    // 2 is marked and 3 is not.
    s.meterType = 2;
    EXPECT_EQ(Evaluate(cmd::MeterHighlight.At(2), s).check, 1);
    EXPECT_EQ(Evaluate(cmd::MeterHighlight.At(3), s).check, 0);
    s.fullScreen = true;
    EXPECT_EQ(Evaluate(cmd::GraticuleFullScreen, s).check, 1);
    s.horizontalCursors = true;
    EXPECT_EQ(Evaluate(cmd::ContextShowHorizontalCursors, s).check, 1);

    // The label names what the command would do next: Hide while the cursors are shown, Show while
    // they are not. The same item is used for both, so the second check also proves that an old
    // text is replaced.
    platform::CmdUI text(cmd::CursorsShowHorizontal);
    ApplyCommandRule(cmd::CursorsShowHorizontal, s, text);
    EXPECT_EQ(text.m_text, "Hide &Horizontal\tShift+H");
    s.horizontalCursors = false;
    ApplyCommandRule(cmd::CursorsShowHorizontal, s, text);
    EXPECT_EQ(text.m_text, "Show &Horizontal\tShift+H");
    platform::CmdUI trace(cmd::ToolsApiTrace);
    s.apiTrace = true;
    ApplyCommandRule(cmd::ToolsApiTrace, s, trace);
    EXPECT_EQ(trace.m_text, "Stop logging calls made to KVXApi.DLL");
}

TEST(CommandGating, OtherInputsAndBoards)
{
    FakeCommandState s;
    // Three inputs with 1 as the context channel, so the others are 0 and 2.
    s.channels = 3;
    s.contextChannel = 1;
    // Every other input enabled: "Enable other inputs" has nothing to do.
    EXPECT_TRUE(Evaluate(cmd::ContextDisableOtherInputs, s).enabled);
    EXPECT_FALSE(Evaluate(cmd::ContextEnableOtherInputs, s).enabled);
    s.disabled[0] = s.disabled[2] = true;
    s.disabled[5] = false; // beyond the channel count: not looked at
    // Channel 5 is enabled, so Disable would still be offered here if channels beyond the count
    // were looked at.
    EXPECT_FALSE(Evaluate(cmd::ContextDisableOtherInputs, s).enabled);
    EXPECT_TRUE(Evaluate(cmd::ContextEnableOtherInputs, s).enabled);
    s.contextChannel = 64; // a math channel: both rules skipped
    EXPECT_FALSE(Evaluate(cmd::ContextEnableOtherInputs, s).applied);

    // Board 0 exists without a coprocessor and is greyed, whereas board 2 does not exist and its
    // item is left as it was.
    s.boards = 2;
    s.coprocessor[1] = true;
    EXPECT_FALSE(Evaluate(cmd::ToolsCoprocessor.At(0), s).enabled);
    EXPECT_TRUE(Evaluate(cmd::ToolsCoprocessor.At(1), s).enabled);
    EXPECT_FALSE(Evaluate(cmd::ToolsCoprocessor.At(2), s).applied); // no such board
    // The command for the selected board obeys the same rule through this index: 1 is enabled, and
    // 2 is one past the last board and is skipped.
    s.selectedBoard = 1;
    EXPECT_TRUE(Evaluate(cmd::ToolsCoprocessorSelected, s).enabled);
    s.selectedBoard = 2;
    EXPECT_FALSE(Evaluate(cmd::ToolsCoprocessorSelected, s).applied);
}

TEST(CommandGating, RecordingRunsWithoutAMasterBoardLogAndLeaveTheItem)
{
    korvel::test::LogCapture log;
    FakeCommandState s;
    // No answer differs from a plain no: with pixfold false the rule applies and greys Acquire to
    // File, but with no value it is not applied and a line is logged.
    s.pixfold = std::nullopt;
    s.autoDma = std::nullopt;
    EXPECT_FALSE(Evaluate(cmd::ToolsAcquireToFile, s).applied);
    EXPECT_FALSE(Evaluate(cmd::ToolsStreamToDisk, s).applied);
    EXPECT_TRUE(log.Has("CKorvelDsoDlg::OnUpdateToolsAcquireToFile() could not retrieve board"));
    EXPECT_TRUE(log.Has("CKorvelDsoDlg::OnUpdateToolsAutodmaToFile() could not retrieve board"));
}
