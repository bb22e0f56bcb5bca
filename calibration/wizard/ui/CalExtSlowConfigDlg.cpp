/*
 * Sets up the shared clock options dialog for the slow external clock by handing the base class a
 * table of control ids and a table of CCalConfig members, matched by position.
 */
#include "calibration/wizard/ui/CalExtSlowConfigDlg.h"

#include "calibration/wizard/CalConfig.h"

namespace {

// Unlike the fast and PLL tables, the sixth place holds a real id, 2091, paired with
// ExtsOffset_percents in the third key.
const CCalClockConfigDlg::Ids kIds{2084, 2085, 2086, 2087, 2088, 2091, 2089, 2090,
                                   2092, 2093, 2094, 2095, 2096, 2097, 2098, 2099};
const CCalClockConfigDlg::Keys kKeys{
    &CCalConfig::ExtSlowPluginPath,           &CCalConfig::ExtsAmplitude_volts,
    &CCalConfig::ExtsOffset_percents,         &CCalConfig::ExtsUpperFreqLimit_percent,
    &CCalConfig::ExtsLowerFreqLimit_hz,       &CCalConfig::ExtsLowerFreqLimit50ohmsAc_hz,
    &CCalConfig::ExtsUseCustomFrequencyStep,  &CCalConfig::ExtsCustomFrequencyStep_hz,
    &CCalConfig::ExtsSignalAmplitude_percent, &CCalConfig::ExtsSamplesPerCycle,
    &CCalConfig::ExtsPassRange_percent,       &CCalConfig::ResetSlowExtClock};

} // namespace

CCalExtSlowConfigDlg::CCalExtSlowConfigDlg(QWidget* parent)
    : CCalClockConfigDlg(IDD, kIds, kKeys, Layout::ExternalClock, 5.0, parent)
{
}

CCalExtSlowConfigDlg::~CCalExtSlowConfigDlg() = default;
