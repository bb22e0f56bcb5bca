#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>
#include <optional>

class CWindowPos;
class IToolWindowHost;
class QComboBox;

// The "Configure Trigger" tool window: the trigger of one board of the open system (how the
// engines J and K combine, each engine's source, slope and level, the external trigger input
// and the AUX trigger enable). It edits the board's block of CConfig and, when applied,
// re-derives the board's trigger parameters, sets its request marker and asks the engine for a
// redraw, so a running acquisition takes the change without stopping.
//
// The main window keeps one modeless instance (Create); a wizard runs one modally (DoModal,
// no window position). Closing stores the position and, modeless, destroys the window, which
// announces template 135 to the main window.
class CTriggerDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 135
    };
    static constexpr int IDC_BOARD = 1422;
    static constexpr int IDC_OPERATION = 1227;
    static constexpr int IDC_GROUP_J = 1238;
    static constexpr int IDC_SOURCE_J_LABEL = 1247;
    static constexpr int IDC_SOURCE_J = 1230;
    static constexpr int IDC_SLOPE_J_LABEL = 1245;
    static constexpr int IDC_SLOPE_J = 1228;
    static constexpr int IDC_LEVEL_J_LABEL = 1243;
    static constexpr int IDC_LEVEL_J = 1232;
    static constexpr int IDC_LEVEL_J_SPIN = 1236;
    static constexpr int IDC_SWEEP_J = 1489;
    static constexpr int IDC_VOLTS_J_LABEL = 1249;
    static constexpr int IDC_VOLTS_J = 1234;
    static constexpr int IDC_GROUP_K = 1239;
    static constexpr int IDC_SOURCE_K_LABEL = 1248;
    static constexpr int IDC_SOURCE_K = 1231;
    static constexpr int IDC_SLOPE_K_LABEL = 1246;
    static constexpr int IDC_SLOPE_K = 1229;
    static constexpr int IDC_LEVEL_K_LABEL = 1244;
    static constexpr int IDC_LEVEL_K = 1233;
    static constexpr int IDC_LEVEL_K_SPIN = 1237;
    static constexpr int IDC_SWEEP_K = 1490;
    static constexpr int IDC_VOLTS_K_LABEL = 1250;
    static constexpr int IDC_VOLTS_K = 1235;
    static constexpr int IDC_GROUP_EXTERNAL = 1240;
    static constexpr int IDC_EXT_RANGE_LABEL = 1242;
    static constexpr int IDC_EXT_RANGE = 1225;
    static constexpr int IDC_EXT_COUPLING_LABEL = 1241;
    static constexpr int IDC_EXT_COUPLING = 1224;
    static constexpr int IDC_GROUP_TRIG_ENABLE = 1732;
    static constexpr int IDC_TRIG_ENABLE = 1731;
    static constexpr int IDC_TE_SLOPE_LABEL = 1251;
    static constexpr int IDC_TE_SLOPE = 1252;
    static constexpr int IDC_FORCE = 1491;
    static constexpr int IDC_TE_DIRECTION_LABEL = 1253;
    static constexpr int IDC_TE_DIRECTION = 1254;
    static constexpr int IDC_APPLY = 2015;

    // Source ids of the trigger-source table that are no channel.
    static constexpr int kSourceExternal = 2;
    static constexpr int kSourceDisabled = 3;
    static constexpr int kSourcePxiStar = 256;
    static constexpr int kRangeTtl = 2;

    explicit CTriggerDlg(IToolWindowHost* host = nullptr, QWidget* parent = nullptr);
    ~CTriggerDlg() override;

    // Refills the board list from the settings' board count and reloads the board (the board
    // index falls back to 0 when the count shrank).
    void Refresh();
    // Switches to another board, asking first when edits are pending.
    void SelectBoard(int board);
    // Writes the controls' values into board b's settings and rearms the board; false (nothing
    // written) when a level is out of range.
    bool Apply(int board);
    // Whether the controls differ from the loaded board's settings; false while hidden.
    bool IsModified() const;
    // Peak-to-peak volts of the source at that position of the source table for the current
    // board: a channel's range over its probe, the external range, else 0. A position outside
    // the table throws std::invalid_argument.
    double GetSourceFullScaleVolts(int sourcePosition) const;
    int LoadedBoard() const { return m_loadedBoard; }

    std::int32_t ExtRangeId = 0;
    std::int32_t CouplingPosition = 0;
    std::int32_t SlopePosition[2] = {0, 0};
    std::int32_t SourcePosition[2] = {0, 0};
    std::int32_t OperationPosition = 0;
    std::int32_t LevelPercent[2] = {0, 0};
    std::int32_t BoardIndex = 0;
    std::int32_t TrigEnable = 0;
    std::int32_t TrigEnableSlopePosition = 0;
    std::int32_t DirectionPosition = 0;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void LoadBoard();
    void FillBoards();
    void FillExternalRanges();
    void UpdateControls();
    void UpdateEngine(int engine, bool active, int sourceId, bool levelAllowed);
    void OnSelchangeBoard();
    void OnSweep(int engine);
    void RestoreLevel(int engine, int percent);
    void OnForce();
    void Close(int result);
    int SelectedId(int comboId) const;
    // The level typed for the engine; none when the text is no number.
    std::optional<int> LevelText(int engine) const;
    QComboBox* Combo(int id) const;

    IToolWindowHost* m_host;
    int m_loadedBoard = 0;
    bool m_triggerEnableSupported = false;
    bool m_triggerEnableOutputSupported = false;
};
