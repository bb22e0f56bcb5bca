// The main window's settings dialogs: Configure Acquire (with its AutoDMA options), Configure
// System and the AUX I/O tool, with what the window applies after them.
#include "mainwnd/KorvelDsoDlg.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "mainwnd/AcquireDlg.h"
#include "mainwnd/AuxDlg.h"
#include "mainwnd/HorizontalDlg.h"
#include "mainwnd/SystemDlg.h"
#include "mainwnd/ToolBoards.h"
#include "mainwnd/ToolWindowPosition.h"
#include "mainwnd/TriggerDlg.h"

#include <algorithm>

// Both dialogs here follow one pattern: the fields are filled from CConfig, DoModal runs, and only
// an OK answer writes them back, after which the boards and display are brought into line.
// Configure Acquire can be applied without reopening the board system, while Configure System
// reopens it when another system is chosen. The AUX tool is different: it is a modeless window of
// which one is kept, and a second request just switches it to the wanted board.
void CKorvelDsoDlg::InstallSettingsDialogs()
{
    // The panel's "..." and the context menus' Configure acquire rows are second ways to it.
    MapCommand(cmd::ConfigureAcquire, [this] { OnAcquireSettings(); });
    MapCommand(cmd::ConfigureSystem, [this] { OnSystemSettings(); });
    // The offset from the first id of the range is the zero-based board index, so first + 2 opens
    // the tool for board 2.
    MapCommandRange(cmd::ToolsAuxIo.first, cmd::ToolsAuxIo.last,
                    [this](std::uint32_t id) { OpenAuxDlg(static_cast<int>(id - cmd::ToolsAuxIo.first)); });
}

void CKorvelDsoDlg::OnAcquireSettings()
{
    // All edits live in dlg until OK. Cancel returns before the first write to config, so nothing
    // has to be undone.
    CConfig& config = CConfig::Instance();
    CBoard* master = OpenMasterBoard();
    CAcquireDlg dlg(this);
    dlg.RecordsPerAcquisition = config.RecordsPerCapture;
    dlg.SamplesPerRecord = config.SamplesPerRecord;
    dlg.Pixfold = config.EnablePixfold ? 1 : 0;
    dlg.RecordsPerBuffer = config.RecordsPerTransfer;
    dlg.BuffersPerAcquisition = config.TransfersPerAcquisition;
    dlg.WaveformType = config.WaveformType;
    dlg.RecordsPerWaveform = config.RecordsPerWaveform;
    dlg.Acquisitions = config.AcquisitionCount;
    dlg.UntilStop = config.AcquireUntilStopButton ? 1 : 0;
    dlg.m_pWindowPos = WindowPosNamed("AcquireDlg");
    dlg.FifoSource = config.EnableFifoStreaming ? 1 : 0;
    dlg.WaitForTrigger = config.AutoDmaWaitTrigger ? 1 : 0;
    dlg.RecordHeaders = config.EnableAutoDmaHeaders ? 1 : 0;
    dlg.Footers = config.EnableAutoDmaFooters ? 1 : 0;
    dlg.AutoDmaMode = config.AutoDmaMode;
    dlg.SamplePacking = config.EnableSamplePacking ? 1 : 0;
    dlg.PackMode = config.SamplePackingModeId;
    // With no master board the block is skipped, and the limits keep the values the dialog was
    // constructed with.
    if (master) {
        // This debug bit replaces the board's limits by the widest the fields are given here: 1 to
        // 4294967295 samples and 2147483647 records.
        if (config.DebugFlags & CAcquireDlg::kNoLimitsFlag) {
            dlg.MinSamples = 1;
            dlg.MaxSamples = 4294967295LL;
            dlg.MaxRecords = 2147483647;
        } else {
            dlg.MinSamples = master->GetMinSamplesPerRecord();
            dlg.MaxSamples = static_cast<std::int64_t>(master->GetMaxSamplesPerChannel()) - 16;
            // The board's limit is unsigned and the field is signed, so it is capped at INT32_MAX
            // first. A limit of 4294967295 becomes 2147483647 rather than -1.
            dlg.MaxRecords =
                static_cast<std::int32_t>(std::min<std::uint32_t>(master->GetRecordLimit(), INT32_MAX));
        }
        const std::int64_t transferBytes =
            std::min<std::int64_t>(master->GetSampleLimit(), std::max(config.MaxBytesPerTransfer, 0));
        // The divisor is held at 1 or more, so a board that reports 0 bytes per sample cannot
        // cause a division by zero. With 1048576 bytes and 2 bytes per sample the result is
        // 524288.
        dlg.MaxBufferSamples = transferBytes / std::max(master->GetBytesPerSample(), 1);
        // The conditional applies to the whole && expression: 1 needs both a streaming capable
        // board and method 2, the value that DualPorted is turned back into after OK.
        dlg.DualPorted = master->IsStreamingCapable() && config.TransferMethod == 2 ? 1 : 0;
        dlg.SampleInterleave = master->SupportsSampleInterleave() && config.EnableSampleInterleave ? 1 : 0;
    }
    const std::int32_t modeBefore = config.AutoDmaMode;
    if (dlg.DoModal() != platform::IDOK)
        return;

    // 1. The transfer method; a change of it, of Pixfold or of the record size redoes the
    //    display decimation.
    const std::int32_t method = dlg.DualPorted ? 2 : (dlg.Pixfold ? 1 : 0);
    // These comparisons need the old settings, so they must stay ahead of the store below. Once
    // config held the new values, the flag would come out false every time.
    const bool transferChanged = method != config.TransferMethod ||
                                 (dlg.Pixfold != 0) != config.EnablePixfold ||
                                 dlg.SamplesPerRecord != config.SamplesPerRecord;
    // 2. The trigger tool shows what the AutoDMA mode allows.
    if (dlg.AutoDmaMode != modeBefore)
        if (CTriggerDlg* trigger = TriggerTool())
            trigger->Refresh();
    // 3. Store.
    config.TransferMethod = method;
    config.RecordsPerCapture = dlg.RecordsPerAcquisition;
    config.SamplesPerRecord = dlg.SamplesPerRecord;
    config.EnablePixfold = dlg.Pixfold != 0;
    config.RecordsPerTransfer = dlg.RecordsPerBuffer;
    config.TransfersPerAcquisition = dlg.BuffersPerAcquisition;
    config.WaveformType = dlg.WaveformType;
    config.RecordsPerWaveform = dlg.RecordsPerWaveform;
    config.EnableFifoStreaming = dlg.FifoSource != 0;
    config.AutoDmaWaitTrigger = dlg.WaitForTrigger != 0;
    config.EnableAutoDmaHeaders = dlg.RecordHeaders != 0;
    config.EnableAutoDmaFooters = dlg.Footers != 0;
    config.EnableSampleInterleave = dlg.SampleInterleave != 0;
    config.AutoDmaMode = dlg.AutoDmaMode;
    config.EnableSamplePacking = dlg.SamplePacking != 0;
    config.SamplePackingModeId = dlg.PackMode;
    // 4. Every board's record, clock and request marker.
    CopyRecordSettingsToBoards(transferChanged);
    // 5. The run's length, the rate, a redraw and the horizontal tool.
    config.AcquireUntilStopButton = dlg.UntilStop != 0;
    config.AcquisitionCount = dlg.Acquisitions;
    UpdateSampleRate();
    RefreshDisplay();
    if (CHorizontalDlg* horizontal = HorizontalTool())
        horizontal->Refresh();
}

// The board choice is stored on every OK, but only a different system id leads to a reopen. The id
// is written before ReopenSystem so that the new value is in place when the system is opened
// again.
void CKorvelDsoDlg::OnSystemSettings()
{
    CConfig& config = CConfig::Instance();
    CSystemDlg dlg(this);
    dlg.SelectedSystem = config.SystemId;
    dlg.SelectedBoard = config.BoardId;
    if (dlg.DoModal() != platform::IDOK)
        return;
    config.BoardId = dlg.SelectedBoard;
    if (dlg.SelectedSystem != config.SystemId) {
        config.SystemId = dlg.SelectedSystem;
        // During a run this stops it with 32785 pending; the stop message reopens and resumes.
        ReopenSystem();
    }
}

CAuxDlg* CKorvelDsoDlg::AuxTool() const
{
    return OpenTool<CAuxDlg>();
}

// A board outside 0 to BoardCount - 1 is ignored, because the menu range is fixed and may offer
// more rows than there are boards.
void CKorvelDsoDlg::OpenAuxDlg(int board)
{
    if (board < 0 || board >= CConfig::Instance().BoardCount)
        return;
    // RaiseTool returns false for a null pointer, so open is only used inside this branch when a
    // window exists.
    if (CAuxDlg* open = AuxTool(); RaiseTool(open)) {
        open->SelectBoard(board);
        return;
    }
    // The board index is set before StartTool, so the window starts on the right board. A null dlg
    // is still handed on, together with the text to log for it.
    CAuxDlg* dlg = MakeTool<CAuxDlg>(this);
    if (dlg)
        dlg->BoardIndex = board;
    StartTool(dlg, "AuxDlg", "[761] New CAuxDlg failed");
}
