#pragma once

#include "mainwnd/CommandRouter.h"
#include "mainwnd/ICommandState.h"
#include "mainwnd/IRunControl.h"
#include "mainwnd/MainMenu.h"

#include <functional>

class CKorvelDsoDlg;
class QMenuBar;

namespace platform {
class CommandSet;
} // namespace platform

// The command table inside the main window: the router, which runs the window's commands
// with their rules and the stop-run-resume path, and the main menu on the window's menu bar.
// The rules read the window, the settings, the board system and the engine as they are.
class CMainWindowCommands final : public IRunControl, public ICommandState
{
public:
    CMainWindowCommands(CKorvelDsoDlg& window, QMenuBar* bar, platform::CommandSet& commands);
    CMainWindowCommands(const CMainWindowCommands&) = delete;
    CMainWindowCommands& operator=(const CMainWindowCommands&) = delete;

    CCommandRouter& Router() { return m_router; }
    CMainMenu& Menu() { return m_menu; }

    // The start of a run for the commands that resume a run they stopped; the window's own
    // StartAcquisition when none is given.
    using StartFunction = std::function<int(int records, int transfers, int count, int save, int value)>;
    void SetStartAcquisition(StartFunction start) { m_start = std::move(start); }

    // IRunControl
    bool AcquisitionRunning() const override;
    bool StopAcquisition(std::uint64_t pendingCommand, std::int64_t pendingValue) override;
    int StartAcquisition(int records, int transfers, int count, int save, int value) override;
    int& ResumeRun() override;

    // ICommandState
    bool Running() const override { return AcquisitionRunning(); }
    bool HaveDisplayData() const override;
    int RecordCount() const override;
    bool PrinterPresent() const override;
    bool CaptureFileKnown() const override;
    bool RemoteSupportFound() const override;
    int ContextChannel() const override;
    int BoardCount() const override;
    int ChannelCount() const override;
    bool ChannelDisabled(int channel) const override;
    bool ChannelShowsCursors(int channel) const override;
    bool HorizontalCursorsShown() const override;
    int ViewMode() const override;
    int MeterType() const override;
    bool PluginsEnabled() const override;
    bool SweepEnabled() const override;
    std::uint32_t DebugFlags() const override;
    int RecentFileCount() const override;
    bool FullScreen() const override;
    int SelectedBoard() const override;
    bool ApiTraceOn() const override;
    bool BoardHasCoprocessor(int board) const override;
    std::optional<bool> MasterSupportsPixfold() const override;
    std::optional<bool> MasterSupportsAutoDma() const override;
    std::optional<bool> MasterStreamingCapable() const override;
    bool BenchmarkCapable() const override;
    bool SelectedPluginConfigurable() const override;
    bool ApiLibraryLoaded() const override;
    bool ApiLogExists() const override;

private:
    CKorvelDsoDlg& m_window;
    CCommandRouter m_router;
    CMainMenu m_menu;
    StartFunction m_start;
};
