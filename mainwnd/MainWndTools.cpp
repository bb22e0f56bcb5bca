// The settings tool windows of the main window: the trigger tool (one per window, switched
// between boards) and the trigger sweep, their commands, and the refreshes the window gives
// them when the settings change elsewhere.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/PluginList.h"
#include "acquisition/ui/PluginDlg.h"
#include "analysis/ui/AdcDlg.h"
#include "analysis/ui/FilterDlg.h"
#include "analysis/ui/MathDlg.h"
#include "analysis/ui/ReferenceDlg.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "display/Canvas.h"
#include "display/CanvasEngineHost.h"
#include "display/ui/ViewPropSheet.h"
#include "mainwnd/AuxDlg.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/ChannelMaskDlg.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/HorizontalDlg.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/SpectrumInfoHost.h"
#include "mainwnd/SweepDlg.h"
#include "mainwnd/ToolWindowPosition.h"
#include "mainwnd/TriggerDlg.h"
#include "mainwnd/VerticalDlg.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"
#include "sim/ui/SimulatorDlg.h"
#include "tools/diag/ui/CoprocDlg.h"
#include "tools/diag/ui/DacDlg.h"
#include "tools/diag/ui/FindDlg.h"
#include "tools/diag/ui/FpgaDlg.h"
#include "tools/diag/ui/InfoDlg.h"
#include "tools/diag/ui/RelayDlg.h"

#include <QTimer>
#include <algorithm>
#include <cstring>

void CKorvelDsoDlg::InstallToolWindows()
{
    MapCommandRange(cmd::ConfigureTrigger.first, cmd::ConfigureTrigger.last, [this](std::uint32_t id) {
        const int board = static_cast<int>(id - cmd::ConfigureTrigger.first);
        if (board >= CConfig::Instance().BoardCount)
            return;
        m_frontPanel->m_nSelectedBoard = board;
        OpenTriggerDlg(board);
    });
    MapCommand(cmd::PanelTriggerSettings, [this] { OpenTriggerDlg(m_frontPanel->m_nSelectedBoard); });
    MapCommand(cmd::ContextConfigureTrigger, [this] {
        if (const int board = CGlobal::Instance().ContextChannel.load(); board < 32)
            OpenTriggerDlg(board);
    });
    MapCommand(cmd::TriggerSweep, [this] { OnTriggerSweep(); });

    // The panel's "..." and the context menus' Horizontal rows are second ways to this one.
    MapCommand(cmd::ConfigureHorizontal, [this] { OpenHorizontalDlg(); });

    MapCommandRange(cmd::ConfigureInput.first, cmd::ConfigureInput.last, [this](std::uint32_t id) {
        OpenVerticalDlg(static_cast<int>(id - cmd::ConfigureInput.first));
    });
    MapCommand(cmd::PanelInputSettings, [this] { OpenVerticalDlg(m_frontPanel->m_nSelectedInput); });
    // By the context channel: an input, math or reference channel's tool.
    MapCommand(cmd::ContextConfigure, [this] {
        if (const int channel = CGlobal::Instance().ContextChannel.load(); channel >= 0 && channel < 64)
            OpenVerticalDlg(channel);
        else if (channel >= 64 && channel < 72)
            OpenMathDlg(channel - 64);
        else if (channel >= 72 && channel < 80)
            OpenReferenceDlg(channel - 72);
    });
    MapCommand(cmd::ConfigureInputEnables, [this] { OpenChannelMaskDlg(); });

    MapCommandRange(cmd::ConfigureSimulator.first, cmd::ConfigureSimulator.last, [this](std::uint32_t id) {
        OpenSimulatorDlg(static_cast<int>(id - cmd::ConfigureSimulator.first));
    });
    // The panel's Simulator... button (kept disabled) is a second way to the input's channel.
    MapCommand(cmd::PanelSimulator, [this] { OpenSimulatorDlg(m_frontPanel->m_nSelectedInput); });

    // The context menu's "Configure view..." is a second way to this one.
    MapCommand(cmd::ConfigureView, [this] { OpenViewPropSheet(); });

    // The context menu's "&Configure plugins..." is a second way to this one.
    MapCommand(cmd::ConfigurePlugins, [this] { OnPlugins(); });
    MapCommand(cmd::ContextConfigureActivePlugin, [this] { OnConfigureActivePlugin(); });
    MapCommand(cmd::BoardInformation, [this] { OnBoardInformation(); });
    MapCommand(cmd::ToolsDigitalFilter, [this] { OpenFilterDlg(); });
    MapCommand(cmd::ToolsSpectrumInformation, [this] { OnSpectrumInformation(); });
}

void CKorvelDsoDlg::OnSpectrumInformation()
{
    if (!m_canvasHost)
        return;
    CConfig& config = CConfig::Instance();
    const int record = CanvasObject() ? CanvasObject()->RecordIndex() : 0;
    CSpectrumInfoHost host(*m_canvasHost, record, config.ViewMode == 1);
    // Nothing to analyse: no capture and no reference channel to show.
    bool anyReference = false;
    for (int r = 0; r < config.ReferenceChannelCount && !anyReference; ++r)
        anyReference = host.IsChannelEnabled(CAdcDlg::kFirstReference + r);
    if (!host.HaveCapturedData() && !anyReference) {
        platform::MessageBeep(platform::MB_OK);
        return;
    }
    CAdcDlg dlg(host, this);
    dlg.DcLeakageBins = config.DcLeakage_bins;
    dlg.FundamentalLeakageBins = config.FundamentalLeakage_bins;
    dlg.HarmonicLeakageBins = config.HarmonicLeakage_bins;
    dlg.MaxHarmonicOrder = config.MaxHarmonicOrder;
    dlg.PreferredChannel = m_frontPanel->m_nSelectedInput;
    if (dlg.DoModal() != platform::IDOK)
        return;
    config.DcLeakage_bins = dlg.DcLeakageBins;
    config.FundamentalLeakage_bins = dlg.FundamentalLeakageBins;
    config.HarmonicLeakage_bins = dlg.HarmonicLeakageBins;
    config.MaxHarmonicOrder = dlg.MaxHarmonicOrder;
}

void CKorvelDsoDlg::OnBoardInformation()
{
    // The board of the input panel's channel, numbered from 1, in the factory in use.
    const CConfig& config = CConfig::Instance();
    const int perBoard = std::max(config.ChannelsPerBoard, 1);
    const auto board = static_cast<std::uint32_t>(m_frontPanel->m_nSelectedInput / perBoard + 1);
    CInfoDlg info(static_cast<std::uint32_t>(config.SystemId), board,
                  CGlobal::Instance().GetBoardFactory(config.UseSimulator ? 1 : 0), this);
    info.DoModal();
}

void CKorvelDsoDlg::OnPlugins()
{
    CConfig& config = CConfig::Instance();
    CPluginList& plugins = CPluginList::Instance();
    CPluginDlg dlg(plugins, this);
    dlg.PluginsOn = config.EnablePlugins ? 1 : 0;
    if (dlg.DoModal() != platform::IDOK)
        return;
    config.EnablePlugins = dlg.PluginsOn != 0;
    plugins.SaveEnabled();
    plugins.ApplyEnabled();
    // A run starts again with the new plugin set once it has stopped.
    if (IsAcquisitionRunning())
        StopAcquisition(cmd::ConfigurePlugins, 0);
    else
        RefreshDisplay();
}

void CKorvelDsoDlg::OnConfigureActivePlugin()
{
    // GetSelected answers only while plugins are on; bit 0 of the flags: it has a dialog.
    CPluginInfo* plugin = CPluginList::Instance().GetSelected();
    if (plugin && (plugin->m_flags & 1u))
        plugin->Configure(Handle());
}

bool CKorvelDsoDlg::RaiseTool(QWidget* tool)
{
    if (!tool)
        return false;
    tool->show();
    tool->raise();
    tool->activateWindow();
    return true;
}

void CKorvelDsoDlg::LogToolFailure(const char* failure)
{
    if (failure)
        LogPrintf("%s", failure);
}

CFilterDlg* CKorvelDsoDlg::FilterTool() const
{
    return OpenTool<CFilterDlg>();
}

void CKorvelDsoDlg::OpenFilterDlg()
{
    if (CFilterDlg* open = FilterTool(); RaiseTool(open)) {
        return;
    }
    StartTool(MakeTool<CFilterDlg>(this), "FilterDlg", "[1427] New CFilterDlg failed");
}

CViewPropSheet* CKorvelDsoDlg::ViewPropSheet() const
{
    return OpenTool<CViewPropSheet>();
}

void CKorvelDsoDlg::OpenViewPropSheet()
{
    const int page = CConfig::Instance().ViewMode;
    if (CViewPropSheet* open = ViewPropSheet(); RaiseTool(open)) {
        open->SetActivePage(page);
        return;
    }
    StartTool(MakeTool<CViewPropSheet>(sid::ConfigureView, this, page), "ViewPropSheet", nullptr);
}

CChannelMaskDlg* CKorvelDsoDlg::ChannelMaskTool() const
{
    return OpenTool<CChannelMaskDlg>();
}

void CKorvelDsoDlg::OpenChannelMaskDlg()
{
    if (CChannelMaskDlg* open = ChannelMaskTool(); RaiseTool(open)) {
        return;
    }
    StartTool(MakeTool<CChannelMaskDlg>(this), "ChannelMaskDlg", "[1575] New CChannelMaskDlg failed");
}

CSimulatorDlg* CKorvelDsoDlg::SimulatorTool() const
{
    return OpenTool<CSimulatorDlg>();
}

void CKorvelDsoDlg::OpenSimulatorDlg(int channel)
{
    if (channel < 0 || channel >= CConfig::Instance().ChannelCount)
        return;
    if (CSimulatorDlg* open = SimulatorTool(); RaiseTool(open)) {
        open->SelectChannel(channel);
        return;
    }
    CSimulatorDlg* dlg = MakeTool<CSimulatorDlg>([this] { RefreshDisplay(); });
    if (dlg)
        dlg->ChannelIndex = channel;
    StartTool(dlg, "SimulatorDlg", "[477] New CSimulatorDlg failed");
}

CHorizontalDlg* CKorvelDsoDlg::HorizontalTool() const
{
    return OpenTool<CHorizontalDlg>();
}

void CKorvelDsoDlg::OpenHorizontalDlg()
{
    if (CHorizontalDlg* open = HorizontalTool(); RaiseTool(open)) {
        return;
    }
    StartTool(MakeTool<CHorizontalDlg>(this), "HorizontalDlg", "[473] New CHorizontalDlg failed");
}

void CKorvelDsoDlg::RunHorizontalDlgModal(QWidget* parent)
{
    RunToolModal<CHorizontalDlg>(parent);
}

void CKorvelDsoDlg::RunVerticalDlgModal(QWidget* parent)
{
    RunToolModal<CVerticalDlg>(parent);
}

void CKorvelDsoDlg::RunTriggerDlgModal(QWidget* parent)
{
    RunToolModal<CTriggerDlg>(parent);
}

void CKorvelDsoDlg::ConnectCanvasDrags(CCanvasEngineHost& host)
{
    host.onTriggerPosition = [this](double percent) {
        CHorizontalDlg* horizontal = HorizontalTool();
        return horizontal ? horizontal->SetTriggerPosition(percent) : percent;
    };
    host.onTriggerDelay = [this](std::uint32_t samples) {
        if (CHorizontalDlg* horizontal = HorizontalTool())
            horizontal->SetTriggerDelay(samples);
    };
    // A double-click on the canvas opens the item's settings through a posted command.
    host.onCommand = [this](std::uint32_t id) { PostCommand(id); };
    // Settings the canvas drags change reach the boards through the tools' apply step.
    host.onApplyBoard = [](int board, int parts) {
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        if (!system)
            return;
        const int rearm = ((parts & ICanvasHost::ApplyAll) ? kRearmAll : 0) |
                          ((parts & ICanvasHost::ApplyTrigger) ? kRearmTrigger : 0) |
                          ((parts & ICanvasHost::ApplyHeld) ? kRearmHeld : 0);
        const int count = system->GetBoardCount();
        for (int b = board < 0 ? 0 : board; b < (board < 0 ? count : std::min(board + 1, count)); ++b)
            RearmBoard(system->GetBoard(b), rearm);
    };
}

CVerticalDlg* CKorvelDsoDlg::VerticalTool() const
{
    return OpenTool<CVerticalDlg>();
}

void CKorvelDsoDlg::OpenVerticalDlg(int channel)
{
    if (channel < 0 || channel >= 64)
        return;
    if (CVerticalDlg* open = VerticalTool(); RaiseTool(open)) {
        open->SelectChannel(channel);
        return;
    }
    CVerticalDlg* dlg = MakeTool<CVerticalDlg>(this);
    if (dlg)
        dlg->ChannelIndex = channel;
    StartTool(dlg, "VerticalDlg", "[474] New CVerticalDlg failed");
}

void CKorvelDsoDlg::OnInputSettingsChanged()
{
    UpdateControls();
    PanelClearPersistence();
    RefreshDisplay();
    if (CVerticalDlg* vertical = VerticalTool())
        vertical->LoadChannel();
    if (CChannelMaskDlg* mask = ChannelMaskTool())
        mask->Refresh();
}

CTriggerDlg* CKorvelDsoDlg::TriggerTool() const
{
    return OpenTool<CTriggerDlg>();
}

void CKorvelDsoDlg::OpenTriggerDlg(int board)
{
    if (board < 0 || board >= CConfig::Instance().BoardCount)
        return;
    if (CTriggerDlg* open = TriggerTool(); RaiseTool(open)) {
        open->SelectBoard(board);
        return;
    }
    CTriggerDlg* dlg = MakeTool<CTriggerDlg>(this);
    if (dlg)
        dlg->BoardIndex = board;
    StartTool(dlg, "TriggerDlg", "[472] New CTriggerDlg failed");
}

void CKorvelDsoDlg::OnTriggerSweep()
{
    CSweepDlg dlg(this);
    CWindowPos* pos = WindowPosNamed("SweepDlg");
    if (pos && pos->x == -1 && pos->y == -1) {
        const QRect frame = frameGeometry();
        pos->x = frame.right() + 1;
        pos->y = frame.top() - 1;
    }
    dlg.m_pWindowPos = pos;
    dlg.DoModal();
}

void CKorvelDsoDlg::PanelChanged(int controlId, int channel)
{
    switch (controlId) {
    case CFrontPanel::IDC_TRIGGER_SETTINGS:
        if (CTriggerDlg* trigger = TriggerTool())
            trigger->Refresh();
        break;
    case CFrontPanel::IDC_HORIZONTAL_SETTINGS:
        if (CHorizontalDlg* horizontal = HorizontalTool())
            horizontal->Refresh();
        break;
    case CFrontPanel::IDC_INPUT_DISABLE:
        if (CHorizontalDlg* horizontal = HorizontalTool())
            horizontal->SyncTriggerPosition();
        [[fallthrough]];
    case CFrontPanel::IDC_INPUT_SCALE:
        if (CVerticalDlg* vertical = VerticalTool(); vertical && vertical->ChannelIndex == channel)
            vertical->Refresh();
        break;
    case CFrontPanel::IDC_MATH_DISABLE:
        if (CMathDlg* math = MathTool())
            math->FillChannelCombo();
        break;
    case cmd::ConfigureInputEnables:
        if (CChannelMaskDlg* mask = ChannelMaskTool())
            mask->Refresh();
        if (CVerticalDlg* vertical = VerticalTool())
            vertical->LoadChannel();
        break;
    default:
        break;
    }
}

void CKorvelDsoDlg::UpdateOpenToolWindows()
{
    if (CTriggerDlg* trigger = TriggerTool())
        trigger->Refresh();
    if (CHorizontalDlg* horizontal = HorizontalTool())
        horizontal->Refresh();
    if (CVerticalDlg* vertical = VerticalTool())
        vertical->Refresh();
    if (CChannelMaskDlg* mask = ChannelMaskTool())
        mask->Initialize();
    if (CReferenceDlg* reference = ReferenceTool())
        reference->FillChannelCombo();
    if (CMathDlg* math = MathTool())
        math->FillChannelCombo();
    // The AUX tool's board may be gone: it closes and announces itself.
    if (CAuxDlg* aux = AuxTool())
        aux->Close(platform::IDCANCEL);
    if (CSimulatorDlg* simulator = SimulatorTool())
        simulator->RefreshChannelList();
    // The filter tool's channels may be gone with their boards: it closes and announces itself.
    if (CFilterDlg* filter = FilterTool())
        filter->DestroyWindow();
    // The register and coprocessor tools hold handles of the old system's boards: they close
    // (a map transfer under way ends first) and announce themselves.
    if (CFpgaDlg* registers = FpgaTool())
        registers->DestroyWindow();
    if (CCoprocDlg* coprocessor = CoprocTool())
        coprocessor->DestroyWindow();
    // The DAC tool keeps its codes in the registry as it closes.
    if (CDacDlg* dac = DacTool())
        dac->Close(platform::IDCANCEL);
    // A relay test under way ends first; the tool goes once its handler has returned.
    if (CRelayDlg* relayTool = RelayTool())
        relayTool->Close(platform::IDCANCEL);
    // Find searched the old system's buffers: it closes and announces itself. The log window and
    // the Power Monitor stay.
    if (CFindDlg* finder = FindTool())
        finder->Close(platform::IDCANCEL);
    // The sheet may be inside its own apply (a new FFT length reopens the system from there):
    // it closes once control is back in the event loop.
    if (CViewPropSheet* sheet = ViewPropSheet())
        QTimer::singleShot(0, sheet, [sheet] { sheet->DestroyWindow(); });
}

CMathDlg* CKorvelDsoDlg::MathTool() const
{
    return OpenTool<CMathDlg>();
}

void CKorvelDsoDlg::OpenMathDlg(int channel)
{
    if (channel < 0 || channel >= std::min(CConfig::Instance().MathChannelCount, CConfig::kMaxMathChannels))
        return;
    if (CMathDlg* open = MathTool(); RaiseTool(open)) {
        open->SelectChannel(channel);
        return;
    }
    CMathDlg* dlg = MakeTool<CMathDlg>(this);
    if (dlg)
        dlg->CurrentChannel = channel;
    StartTool(dlg, "MathDlg", "[475] New CMathDlg failed");
}

// --- IMathDlgHost ---

void CKorvelDsoDlg::MathControlsChanged()
{
    UpdateControls();
}

void CKorvelDsoDlg::MathColorChanged()
{
    UpdateAllPanels();
}

void CKorvelDsoDlg::MathSettingsChanged()
{
    OnMathSettingsChanged();
}

// --- IToolWindowHost ---

void CKorvelDsoDlg::ToolUpdateTriggerMarkers(int board)
{
    UpdateTriggerMarkers(board);
}

void CKorvelDsoDlg::ToolUpdateTriggerColor()
{
    UpdateTriggerColor();
}

void CKorvelDsoDlg::ToolHighlightTriggerLevel(int marker, bool on)
{
    if (m_canvasObject)
        m_canvasObject->HighlightTriggerLevel(marker, on);
}

void CKorvelDsoDlg::ToolRefreshDisplay()
{
    RefreshDisplay();
}

void CKorvelDsoDlg::ToolSetRangeFromScale(int channel)
{
    SetRangeFromScale(channel);
}

void CKorvelDsoDlg::ToolUpdateSampleRate()
{
    UpdateSampleRate();
}

void CKorvelDsoDlg::ToolUpdateAllPanels()
{
    UpdateAllPanels();
}

void CKorvelDsoDlg::ToolInputSettingsChanged()
{
    OnInputSettingsChanged();
}
