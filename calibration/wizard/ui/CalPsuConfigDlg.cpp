/*
 * Edits the power supply settings on the dialog's own copies: LoadFrom fills the members from a
 * CCalConfig, DoDataExchange ties them to the controls and checks their ranges, and StoreTo writes
 * them back. The limits stand both in DoDataExchange and in OnInitDialog, so a change to one needs
 * the same change in the other.
 */
#include "calibration/wizard/ui/CalPsuConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

CCalPsuConfigDlg::CCalPsuConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    EditRow(platform::IDC_STATIC, IDC_INTERVAL, IDC_INTERVAL_SPIN);
    EditRow(platform::IDC_STATIC, IDC_COUNT, IDC_COUNT_SPIN);
    EditRow(platform::IDC_STATIC, IDC_MAX_ERROR, IDC_MAX_ERROR_SPIN);
    CheckRow(IDC_AUTO_VERIFY);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalPsuConfigDlg::~CCalPsuConfigDlg() = default;

void CCalPsuConfigDlg::LoadFrom(const CCalConfig& c)
{
    MeasurementInterval_ms = c.MeasurementInterval_ms;
    MeasurementCount = c.MeasurementCount;
    MaxError_mv = c.MaxError_mv;
    AutoVerify = c.AutoVerify;
}

void CCalPsuConfigDlg::StoreTo(CCalConfig& c) const
{
    c.MeasurementInterval_ms = MeasurementInterval_ms;
    c.MeasurementCount = MeasurementCount;
    c.MaxError_mv = MaxError_mv;
    c.AutoVerify = AutoVerify;
}

// Each range check follows the transfer of its own field, so it tests the value just exchanged. An
// interval of 0 passes, while a count of 0 is out of range.
void CCalPsuConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_INTERVAL, MeasurementInterval_ms);
    DDV_MinMaxUInt(dx, MeasurementInterval_ms, 0, 2147483647u);
    DDX_Text(dx, IDC_COUNT, MeasurementCount);
    DDV_MinMaxUInt(dx, MeasurementCount, 1, 2147483647u);
    DDX_Text(dx, IDC_MAX_ERROR, MaxError_mv);
    DDV_MinMaxUInt(dx, MaxError_mv, 1, 1000);
    DDX_Check(dx, IDC_AUTO_VERIFY, AutoVerify);
}

bool CCalPsuConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    SetSpinRange(IDC_INTERVAL_SPIN, 0, 2147483647);
    SetSpinRange(IDC_COUNT_SPIN, 1, 2147483647);
    SetSpinRange(IDC_MAX_ERROR_SPIN, 1, 1000);
    return true;
}

// Touches only the config it is given; the members change when that config is loaded through
// LoadFrom.
void CCalPsuConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetPowerSupply();
}
