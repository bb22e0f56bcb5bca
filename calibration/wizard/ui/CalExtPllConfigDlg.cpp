/*
 * Sets up the shared clock options dialog for the PLL external clock from two positional tables,
 * and adjusts one frequency step after the base class has stored the settings.
 */
#include "calibration/wizard/ui/CalExtPllConfigDlg.h"

#include "board/Board.h"
#include "calibration/wizard/CalConfig.h"

namespace {

// The sixth id is 0 and the third key below is null, because this clock has no offset.
const CCalClockConfigDlg::Ids kIds{2082, 2068, 2069, 2083, 2070, 0,    2071, 2072,
                                   2074, 2075, 2076, 2077, 2078, 2079, 2080, 2081};
const CCalClockConfigDlg::Keys kKeys{&CCalConfig::ExtPllPluginPath,
                                     &CCalConfig::ExtpAmplitude_volts,
                                     nullptr,
                                     &CCalConfig::ExtpUpperFreqLimit_percent,
                                     &CCalConfig::ExtpLowerFreqLimit_hz,
                                     &CCalConfig::ExtpLowerFreqLimit50ohmsAc_hz,
                                     &CCalConfig::ExtpUseCustomFrequencyStep,
                                     &CCalConfig::ExtpCustomFrequencyStep_hz,
                                     &CCalConfig::ExtpSignalAmplitude_percent,
                                     &CCalConfig::ExtpSamplesPerCycle,
                                     &CCalConfig::ExtpPassRange_percent,
                                     &CCalConfig::ResetPllExtClock};

} // namespace

CCalExtPllConfigDlg::CCalExtPllConfigDlg(QWidget* parent)
    : CCalClockConfigDlg(IDD, kIds, kKeys, Layout::PllExternal, 3.0, parent)
{
}

CCalExtPllConfigDlg::~CCalExtPllConfigDlg() = default;

void CCalExtPllConfigDlg::StoreTo(CCalConfig& config) const
{
    // The base class stores first: its key table includes ExtpCustomFrequencyStep_hz, so running
    // it later would overwrite the value set below.
    CCalClockConfigDlg::StoreTo(config);
    const CBoard* master = MasterBoard();
    // The match is exact: 33 becomes 33333333.333 Hz instead of 33000000, while 33.1 is stored as
    // entered. Without a master board the base class value stands.
    if (master && master->GetBoardType() == 46 && CustomFrequencyStep_mhz == 33.0)
        config.ExtpCustomFrequencyStep_hz = 33333333.333;
}
