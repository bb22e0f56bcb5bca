#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>
#include <string>

// The clock verification options: the external-clock dialogs (fast, slow, PLL) with the
// calibrator plugin that makes the clock, its amplitude (and for the slow clock its offset),
// and the PLL internal clock dialog without them. One layout and behaviour, parameterised by
// each dialog's control ids and settings keys; a control id 0 is a control the dialog lacks.
class CCalClockConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    struct Ids
    {
        int pluginLabel, pluginName, choose, configure; // external clocks only
        int amplitude;                                  // external clocks only
        int offset;                                     // slow clock only
        int upper, lower, ratio, userDefined, step, signalAmplitude, samples, samplesSpin, passRange, reset;
    };
    struct Keys
    {
        std::string CCalConfig::*pluginPath;
        double CCalConfig::*amplitude;
        double CCalConfig::*offset;
        double CCalConfig::*upper;
        double CCalConfig::*lower;
        double CCalConfig::*lower50ohmsAc;
        std::int32_t CCalConfig::*useCustomStep;
        double CCalConfig::*step;
        double CCalConfig::*signalAmplitude;
        std::int32_t CCalConfig::*samplesPerCycle;
        double CCalConfig::*passRange;
        void (CCalConfig::*reset)();
    };
    enum class Layout
    {
        ExternalClock, // "External clock source", "External clock waveform", "Analog input waveform"
        PllExternal, // "10 MHz clock source", "External clock waveform", "ADC clock", "Analog input waveform"
        PllInternal, // rows without boxes
    };

    CCalClockConfigDlg(int templateId, const Ids& ids, const Keys& keys, Layout layout, double maxAmplitude,
                       QWidget* parent);
    ~CCalClockConfigDlg() override;

    // Frequencies in MHz; on store the lower limit goes to both lower-limit keys.
    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::string PluginPath;
    double Amplitude_volts = 0;
    double Offset_percents = 0;
    double UpperFreqLimit_percent = 0;
    double LowerFreqLimit_mhz = 0;
    std::int32_t UseCustomFrequencyStep = 0;
    double CustomFrequencyStep_mhz = 0;
    double SignalAmplitude_percent = 0;
    std::int32_t SamplesPerCycle = 0;
    double PassRange_percent = 0;

    const Ids& ControlIds() const { return m_ids; }

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    // The custom-increment edit by the flag; the plugin's name and Configure... by the path.
    void Refresh();
    void SetIncrement(std::int32_t useCustom);

    const Ids m_ids;
    const Keys m_keys;
    const double m_maxAmplitude;
    std::string m_pathAtReset; // Reset keeps the plugin path the dialog holds
};
