#pragma once

#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalSheetState.h"
#include "platform/Thread.h"
#include "platform/ui/PropertySheet.h"

#include <QPixmap>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class QTimer;
class CCalBusyPage;
class CCalConfirmPage;
class CCalFinishPage;
class CCalModeBasicPage;
class CCalModeBatchPage;
class CCalOptionsPage;
class CCalPlugin;
class CCalPluginPage;
class CCalReportPage;
class CCalSwitchPluginPage;
class CCalWelcomePage;

// The calibration wizard: welcome, mode, options, plugin, switch, report, confirm, busy and
// finish pages. It loads the calibration settings into its pages when built and saves them
// when it closes, checks the boards before a run, runs the calibration worker on its own
// thread while the busy page is shown (progress and the plugins' operator prompts come back
// by sent messages, the board's LED blinking meanwhile), and at Finish writes the new
// calibration data to the boards. UI thread; the worker shares only State().
class CCalPropSheet : public platform::PropertySheet
{
    Q_OBJECT
public:
    static constexpr int IDC_REPORT = 1848;
    // Page indexes.
    enum Page
    {
        PageWelcome,
        PageMode,
        PageOptions,
        PagePlugin,
        PageSwitch,
        PageReport,
        PageConfirm,
        PageBusy,
        PageFinish,
    };

    CCalPropSheet(std::uint32_t captionId, QWidget* parent, int startPage, QPixmap watermark, QPixmap header,
                  bool batch);
    ~CCalPropSheet() override;

    // Reads the settings file (null: "Calibrator.ini") into the pages; CCalConfig::Read's result.
    bool LoadSettings(const std::filesystem::path* path);
    // The pages into the settings, written to the file (null: "Calibrator.ini").
    bool SaveSettings(const std::filesystem::path* path);
    // Task kind, mask and count from the mode page in use.
    void UpdateTaskMask();

    // The devices of a run: the pages' selections go to the state first.
    int OpenPlugins(std::string* error);
    CCalPlugin* OpenPlugin(const std::string& path, int* errorKind)
    {
        return m_state.OpenPlugin(path, errorKind);
    }
    static void FormatPluginError(const std::string& path, const int* errorKind, std::string* target)
    {
        CCalSheetState::FormatPluginError(path, errorKind, target);
    }
    void ClosePlugin(int slot) { m_state.ClosePlugin(slot); }
    void ClosePlugins() { m_state.ClosePlugins(); }

    // The busy page's: 1 when the worker runs; 0 with the reason in the result text.
    int StartCalibration();
    // The finish page's.
    void EndCalibration();
    // Cancel during a run: the worker stops at its next step and presses Next.
    void AbortCalibration();
    // 1 to let the wizard end.
    int FinishWizard();
    // Waits for the worker, serving its sends. True when none is left running.
    bool JoinWorker();
    bool WorkerRunning() const { return m_worker.Joinable(); }

    CCalSheetState& State() { return m_state; }
    CCalPluginInfoList& PluginList() { return m_pluginList; }
    bool IsBatch() const { return m_batch; }
    bool RestartRequested() const { return m_restart; }

    CCalWelcomePage& WelcomePage() { return *m_welcome; }
    CCalModeBasicPage& ModeBasicPage() { return *m_modeBasic; }
    CCalModeBatchPage& ModeBatchPage() { return *m_modeBatch; }
    CCalOptionsPage& OptionsPage() { return *m_options; }
    CCalPluginPage& PluginPage() { return *m_plugin; }
    CCalSwitchPluginPage& SwitchPage() { return *m_switch; }
    CCalReportPage& ReportPage() { return *m_report; }
    CCalConfirmPage& ConfirmPage() { return *m_confirm; }
    CCalBusyPage& BusyPage() { return *m_busy; }
    CCalFinishPage& FinishPage() { return *m_finish; }

    // The blinking LED of a prompt (a 500 ms timer) and its tick.
    QTimer* LedTimer() const { return m_ledTimer; }
    int LedBoard() const { return m_ledBoard; }
    void OnTimer();

    bool OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnHelpInfo() override;

private:
    void Initialize();
    // Steps 4 to 9 of the initialisation: the settings into the pages.
    void SettingsToPages();
    void PagesToState();
    bool CheckPcieLinkWidth();
    bool CheckOnBoardMemory();
    // A pre-check's question; No refuses the run with that result text.
    bool CalibrateAnyway(const std::string& question, std::uint32_t refusedResult);
    void OnReport();
    // The window is gone: its position and the pages' choices are stored.
    void OnNcDestroy();
    std::intptr_t OnCalibratorPrompt(std::uintptr_t boardIndex, std::intptr_t text);
    std::intptr_t OnWizardProgress(std::uintptr_t code, std::intptr_t value);

    std::unique_ptr<CCalWelcomePage> m_welcome;
    std::unique_ptr<CCalModeBasicPage> m_modeBasic;
    std::unique_ptr<CCalModeBatchPage> m_modeBatch;
    std::unique_ptr<CCalOptionsPage> m_options;
    std::unique_ptr<CCalPluginPage> m_plugin;
    std::unique_ptr<CCalSwitchPluginPage> m_switch;
    std::unique_ptr<CCalReportPage> m_report;
    std::unique_ptr<CCalConfirmPage> m_confirm;
    std::unique_ptr<CCalBusyPage> m_busy;
    std::unique_ptr<CCalFinishPage> m_finish;
    bool m_restart = false;
    bool m_batch;
    bool m_shown = false;
    CCalPluginInfoList m_pluginList;
    CCalSheetState m_state;
    QTimer* m_ledTimer;
    int m_ledBoard = -1; // 1-based
    int m_ledState = 0;
    platform::Thread m_worker;
};
