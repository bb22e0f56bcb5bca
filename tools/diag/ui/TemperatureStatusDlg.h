#pragma once

#include "kvx/PowerMonitor.h"
#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CWindowPos;
class QTimer;

// The modeless "Power Monitor" window: up to 50 power-monitor channels of one board of the
// configured system (voltages, currents, temperatures), read from the driver every second,
// each box coloured by its limits with its ideal value and limits as a tip; Clear Int. reports
// and clears the limit alarms. On simulated boards nothing is read and every box stays empty.
//
// A failed query is logged and stops the refresh (the window stays); choosing a board again
// retries. The main window keeps one instance (Create); closing it destroys the window, which
// announces template 57308.
class CTemperatureStatusDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 57308
    };
    static constexpr int IDC_BOARD = 6648;
    static constexpr int IDC_CLEAR_INT = 6655;
    static constexpr int kTimerId = 57310;
    static constexpr int kPeriod_ms = 1000;

    explicit CTemperatureStatusDlg(QWidget* parent = nullptr);
    ~CTemperatureStatusDlg() override;

    CWindowPos* m_pWindowPos = nullptr;

    // Reads the channels (unless simulated) and shows them; false when the query failed.
    bool Refresh();
    bool StartTimer();
    // One period of the timer: a refresh, the timer stopped when it fails.
    void Tick();
    bool TimerActive() const;
    void OnClearInterrupts();
    void Close(int result);

    std::int32_t BoardId() const { return m_boardId; }
    const std::vector<kvx::power_monitor_channel_t>& Channels() const { return m_channels; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OnBoardChanged();
    void ShowChannels();
    // The channels' handle of the configured system's board, or null.
    void* BoardHandle() const;

    std::int32_t m_boardId = 1;
    std::int32_t m_boardCount = 1;
    std::vector<kvx::power_monitor_channel_t> m_channels;
    QTimer* m_timer = nullptr;
};
