/*
 * Edits two report layout flags on members that LoadFrom and StoreTo copy from and to a
 * CCalConfig. Both are check boxes handled wholly by DoDataExchange.
 */
#include "calibration/wizard/ui/CalReportConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

CCalReportConfigDlg::CCalReportConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    BeginGroup(); // "General"
    CheckRow(IDC_TABLE_PER_CHANNEL);
    CheckRow(IDC_SHOW_DAC_VALUES);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalReportConfigDlg::~CCalReportConfigDlg() = default;

void CCalReportConfigDlg::LoadFrom(const CCalConfig& c)
{
    CreateOneTablePerChannel = c.CreateOneTablePerChannel;
    ShowDacValues = c.ShowDacValues;
}

void CCalReportConfigDlg::StoreTo(CCalConfig& c) const
{
    c.CreateOneTablePerChannel = CreateOneTablePerChannel;
    c.ShowDacValues = ShowDacValues;
}

// Check boxes have no range to validate and no spins to set up, which is why this dialog overrides
// neither OnInitDialog nor AfterReset.
void CCalReportConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, IDC_TABLE_PER_CHANNEL, CreateOneTablePerChannel);
    DDX_Check(dx, IDC_SHOW_DAC_VALUES, ShowDacValues);
}

void CCalReportConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetReportOptions();
}
