/*
 * Edits a single setting, the impedance correction in ohms, which passes from the config to the
 * member, to the edit box and back the same way.
 */
#include "calibration/wizard/ui/CalImpedanceConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

CCalImpedanceConfigDlg::CCalImpedanceConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    EditRow(platform::IDC_STATIC, IDC_IMPEDANCE);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalImpedanceConfigDlg::~CCalImpedanceConfigDlg() = default;

void CCalImpedanceConfigDlg::LoadFrom(const CCalConfig& c)
{
    ImpedanceCorrection_ohms = c.ImpedanceCorrection_ohms;
}

void CCalImpedanceConfigDlg::StoreTo(CCalConfig& c) const
{
    c.ImpedanceCorrection_ohms = ImpedanceCorrection_ohms;
}

void CCalImpedanceConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_IMPEDANCE, ImpedanceCorrection_ohms);
}

void CCalImpedanceConfigDlg::ResetSettings(CCalConfig& config)
{
    // Changes only the config passed in; the member keeps its old value until LoadFrom is called
    // again.
    config.ResetImpedance();
}
