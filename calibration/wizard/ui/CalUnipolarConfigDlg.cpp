/*
 * Edits the pass range and trace flag of the unipolar task on members that LoadFrom and StoreTo
 * copy from and to a CCalConfig. DoDataExchange moves them between members and controls, and
 * AfterReset sets the spin from the current pass range.
 */
#include "calibration/wizard/ui/CalUnipolarConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

CCalUnipolarConfigDlg::CCalUnipolarConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    BeginGroup(); // "Options"
    EditRow(platform::IDC_STATIC, IDC_PASS_RANGE, IDC_PASS_RANGE_SPIN, true);
    CheckRow(IDC_DEBUG);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalUnipolarConfigDlg::~CCalUnipolarConfigDlg() = default;

void CCalUnipolarConfigDlg::LoadFrom(const CCalConfig& c)
{
    UnipolarPassRange_percent = c.UnipolarPassRange_percent;
    UnipolarEnableTrace = c.UnipolarEnableTrace;
}

void CCalUnipolarConfigDlg::StoreTo(CCalConfig& c) const
{
    c.UnipolarPassRange_percent = UnipolarPassRange_percent;
    c.UnipolarEnableTrace = UnipolarEnableTrace;
}

void CCalUnipolarConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_PASS_RANGE, UnipolarPassRange_percent);
    // The check is wider than the spin, which starts at 1.0: a typed 0.5 is accepted.
    DDV_MinMaxDouble(dx, UnipolarPassRange_percent, 0.1, 1000.0);
    DDX_Check(dx, IDC_DEBUG, UnipolarEnableTrace);
}

bool CCalUnipolarConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    // The spin needs the same setup at the start as after a reset: limits, a step of 1.0 and the
    // member's current value.
    AfterReset();
    return true;
}

void CCalUnipolarConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetUnipolar();
}

void CCalUnipolarConfigDlg::AfterReset()
{
    SetFloatSpin(IDC_PASS_RANGE_SPIN, 1.0, 1000.0, 1.0, UnipolarPassRange_percent);
}
