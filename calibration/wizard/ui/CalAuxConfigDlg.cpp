/*
 * Edits the auxiliary I/O settings of the calibration options. Values travel from a CCalConfig
 * through LoadFrom into the public members, between the members and the edits through
 * DoDataExchange, and back through StoreTo. A reset works on the config, in ResetSettings, and the
 * spins are then set up again from the members.
 */
#include "calibration/wizard/ui/CalAuxConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

CCalAuxConfigDlg::CCalAuxConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    // The rows that pass true are those whose spins SetSpins sets up with SetFloatSpin; the
    // channel row, with its whole-number spin, leaves it out.
    BeginGroup(); // "Signals"
    EditRow(platform::IDC_STATIC, IDC_CHANNEL, IDC_CHANNEL_SPIN);
    EditRow(platform::IDC_STATIC, IDC_HIGH_1, IDC_HIGH_1_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_HIGH_2, IDC_HIGH_2_SPIN, true);
    BeginGroup(); // "Error limits"
    EditRow(platform::IDC_STATIC, IDC_MIN_LOW, IDC_MIN_LOW_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MAX_LOW, IDC_MAX_LOW_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MIN_HIGH, IDC_MIN_HIGH_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_MAX_HIGH, IDC_MAX_HIGH_SPIN, true);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalAuxConfigDlg::~CCalAuxConfigDlg() = default;

void CCalAuxConfigDlg::LoadFrom(const CCalConfig& c)
{
    CalChannel = c.AuxIoCalChannel;
    HighLevel_1_volts = c.HighLevel_1_volts;
    HighLevel_2_volts = c.HighLevel_2_volts;
    MinOutLow_volts = c.MinOutLow_volts;
    MaxOutLow_volts = c.MaxOutLow_volts;
    MinOutHigh_volts = c.MinOutHigh_volts;
    MaxOutHigh_volts = c.MaxOutHigh_volts;
}

void CCalAuxConfigDlg::StoreTo(CCalConfig& c) const
{
    // Mirrors LoadFrom line by line. A setting added to one must be added to the other, or its
    // edit is lost or starts from 0.
    c.AuxIoCalChannel = CalChannel;
    c.HighLevel_1_volts = HighLevel_1_volts;
    c.HighLevel_2_volts = HighLevel_2_volts;
    c.MinOutLow_volts = MinOutLow_volts;
    c.MaxOutLow_volts = MaxOutLow_volts;
    c.MinOutHigh_volts = MinOutHigh_volts;
    c.MaxOutHigh_volts = MaxOutHigh_volts;
}

void CCalAuxConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_CHANNEL, CalChannel);
    // Each check follows the transfer of its own value, so on save it tests the number just read
    // from the edit.
    DDV_MinMaxInt(dx, CalChannel, 1, 16);
    DDX_Text(dx, IDC_HIGH_1, HighLevel_1_volts);
    DDV_MinMaxDouble(dx, HighLevel_1_volts, 0.0, 10.0);
    DDX_Text(dx, IDC_HIGH_2, HighLevel_2_volts);
    DDV_MinMaxDouble(dx, HighLevel_2_volts, 0.0, 10.0);
    DDX_Text(dx, IDC_MIN_LOW, MinOutLow_volts);
    DDV_MinMaxDouble(dx, MinOutLow_volts, -5.0, 5.0);
    DDX_Text(dx, IDC_MAX_LOW, MaxOutLow_volts);
    DDV_MinMaxDouble(dx, MaxOutLow_volts, 0.0, 10.0);
    DDX_Text(dx, IDC_MIN_HIGH, MinOutHigh_volts);
    DDV_MinMaxDouble(dx, MinOutHigh_volts, 0.0, 10.0);
    DDX_Text(dx, IDC_MAX_HIGH, MaxOutHigh_volts);
    DDV_MinMaxDouble(dx, MaxOutHigh_volts, 0.0, 10.0);
}

bool CCalAuxConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    SetSpins();
    return true;
}

void CCalAuxConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetAuxIo();
}

void CCalAuxConfigDlg::SetSpins()
{
    // The ranges repeat those of DoDataExchange and must change with them, or a spin could step to
    // a value that the check refuses. The float spins also take the current member value, so the
    // members must be loaded first.
    SetSpinRange(IDC_CHANNEL_SPIN, 1, 16);
    SetFloatSpin(IDC_HIGH_1_SPIN, 0.0, 10.0, 0.1, HighLevel_1_volts);
    SetFloatSpin(IDC_HIGH_2_SPIN, 0.0, 10.0, 0.1, HighLevel_2_volts);
    SetFloatSpin(IDC_MIN_LOW_SPIN, -5.0, 5.0, 0.1, MinOutLow_volts);
    SetFloatSpin(IDC_MAX_LOW_SPIN, 0.0, 10.0, 0.1, MaxOutLow_volts);
    SetFloatSpin(IDC_MIN_HIGH_SPIN, 0.0, 10.0, 0.1, MinOutHigh_volts);
    SetFloatSpin(IDC_MAX_HIGH_SPIN, 0.0, 10.0, 0.1, MaxOutHigh_volts);
}
