/*
 * Answers the command router's questions about the program and carries out its run control. The
 * router gets this one object twice, as run control and as command state, and calls back through
 * those two interfaces. Nothing is cached: a query reads the window, the settings, the global
 * state or the open board system at the time of the call. Without an open system, the queries that
 * depend on it fall back to false, 0, an empty optional or, for the board count, the configured
 * value.
 */
#include "mainwnd/MainWindowCommands.h"

#include "acquisition/KorvelPlugin.h"
#include "acquisition/PluginInfo.h"
#include "acquisition/PluginList.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"

namespace {

// Null while no system is open. The pointer is borrowed from CGlobal, so callers use it at once
// and do not keep it.
const CBoardSystem* OpenSystem()
{
    return CGlobal::Instance().m_boardSystem.get();
}

const CStateMachine* Engine()
{
    const CBoardSystem* system = OpenSystem();
    return system ? system->GetEngine() : nullptr;
}

// An empty result means there is no master board to ask, which differs from false, where the board
// was asked and lacks the ability.
template <class F> std::optional<bool> MasterAbility(F ability)
{
    const CBoardSystem* system = OpenSystem();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (!master)
        return std::nullopt;
    return ability(*master);
}

// The front panel serves these buttons itself; the same ids from the context menu or from
// another window click them. (The other buttons already come through the window's dispatch.)
constexpr cmd::Id kPanelButtons[] = {
    cmd::PanelInputMinus,    cmd::PanelMathMinus,    cmd::PanelTimebaseMinus, cmd::PanelReferenceMinus,
    cmd::PanelForceTrigger,  cmd::PanelInputPlus,    cmd::PanelMathPlus,      cmd::PanelTimebasePlus,
    cmd::PanelReferencePlus, cmd::PanelDisableInput, cmd::PanelDisableMath,   cmd::PanelDisableReference,
};

} // namespace

// Members are initialised in the order they are declared, so the router receives the interfaces
// while m_menu and m_start do not exist yet; its constructor must not call StartAcquisition, which
// reads m_start.
CMainWindowCommands::CMainWindowCommands(CKorvelDsoDlg& window, QMenuBar* bar, platform::CommandSet& commands)
    : m_window(window), m_router(*this, *this), m_menu(bar, commands)
{
    m_router.Install(commands);
    // The qualified name calls ControlSite's own OnCommand without virtual dispatch, so an
    // override in the window is not entered. id is captured by value, as the loop variable is gone
    // when the handler runs.
    for (const cmd::Id id : kPanelButtons)
        m_router.Handle(id, [&window, id] { window.platform::ControlSite::OnCommand(static_cast<int>(id)); });
}

bool CMainWindowCommands::AcquisitionRunning() const
{
    return m_window.IsAcquisitionRunning();
}

bool CMainWindowCommands::StopAcquisition(std::uint64_t pendingCommand, std::int64_t pendingValue)
{
    // The interface is wider than the window's command: only the low 32 bits of pendingCommand are
    // passed on.
    return m_window.StopAcquisition(static_cast<std::uint32_t>(pendingCommand),
                                    static_cast<intptr_t>(pendingValue));
}

int CMainWindowCommands::StartAcquisition(int records, int transfers, int count, int save, int value)
{
    if (m_start)
        return m_start(records, transfers, count, save, value);
    return m_window.StartAcquisition(records, transfers, count, save, value);
}

// Returns a reference, so a caller that assigns to it changes the window's own flag.
int& CMainWindowCommands::ResumeRun()
{
    return m_window.m_bResumeRun;
}

bool CMainWindowCommands::HaveDisplayData() const
{
    const CStateMachine* engine = Engine();
    return engine && engine->HaveDisplayData.load() != 0;
}

int CMainWindowCommands::RecordCount() const
{
    const CStateMachine* engine = Engine();
    return engine ? engine->RecordCount.load() : 0;
}

bool CMainWindowCommands::PrinterPresent() const
{
    return CGlobal::Instance().m_printerPresent != 0;
}

bool CMainWindowCommands::CaptureFileKnown() const
{
    // ShowCaptureFileBrowser sets this path before its dialog opens, so it stays known even if the
    // dialog is cancelled.
    return !CGlobal::Instance().m_browseFilePath.empty();
}

bool CMainWindowCommands::RemoteSupportFound() const
{
    return !CGlobal::Instance().m_remoteConnectProgram.empty();
}

int CMainWindowCommands::ContextChannel() const
{
    return CGlobal::Instance().ContextChannel.load();
}

int CMainWindowCommands::BoardCount() const
{
    const CBoardSystem* system = OpenSystem();
    // An open system gives its own count; without one the configured count stands in, so a setting
    // of 2 gives 2 boards.
    return system ? system->GetBoardCount() : CConfig::Instance().BoardCount;
}

int CMainWindowCommands::ChannelCount() const
{
    return CConfig::Instance().ChannelCount;
}

bool CMainWindowCommands::ChannelDisabled(int channel) const
{
    // A channel without a trace counts as not disabled.
    const CChannelConfig* trace = CConfig::Instance().GetTrace(channel);
    return trace && trace->Disabled;
}

bool CMainWindowCommands::ChannelShowsCursors(int channel) const
{
    const CChannelConfig* trace = CConfig::Instance().GetTrace(channel);
    return trace && trace->ShowCursors;
}

bool CMainWindowCommands::HorizontalCursorsShown() const
{
    return CConfig::Instance().ShowCursors;
}

int CMainWindowCommands::ViewMode() const
{
    return CConfig::Instance().ViewMode;
}

int CMainWindowCommands::MeterType() const
{
    return CConfig::Instance().MeterType;
}

bool CMainWindowCommands::PluginsEnabled() const
{
    return CConfig::Instance().EnablePlugins;
}

bool CMainWindowCommands::SweepEnabled() const
{
    return CConfig::Instance().SweepEnable;
}

std::uint32_t CMainWindowCommands::DebugFlags() const
{
    return CConfig::Instance().DebugFlags;
}

int CMainWindowCommands::RecentFileCount() const
{
    return static_cast<int>(CConfigList::Instance().Entries().size());
}

bool CMainWindowCommands::FullScreen() const
{
    return m_window.m_bFullScreen;
}

int CMainWindowCommands::SelectedBoard() const
{
    return m_window.FrontPanel().m_nSelectedBoard;
}

bool CMainWindowCommands::ApiTraceOn() const
{
    return m_window.m_bApiTraceOn;
}

bool CMainWindowCommands::BoardHasCoprocessor(int board) const
{
    const CBoardSystem* system = OpenSystem();
    CBoard* b = system ? system->GetBoard(board) : nullptr;
    return b && b->HasCoprocessor();
}

std::optional<bool> CMainWindowCommands::MasterSupportsPixfold() const
{
    return MasterAbility([](CBoard& b) { return b.SupportsPixfold(); });
}

std::optional<bool> CMainWindowCommands::MasterSupportsAutoDma() const
{
    return MasterAbility([](CBoard& b) { return b.SupportsAutoDma(); });
}

std::optional<bool> CMainWindowCommands::MasterStreamingCapable() const
{
    return MasterAbility([](CBoard& b) { return b.IsStreamingCapable(); });
}

bool CMainWindowCommands::BenchmarkCapable() const
{
    const CBoardSystem* system = OpenSystem();
    return system && system->GetBusBenchmarkAllowed() != 0;
}

bool CMainWindowCommands::SelectedPluginConfigurable() const
{
    const CPluginInfo* plugin = CPluginList::Instance().GetSelected();
    return plugin && (plugin->m_flags & PLUGIN_HAS_CONFIGURE) != 0;
}

bool CMainWindowCommands::ApiLibraryLoaded() const
{
    return CGlobal::Instance().DriverLoaded();
}

bool CMainWindowCommands::ApiLogExists() const
{
    std::filesystem::path path;
    // The path is asked for only to get the result and is then dropped.
    return theDriverApi.GetApiLogPath(path);
}
