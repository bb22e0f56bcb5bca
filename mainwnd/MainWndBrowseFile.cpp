// The main window's capture file browser: Browse File and the opener the other commands share.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "display/ui/CanvasWidget.h"
#include "files/ui/ViewDlg.h"
#include "mainwnd/ToolWindowPosition.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <climits>

namespace {

CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

// The engine's positions are int and count from 0, so a negative value is refused as well as one
// past INT_MAX.
bool FitsInt(std::int64_t value)
{
    return value >= 0 && value <= INT_MAX;
}

} // namespace

void CKorvelDsoDlg::OnBrowseFile()
{
    CStateMachine* engine = Engine();
    if (!engine)
        return;
    const CGlobal& global = CGlobal::Instance();
    // A copy, so that a change to the global path during the load or the dialog does not alter it.
    const std::string path = global.m_browseFilePath;
    // The acquisition shown last, also after a live run; the record only while the display still
    // holds this file (a live capture's record says nothing about the file).
    const bool shown = engine->LoadedFileName == path;
    CAPTURE_FILE_HEADER header{};
    // An empty path is not opened and ends in the same message as an unreadable file.
    const bool read = !path.empty() && ReadCaptureFileHeader(path, &header, nullptr);
    int acquisition = shown ? engine->LoadedAcquisition : global.m_browseFileAcquisition;
    // A remembered position past the file's end goes back to the first: with 3 acquisitions, 5
    // becomes 0. The negative test comes first because the cast would turn such a value into a
    // large one.
    if (read && (acquisition < 0 || static_cast<std::uint32_t>(acquisition) >= header.Acquisitions))
        acquisition = 0;
    const int record = shown ? engine->RecordIndex.load() : 0;
    if (!read || !engine->LoadCaptureFile(path, acquisition, record, true, UINT_MAX)) {
        platform::AfxMessageBox(FormatResString(sid::OpenFileFailed, path),
                                platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    // The load has to come first, since LoadedFileAcquisitions looks at what the engine holds. The
    // dialog's start position counts from 1, the engine's from 0; widening before the + 1 avoids
    // int overflow.
    ShowCaptureFileBrowser(path, header.RecordsPerBoard, LoadedFileAcquisitions(path, header.Acquisitions),
                           std::int64_t{acquisition} + 1, std::int64_t{record} + 1, false);
}

std::uint32_t CKorvelDsoDlg::LoadedFileAcquisitions(const std::string& path, std::uint32_t headerAcquisitions)
{
    CStateMachine* engine = Engine();
    // The engine's counts describe only the file it has loaded; for another file the header's
    // number is used.
    if (!engine || engine->LoadedFileName != path)
        return headerAcquisitions;
    const std::uint32_t held = engine->LoadedFileAcquisitions;
    const std::uint32_t named = engine->LoadedFileHeaderAcquisitions;
    // With 10 acquisitions named and 7 held, the user is told and 7 is returned. Only the last
    // file told is remembered, so the message can come again after another short file.
    if (held < named && m_toldShortFile != path) {
        m_toldShortFile = path;
        LogPrintf("[2334] Capture file %s holds %u of the %u acquisitions its header names", path, held, named);
        platform::AfxMessageBox(FormatResString(sid::CaptureFileCutShort, path, held, named),
                                platform::MB_OK | platform::MB_ICONWARNING);
    }
    return held;
}

bool CKorvelDsoDlg::ShowCaptureFileBrowser(const std::string& path, std::int64_t recordsPerAcquisition,
                                           std::int64_t acquisitions, std::int64_t startAcquisition,
                                           std::int64_t startRecord, bool startAnimating)
{
    CStateMachine* engine = Engine();
    if (!engine)
        return false;
    CGlobal& global = CGlobal::Instance();
    global.m_browseFilePath = path;
    // Back to counting from 0: 4 is stored as 3, and 0, which would give -1, as 0.
    global.m_browseFileAcquisition =
        FitsInt(startAcquisition - 1) ? static_cast<int>(startAcquisition - 1) : 0;
    CConfig& config = CConfig::Instance();
    CWindowPos* position = WindowPosNamed("ViewDlg");
    // Only a position still at -1, -1 is replaced, so any other saved place is kept.
    if (startAnimating && position && position->x == -1 && position->y == -1 && m_canvasWidget) {
        // Beside the canvas: one pixel right of its right edge, one above its top.
        const QPoint corner = m_canvasWidget->mapToGlobal(QPoint(m_canvasWidget->width(), 0));
        // A corner at (900, 50) puts the dialog at (901, 49).
        position->x = corner.x() + 1;
        position->y = corner.y() - 1;
    }
    CViewDlg dlg(this);
    dlg.SetFile(path, recordsPerAcquisition, acquisitions);
    dlg.SetViewSettings(config.ViewRepeat, config.ViewDelay_ms, config.ViewStep_records);
    dlg.SetStartPosition(startAcquisition, startRecord);
    dlg.SetWindowPosition(position);
    dlg.SetStartAnimating(startAnimating);
    // The engine takes int positions; a file cannot hold more acquisitions or records than that.
    dlg.SetEngine(
        [engine, &global](const std::string& file, std::int64_t acquisition, std::int64_t record) {
            // The acquisition is remembered only after a successful load, so the next Browse File
            // does not return to one that failed.
            if (FitsInt(acquisition) && FitsInt(record) &&
                engine->LoadCaptureFile(file, static_cast<int>(acquisition), static_cast<int>(record), true,
                                        UINT_MAX))
                global.m_browseFileAcquisition = static_cast<int>(acquisition);
        },
        [engine](std::int64_t record) {
            if (FitsInt(record))
                engine->ShowRecord(static_cast<int>(record));
        });
    // Cancelling leaves the view settings as they were, but the path and acquisition stored above
    // remain.
    if (dlg.DoModal() != platform::IDOK)
        return false;
    config.ViewRepeat = dlg.Repeat();
    config.ViewDelay_ms = dlg.Delay_ms();
    config.ViewStep_records = dlg.Increment_records();
    return true;
}
