/*
 * Edits the reflection measurement's pulse and acquisition settings on members copied from and to
 * a CCalConfig by LoadFrom and StoreTo. Text fields travel through DoDataExchange with range
 * checks, while the polarity is kept by the radio buttons' click handlers. SetSpins holds the spin
 * limits, which have to be kept in step with the checks in DoDataExchange.
 */
#include "calibration/wizard/ui/CalReflectDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

CCalReflectDlg::CCalReflectDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    BeginGroup(); // "Waveform"
    EditRow(platform::IDC_STATIC, IDC_AMPLITUDE, IDC_AMPLITUDE_SPIN, true);
    EditRow(platform::IDC_STATIC, IDC_WIDTH, IDC_WIDTH_SPIN, true);
    // The order of the ids matters: CheckRadio is later given index 0 for positive and 1 for
    // negative.
    RadioRow({IDC_POSITIVE, IDC_NEGATIVE}, platform::IDC_STATIC);
    BeginGroup(); // "Acquisition"
    EditRow(platform::IDC_STATIC, IDC_SAMPLES_PER_RECORD, IDC_SAMPLES_PER_RECORD_SPIN);
    EditRow(platform::IDC_STATIC, IDC_RECORDS_PER_AVERAGE, IDC_RECORDS_PER_AVERAGE_SPIN);
    EditRow(platform::IDC_STATIC, IDC_ACQUISITIONS, IDC_ACQUISITIONS_SPIN);
    EditRow(platform::IDC_STATIC, IDC_IGNORE, IDC_IGNORE_SPIN);
    EditRow(platform::IDC_STATIC, IDC_WINDOW, IDC_WINDOW_SPIN);
    EditRow(platform::IDC_STATIC, IDC_PASS_RANGE, IDC_PASS_RANGE_SPIN, true);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});
    // DoDataExchange does not carry the polarity, so these two handlers are what brings the user's
    // choice into NegatePulse.
    OnClicked(IDC_POSITIVE, [this] { NegatePulse = 0; });
    OnClicked(IDC_NEGATIVE, [this] { NegatePulse = 1; });
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalReflectDlg::~CCalReflectDlg() = default;

void CCalReflectDlg::LoadFrom(const CCalConfig& c)
{
    Amplitude_percent = c.Amplitude_percent;
    Width_samples = c.Width_samples;
    NegatePulse = c.NegatePulse;
    SamplesPerRecord = c.SamplesPerRecord;
    RecordsPerAverage = c.RecordsPerAverage;
    AcquisitionCount = c.AcquisitionCount;
    SamplesToIgnore = c.SamplesToIgnore;
    SamplesPerWindow = c.SamplesPerWindow;
    MaxError_percent = c.MaxError_percent;
}

void CCalReflectDlg::StoreTo(CCalConfig& c) const
{
    c.Amplitude_percent = Amplitude_percent;
    c.Width_samples = Width_samples;
    c.NegatePulse = NegatePulse;
    c.SamplesPerRecord = SamplesPerRecord;
    c.RecordsPerAverage = RecordsPerAverage;
    c.AcquisitionCount = AcquisitionCount;
    c.SamplesToIgnore = SamplesToIgnore;
    c.SamplesPerWindow = SamplesPerWindow;
    c.MaxError_percent = MaxError_percent;
}

void CCalReflectDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_AMPLITUDE, Amplitude_percent);
    DDV_MinMaxDouble(dx, Amplitude_percent, 0.1, 200.0);
    DDX_Text(dx, IDC_WIDTH, Width_samples);
    DDV_MinMaxDouble(dx, Width_samples, 0.1, 1000.0);
    DDX_Text(dx, IDC_SAMPLES_PER_RECORD, SamplesPerRecord);
    DDV_MinMaxInt(dx, SamplesPerRecord, 256, 16384);
    DDX_Text(dx, IDC_RECORDS_PER_AVERAGE, RecordsPerAverage);
    DDV_MinMaxInt(dx, RecordsPerAverage, 1, 1000);
    DDX_Text(dx, IDC_ACQUISITIONS, AcquisitionCount);
    DDV_MinMaxInt(dx, AcquisitionCount, 1, 1000);
    DDX_Text(dx, IDC_IGNORE, SamplesToIgnore);
    // 127 stays below the smallest record of 256 samples, so samples remain after the ignored ones
    // at any accepted record length.
    DDV_MinMaxInt(dx, SamplesToIgnore, 0, 127);
    DDX_Text(dx, IDC_WINDOW, SamplesPerWindow);
    DDV_MinMaxInt(dx, SamplesPerWindow, 1, 1000000);
    // Wider than the spin, which starts at 0.1.
    DDX_Text(dx, IDC_PASS_RANGE, MaxError_percent);
    DDV_MinMaxDouble(dx, MaxError_percent, 0.001, 100.0);
}

bool CCalReflectDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    // Any non-zero NegatePulse selects the negative button, not just the 1 that the click handler
    // stores.
    CheckRadio({IDC_POSITIVE, IDC_NEGATIVE}, NegatePulse ? 1 : 0);
    SetSpins();
    return true;
}

void CCalReflectDlg::ResetSettings(CCalConfig& config)
{
    config.ResetReflection();
}

// The radio buttons and the float spins are not part of DoDataExchange, so they are set again here
// from the members, which must already hold the reset values.
void CCalReflectDlg::AfterReset()
{
    CheckRadio({IDC_POSITIVE, IDC_NEGATIVE}, NegatePulse ? 1 : 0);
    SetSpins();
}

// The float spins take the current value as well as limits and a step of 0.1, so they have to be
// set again once the members are replaced. The integer spins get only fixed limits, and repeating
// those changes nothing.
void CCalReflectDlg::SetSpins()
{
    SetFloatSpin(IDC_AMPLITUDE_SPIN, 0.1, 200.0, 0.1, Amplitude_percent);
    SetFloatSpin(IDC_WIDTH_SPIN, 0.1, 1000.0, 0.1, Width_samples);
    SetSpinRange(IDC_SAMPLES_PER_RECORD_SPIN, 256, 16384);
    SetSpinRange(IDC_RECORDS_PER_AVERAGE_SPIN, 1, 1000);
    SetSpinRange(IDC_ACQUISITIONS_SPIN, 1, 1000);
    SetSpinRange(IDC_IGNORE_SPIN, 0, 127);
    SetSpinRange(IDC_WINDOW_SPIN, 1, 1000000);
    SetFloatSpin(IDC_PASS_RANGE_SPIN, 0.1, 100.0, 0.1, MaxError_percent);
}
