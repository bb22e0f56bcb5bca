/*
 * Sets up the shared clock options dialog for the fast external clock through data alone: a table
 * of control ids and a table of CCalConfig members, both passed to the base class constructor.
 * Both tables are positional, so an entry's place decides its role.
 */
#include "calibration/wizard/ui/CalExtFastConfigDlg.h"

#include "calibration/wizard/CalConfig.h"

namespace {

// These repeat the header's IDC_ values and must change with them. The 0 in sixth place stands
// where the slow clock's table has its offset control.
const CCalClockConfigDlg::Ids kIds{2061, 2054, 2055, 2056, 2057, 0,    2047, 2048,
                                   2052, 2053, 2051, 2046, 2058, 2066, 2050, 2067};
// The null third entry matches that 0: this clock has no offset setting.
const CCalClockConfigDlg::Keys kKeys{&CCalConfig::ExtFastPluginPath,
                                     &CCalConfig::ExtfAmplitude_volts,
                                     nullptr,
                                     &CCalConfig::ExtfUpperFreqLimit_percent,
                                     &CCalConfig::ExtfLowerFreqLimit_hz,
                                     &CCalConfig::ExtfLowerFreqLimit50ohmsAc_hz,
                                     &CCalConfig::ExtfUseCustomFrequencyStep,
                                     &CCalConfig::ExtfCustomFrequencyStep_hz,
                                     &CCalConfig::ExtfSignalAmplitude_percent,
                                     &CCalConfig::ExtfSamplesPerCycle,
                                     &CCalConfig::ExtfPassRange_percent,
                                     &CCalConfig::ResetFastExtClock};

} // namespace

CCalExtFastConfigDlg::CCalExtFastConfigDlg(QWidget* parent)
    : CCalClockConfigDlg(IDD, kIds, kKeys, Layout::ExternalClock, 3.0, parent)
{
}

CCalExtFastConfigDlg::~CCalExtFastConfigDlg() = default;
