#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CWindowPos;
class IToolWindowHost;
class QTimer;

// The modal "Trigger Sweep" dialog: steps the trigger level of one engine (J or K) of one
// board between a minimum and a maximum on a timer while acquisitions run. Each step writes
// the engine's LevelPercent, rearms the board, moves its trigger markers and asks the engine
// for a redraw. The last level stays readable (CurrentLevel) after the dialog closed.
class CSweepDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 215
    };
    static constexpr int IDC_BOARD = 1508;
    static constexpr int IDC_ENGINE = 1509;
    static constexpr int IDC_LEVEL = 1486;
    static constexpr int IDC_RUN = 1484;
    static constexpr int IDC_STOP = 1485;
    static constexpr int IDC_REPEAT = 1488;
    static constexpr int IDC_DIRECTION = 1487;
    static constexpr int IDC_MINIMUM = 1476;
    static constexpr int IDC_MINIMUM_SPIN = 1479;
    static constexpr int IDC_MAXIMUM = 1477;
    static constexpr int IDC_MAXIMUM_SPIN = 1480;
    static constexpr int IDC_STEP = 1478;
    static constexpr int IDC_STEP_SPIN = 1481;
    static constexpr int IDC_PERIOD = 1482;
    static constexpr int IDC_PERIOD_SPIN = 1483;

    enum Direction
    {
        kUp = 0,
        kDown = 1,
        kUpAndDown = 2,
        kDownAndUp = 3,
    };

    explicit CSweepDlg(IToolWindowHost* host = nullptr, QWidget* parent = nullptr);
    ~CSweepDlg() override;

    // One period of the sweep (the timer's slot).
    void Step();
    bool IsRunning() const;
    // The checks of the edits and maximum >= minimum, with the message and focus of the first
    // failure.
    bool Validate();
    // The half range in volts of the engine's source; 0 when it cannot be swept.
    double SourceVolts() const { return m_volts; }

    std::int32_t MaxLevel = 100;
    std::int32_t MinLevel = -100;
    std::int32_t StepSize = 5;
    std::int32_t StepPeriod = 500;
    std::int32_t DirectionIndex = 0;
    std::int32_t Repeat = 0;
    std::int32_t BoardIndex = 0;
    std::int32_t EngineIndex = 0;
    CWindowPos* m_pWindowPos = nullptr;
    std::int32_t CurrentLevel = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void ReadSourceLevel();
    void ShowLevel();
    void UpdateControls();
    void OnRun();
    void OnStop();
    void Highlight(bool on);
    void WriteLevel();

    IToolWindowHost* m_host;
    QTimer* m_timer;
    bool m_rising = true;
    double m_volts = 0.0;
    int m_sourceId = -1;
};
