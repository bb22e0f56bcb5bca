/*
 * Adapts the shared clock options dialog to the PLL internal clock by passing it a table of
 * control ids and a table of config members. No behaviour is added here.
 */
#include "calibration/wizard/ui/CalIntPllConfigDlg.h"

#include "calibration/wizard/CalConfig.h"

namespace {

// Entries are matched by position, so the zeros must stay as placeholders. The other ten repeat
// IDC_UPPER to IDC_RESET as plain numbers and must follow any change made there.
const CCalClockConfigDlg::Ids kIds{0,    0,    0,    0,    0,    0,    2220, 2221,
                                   2222, 2223, 2224, 2225, 2226, 2227, 2228, 2229};
// These are pointers to members, not values, so they can be applied to whichever CCalConfig is in
// use.
const CCalClockConfigDlg::Keys kKeys{nullptr,
                                     nullptr,
                                     nullptr,
                                     &CCalConfig::IntPllUpperFreqLimit_percent,
                                     &CCalConfig::IntPllLowerFreqLimit_hz,
                                     &CCalConfig::IntPllLowerFreqLimit50ohmsAc_hz,
                                     &CCalConfig::IntPllUseCustomFrequencyStep,
                                     &CCalConfig::IntPllCustomFrequencyStep_hz,
                                     &CCalConfig::IntPllSignalAmplitude_percent,
                                     &CCalConfig::IntPllSamplesPerCycle,
                                     &CCalConfig::IntPllPassRange_percent,
                                     &CCalConfig::ResetPllIntClock};

} // namespace

CCalIntPllConfigDlg::CCalIntPllConfigDlg(QWidget* parent)
    : CCalClockConfigDlg(IDD, kIds, kKeys, Layout::PllInternal, 0.0, parent)
{
}

CCalIntPllConfigDlg::~CCalIntPllConfigDlg() = default;
