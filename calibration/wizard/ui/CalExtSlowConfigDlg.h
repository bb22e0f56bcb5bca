/*
 * Gives CCalClockConfigDlg the ids for the slow external clock, including a control for the clock
 * offset, and adds no state of its own.
 */
#pragma once

#include "calibration/wizard/ui/CalClockConfigDlg.h"

// "Slow External Clock Options": the options of the slow external clock verification; the clock signal also
// has an offset.
class CCalExtSlowConfigDlg : public CCalClockConfigDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 299
    };
    static constexpr int IDC_PLUGIN_LABEL = 2084;
    static constexpr int IDC_PLUGIN = 2085;
    static constexpr int IDC_CHOOSE = 2086;
    static constexpr int IDC_CONFIGURE = 2087;
    static constexpr int IDC_CLOCK_AMPLITUDE = 2088;
    // The offset control sits between amplitude and upper limit, the sixth place in the .cpp id
    // table. That table repeats these numbers, so an id changed here must be changed there as
    // well.
    static constexpr int IDC_CLOCK_OFFSET = 2091;
    static constexpr int IDC_UPPER = 2089;
    static constexpr int IDC_LOWER = 2090;
    static constexpr int IDC_RATIO = 2092;
    static constexpr int IDC_USER_DEFINED = 2093;
    static constexpr int IDC_STEP = 2094;
    static constexpr int IDC_SIGNAL_AMPLITUDE = 2095;
    static constexpr int IDC_SAMPLES = 2096;
    static constexpr int IDC_SAMPLES_SPIN = 2097;
    static constexpr int IDC_PASS_RANGE = 2098;
    static constexpr int IDC_RESET = 2099;

    explicit CCalExtSlowConfigDlg(QWidget* parent = nullptr);
    ~CCalExtSlowConfigDlg() override;
};
