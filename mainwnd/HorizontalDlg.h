#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CBoard;
class CWindowPos;
class IToolWindowHost;
class QComboBox;

// The "Configure Horizontal" tool window: the trigger delay and position in the record, and
// the sample clock (internal with an automatic rate, a chosen rate or a PLL frequency, or
// external with its type, frequency, decimation, edge, level and bad-clock options, and dual
// edge sampling). It loads the master board's settings and applies them to every board,
// rearming their clock and trigger parameters without stopping a run. Modeless from the main
// window (template 137 announced when it closes), modal from the wizards. The canvas's drags
// set the shown trigger position and delay (SetTriggerPosition, SetTriggerDelay).
class CHorizontalDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 137
    };
    static constexpr int IDC_DELAY = 1109;
    static constexpr int IDC_DELAY_UNIT = 1120;
    static constexpr int IDC_POSITION = 1104;
    static constexpr int IDC_POSITION_SPIN = 1115;
    static constexpr int IDC_PRETRIGGER = 1121;
    static constexpr int IDC_INTERNAL = 1112;
    static constexpr int IDC_EXTERNAL = 1113;
    static constexpr int IDC_AUTOMATIC = 1130;
    static constexpr int IDC_SELECT_RATE = 1131;
    static constexpr int IDC_SELECT_PLL = 1132;
    static constexpr int IDC_RATE = 1106;
    static constexpr int IDC_PLL = 1127;
    static constexpr int IDC_PLL_SPIN = 1128;
    static constexpr int IDC_CLOCK_TYPE_LABEL = 1431;
    static constexpr int IDC_CLOCK_TYPE = 1432;
    static constexpr int IDC_EXT_MHZ_LABEL = 1118;
    static constexpr int IDC_EXT_MHZ = 1108;
    static constexpr int IDC_DECIMATION_LABEL = 1116;
    static constexpr int IDC_DECIMATION = 1107;
    static constexpr int IDC_DECIMATION_SPIN = 1114;
    static constexpr int IDC_EDGE_LABEL = 1117;
    static constexpr int IDC_EDGE = 1105;
    static constexpr int IDC_LEVEL_LABEL = 1122;
    static constexpr int IDC_LEVEL = 1123;
    static constexpr int IDC_LEVEL_SPIN = 1125;
    static constexpr int IDC_OCT_IGNORE = 1907;
    static constexpr int IDC_GOOD_LABEL = 1901;
    static constexpr int IDC_GOOD = 1905;
    static constexpr int IDC_GOOD_SPIN = 1904;
    static constexpr int IDC_BAD_LABEL = 1900;
    static constexpr int IDC_BAD = 1908;
    static constexpr int IDC_BAD_SPIN = 1903;
    static constexpr int IDC_DUAL_EDGE = 1129;
    static constexpr int IDC_APPLY = 1427;

    explicit CHorizontalDlg(IToolWindowHost* host = nullptr, QWidget* parent = nullptr);
    ~CHorizontalDlg() override;

    // Reloads everything from the master board's settings.
    void Refresh();
    // The canvas's drags: shown only, nothing is written until Apply.
    double SetTriggerPosition(double percent);
    void SetTriggerDelay(std::uint32_t samples);
    // The spin and texts from the stored position (after a channel was enabled or disabled).
    void SyncTriggerPosition();
    bool Apply();
    bool IsModified() const;
    // Hz of the clock the controls describe; 0 when it is not positive.
    double GetSampleRate() const;
    // Pre-trigger samples of a position: truncation of SamplesPerRecord × p / 100, aligned down.
    static std::uint32_t PreTriggerSamples(double percent);

    std::int32_t EdgePosition = 0;
    std::int32_t RatePosition = 0;
    std::int32_t Decimation = 1;
    double ExternalMHz = 0.0;
    std::int32_t DelayUnit = 0;
    double PositionPercent = 0.0;
    std::int32_t ClockTypePosition = 0;
    std::int32_t LevelPercent = 50;
    std::uint32_t GoodClockNs = 1280;
    std::uint32_t BadClockNs = 1280;
    std::int32_t PllMHz = 10;
    std::int32_t DualEdge = 0;
    std::int32_t Internal = 1;
    std::int32_t Automatic = 1;
    double InternalMHz = 0.0;
    std::uint32_t DelaySamples = 0;
    CWindowPos* m_pWindowPos = nullptr;
    std::int32_t ClockTypeId = 2;
    std::int32_t OctIgnore = 0;
    std::int32_t PllMode = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void FillSampleRates();
    void FillClockTypes();
    void UpdateControls();
    bool ParseTriggerDelay();
    double ClampTriggerPosition(double percent);
    void ShowPosition();
    void ShowDelay();
    void OnChangePosition();
    void OnSelchangeSampleRate();
    void OnSelchangeDelayUnit();
    void OnSelchangeClockType();
    // The position spin moved to pos: the position follows, clamped.
    void OnDeltaposPosition(int pos);
    // The good (IDC_GOOD) or bad duration spin moved to pos: its member takes the step.
    void OnDeltaposClockDuration(int editId, int pos);
    bool Refuse(const std::string& text, int focusId);
    bool CheckPllRate(CBoard& master, double minimum, double maximum, int mhz, int focusId);
    QComboBox* Combo(int id) const;
    bool Checked(int id) const;

    IToolWindowHost* m_host;
    bool m_selectableClockTypes = false;
    bool m_externalLevel = false;
    bool m_intClkPll = false;
    bool m_dualEdgeSupported = false;
    bool m_octSupported = false;
    bool m_externalConfirmed = false;
    bool m_dualEdgeConfirmed = false;
    int m_loadedClockTypePosition = 0;
    std::int32_t m_loadedLevel = 50;
    std::uint32_t m_loadedGood = 1280;
    std::uint32_t m_loadedBad = 1280;
    std::int32_t m_loadedDualEdge = 0;
};
