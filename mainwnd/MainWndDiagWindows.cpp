// The log window, the Power Monitor, Find and the Advanced Options and debug flag dialogs of
// the main window: their commands and what their results change.
#include "mainwnd/KorvelDsoDlg.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/WindowMessages.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "mainwnd/BoardRearm.h"
#include "platform/ui/Prompts.h"
#include "mainwnd/MainWindowCommands.h"
#include "tools/diag/ui/DebugDlg.h"
#include "tools/diag/ui/DebugFlagsDlg.h"
#include "tools/diag/ui/FindDlg.h"
#include "tools/diag/ui/LogDlg.h"
#include "tools/diag/ui/TemperatureStatusDlg.h"

void CKorvelDsoDlg::InstallDiagWindows()
{
    MapCommand(cmd::ToolsLogWindow, [this] { OpenLogDlg(); });
    MapCommand(cmd::ToolsPowerMonitor, [this] { OpenPowerMonitor(); });
    MapCommand(cmd::EditFind, [this] { OpenFindDlg(); });
    MapCommand(cmd::AdvancedOptions, [this] { OnAdvancedOptions(); });
    MapCommand(cmd::ToolsDebugFlags, [this] { OnDebugFlags(); });
    // The mirror's copies, in log order; one arriving after the window closed is dropped.
    OnMessage(WM_DSO_LOG_LINE, [this](uintptr_t kind, intptr_t text) {
        if (CLogDlg* log = LogTool(); log && text)
            log->AppendText(kind, QString::fromUtf8(reinterpret_cast<const char*>(text)));
        return intptr_t{0};
    });
}

CLogDlg* CKorvelDsoDlg::LogTool() const
{
    return OpenTool<CLogDlg>();
}

void CKorvelDsoDlg::OpenLogDlg()
{
    if (RaiseTool(LogTool()))
        return;
    CLogDlg* dlg = MakeTool<CLogDlg>(this);
    // Handed over before StartTool, so the window has the configured size when it starts.
    if (dlg)
        dlg->m_pWindowSize = CConfig::Instance().LogWindowSize;
    StartTool(dlg, "LogDlg", "[1114] New CLogDlg failed");
    // The tool is looked up again because starting it can fail, and the flag must say open only
    // when a window exists.
    if (LogTool())
        CGlobal::Instance().m_logWindowOpen.store(1, std::memory_order_release);
}

CTemperatureStatusDlg* CKorvelDsoDlg::PowerMonitorTool() const
{
    return OpenTool<CTemperatureStatusDlg>();
}

void CKorvelDsoDlg::OpenPowerMonitor()
{
    if (RaiseTool(PowerMonitorTool()))
        return;
    StartTool(MakeTool<CTemperatureStatusDlg>(this), "TemperatureStatusDlg",
              "[473] New CTemperatureStatusDlg failed");
}

CFindDlg* CKorvelDsoDlg::FindTool() const
{
    return OpenTool<CFindDlg>();
}

void CKorvelDsoDlg::OpenFindDlg()
{
    if (RaiseTool(FindTool()))
        return;
    StartTool(MakeTool<CFindDlg>(this), "FindDlg", "[1411] New CFindDlg failed");
}

// Copies the settings into a modal dialog and, after OK, writes them back group by group. Each
// group does just the work its settings need: nothing more, a recalculation, a board rearm, or a
// reopen of the system that is gathered in one flag and done at the end.
void CKorvelDsoDlg::OnAdvancedOptions()
{
    CConfig& config = CConfig::Instance();
    // The dialog is given modes 0 to 2 only, so another stored value is reported before anything
    // is shown.
    if (config.KorvelDSOMode < 0 || config.KorvelDSOMode > 2) {
        platform::AfxMessageBox("KorvelDSO Mode has unrecognized value.\n", platform::MB_OK | platform::MB_ICONERROR);
        return;
    }
    CGlobal& global = CGlobal::Instance();
    std::string defaultFolder = global.m_tempFolder.string();
    // Removes trailing slashes but keeps a lone "/", so "/tmp/kd/" becomes "/tmp/kd" while the
    // root stays valid.
    while (defaultFolder.size() > 1 && defaultFolder.back() == '/')
        defaultFolder.pop_back();
    // An empty setting means the default folder. The dialog shows the resolved name, and the same
    // name is compared after OK, so an untouched default stays stored as empty.
    const std::string folder = config.TempFolder.empty() ? defaultFolder : config.TempFolder;
    CBoardSystem* system = global.m_boardSystem.get();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;

    CDebugDlg dlg(this);
    dlg.EnablePixfoldEmulator = config.EnablePixfoldEmulator;
    dlg.UseSimulator = config.UseSimulator;
    dlg.SimBoardType = config.SimBoardType;
    dlg.SimBoardCount = config.SimBoardCount;
    dlg.SimTriggerTimeout_ms = config.SimTriggerTimeout_ms;
    // Sizes are stored in single units and edited in units of 1024. The division drops a
    // remainder, so multiples of 1024 come back unchanged: 65536 is shown as 64 and returns as
    // 65536.
    dlg.MinKSamplesForPixfoldTransfer = config.MinSamplesForPixfoldTransfer / 1024;
    dlg.SimBoardMaxKSamples = config.SimBoardMaxKSamples;
    dlg.EnableShadowSettings = config.EnableShadowSettings;
    dlg.DisableCaptureDuringDisplay = config.DisableCaptureDuringDisplay;
    dlg.DisableMemoryMappedFiles = config.DisableMemoryMappedFiles;
    dlg.AutoConfigureMemory = config.AutoConfigureMemory;
    dlg.UseKorvelAbortCapture = config.UseKorvelAbortCapture;
    dlg.MaxKBytesPerTransfer = config.MaxBytesPerTransfer / 1024;
    dlg.UseOldAdcCalibration = config.UseOldAdcCalibration;
    dlg.DisableFileCache = config.DisableFileCache;
    dlg.StreamBufferCount = config.StreamBufferCount;
    dlg.StreamWriteRawData = config.StreamWriteRawData;
    dlg.LimitAllocPerChannel = config.LimitAllocPerChannel;
    dlg.MaxKBytesAllocPerChannel = config.MaxAllocBytesPerChannel / 1024;
    // Without an open system there is no master board, and the dialog is told that ECC is absent.
    dlg.HasECC = master && master->HasECC();
    dlg.DisableECC = config.DisableECC;
    dlg.Mode = config.KorvelDSOMode;
    dlg.StoredMode = config.KorvelDSOMode;
    dlg.TempFolder = folder;
    dlg.DefaultTempFolder = defaultFolder;
    // Up to here only the dialog's copies have been filled, so leaving it without OK changes no
    // setting.
    if (dlg.DoModal() != platform::IDOK)
        return;

    bool reopen = false;
    // These three take effect without a reopen and are stored unconditionally. The dialog's values
    // are reduced to zero or nonzero before they reach the configuration.
    config.EnablePixfoldEmulator = dlg.EnablePixfoldEmulator != 0;
    config.EnableShadowSettings = dlg.EnableShadowSettings != 0;
    config.StreamWriteRawData = dlg.StreamWriteRawData != 0;
    // This block assigns reopen instead of adding to it. It must stay ahead of the other blocks
    // that set the flag, or it could clear their request.
    if (dlg.SimBoardType != config.SimBoardType || dlg.SimBoardCount != config.SimBoardCount ||
        dlg.SimBoardMaxKSamples != config.SimBoardMaxKSamples) {
        config.SimBoardType = dlg.SimBoardType;
        config.SimBoardCount = dlg.SimBoardCount;
        config.SimBoardMaxKSamples = dlg.SimBoardMaxKSamples;
        // Real boards in use do not change with the simulated ones.
        reopen = UseSimulatedBoards() != 0;
    }
    config.SimTriggerTimeout_ms = dlg.SimTriggerTimeout_ms;
    // The dialog's values are turned into booleans before comparing, so any nonzero value equals a
    // stored true and causes no needless reopen.
    if ((dlg.UseSimulator != 0) != config.UseSimulator ||
        (dlg.DisableCaptureDuringDisplay != 0) != config.DisableCaptureDuringDisplay ||
        (dlg.DisableMemoryMappedFiles != 0) != config.DisableMemoryMappedFiles ||
        (dlg.AutoConfigureMemory != 0) != config.AutoConfigureMemory) {
        config.UseSimulator = dlg.UseSimulator != 0;
        config.DisableCaptureDuringDisplay = dlg.DisableCaptureDuringDisplay != 0;
        config.DisableMemoryMappedFiles = dlg.DisableMemoryMappedFiles != 0;
        config.AutoConfigureMemory = dlg.AutoConfigureMemory != 0;
        reopen = true;
    }
    config.UseKorvelAbortCapture = dlg.UseKorvelAbortCapture != 0;
    if (dlg.MaxKBytesPerTransfer * 1024 != config.MaxBytesPerTransfer) {
        config.MaxBytesPerTransfer = dlg.MaxKBytesPerTransfer * 1024;
        reopen = true;
    }
    // The transfer threshold needs only the Pixfold parameters computed again, so the system stays
    // open.
    if (dlg.MinKSamplesForPixfoldTransfer * 1024 != config.MinSamplesForPixfoldTransfer) {
        config.MinSamplesForPixfoldTransfer = dlg.MinKSamplesForPixfoldTransfer * 1024;
        if (system)
            system->ComputePixfoldParameters(false);
    }
    if ((dlg.UseOldAdcCalibration != 0) != config.UseOldAdcCalibration) {
        config.UseOldAdcCalibration = dlg.UseOldAdcCalibration != 0;
        reopen = true;
    }
    if ((dlg.DisableFileCache != 0) != config.DisableFileCache || dlg.StreamBufferCount != config.StreamBufferCount) {
        config.DisableFileCache = dlg.DisableFileCache != 0;
        config.StreamBufferCount = dlg.StreamBufferCount;
        reopen = true;
    }
    if ((dlg.LimitAllocPerChannel != 0) != config.LimitAllocPerChannel ||
        dlg.MaxKBytesAllocPerChannel * 1024 != config.MaxAllocBytesPerChannel) {
        config.LimitAllocPerChannel = dlg.LimitAllocPerChannel != 0;
        config.MaxAllocBytesPerChannel = dlg.MaxKBytesAllocPerChannel * 1024;
        reopen = true;
    }
    // ECC is applied by rearming the clock of each board, without a reopen.
    if ((dlg.DisableECC != 0) != config.DisableECC) {
        config.DisableECC = dlg.DisableECC != 0;
        for (CBoard* board : SystemBoards())
            RearmBoard(board, kRearmClock);
    }
    // A changed mode is stored but does not ask for a reopen by itself.
    config.KorvelDSOMode = dlg.Mode;
    // Compared with the resolved folder, not with config.TempFolder, which may be empty.
    if (dlg.TempFolder != folder) {
        config.TempFolder = dlg.TempFolder;
        reopen = true;
    }
    // Once, whatever asked for it; during a run it stops with 32785 pending and resumes.
    if (reopen)
        ReopenSystem();
    else
        RefreshDisplay();
}

void CKorvelDsoDlg::OnDebugFlags()
{
    CConfig& config = CConfig::Instance();
    CDebugFlagsDlg dlg(this);
    dlg.Flags = config.DebugFlags;
    dlg.MaxKSamplesPerBuffer = config.MaxSamplesPerBufferForDisplay / 1024;
    if (dlg.DoModal() != platform::IDOK)
        return;
    // Exclusive or leaves just the bits that differ. Going from 0x0082 to 0x1002 gives 0x1080,
    // which rebuilds the Tools menu and reopens the system.
    const std::uint32_t changed = config.DebugFlags ^ dlg.Flags;
    config.DebugFlags = dlg.Flags;
    // Driver tracing follows bit 0x2 of the new flags on every OK, whether or not that bit
    // changed.
    theDriverApi.SetTrace((dlg.Flags & 0x2u) != 0 ? 1 : 0);
    config.MaxSamplesPerBufferForDisplay = dlg.MaxKSamplesPerBuffer * 1024;
    if (changed & 0x80u)
        InitToolsMenu();
    // Either of the bits 0x8000 and 0x1000 calls for a reopen. It comes last, so the system opens
    // again with the new flags and buffer size already stored.
    if (changed & 0x9000u)
        ReopenSystem();
}
