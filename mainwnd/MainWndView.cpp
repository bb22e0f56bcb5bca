// The main window's record and scroll keys, the cursor commands, the view modes, full screen,
// clearing, copying and printing the display.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "display/Canvas.h"
#include "mainwnd/CommandGating.h"
#include "mainwnd/MainWindowCommands.h"
#include "platform/ui/Prompts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QPrinter>
#include <QScreen>
#include <utility>

namespace {

// Trace indexes run from 0 to 79. The cursor toggle walks this range, and the context menu's
// channel is checked against it.
constexpr int kDisplayChannels = 80;

// Null when there is no board system, so callers check the result before they use it.
CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

// The scroll code each scroll key sends to the canvas.
struct ScrollKey
{
    cmd::Id id;
    int code;
};
// ScrollToEnd and ScrollEnd are separate command ids with the same code, so both scroll to the
// same place.
constexpr ScrollKey kScrollKeys[] = {
    {cmd::ScrollDivisionLeft, 32963}, {cmd::ScrollDivisionRight, 32962},  {cmd::ScrollPageLeft, 32961},
    {cmd::ScrollPageRight, 32960},    {cmd::ScrollToStart, 33006},        {cmd::ScrollToEnd, 33005},
    {cmd::ScrollEnd, 33005},          {cmd::ScrollTriggerCentred, 33007},
};

} // namespace

void CKorvelDsoDlg::InstallViewCommands()
{
    // The handlers run long after this loop has ended, so each one keeps its own copy of the id.
    for (const cmd::Id id : {cmd::RecordPrevious, cmd::RecordNext, cmd::RecordFirst, cmd::RecordLast})
        MapCommand(id, [this, id] { StepRecord(id); });
    // Only the code is copied into the handler, and the canvas is looked up when the key arrives,
    // since there may be none at that moment.
    for (const ScrollKey& key : kScrollKeys)
        MapCommand(key.id, [this, code = key.code] {
            if (m_canvasObject)
                m_canvasObject->Scroll(code);
        });
    // The context menu's Scroll items: the id is the scroll code.
    MapCommandRange(cmd::ContextScroll.first, cmd::ContextScroll.last, [this](std::uint32_t id) {
        if (m_canvasObject)
            m_canvasObject->Scroll(static_cast<int>(id));
    });

    // No trace has index -1, so this turns every trace's cursors off and none on.
    MapCommand(cmd::CursorsHideVertical, [this] { ToggleChannelCursors(-1); });
    for (const cmd::IdRange block : {cmd::CursorsInput, cmd::CursorsMath, cmd::CursorsReference})
        MapCommandRange(block.first, block.last,
                        [this](std::uint32_t id) { ToggleChannelCursors(CursorCommandChannel(id)); });
    MapCommand(cmd::ContextShowCursors, [this] {
        // Loaded once, so the value that passes the range check is the one used. A channel outside
        // 0 to 79 is ignored, whereas passing it on would hide all trace cursors.
        const int channel = CGlobal::Instance().ContextChannel.load();
        if (channel >= 0 && channel < kDisplayChannels)
            ToggleChannelCursors(channel);
    });
    MapCommand(cmd::CursorsShowHorizontal, [this] { ToggleHorizontalCursors(); });

    MapCommand(cmd::ViewOscilloscope, [this] { SetViewMode(0); });
    MapCommand(cmd::ViewSpectrum, [this] { SetViewMode(1); });
    MapCommand(cmd::ViewVoltmeter, [this] { SetViewMode(2); });
    MapCommand(cmd::ViewNextMode, [this] { OnNextViewMode(); });
    MapCommandRange(cmd::MeterHighlight.first, cmd::MeterHighlight.last, [this](std::uint32_t id) {
        // The meter type is the id's offset in its range: the first id gives 0, the third gives 2.
        CConfig::Instance().MeterType = static_cast<std::int32_t>(id - cmd::MeterHighlight.first);
        RefreshDisplay();
    });
    MapCommand(cmd::ViewFullScreen, [this] { OnFullScreen(); });
    MapCommand(cmd::EditClearAcquisition, [] {
        if (CStateMachine* engine = Engine())
            engine->Refresh(true);
    });

    // These two handlers receive a resume flag. Copying restarts the acquisition itself and clears
    // the flag, while printing leaves it as it came.
    CCommandRouter& router = m_mainCommands->Router();
    router.HandleStopped(cmd::EditCopyScreen, [this](bool& resume) { OnCopyScreen(resume); });
    router.HandleStopped(cmd::FilePrint, [this](bool& resume) { OnPrint(resume); });
}

// Steps only while the engine is stopped, has display data and holds at least two records. With 5
// records and record 4 shown, Next and Last do nothing, Previous shows 3 and First shows 0.
void CKorvelDsoDlg::StepRecord(std::uint32_t id)
{
    CStateMachine* engine = Engine();
    if (!engine || engine->Running.load() != 0 || engine->HaveDisplayData.load() == 0)
        return;
    const int records = engine->RecordCount.load();
    const int shown = engine->RecordIndex.load();
    if (records < 2)
        return;
    const bool back = id == cmd::RecordPrevious || id == cmd::RecordFirst;
    // Already at the end being asked for, so nothing is shown again. This also keeps shown - 1 and
    // shown + 1 inside 0 to records - 1.
    if (back ? shown <= 0 : shown >= records - 1)
        return;
    switch (id) {
    case cmd::RecordPrevious:
        engine->ShowRecord(shown - 1);
        break;
    case cmd::RecordNext:
        engine->ShowRecord(shown + 1);
        break;
    case cmd::RecordFirst:
        engine->ShowRecord(0);
        break;
    // RecordLast, the only other id mapped to this method.
    default:
        engine->ShowRecord(records - 1);
        break;
    }
}

// Leaves at most one trace with cursors. If trace 3 has them, choosing 5 clears 3 and sets 5, and
// choosing 5 again clears that too. Indexes without a trace are skipped.
void CKorvelDsoDlg::ToggleChannelCursors(int channel)
{
    CConfig& config = CConfig::Instance();
    for (int k = 0; k < kDisplayChannels; ++k)
        if (CChannelConfig* trace = config.GetTrace(k))
            trace->ShowCursors = k == channel ? !trace->ShowCursors : false;
    RefreshDisplay();
}

void CKorvelDsoDlg::ToggleHorizontalCursors()
{
    // This flag belongs to the configuration itself and is independent of the ShowCursors flag in
    // each trace, so both kinds of cursor can be on together.
    CConfig& config = CConfig::Instance();
    config.ShowCursors = !config.ShowCursors;
    RefreshDisplay();
}

void CKorvelDsoDlg::SetViewMode(int mode)
{
    ApplyViewMode(mode);
    RefreshDisplay();
}

// Brings the controls and the canvas background in line with the mode but does not redraw the
// display. SetViewMode adds that step.
void CKorvelDsoDlg::ApplyViewMode(int mode)
{
    // Stored before the refills below, because the units in the timebase combo depend on it.
    CConfig::Instance().ViewMode = mode;
    // Seconds outside the spectrum view, hertz in it; the panels' scale combos follow.
    FillTimebaseCombo();
    UpdateTitle();
    UpdateAllPanels();
    if (m_canvasObject)
        m_canvasObject->UpdateBackground();
}

void CKorvelDsoDlg::OnNextViewMode()
{
    const int mode = CConfig::Instance().ViewMode;
    // Cycles 0, 1, 2 and back to 0. A negative stored mode also leads to 0, and so does one above
    // 2.
    SetViewMode(mode <= 1 ? std::max(mode + 1, 0) : 0);
}

// Toggles: the first call saves the layout and enters full screen, the next one restores it. A
// caller that needs a certain state must test m_bFullScreen first.
void CKorvelDsoDlg::OnFullScreen()
{
    QWidget* canvas = Item(IDC_CANVAS);
    if (!m_bFullScreen) {
        m_bFullScreen = true;
        // Geometry and margins are saved before anything is hidden or resized, as those steps
        // change them.
        m_rcFullScreenWindow = geometry();
        m_rcFullScreenCanvas = canvas ? canvas->geometry() : QRect();
        m_fullScreenMargins = layout()->contentsMargins();
        m_fullScreenHidden.clear();
        // Every visible child but the canvas goes, the menu bar with them.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != canvas && !child->isWindow() && child->isVisible()) {
                // Only children visible now are remembered, so those already hidden stay hidden on
                // return. The list holds guarded pointers, which turn null if a child is destroyed
                // in the meantime.
                m_fullScreenHidden.emplace_back(child);
                child->hide();
            }
        layout()->setContentsMargins(0, 0, 0, 0);
        // Qt hides a window when its flags change, so the show call has to come after this one,
        // here and on the way back.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        showFullScreen();
        if (canvas)
            if (const QScreen* screen = this->screen())
                canvas->resize(screen->size());
    } else {
        m_bFullScreen = false;
        setWindowFlag(Qt::WindowStaysOnTopHint, false);
        showNormal();
        layout()->setContentsMargins(m_fullScreenMargins);
        // The member list is emptied as it is taken over, so nothing is left for a later return to
        // show again.
        for (const QPointer<QWidget>& child : std::exchange(m_fullScreenHidden, {}))
            if (child)
                child->show();
        if (m_rcFullScreenWindow.isValid())
            setGeometry(m_rcFullScreenWindow);
        // Skipped when there was no canvas on entry, since the saved rectangle is then the invalid
        // default.
        if (canvas && m_rcFullScreenCanvas.isValid())
            canvas->setGeometry(m_rcFullScreenCanvas);
    }
    RefreshDisplay();
}

void CKorvelDsoDlg::OnCopyScreen(bool& resume)
{
    // The image is taken before the restart below, so new data cannot change what is copied.
    const QImage image = m_canvasObject ? m_canvasObject->CopyToBitmap() : QImage();
    // Clearing the flag tells the caller that the restart has been done. It comes before the image
    // check, so a missing image does not leave the acquisition stopped.
    if (std::exchange(resume, false))
        StartAcquisition(-1, -1, -1, 0, 1);
    if (image.isNull())
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        LogPrintf("[026] OpenClipboard failed -- %d", 0);
        return;
    }
    clipboard->setImage(image);
}

void CKorvelDsoDlg::OnPrint(bool& /*resume*/)
{
    // OnFullScreen toggles, so it is called only when full screen is on. The window then no longer
    // stays on top when the printer dialog opens.
    if (m_bFullScreen)
        OnFullScreen();
    QPrinter printer;
    if (!platform::ChoosePrinter(this, printer) || !m_canvasObject)
        return;
    // A printer that makes copies itself prints one page that many times; for any other the
    // pages are the copies.
    const int copies = std::max(printer.copyCount(), 1);
    if (printer.supportsMultipleCopies()) {
        m_canvasObject->Print(printer, 1);
    } else {
        // The copies are now made as pages, so the printer's own count goes back to 1. Otherwise a
        // request for 3 could be multiplied twice.
        printer.setCopyCount(1);
        m_canvasObject->Print(printer, copies);
    }
}
