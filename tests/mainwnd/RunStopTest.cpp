/*
 * Drives the real main window and acquisition engine on simulated boards through running,
 * stopping, re-opening, exiting, resizing and error reports. A test sets the configuration, builds
 * the dialog, calls InitDialog, acts through commands, controls or direct handler calls, and ends
 * by leaving through OnExit or the posted exit command. The engine works alongside the window, so
 * tests poll with WaitUntil for its counters and for the controls rather than assume a result
 * right after a call. Configuration, board system and engine are shared state that the window
 * changes and the tests read back. RunAcquisitionOnStartup is the flag that several tests follow,
 * as it decides whether the next start resumes a run.
 */
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/ProgressWnd.h"
#include "display/Canvas.h"
#include "kvx/Electrical.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/ColorRef.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempHome.h"
#include "tests/support/WaitUntil.h"

#include <QComboBox>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <regex>

using namespace korvel::test;

namespace {

// The main window on a simulated system with the real engine, as the program builds it.
class RunStopTest : public SimulatedMainWindowFixture
{
protected:
    RunStopTest()
    {
        // These settings are made before a test body constructs its dialog, so they are in place
        // when the window is built.
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        CBoardSystem::SetEngineHooks({});
    }

    bool Idle(CKorvelDsoDlg& dlg)
    {
        // Both halves are needed: the engine can already be at rest while the window has yet to
        // handle the stopped message that enables Run again.
        return Engine().Running.load() == 0 && dlg.Item(CFrontPanel::IDC_RUN)->isEnabled();
    }
    // Until the engine has finished count more acquisitions.
    bool WaitAcquisitions(int count)
    {
        // The target is relative to the count at the time of the call, and is compared with >=
        // because the engine may finish several acquisitions between two polls.
        const int target = Engine().AcquisitionsFinished.load() + count;
        return WaitUntil([&] { return Engine().AcquisitionsFinished.load() >= target; });
    }
    // The window has that width and its canvas has followed it.
    static bool LaidOut(CKorvelDsoDlg& dlg, int width)
    {
        const QWidget* canvas = dlg.Item(CKorvelDsoDlg::IDC_CANVAS);
        // The order matters: pending messages are handled first, so that the width and the canvas
        // layout are read after the resize has been worked off.
        return DrainPostedMessages(1) && dlg.width() == width &&
               dlg.CanvasObject()->GetLayout().clientWidth == canvas->width();
    }
    std::vector<std::string> NumberedErrorLines() const
    {
        // Matches a whole line that begins with a bracketed number, such as "[12] text"; "x [12]
        // text" does not count. Being static, the expression is compiled once.
        static const std::regex numbered(R"(^\[\d+\].*)");
        std::vector<std::string> errors;
        for (const std::string& line : log.Lines())
            if (std::regex_match(line, numbered))
                errors.push_back(line);
        return errors;
    }
};

} // namespace

TEST_F(RunStopTest, RunByItsCommandAcquiresAndLeavesTheControlsIdle)
{
    config().AcquireUntilStopButton = false;
    // A fixed count lets the run end without a Stop, which is what this test needs.
    config().AcquisitionCount = 4;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    // From here on: the bring-up logs the missing driver library.
    log.Clear();
    ASSERT_GT(System().GetBoardCount(), 0);
    const std::string title = dlg.windowTitle().toStdString();
    // Simulated boards: no serial numbers; the simulated factory answers the CPLD query.
    EXPECT_EQ(title, System().GetSystemName() + " - [ 0.0.0 0.00 ] - Oscilloscope - KorvelDSO v" +
                         global.m_productVersionText)
        << title;
    EXPECT_TRUE(dlg.Item(CFrontPanel::IDC_RUN)->isEnabled());
    EXPECT_FALSE(dlg.Item(CFrontPanel::IDC_STOP)->isEnabled());

    // The command is queued, not carried out here, so the start of the run has to be awaited.
    ASSERT_TRUE(dlg.PostCommand(cmd::Run));
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    EXPECT_FALSE(dlg.Item(CFrontPanel::IDC_RUN)->isEnabled());
    EXPECT_TRUE(dlg.Item(CFrontPanel::IDC_STOP)->isEnabled());
    // The run ends by its count; the stopped message brings the controls back.
    ASSERT_TRUE(WaitUntil([&] { return Idle(dlg); }));
    EXPECT_EQ(Engine().AcquisitionsFinished.load(), 4);
    EXPECT_FALSE(dlg.Item(CFrontPanel::IDC_STOP)->isEnabled());
    EXPECT_GT(config().SampleRateHz, 0.0);
    // The display list can be empty; mapping that to null lets the assertion end the test instead
    // of indexing past the end.
    const CCaptureBuffer* shown = Engine().DisplayBuffers.empty() ? nullptr : Engine().DisplayBuffers[0];
    ASSERT_NE(shown, nullptr);
    EXPECT_DOUBLE_EQ(shown->SamplesPerSecond, config().SampleRateHz);
    // front() is evaluated just when the check fails, that is when the list has an element.
    EXPECT_TRUE(NumberedErrorLines().empty()) << NumberedErrorLines().front();

    // What the user sees: channel 1's trace in its colour on the plot, and the state "stopped".
    CCanvas& canvas = *dlg.CanvasObject();
    ASSERT_TRUE(WaitUntil([&] { return canvas.GetAcquireState() == 9; }));
    const QImage image = canvas.CopyToBitmap();
    ASSERT_FALSE(image.isNull());
    const CCanvas::Layout layout = canvas.GetLayout();
    const QRgb trace = platform::ColorRefToQColor(config().GetTrace(0)->Color).rgb();
    int tracePixels = 0;
    for (int y = layout.plotTop; y < layout.plotBottom; ++y)
        for (int x = layout.plotLeft; x < layout.plotRight; ++x)
            tracePixels += image.pixel(x, y) == trace ? 1 : 0;
    // A trace across the plot colours about one pixel per column or more. Half the width as the
    // limit leaves room for columns where something else is drawn over it, and for blended pixels,
    // which do not match the colour exactly.
    EXPECT_GT(tracePixels, layout.plotWidth / 2);
    // The status line shows the state at its next once-a-second refresh.
    EXPECT_TRUE(WaitUntil([&] { return canvas.GetItemText(CCanvas::TextAcquireState) == " Stopped "; }))
        << canvas.GetItemText(CCanvas::TextAcquireState);
    EXPECT_NE(canvas.GetItemText(CCanvas::TextSampleRate), "");
    dlg.OnExit();
    // A run that ended by its count is not resumed at the next start.
    EXPECT_FALSE(config().RunAcquisitionOnStartup);
}

TEST_F(RunStopTest, PanelChangesDuringARunReachTheNextFrames)
{
    config().AcquireUntilStopButton = true;
    // Ties the sample rate to the time base; the check for a lower rate after the time base change
    // depends on it.
    config().SetSampleRateFromScale = true;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    log.Clear();
    dlg.OnRun();
    ASSERT_TRUE(WaitAcquisitions(2));
    const double rateBefore = config().SampleRateHz;
    CChannelConfig& channel = *config().GetTrace(0);
    const int rangeBefore = channel.InputRangeId;

    // A longer time base asks for a lower rate; a larger scale for a larger range.
    auto* timebase = dlg.Control<QComboBox>(CFrontPanel::IDC_TIMEBASE);
    // Moves six entries on but stops at the last one, so the index stays valid however long the
    // list is.
    timebase->setCurrentIndex(std::min(timebase->currentIndex() + 6, timebase->count() - 1));
    auto* scale = dlg.Control<QComboBox>(CFrontPanel::IDC_INPUT_SCALE);
    scale->setCurrentIndex(scale->count() - 1);
    EXPECT_LT(config().SampleRateHz, rateBefore);
    EXPECT_NE(channel.InputRangeId, rangeBefore);
    // A frame already under way may still carry the old settings, so more than one is awaited
    // before the shown buffer is compared.
    ASSERT_TRUE(WaitAcquisitions(3));
    EXPECT_TRUE(dlg.Item(CFrontPanel::IDC_STOP)->isEnabled());

    dlg.Click(CFrontPanel::IDC_STOP);
    ASSERT_TRUE(WaitUntil([&] { return Idle(dlg); }));
    const CCaptureBuffer* shown = Engine().DisplayBuffers[0];
    ASSERT_NE(shown, nullptr);
    EXPECT_DOUBLE_EQ(shown->SamplesPerSecond, config().SampleRateHz);
    EXPECT_DOUBLE_EQ(shown->Channels[0].PeakToPeakInputRangeVolts,
                     kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(channel.InputRangeId)));
    EXPECT_TRUE(NumberedErrorLines().empty()) << NumberedErrorLines().front();
    dlg.OnExit();
    // Stop cleared the resume flag: nothing to resume at the next start.
    EXPECT_FALSE(config().RunAcquisitionOnStartup);
}

TEST_F(RunStopTest, CommandsDuringARunRunAfterTheStop)
{
    config().AcquireUntilStopButton = true;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    log.Clear();
    dlg.OnRun();
    ASSERT_TRUE(WaitAcquisitions(1));
    // The open tick identifies this opening of the system; a different value later means it was
    // opened anew.
    const std::uint32_t opened = System().GetOpenTick();

    // The system is re-opened once the run has stopped, and the run resumes on it.
    EXPECT_EQ(dlg.ReopenSystem(), 1);
    ASSERT_TRUE(WaitUntil([&] { return System().GetOpenTick() != opened || Engine().Running.load(); }));
    ASSERT_TRUE(WaitUntil([&] { return Engine().Running.load() != 0; }));
    ASSERT_TRUE(WaitAcquisitions(1));

    // Exit during a run: one stop, then Exit, and the next start acquires again.
    dlg.PostCommand(cmd::FileExit);
    ASSERT_TRUE(WaitUntil([&] { return dlg.Result() != 0; }));
    EXPECT_EQ(dlg.Result(), platform::IDCANCEL);
    // Exit interrupts the run without clearing the wish to acquire, unlike the Stop button, which
    // resets this flag.
    EXPECT_TRUE(config().RunAcquisitionOnStartup);
    EXPECT_TRUE(NumberedErrorLines().empty()) << NumberedErrorLines().front();
}

TEST_F(RunStopTest, FailedRunReportsEachBoardsError)
{
    // No run is started in this test: the stopped handler is called directly, with the board and
    // engine errors planted beforehand. Each report has its own block, so one set of scripted
    // prompts is gone before the next is made.
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    CBoard* board = System().GetBoard(0);
    ASSERT_NE(board, nullptr);
    {
        // A run the engine ended without any text shows nothing.
        ScriptedPrompts none;
        dlg.OnAcquireStopped(0, 0);
    }
    // The text starts with another number and has 513 at its end, yet the overflow message alone
    // is expected.
    board->SetLastError(513, 0, "[321] transfer failed [513]");
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, LoadResString(sid::BufferOverflow));
        dlg.OnAcquireStopped(0, 0);
    }
    EXPECT_EQ(dlg.m_bOverflowSeen, 1);
    // The new error takes the place of the overflow, so the general report returns, with the
    // engine's text joined directly to the board's.
    board->SetLastError(600, 0, "[322] capture failed");
    Engine().RunErrorText = "[400] plugin failed";
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK,
                       LoadResString(sid::AcquireStoppedErrors) + "[322] capture failed[400] plugin failed");
        dlg.OnAcquireStopped(0, 0);
    }
    // The text belongs to the engine and stays there until it is emptied, so it is removed before
    // the window exits.
    Engine().RunErrorText.clear();
    dlg.OnExit();
}

TEST_F(RunStopTest, ProgressRequestsOfPlugins)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    // 7 is a marker that the handler would not write by itself: with no progress window, request 4
    // returns 0 and must leave the variable alone.
    std::int32_t cancelled = 7;
    EXPECT_EQ(dlg.OnProgressRequest(4, reinterpret_cast<intptr_t>(&cancelled)), 0);
    EXPECT_EQ(cancelled, 7);
    // Setting a position without a window is accepted and returns 1.
    EXPECT_EQ(dlg.OnProgressRequest(2, 50), 1);
    const std::u16string title = u"Plugin work";
    // Request 1 opens the window and takes its title as a pointer to UTF-16 text packed into the
    // integer argument, so the string has to live through the call.
    EXPECT_EQ(dlg.OnProgressRequest(1, reinterpret_cast<intptr_t>(title.c_str())), 1);
    CProgressWnd* first = dlg.m_pProgressWnd;
    ASSERT_NE(first, nullptr);
    // A second open while one is showing must succeed too. The checks after it read the member
    // again instead of using first, since that window may have been replaced.
    EXPECT_EQ(dlg.OnProgressRequest(1, reinterpret_cast<intptr_t>(title.c_str())), 1);
    ASSERT_NE(dlg.m_pProgressWnd, nullptr);
    EXPECT_EQ(dlg.m_pProgressWnd->Window()->windowTitle().toStdU16String(), title);
    EXPECT_EQ(dlg.OnProgressRequest(2, 40), 1);
    EXPECT_EQ(dlg.m_pProgressWnd->Bar(0)->value(), 40);
    EXPECT_EQ(dlg.OnProgressRequest(4, reinterpret_cast<intptr_t>(&cancelled)), 1);
    EXPECT_EQ(cancelled, 0);
    // Request 0 closes the window and resets the member; an unknown request such as 99 returns 0.
    EXPECT_EQ(dlg.OnProgressRequest(0, 0), 1);
    EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
    EXPECT_EQ(dlg.OnProgressRequest(99, 0), 0);
    dlg.OnExit();
}

TEST_F(RunStopTest, ChannelEnablesFromTheMaskDialog)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    CBoard* board = System().GetBoard(0);
    // Cleared so that the 1 expected below can be put down to the mask change.
    board->GetSettings().m_applyPending.store(0);
    dlg.OnCanvasUpdate(cmd::ConfigureInputEnables, 0x1); // channel 2 off
    EXPECT_FALSE(config().GetTrace(0)->Disabled);
    EXPECT_TRUE(config().GetTrace(1)->Disabled);
    EXPECT_EQ(board->GetSettings().m_applyPending.load(), 1);
    // The new state is already in the board's settings snapshot when the call returns, not just in
    // the configuration.
    EXPECT_TRUE(board->GetSettings().GetSnapshot().Channels[1].Disabled);
    dlg.OnCanvasUpdate(cmd::ConfigureInputEnables, 0x3);
    EXPECT_FALSE(config().GetTrace(1)->Disabled);
    dlg.OnExit();
}

TEST_F(RunStopTest, EndOfSessionStopsTheRunAndAsksForOneAtTheNextStart)
{
    config().AcquireUntilStopButton = true;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    // With no run in progress the session may end and no resume is noted.
    EXPECT_TRUE(dlg.OnQueryEndSession());
    EXPECT_FALSE(config().RunAcquisitionOnStartup);
    dlg.OnRun();
    ASSERT_TRUE(WaitAcquisitions(1));
    EXPECT_TRUE(dlg.OnQueryEndSession());
    // Read without waiting: the run must be over by the time the handler returns.
    EXPECT_EQ(Engine().Running.load(), 0);
    EXPECT_TRUE(config().RunAcquisitionOnStartup);
    dlg.OnExit();
}

TEST_F(RunStopTest, ResizingGrowsTheCanvasAndMovesThePanel)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    QWidget* canvas = dlg.Item(CKorvelDsoDlg::IDC_CANVAS);
    QWidget* run = dlg.Item(CFrontPanel::IDC_RUN);
    ASSERT_NE(canvas, nullptr);
    // Sets a known starting size; the later checks compare against positions taken after this
    // layout has settled.
    dlg.resize(1000, 700);
    ASSERT_TRUE(WaitUntil([&] { return LaidOut(dlg, 1000); }));
    const int canvasWidth = canvas->width();
    // Mapped to window coordinates, because x() alone is relative to the button's parent and would
    // miss a move of that parent.
    const int runX = run->mapTo(&dlg, QPoint(0, 0)).x();
    dlg.resize(1300, 800);
    ASSERT_TRUE(WaitUntil([&] { return LaidOut(dlg, 1300); }));
    // The window grows by 1300 - 1000 = 300 pixels. The canvas takes the whole gain and the Run
    // button shifts right by the same amount.
    EXPECT_EQ(canvas->width(), canvasWidth + 300);
    EXPECT_EQ(run->mapTo(&dlg, QPoint(0, 0)).x(), runX + 300);
    EXPECT_EQ(dlg.CanvasObject()->GetLayout().clientWidth, canvas->width());
    dlg.OnExit();
}
