/*
 * Declares a thin subclass of the shared clock options dialog that adds only a dialog id, control
 * ids and a constructor.
 */
#pragma once

#include "calibration/wizard/ui/CalClockConfigDlg.h"

// "PLL Internal Clock Options": the options of the PLL internal clock verification.
class CCalIntPllConfigDlg : public CCalClockConfigDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 317
    };
    // The ids run without gaps from 2220 to 2229, in the order in which the constructor's id table
    // lists them.
    static constexpr int IDC_UPPER = 2220;
    static constexpr int IDC_LOWER = 2221;
    static constexpr int IDC_RATIO = 2222;
    static constexpr int IDC_USER_DEFINED = 2223;
    static constexpr int IDC_STEP = 2224;
    static constexpr int IDC_SIGNAL_AMPLITUDE = 2225;
    static constexpr int IDC_SAMPLES = 2226;
    static constexpr int IDC_SAMPLES_SPIN = 2227;
    static constexpr int IDC_PASS_RANGE = 2228;
    static constexpr int IDC_RESET = 2229;

    explicit CCalIntPllConfigDlg(QWidget* parent = nullptr);
    ~CCalIntPllConfigDlg() override;
};
