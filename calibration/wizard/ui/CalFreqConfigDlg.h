#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>
#include <string>

// "Frequency Response Options": the signal amplitude, frequency range (upper limits in % of
// Nyquist, lower ones in MHz) and increment, the pass limits, the measurement type, the 0 dB
// reference, and the power correction: none, a power data file, or a power sensor plugin.
class CCalFreqConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 287
    };
    static constexpr int IDC_AMPLITUDE = 1819;
    static constexpr int IDC_UPPER_50_OHM_LABEL = 1830;
    static constexpr int IDC_UPPER_50_OHM = 1818;
    static constexpr int IDC_UPPER_1_MOHM_LABEL = 2259;
    static constexpr int IDC_UPPER_1_MOHM = 1822;
    static constexpr int IDC_LOWER = 1816;
    static constexpr int IDC_LOWER_50_OHM_AC_LABEL = 2260;
    static constexpr int IDC_LOWER_50_OHM_AC = 1817;
    static constexpr int IDC_UPPER_PASS = 1820;
    static constexpr int IDC_LOWER_PASS = 1823;
    static constexpr int IDC_RATIO = 1833;
    static constexpr int IDC_USER_DEFINED = 1834;
    static constexpr int IDC_STEP = 1824;
    static constexpr int IDC_NYQUIST_OFFSET = 1821;
    static constexpr int IDC_RMS = 1836;
    static constexpr int IDC_PEAK_TO_PEAK = 1837;
    static constexpr int IDC_OVERRIDE_REFERENCE = 1846;
    static constexpr int IDC_REFERENCE = 1828;
    static constexpr int IDC_POWER_NONE = 1839;
    static constexpr int IDC_POWER_FILE = 1840;
    static constexpr int IDC_POWER_SENSOR = 1841;
    static constexpr int IDC_FILE_LABEL = 2031;
    static constexpr int IDC_FILE = 2033;
    static constexpr int IDC_CHOOSE_FILE = 1838;
    static constexpr int IDC_PLUGIN_LABEL = 2062;
    static constexpr int IDC_PLUGIN = 2032;
    static constexpr int IDC_CHOOSE_PLUGIN = 2063;
    static constexpr int IDC_CONFIGURE = 2064;
    static constexpr int IDC_RESET = 1835;

    explicit CCalFreqConfigDlg(QWidget* parent = nullptr);
    ~CCalFreqConfigDlg() override;

    // The upper limits doubled (% of Nyquist), the lower limits and the step in MHz; the power
    // mode from and to EnablePowerPlugin and LoadPowerDataFromFile.
    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    double SignalAmplitude_percent = 0;
    double UpperFrequencyLimit_nyquist = 0;
    double UpperFrequencyLimit1MOhm_nyquist = 0;
    double LowerFrequencyLimit_mhz = 0;
    double LowerFrequencyLimit50ohmAc_mhz = 0;
    double UpperPassRange_decibels = 0;
    double LowerPassRange_decibels = 0;
    std::int32_t UseCustomFrequencyStep = 0;
    double CustomFrequencyStep_mhz = 0;
    double FreqMinOffsetFromNyquist_percent = 0;
    std::int32_t MeasureVpp = 0;
    std::int32_t OverrideZeroDbReference = 0;
    double ZeroDbReference_percent = 0;
    std::int32_t PowerMode = 0; // 0 none, 1 load from file, 2 read from sensor
    std::string PowerDataFilePath;
    std::string PowerPluginPath;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    void ShowRadios();
    void UpdateControls();
    void ChooseFile();

    std::string m_fileAtReset;
    std::string m_pluginAtReset;
};
