#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>

class CWindowPos;

// The "Configure Auxiliary I/O" tool window: how one board's AUX connector is used, as an
// output (the signal, the pacer divider, the trigger-enable flag) or as an input (the function
// and the active edge of a trigger-enable input). Applying writes the board's AUX settings and
// re-derives its trigger parameters with the request marker, so the next configuration of the
// board carries them; nothing is redrawn. The trigger tool's "Trigger enable" group writes the
// same settings.
//
// Modeless, one per main window (template 257 announced when it closes), switched between
// boards by the main window's AUX commands.
class CAuxDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 257
    };
    static constexpr int IDC_BOARD = 1772;
    static constexpr int IDC_OUTPUT = 1748;
    static constexpr int IDC_INPUT = 1749;
    static constexpr int IDC_OUTPUT_GROUP = 1768;
    static constexpr int IDC_OUT_TRIGGER = 1750; // output mode = id - 1750 (no radio for 4)
    static constexpr int IDC_OUT_PACER = 1751;
    static constexpr int IDC_OUT_BUSY = 1752;
    static constexpr int IDC_OUT_CLOCK_32 = 1753;
    static constexpr int IDC_OUT_ALMOST_DONE = 1755;
    static constexpr int IDC_OUT_AUX = 1756;
    static constexpr int IDC_OUT_SERIAL = 1757;
    static constexpr int IDC_TRIGGER_ENABLE_OUT = 1758;
    static constexpr int IDC_DIVIDER_LABEL = 1769;
    static constexpr int IDC_DIVIDER = 1770;
    static constexpr int IDC_DIVIDER_SPIN = 1771;
    static constexpr int IDC_DISABLE_RESET = 1776;
    static constexpr int IDC_INPUT_GROUP = 1767;
    static constexpr int IDC_IN_TRIGGER_ENABLE = 1759; // input mode = 2 × (id - 1759) + 1
    static constexpr int IDC_IN_LAST = 1766;
    static constexpr int IDC_EDGE_LABEL = 1775;
    static constexpr int IDC_EDGE = 1774;
    static constexpr int IDC_APPLY = 1773;
    // Bit of AuxOutputMode that adds the trigger-enable signal to the output.
    static constexpr int kTriggerEnableBit = 16;

    explicit CAuxDlg(QWidget* parent = nullptr);
    ~CAuxDlg() override;

    // Switches to another board, asking first when edits are pending.
    void SelectBoard(int board);
    // Writes the controls' values into board b's AUX settings and rearms the board; false
    // (nothing written) when the divider is out of range.
    bool Apply(int board);
    // Whether the controls differ from the board's settings; false while hidden.
    bool IsModified() const;
    // Stores the position and closes the window.
    void Close(int result);
    int LoadedBoard() const { return m_loadedBoard; }

    std::int32_t BoardIndex = 0;
    std::int32_t EdgePosition = 0;
    std::int32_t Divider = 1;
    std::int32_t EnableTriggerEnable = 0;
    std::int32_t DisableReset = 0;
    std::int32_t Direction = 0; // 0 output, 1 input
    std::int32_t OutputMode = 0;
    std::int32_t InputMode = 1;
    CWindowPos* m_pWindowPos = nullptr;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnHelpInfo() override;

private:
    void LoadBoard(int board);
    void UpdateControls();
    void OnSelchangeBoard();
    bool Checked(int id) const;

    int m_loadedBoard = 0;
    bool m_triggerEnableSupported = true;
};
