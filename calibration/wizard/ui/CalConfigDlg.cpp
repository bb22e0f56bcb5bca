/*
 * Edits the general calibration options: test signals, acquisition settings and a set of switches.
 * LoadFrom and StoreTo copy them between a CCalConfig and the members, and DoDataExchange moves
 * them between members and controls, except for the signal type. That choice lives in
 * UseSquareWave, which the radio handlers write at once and ShowSignalType shows. UpdateControls
 * disables the edits that the current choices do not use, so it has to follow each change of those
 * choices.
 */
#include "calibration/wizard/ui/CalConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

#include <QLabel>

CCalConfigDlg::CCalConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    BeginGroup(); // "Verify calibration"
    EditRow(platform::IDC_STATIC, IDC_VERIFY_LEVEL);
    EditRow(platform::IDC_STATIC, IDC_VERIFY_FREQUENCY);
    EditRow(platform::IDC_STATIC, IDC_VERIFY_POWER);
    BeginGroup(); // "Calibrate channel"
    EditRow(platform::IDC_STATIC, IDC_CALIBRATE_LEVEL);
    EditRow(platform::IDC_STATIC, IDC_CALIBRATE_FREQUENCY);
    RadioRow({IDC_SQUARE_WAVE, IDC_DC_LEVEL}, platform::IDC_STATIC);
    EditRow(IDC_TRIGGER_LEVEL_LABEL, IDC_TRIGGER_LEVEL);
    EditRow(platform::IDC_STATIC, IDC_CALIBRATE_POWER);
    BeginRows();
    EditRow(platform::IDC_STATIC, IDC_SETTLING_TIME, IDC_SETTLING_SPIN);
    EditRow(platform::IDC_STATIC, IDC_TRANSFERS, IDC_TRANSFERS_SPIN);
    CheckEditRow(IDC_LIMIT_RATE, IDC_MAX_RATE);
    CheckRow(IDC_INTERPOLATION);
    CheckRow(IDC_FROM_DEFAULTS);
    CheckRow(IDC_LOGGING);
    CheckRow(IDC_BIPOLAR);
    CheckRow(IDC_VARICAPS);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});

    // No member is written here: LimitSampleRate follows at the next save, and UpdateControls
    // reads the box itself.
    OnClicked(IDC_LIMIT_RATE, [this] { UpdateControls(); });
    OnClicked(IDC_SQUARE_WAVE, [this] {
        // Must be set before UpdateControls, which takes the signal type from this member and not
        // from the buttons.
        UseSquareWave = 1;
        UpdateControls();
    });
    OnClicked(IDC_DC_LEVEL, [this] {
        UseSquareWave = 0;
        UpdateControls();
    });
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalConfigDlg::~CCalConfigDlg() = default;

void CCalConfigDlg::LoadFrom(const CCalConfig& c)
{
    // No conversion takes place on the way, so the edits show the numbers in the config's own
    // units.
    VerifyLevel_percent = c.VerifyLevel_percent;
    VerifyFrequency_hz = c.VerifyFrequency_hz;
    VerifyPowerCompensation_db = c.VerifyPowerCompensation_db;
    SettlingTime_ms = c.SettlingTime_ms;
    TransfersPerAcquisition = c.TransfersPerAcquisition;
    LimitSampleRate = c.LimitSampleRate;
    MaxSampleRate_MSPS = c.MaxSampleRate_MSPS;
    CalibrateLevel_percent = c.CalibrateLevel_percent;
    CalibrateFrequency_hz = c.CalibrateFrequency_hz;
    UseSquareWave = c.UseSquareWave;
    TriggerLevel_percent = c.TriggerLevel_percent;
    CalibratePowerCompensation_db = c.CalibratePowerCompensation_db;
    EnableInterpolation = c.EnableInterpolation;
    CalibrateFromDefaults = c.CalibrateFromDefaults;
    EnableTrace = c.EnableTrace;
    UseBipolarSignals = c.UseBipolarSignals;
    CalibrateVaricap = c.CalibrateVaricap;
}

void CCalConfigDlg::StoreTo(CCalConfig& c) const
{
    // Every member that LoadFrom fills is written back, also those whose edits are disabled, so a
    // trigger level survives a switch to DC level and back.
    c.VerifyLevel_percent = VerifyLevel_percent;
    c.VerifyFrequency_hz = VerifyFrequency_hz;
    c.VerifyPowerCompensation_db = VerifyPowerCompensation_db;
    c.SettlingTime_ms = SettlingTime_ms;
    c.TransfersPerAcquisition = TransfersPerAcquisition;
    c.LimitSampleRate = LimitSampleRate;
    c.MaxSampleRate_MSPS = MaxSampleRate_MSPS;
    c.CalibrateLevel_percent = CalibrateLevel_percent;
    c.CalibrateFrequency_hz = CalibrateFrequency_hz;
    c.UseSquareWave = UseSquareWave;
    c.TriggerLevel_percent = TriggerLevel_percent;
    c.CalibratePowerCompensation_db = CalibratePowerCompensation_db;
    c.EnableInterpolation = EnableInterpolation;
    c.CalibrateFromDefaults = CalibrateFromDefaults;
    c.EnableTrace = EnableTrace;
    c.UseBipolarSignals = UseBipolarSignals;
    c.CalibrateVaricap = CalibrateVaricap;
}

void CCalConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_VERIFY_LEVEL, VerifyLevel_percent);
    DDV_MinMaxDouble(dx, VerifyLevel_percent, 0.0, 100.0);
    DDX_Text(dx, IDC_VERIFY_FREQUENCY, VerifyFrequency_hz);
    DDV_MinMaxDouble(dx, VerifyFrequency_hz, 1.0, 1e9);
    DDX_Text(dx, IDC_VERIFY_POWER, VerifyPowerCompensation_db);
    DDV_MinMaxDouble(dx, VerifyPowerCompensation_db, -100.0, 100.0);
    DDX_Text(dx, IDC_CALIBRATE_LEVEL, CalibrateLevel_percent);
    DDV_MinMaxDouble(dx, CalibrateLevel_percent, 0.0, 100.0);
    DDX_Text(dx, IDC_CALIBRATE_FREQUENCY, CalibrateFrequency_hz);
    DDV_MinMaxDouble(dx, CalibrateFrequency_hz, 1.0, 1e9);
    DDX_Text(dx, IDC_TRIGGER_LEVEL, TriggerLevel_percent);
    // Checked whatever the signal type, so the disabled edit must hold a value from 0 to 100 even
    // for a DC level.
    DDV_MinMaxDouble(dx, TriggerLevel_percent, 0.0, 100.0);
    DDX_Text(dx, IDC_CALIBRATE_POWER, CalibratePowerCompensation_db);
    DDV_MinMaxDouble(dx, CalibratePowerCompensation_db, -100.0, 100.0);
    // Only the spin stops the settling time at 10000.
    DDX_Text(dx, IDC_SETTLING_TIME, SettlingTime_ms);
    DDX_Text(dx, IDC_TRANSFERS, TransfersPerAcquisition);
    DDV_MinMaxInt(dx, TransfersPerAcquisition, 1, 1000000);
    DDX_Check(dx, IDC_LIMIT_RATE, LimitSampleRate);
    DDX_Text(dx, IDC_MAX_RATE, MaxSampleRate_MSPS);
    // Also checked while the limit is off: 20000 is refused then too.
    DDV_MinMaxDouble(dx, MaxSampleRate_MSPS, 0.0, 10000.0);
    DDX_Check(dx, IDC_INTERPOLATION, EnableInterpolation);
    DDX_Check(dx, IDC_FROM_DEFAULTS, CalibrateFromDefaults);
    // The logging box is the one behind EnableTrace, although the names differ.
    DDX_Check(dx, IDC_LOGGING, EnableTrace);
    DDX_Check(dx, IDC_BIPOLAR, UseBipolarSignals);
    DDX_Check(dx, IDC_VARICAPS, CalibrateVaricap);
}

bool CCalConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    SetSpinRange(IDC_SETTLING_SPIN, 1, 10000);
    // Matches the check in DoDataExchange, so the spin does not offer a number that saving
    // refuses.
    SetSpinRange(IDC_TRANSFERS_SPIN, 1, 1000000);
    ShowSignalType();
    // Reads the state of the rate limit box, so it must come after the controls have been filled.
    UpdateControls();
    return true;
}

void CCalConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetGeneralOptions();
}

void CCalConfigDlg::AfterReset()
{
    // The radio buttons are not part of the exchange, so they have to be brought in line with
    // UseSquareWave separately.
    ShowSignalType();
    UpdateControls();
}

void CCalConfigDlg::ShowSignalType()
{
    // The button index runs against the flag: square wave is flag 1 but index 0, DC level is flag
    // 0 but index 1.
    CheckRadio({IDC_SQUARE_WAVE, IDC_DC_LEVEL}, UseSquareWave ? 0 : 1);
}

void CCalConfigDlg::UpdateControls()
{
    const bool square = UseSquareWave != 0;
    EnableItem(IDC_TRIGGER_LEVEL_LABEL, square);
    EnableItem(IDC_TRIGGER_LEVEL, square);
    // Asks the check box and not LimitSampleRate, since a click does not write the member and it
    // would lag behind. With the box just ticked, the member may still be 0.
    EnableItem(IDC_MAX_RATE, IsChecked(IDC_LIMIT_RATE));
}
