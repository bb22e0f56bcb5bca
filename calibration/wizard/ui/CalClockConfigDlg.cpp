/*
 * Runs one options dialog for several clock verifications, steered by two tables given to the
 * constructor: the control ids, and pointers to the CCalConfig members behind them. LoadFrom and
 * StoreTo go through the member pointers, converting frequencies between Hz and MHz;
 * DoDataExchange goes through the ids. The two tables must agree, so that a control that exists
 * has a setting to load from and store to. The step choice and the plugin path bypass the
 * exchange: button handlers change them and then call Refresh.
 */
#include "calibration/wizard/ui/CalClockConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "platform/ui/DataExchange.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr double kMHz = 1e6;

} // namespace

CCalClockConfigDlg::CCalClockConfigDlg(int templateId, const Ids& ids, const Keys& keys, Layout layout,
                                       double maxAmplitude, QWidget* parent)
    : CCalOptionsDlg(templateId, parent), m_ids(ids), m_keys(keys), m_maxAmplitude(maxAmplitude)
{
    const bool boxes = layout != Layout::PllInternal;
    if (m_ids.pluginName) {
        BeginGroup(); // "External clock source" or "10 MHz clock source"
        EditRow(m_ids.pluginLabel, m_ids.pluginName)->setReadOnly(true);
        ButtonInRow(m_ids.choose);
        ButtonInRow(m_ids.configure);
    }
    if (m_ids.amplitude) {
        BeginGroup(); // "External clock waveform"
        EditRow(platform::IDC_STATIC, m_ids.amplitude);
        if (m_ids.offset)
            EditRow(platform::IDC_STATIC, m_ids.offset);
    }
    // The external clock layout opens nothing here, so its frequency limit and step rows continue
    // the waveform box above.
    if (layout == Layout::PllExternal)
        BeginGroup(); // "ADC clock"
    else if (!boxes)
        BeginRows();
    EditRow(platform::IDC_STATIC, m_ids.upper);
    EditRow(platform::IDC_STATIC, m_ids.lower);
    RadioRow({m_ids.ratio, m_ids.userDefined}, platform::IDC_STATIC);
    EditRow(0, m_ids.step);
    if (boxes)
        BeginGroup(); // "Analog input waveform"
    EditRow(platform::IDC_STATIC, m_ids.signalAmplitude);
    EditRow(platform::IDC_STATIC, m_ids.samples, m_ids.samplesSpin);
    EditRow(platform::IDC_STATIC, m_ids.passRange);
    EndLayout({platform::IDOK, platform::IDCANCEL, m_ids.reset});

    OnClicked(m_ids.ratio, [this] { SetIncrement(0); });
    OnClicked(m_ids.userDefined, [this] { SetIncrement(1); });
    OnClicked(m_ids.reset, [this] { OnReset(); });
    // The plugin name, Choose and Configure ids go together: this test looks at Choose alone,
    // Refresh at the name alone.
    if (m_ids.choose) {
        OnClicked(m_ids.choose, [this] {
            if (ChoosePlugin(PluginPath))
                Refresh();
        });
        OnClicked(m_ids.configure, [this] { ConfigurePlugin(PluginPath); });
    }
}

CCalClockConfigDlg::~CCalClockConfigDlg() = default;

void CCalClockConfigDlg::LoadFrom(const CCalConfig& c)
{
    // Only the pointers tested here may be null, and their members then keep the values they had.
    // The ones below are followed without a test.
    if (m_keys.pluginPath)
        PluginPath = c.*m_keys.pluginPath;
    if (m_keys.amplitude)
        Amplitude_volts = c.*m_keys.amplitude;
    if (m_keys.offset)
        Offset_percents = c.*m_keys.offset;
    UpperFreqLimit_percent = c.*m_keys.upper;
    LowerFreqLimit_mhz = c.*m_keys.lower / kMHz;
    UseCustomFrequencyStep = c.*m_keys.useCustomStep;
    CustomFrequencyStep_mhz = c.*m_keys.step / kMHz;
    SignalAmplitude_percent = c.*m_keys.signalAmplitude;
    SamplesPerCycle = c.*m_keys.samplesPerCycle;
    PassRange_percent = c.*m_keys.passRange;
}

void CCalClockConfigDlg::StoreTo(CCalConfig& c) const
{
    if (m_keys.pluginPath)
        c.*m_keys.pluginPath = PluginPath;
    if (m_keys.amplitude)
        c.*m_keys.amplitude = Amplitude_volts;
    if (m_keys.offset)
        c.*m_keys.offset = Offset_percents;
    c.*m_keys.upper = UpperFreqLimit_percent;
    c.*m_keys.lower = LowerFreqLimit_mhz * kMHz;
    // LoadFrom reads only the first lower limit, so whatever the second one held is replaced by
    // it.
    c.*m_keys.lower50ohmsAc = LowerFreqLimit_mhz * kMHz;
    c.*m_keys.useCustomStep = UseCustomFrequencyStep;
    c.*m_keys.step = CustomFrequencyStep_mhz * kMHz;
    c.*m_keys.signalAmplitude = SignalAmplitude_percent;
    c.*m_keys.samplesPerCycle = SamplesPerCycle;
    c.*m_keys.passRange = PassRange_percent;
}

void CCalClockConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    if (m_ids.amplitude) {
        DDX_Text(dx, m_ids.amplitude, Amplitude_volts);
        // The upper bound comes from the constructor, so each dialog can set its own amplitude
        // limit.
        DDV_MinMaxDouble(dx, Amplitude_volts, 0.001, m_maxAmplitude);
    }
    if (m_ids.offset) {
        DDX_Text(dx, m_ids.offset, Offset_percents);
        DDV_MinMaxDouble(dx, Offset_percents, -100.0, 100.0);
    }
    DDX_Text(dx, m_ids.upper, UpperFreqLimit_percent);
    DDV_MinMaxDouble(dx, UpperFreqLimit_percent, 1.0, 200.0);
    DDX_Text(dx, m_ids.lower, LowerFreqLimit_mhz);
    // Counted in MHz, so the range is 1 Hz to 1e12 Hz.
    DDV_MinMaxDouble(dx, LowerFreqLimit_mhz, 1e-6, 1e6);
    // Checked also while disabled.
    DDX_Text(dx, m_ids.step, CustomFrequencyStep_mhz);
    DDV_MinMaxDouble(dx, CustomFrequencyStep_mhz, 1e-6, 1e6);
    DDX_Text(dx, m_ids.signalAmplitude, SignalAmplitude_percent);
    DDV_MinMaxDouble(dx, SignalAmplitude_percent, 0.0, 120.0);
    DDX_Text(dx, m_ids.samples, SamplesPerCycle);
    DDV_MinMaxInt(dx, SamplesPerCycle, 2, 2048);
    DDX_Text(dx, m_ids.passRange, PassRange_percent);
    DDV_MinMaxDouble(dx, PassRange_percent, 1e-6, 100.0);
}

bool CCalClockConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    // Index 0 is the ratio button and 1 the user-defined one. DoDataExchange leaves the pair
    // alone, so it is set here and again after a reset.
    CheckRadio({m_ids.ratio, m_ids.userDefined}, UseCustomFrequencyStep ? 1 : 0);
    // The same range as the check in DoDataExchange; change both together.
    SetSpinRange(m_ids.samplesSpin, 2, 2048);
    Refresh();
    return true;
}

void CCalClockConfigDlg::ResetSettings(CCalConfig& config)
{
    // Saved before the config's reset function runs. AfterReset relies on this having happened, or
    // it would put an empty or outdated path back.
    m_pathAtReset = PluginPath;
    (config.*m_keys.reset)();
}

void CCalClockConfigDlg::AfterReset()
{
    PluginPath = m_pathAtReset;
    CheckRadio({m_ids.ratio, m_ids.userDefined}, UseCustomFrequencyStep ? 1 : 0);
    Refresh();
}

void CCalClockConfigDlg::SetIncrement(std::int32_t useCustom)
{
    UseCustomFrequencyStep = useCustom;
    Refresh();
}

void CCalClockConfigDlg::Refresh()
{
    // The edit opens only for exactly 1, while the radio buttons take any nonzero flag as
    // user-defined, so the flag must stay 0 or 1.
    EnableItem(m_ids.step, UseCustomFrequencyStep == 1);
    if (!m_ids.pluginName)
        return;
    const std::string name = PluginDisplayName(PluginPath);
    SetItemText(m_ids.pluginName, name);
    // Configure stays off while the path yields no display name.
    EnableItem(m_ids.configure, !name.empty());
}
