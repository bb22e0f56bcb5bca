/*
 * Runs the frequency response options dialog: signal level, frequency limits and step, pass
 * limits, measurement type, reference and power correction. LoadFrom converts the settings into
 * the units shown, DoDataExchange moves and range-checks the typed values, and StoreTo converts
 * them back. Radio choices and the two path choosers write their fields directly, and
 * UpdateControls then refreshes what depends on them. A reset spans two methods: ResetSettings
 * saves the paths and AfterReset puts them back.
 */
#include "calibration/wizard/ui/CalFreqConfigDlg.h"

#include "calibration/wizard/CalConfig.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QCheckBox>
#include <QLineEdit>

#include <filesystem>
#include <system_error>

namespace {

constexpr double kMHz = 1e6;

} // namespace

CCalFreqConfigDlg::CCalFreqConfigDlg(QWidget* parent) : CCalOptionsDlg(IDD, parent)
{
    BeginGroup(); // "Analog input"
    EditRow(platform::IDC_STATIC, IDC_AMPLITUDE);
    EditRow(IDC_UPPER_50_OHM_LABEL, IDC_UPPER_50_OHM);
    EditRow(IDC_UPPER_1_MOHM_LABEL, IDC_UPPER_1_MOHM);
    EditRow(platform::IDC_STATIC, IDC_LOWER);
    EditRow(IDC_LOWER_50_OHM_AC_LABEL, IDC_LOWER_50_OHM_AC);
    EditRow(platform::IDC_STATIC, IDC_UPPER_PASS);
    EditRow(platform::IDC_STATIC, IDC_LOWER_PASS);
    RadioRow({IDC_RATIO, IDC_USER_DEFINED});
    EditRow(0, IDC_STEP);
    EditRow(platform::IDC_STATIC, IDC_NYQUIST_OFFSET);
    BeginGroup(); // "Options"
    RadioRow({IDC_RMS, IDC_PEAK_TO_PEAK});
    CheckEditRow(IDC_OVERRIDE_REFERENCE, IDC_REFERENCE);
    BeginGroup(); // "Po&wer calibration"
    RadioRow({IDC_POWER_NONE, IDC_POWER_FILE, IDC_POWER_SENSOR});
    // Read-only, so the path changes through the file chooser and not by typing; the plugin box
    // below works the same way.
    EditRow(IDC_FILE_LABEL, IDC_FILE)->setReadOnly(true);
    ButtonInRow(IDC_CHOOSE_FILE);
    EditRow(IDC_PLUGIN_LABEL, IDC_PLUGIN)->setReadOnly(true);
    ButtonInRow(IDC_CHOOSE_PLUGIN);
    ButtonInRow(IDC_CONFIGURE);
    EndLayout({platform::IDOK, platform::IDCANCEL, IDC_RESET});

    // Handlers take a copy of this lambda because it is local to the constructor, while the clicks
    // come later.
    const auto set = [this](std::int32_t& member, std::int32_t value) {
        member = value;
        UpdateControls();
    };
    OnClicked(IDC_RATIO, [this, set] { set(UseCustomFrequencyStep, 0); });
    OnClicked(IDC_USER_DEFINED, [this, set] { set(UseCustomFrequencyStep, 1); });
    OnClicked(IDC_RMS, [this, set] { set(MeasureVpp, 0); });
    OnClicked(IDC_PEAK_TO_PEAK, [this, set] { set(MeasureVpp, 1); });
    OnClicked(IDC_POWER_NONE, [this, set] { set(PowerMode, 0); });
    OnClicked(IDC_POWER_FILE, [this, set] { set(PowerMode, 1); });
    OnClicked(IDC_POWER_SENSOR, [this, set] { set(PowerMode, 2); });
    // No field is set here: DDX_Check reads the box at the next exchange, and UpdateControls looks
    // at the box itself.
    OnClicked(IDC_OVERRIDE_REFERENCE, [this] { UpdateControls(); });
    OnClicked(IDC_CHOOSE_FILE, [this] { ChooseFile(); });
    OnClicked(IDC_CHOOSE_PLUGIN, [this] {
        if (ChoosePlugin(PowerPluginPath))
            UpdateControls();
    });
    OnClicked(IDC_CONFIGURE, [this] { ConfigurePlugin(PowerPluginPath); });
    OnClicked(IDC_RESET, [this] { OnReset(); });
}

CCalFreqConfigDlg::~CCalFreqConfigDlg() = default;

void CCalFreqConfigDlg::LoadFrom(const CCalConfig& c)
{
    SignalAmplitude_percent = c.SignalAmplitude_percent;
    // Nyquist is half the sample rate, so a share of the sample rate doubles when given as a share
    // of Nyquist: 50 % loads as 100 %, and StoreTo halves it again.
    UpperFrequencyLimit_nyquist = c.UpperFrequencyLimit_percent * 2.0;
    UpperFrequencyLimit1MOhm_nyquist = c.UpperFrequencyLimit1MOhm_percent * 2.0;
    LowerFrequencyLimit_mhz = c.LowerFrequencyLimit_hz / kMHz;
    LowerFrequencyLimit50ohmAc_mhz = c.LowerFrequencyLimit50ohmAc_hz / kMHz;
    UpperPassRange_decibels = c.UpperPassRange_decibels;
    LowerPassRange_decibels = c.LowerPassRange_decibels;
    UseCustomFrequencyStep = c.UseCustomFrequencyStep;
    CustomFrequencyStep_mhz = c.CustomFrequencyStep_hz / kMHz;
    FreqMinOffsetFromNyquist_percent = c.FreqMinOffsetFromNyquist_percent;
    MeasureVpp = c.MeasureVpp;
    OverrideZeroDbReference = c.OverrideZeroDbReference;
    ZeroDbReference_percent = c.ZeroDbReference_percent;
    // Two flags become one mode, and the plugin wins: with both set to 1 the mode is 2. A flag
    // with a value other than 1 counts as off.
    PowerMode = c.EnablePowerPlugin == 1 ? 2 : c.LoadPowerDataFromFile == 1 ? 1 : 0;
    PowerDataFilePath = c.PowerDataFilePath;
    PowerPluginPath = c.PowerPluginPath;
}

void CCalFreqConfigDlg::StoreTo(CCalConfig& c) const
{
    c.SignalAmplitude_percent = SignalAmplitude_percent;
    c.UpperFrequencyLimit_percent = UpperFrequencyLimit_nyquist / 2.0;
    c.UpperFrequencyLimit1MOhm_percent = UpperFrequencyLimit1MOhm_nyquist / 2.0;
    c.LowerFrequencyLimit_hz = LowerFrequencyLimit_mhz * kMHz;
    c.LowerFrequencyLimit50ohmAc_hz = LowerFrequencyLimit50ohmAc_mhz * kMHz;
    c.UpperPassRange_decibels = UpperPassRange_decibels;
    c.LowerPassRange_decibels = LowerPassRange_decibels;
    c.UseCustomFrequencyStep = UseCustomFrequencyStep;
    c.CustomFrequencyStep_hz = CustomFrequencyStep_mhz * kMHz;
    c.FreqMinOffsetFromNyquist_percent = FreqMinOffsetFromNyquist_percent;
    c.MeasureVpp = MeasureVpp;
    c.OverrideZeroDbReference = OverrideZeroDbReference;
    c.ZeroDbReference_percent = ZeroDbReference_percent;
    c.PowerDataFilePath = PowerDataFilePath;
    c.PowerPluginPath = PowerPluginPath;
    // Both flags are written from the one mode, so at most one of them is 1 afterwards, even if
    // both were set when loaded.
    c.EnablePowerPlugin = PowerMode == 2 ? 1 : 0;
    c.LoadPowerDataFromFile = PowerMode == 1 ? 1 : 0;
    // Sensor mode gets a default folder only when none is set; a folder already chosen is kept.
    if (PowerMode == 2 && c.PowerDataFileFolder.empty())
        c.PowerDataFileFolder = CGlobal::Instance().m_calibrationDataFolder.string();
}

void CCalFreqConfigDlg::DoDataExchange(platform::DataExchange& dx)
{
    using namespace platform;
    DDX_Text(dx, IDC_AMPLITUDE, SignalAmplitude_percent);
    DDV_MinMaxDouble(dx, SignalAmplitude_percent, 0.0, 200.0);
    DDX_Text(dx, IDC_UPPER_50_OHM, UpperFrequencyLimit_nyquist);
    DDV_MinMaxDouble(dx, UpperFrequencyLimit_nyquist, 0.0, 1000.0);
    DDX_Text(dx, IDC_UPPER_1_MOHM, UpperFrequencyLimit1MOhm_nyquist);
    DDV_MinMaxDouble(dx, UpperFrequencyLimit1MOhm_nyquist, 0.0, 1000.0);
    DDX_Text(dx, IDC_LOWER, LowerFrequencyLimit_mhz);
    // In MHz, this allows 1 Hz up to 1e12 Hz. The same bounds apply to the other lower limit and
    // to the step.
    DDV_MinMaxDouble(dx, LowerFrequencyLimit_mhz, 1e-6, 1e6);
    DDX_Text(dx, IDC_LOWER_50_OHM_AC, LowerFrequencyLimit50ohmAc_mhz);
    DDV_MinMaxDouble(dx, LowerFrequencyLimit50ohmAc_mhz, 1e-6, 1e6);
    DDX_Text(dx, IDC_UPPER_PASS, UpperPassRange_decibels);
    DDV_MinMaxDouble(dx, UpperPassRange_decibels, 0.01, 100.0);
    DDX_Text(dx, IDC_LOWER_PASS, LowerPassRange_decibels);
    // The lower limit is a negative number of decibels: -3 passes, while 3 and 0 are refused.
    DDV_MinMaxDouble(dx, LowerPassRange_decibels, -100.0, -0.01);
    DDX_Text(dx, IDC_STEP, CustomFrequencyStep_mhz);
    DDV_MinMaxDouble(dx, CustomFrequencyStep_mhz, 1e-6, 1e6);
    DDX_Text(dx, IDC_NYQUIST_OFFSET, FreqMinOffsetFromNyquist_percent);
    DDV_MinMaxDouble(dx, FreqMinOffsetFromNyquist_percent, 0.0, 100.0);
    DDX_Check(dx, IDC_OVERRIDE_REFERENCE, OverrideZeroDbReference);
    DDX_Text(dx, IDC_REFERENCE, ZeroDbReference_percent);
    DDV_MinMaxDouble(dx, ZeroDbReference_percent, 0.0, 200.0);
    // The plugin path has no such line because its box shows a display name; reading that back
    // would replace the path.
    DDX_Text(dx, IDC_FILE, PowerDataFilePath);
}

bool CCalFreqConfigDlg::OnInitDialog()
{
    CCalOptionsDlg::OnInitDialog();
    ShowRadios();
    for (int label : {IDC_UPPER_50_OHM_LABEL, IDC_UPPER_1_MOHM_LABEL, IDC_LOWER_50_OHM_AC_LABEL})
        ReplaceOhm(label);
    // Needs the reference checkbox in its loaded state, so it runs after the base class has set up
    // the dialog.
    UpdateControls();
    return true;
}

// Closes only when the typed values pass and the chosen power source is usable. Paths are checked
// just for the active mode, so a missing file does not matter when the mode is none or sensor.
void CCalFreqConfigDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    const auto refuse = [this](const std::string& text, int focus) {
        platform::AfxMessageBox(text);
        Item(focus)->setFocus(Qt::OtherFocusReason);
    };
    if (PowerMode == 1) {
        std::error_code ec;
        if (PowerDataFilePath.empty())
            return refuse(LoadResString(sid::SelectAFile), IDC_FILE);
        // A directory fails this test as well. The error_code overload reports a path that cannot
        // be examined as false instead of throwing.
        if (!std::filesystem::is_regular_file(std::filesystem::path(PowerDataFilePath), ec))
            return refuse(FormatResString(sid::ReferenceFileNotFound, PowerDataFilePath), IDC_FILE);
    } else if (PowerMode == 2 && PowerPluginPath.empty()) {
        return refuse(LoadResString(sid::CalSelectPlugin), IDC_PLUGIN);
    }
    EndDialog(platform::IDOK);
}

void CCalFreqConfigDlg::ResetSettings(CCalConfig& config)
{
    // Saved before the settings are reset, so that AfterReset can restore the paths if the fields
    // have been reloaded by then.
    m_fileAtReset = PowerDataFilePath;
    m_pluginAtReset = PowerPluginPath;
    config.ResetFrequencyResponse();
    // This dialog's reset also forgets the power data folder.
    config.PowerDataFileFolder.clear();
}

void CCalFreqConfigDlg::AfterReset()
{
    // The paths the dialog holds are not reset.
    PowerDataFilePath = m_fileAtReset;
    PowerPluginPath = m_pluginAtReset;
    // The file box needs its text set here, whereas the plugin box is refreshed by UpdateControls
    // below.
    SetItemText(IDC_FILE, PowerDataFilePath);
    ShowRadios();
    UpdateControls();
}

void CCalFreqConfigDlg::ShowRadios()
{
    CheckRadio({IDC_RATIO, IDC_USER_DEFINED}, UseCustomFrequencyStep ? 1 : 0);
    CheckRadio({IDC_RMS, IDC_PEAK_TO_PEAK}, MeasureVpp ? 1 : 0);
    // PowerMode serves directly as the button index, so the order of this list must stay none,
    // file, sensor.
    CheckRadio({IDC_POWER_NONE, IDC_POWER_FILE, IDC_POWER_SENSOR}, PowerMode);
}

void CCalFreqConfigDlg::UpdateControls()
{
    EnableItem(IDC_STEP, UseCustomFrequencyStep == 1);
    // Asks the checkbox and not OverrideZeroDbReference, which keeps its old value after a click
    // until the next exchange.
    EnableItem(IDC_REFERENCE, Control<QCheckBox>(IDC_OVERRIDE_REFERENCE)->isChecked());
    const bool file = PowerMode == 1;
    const bool sensor = PowerMode == 2;
    for (int id : {IDC_FILE_LABEL, IDC_FILE, IDC_CHOOSE_FILE})
        EnableItem(id, file);
    for (int id : {IDC_PLUGIN_LABEL, IDC_PLUGIN, IDC_CHOOSE_PLUGIN})
        EnableItem(id, sensor);
    const std::string name = PluginDisplayName(PowerPluginPath);
    SetItemText(IDC_PLUGIN, name);
    // Configuring needs both sensor mode and a plugin with a display name, so an empty name leaves
    // the button disabled.
    EnableItem(IDC_CONFIGURE, sensor && !name.empty());
}

void CCalFreqConfigDlg::ChooseFile()
{
    const auto path = platform::GetOpenFilePath(this, "", PowerDataFilePath,
                                                "Power Data Files (*.power)|*.power|All Files|*|");
    // A cancelled chooser leaves the field and the box as they were.
    if (!path)
        return;
    PowerDataFilePath = *path;
    // The box must follow the field, since the exchange in OnOK reads the path back from it and
    // would otherwise restore the old one.
    SetItemText(IDC_FILE, PowerDataFilePath);
}
