/*
 * Edits the dynamic response settings in units that suit the user and converts them on the way in
 * and out. LoadFrom turns the config's Hz into MHz and its share of the sample rate into a share
 * of Nyquist, and StoreTo applies the exact inverse. DoDataExchange moves the fields to and from
 * the controls and checks most of their ranges. The choice between the ratio and a custom
 * frequency step bypasses that exchange: SetIncrement stores it on the click, and ShowIncrement
 * displays it after opening or a reset.
 */
#include "calibration/wizard/ui/CalDynConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

namespace {

// The config stores these frequencies in Hz, the dialog shows MHz.
constexpr double kMHz = 1e6;

} // namespace

CCalDynConfigDlg::CCalDynConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    EditRow(platform::IDC_STATIC, IDC_DC_LEAKAGE, IDC_DC_LEAKAGE_SPIN);
    EditRow(platform::IDC_STATIC, IDC_FUNDAMENTAL_LEAKAGE, IDC_FUNDAMENTAL_LEAKAGE_SPIN);
    EditRow(platform::IDC_STATIC, IDC_HARMONIC_LEAKAGE, IDC_HARMONIC_LEAKAGE_SPIN);
    EditRow(platform::IDC_STATIC, IDC_MAX_HARMONICS, IDC_MAX_HARMONICS_SPIN);
    EditRow(platform::IDC_STATIC, IDC_AMPLITUDE);
    EditRow(platform::IDC_STATIC, IDC_LOWER);
    EditRow(platform::IDC_STATIC, IDC_UPPER);
    RadioRow({IDC_RATIO, IDC_USER_DEFINED});
    // Sits directly below the two radio buttons, because only the user-defined choice makes this
    // step editable.
    EditRow(0, IDC_STEP);
    EditRow(IDC_LOWER_50_OHM_LABEL, IDC_LOWER_50_OHM);
    EditRow(platform::IDC_STATIC, IDC_OFFSET, IDC_OFFSET_SPIN);
    CheckRow(IDC_ADJUST);
    EditRow(platform::IDC_STATIC, IDC_RECORDS, IDC_RECORDS_SPIN);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});

    OnClicked(IDC_RATIO, [this] { SetIncrement(0); });
    OnClicked(IDC_USER_DEFINED, [this] { SetIncrement(1); });
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalDynConfigDlg::~CCalDynConfigDlg() = default;

void CCalDynConfigDlg::LoadFrom(const CCalConfig& c)
{
    DcLeakage_bins = c.DcLeakage_bins;
    FundamentalLeakage_bins = c.FundamentalLeakage_bins;
    HarmonicLeakage_bins = c.HarmonicLeakage_bins;
    MaxHarmonicOrder = c.MaxHarmonicOrder;
    Amplitude_percent = c.DynMinAmplitude_percent;
    // 5e6 Hz in the config is shown as 5.
    LowerFreqLimit_mhz = c.DynLowerFreqLimit_hz / kMHz;
    // Nyquist is half the sample rate, so the same frequency is twice the percentage: 40 % of the
    // sample rate is shown as 80 % of Nyquist.
    UpperFreqLimit_nyquist = c.DynUpperFreqLimit_percent * 2.0;
    // Loaded even when the ratio is in use, so the custom step is still there if the user switches
    // over.
    CustomFrequencyStep_mhz = c.DynCustomFrequencyStep_hz / kMHz;
    LowerFrequencyLimit50ohmAc_mhz = c.DynLowerFrequencyLimit50ohmAc_hz / kMHz;
    FreqOffset_bins = c.DynFreqOffset_bins;
    AdjustFrequency = c.DynAdjustFrequency;
    RecordsPerAverage = c.DynRecordsPerAverage;
    UseCustomFrequencyStep = c.DynUseCustomFrequencyStep;
}

// Every factor here must stay the inverse of the one in LoadFrom; otherwise opening and confirming
// the dialog would change the settings each time.
void CCalDynConfigDlg::StoreTo(CCalConfig& c) const
{
    c.DcLeakage_bins = DcLeakage_bins;
    c.FundamentalLeakage_bins = FundamentalLeakage_bins;
    c.HarmonicLeakage_bins = HarmonicLeakage_bins;
    c.MaxHarmonicOrder = MaxHarmonicOrder;
    c.DynMinAmplitude_percent = Amplitude_percent;
    c.DynLowerFreqLimit_hz = LowerFreqLimit_mhz * kMHz;
    c.DynUpperFreqLimit_percent = UpperFreqLimit_nyquist / 2.0;
    c.DynCustomFrequencyStep_hz = CustomFrequencyStep_mhz * kMHz;
    c.DynLowerFrequencyLimit50ohmAc_hz = LowerFrequencyLimit50ohmAc_mhz * kMHz;
    c.DynFreqOffset_bins = FreqOffset_bins;
    c.DynAdjustFrequency = AdjustFrequency;
    c.DynRecordsPerAverage = RecordsPerAverage;
    c.DynUseCustomFrequencyStep = UseCustomFrequencyStep;
}

// UseCustomFrequencyStep has no line here because SetIncrement writes it. The integer limits are
// repeated as spin ranges in OnInitDialog, so change both together.
void CCalDynConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_DC_LEAKAGE, DcLeakage_bins);
    DDV_MinMaxInt(dx, DcLeakage_bins, 0, 16384);
    DDX_Text(dx, IDC_FUNDAMENTAL_LEAKAGE, FundamentalLeakage_bins);
    DDV_MinMaxInt(dx, FundamentalLeakage_bins, 0, 16384);
    DDX_Text(dx, IDC_HARMONIC_LEAKAGE, HarmonicLeakage_bins);
    DDV_MinMaxInt(dx, HarmonicLeakage_bins, 0, 16384);
    DDX_Text(dx, IDC_MAX_HARMONICS, MaxHarmonicOrder);
    DDV_MinMaxInt(dx, MaxHarmonicOrder, 0, 16);
    DDX_Text(dx, IDC_AMPLITUDE, Amplitude_percent);
    DDV_MinMaxDouble(dx, Amplitude_percent, 0.0, 100.0);
    // The three frequencies are not checked here; the settings reader bounds them.
    DDX_Text(dx, IDC_LOWER, LowerFreqLimit_mhz);
    DDX_Text(dx, IDC_UPPER, UpperFreqLimit_nyquist);
    // Limits above 100 % go beyond Nyquist: 500 % of Nyquist is stored as 250 % of the sample
    // rate.
    DDV_MinMaxDouble(dx, UpperFreqLimit_nyquist, 0.0, 500.0);
    DDX_Text(dx, IDC_STEP, CustomFrequencyStep_mhz);
    DDX_Text(dx, IDC_LOWER_50_OHM, LowerFrequencyLimit50ohmAc_mhz);
    DDX_Text(dx, IDC_OFFSET, FreqOffset_bins);
    DDV_MinMaxInt(dx, FreqOffset_bins, -100, 100);
    DDX_Check(dx, IDC_ADJUST, AdjustFrequency);
    DDX_Text(dx, IDC_RECORDS, RecordsPerAverage);
    // The lower bound is 1, since an average needs at least one record.
    DDV_MinMaxInt(dx, RecordsPerAverage, 1, 1000);
}

bool CCalDynConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    ReplaceOhm(IDC_LOWER_50_OHM_LABEL);
    // A spin range limits only the arrows' steps; numbers typed into the field are still checked
    // in DoDataExchange.
    SetSpinRange(IDC_DC_LEAKAGE_SPIN, 0, 16384);
    SetSpinRange(IDC_FUNDAMENTAL_LEAKAGE_SPIN, 0, 16384);
    SetSpinRange(IDC_HARMONIC_LEAKAGE_SPIN, 0, 16384);
    SetSpinRange(IDC_MAX_HARMONICS_SPIN, 0, 16);
    SetSpinRange(IDC_OFFSET_SPIN, -100, 100);
    SetSpinRange(IDC_RECORDS_SPIN, 1, 1000);
    ShowIncrement();
    return true;
}

void CCalDynConfigDlg::ResetSettings(CCalConfig& config)
{
    config.ResetDynamicResponse();
}

// The increment choice lies outside the data exchange, so the radio buttons and the step field
// must be refreshed separately after a reset.
void CCalDynConfigDlg::AfterReset()
{
    ShowIncrement();
}

void CCalDynConfigDlg::ShowIncrement()
{
    // Any nonzero value counts as user-defined and selects the second button.
    CheckRadio({IDC_RATIO, IDC_USER_DEFINED}, UseCustomFrequencyStep ? 1 : 0);
    EnableItem(IDC_STEP, UseCustomFrequencyStep != 0);
}

void CCalDynConfigDlg::SetIncrement(std::int32_t useCustom)
{
    UseCustomFrequencyStep = useCustom;
    // The click has already moved the radio mark, so only the step field needs updating here.
    EnableItem(IDC_STEP, useCustom != 0);
}
