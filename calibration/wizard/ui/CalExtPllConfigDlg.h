#pragma once

#include "calibration/wizard/ui/CalClockConfigDlg.h"

// "PLL External Clock Options": the options of the PLL external clock verification: the 10 MHz reference made
// by a calibrator plugin and the ADC clock the board derives from it.
class CCalExtPllConfigDlg : public CCalClockConfigDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 298
    };
    static constexpr int IDC_PLUGIN_LABEL = 2082;
    static constexpr int IDC_PLUGIN = 2068;
    static constexpr int IDC_CHOOSE = 2069;
    static constexpr int IDC_CONFIGURE = 2083;
    static constexpr int IDC_CLOCK_AMPLITUDE = 2070;
    static constexpr int IDC_UPPER = 2071;
    static constexpr int IDC_LOWER = 2072;
    static constexpr int IDC_RATIO = 2074;
    static constexpr int IDC_USER_DEFINED = 2075;
    static constexpr int IDC_STEP = 2076;
    static constexpr int IDC_SIGNAL_AMPLITUDE = 2077;
    static constexpr int IDC_SAMPLES = 2078;
    static constexpr int IDC_SAMPLES_SPIN = 2079;
    static constexpr int IDC_PASS_RANGE = 2080;
    static constexpr int IDC_RESET = 2081;

    explicit CCalExtPllConfigDlg(QWidget* parent = nullptr);
    ~CCalExtPllConfigDlg() override;

    // An increment of exactly 33 MHz on a KV146 master (board type 46) is its true third of
    // 100 MHz, 33333333.333 Hz.
    void StoreTo(CCalConfig& config) const override;
};
