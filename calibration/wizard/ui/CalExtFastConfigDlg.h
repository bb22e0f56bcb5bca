/*
 * Gives CCalClockConfigDlg a dialog id and control ids for one kind of clock, adding no state and
 * no overrides beyond the destructor.
 */
#pragma once

#include "calibration/wizard/ui/CalClockConfigDlg.h"

// "Fast External Clock Options": the options of the fast external clock verification (the clock made by a
// calibrator plugin).
class CCalExtFastConfigDlg : public CCalClockConfigDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 297
    };
    // The .cpp lists these values again as plain numbers, in this order with a 0 after the clock
    // amplitude. A change made only here would not reach the base class.
    static constexpr int IDC_PLUGIN_LABEL = 2061;
    static constexpr int IDC_PLUGIN = 2054;
    static constexpr int IDC_CHOOSE = 2055;
    static constexpr int IDC_CONFIGURE = 2056;
    static constexpr int IDC_CLOCK_AMPLITUDE = 2057;
    static constexpr int IDC_UPPER = 2047;
    static constexpr int IDC_LOWER = 2048;
    static constexpr int IDC_RATIO = 2052;
    static constexpr int IDC_USER_DEFINED = 2053;
    static constexpr int IDC_STEP = 2051;
    static constexpr int IDC_SIGNAL_AMPLITUDE = 2046;
    static constexpr int IDC_SAMPLES = 2058;
    static constexpr int IDC_SAMPLES_SPIN = 2066;
    static constexpr int IDC_PASS_RANGE = 2050;
    static constexpr int IDC_RESET = 2067;

    explicit CCalExtFastConfigDlg(QWidget* parent = nullptr);
    ~CCalExtFastConfigDlg() override;
};
