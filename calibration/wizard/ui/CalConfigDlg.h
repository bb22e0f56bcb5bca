/*
 * Holds the general calibration options as plain public fields between a CCalConfig and the
 * dialog's controls. LoadFrom fills the fields from a const config, and StoreTo, itself const,
 * writes them into a config the caller passes. DoDataExchange, OnInitDialog and the two reset
 * methods are overrides reached through the base class. The fields start at zero, so LoadFrom has
 * to run before they mean anything.
 */
#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "Calibration Options": the verify and calibrate tasks' signal levels and frequencies, the
// settling time, records per measurement, the sample-rate limit, the signal type with its
// external trigger level, and the general switches.
class CCalConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 267
    };
    static constexpr int IDC_VERIFY_LEVEL = 1825;
    static constexpr int IDC_VERIFY_FREQUENCY = 1841;
    static constexpr int IDC_VERIFY_POWER = 2310;
    static constexpr int IDC_SETTLING_TIME = 1828;
    // Control ids need to be unique only within one dialog: 1958 is also the records spin button
    // of CCalDynConfigDlg.
    static constexpr int IDC_SETTLING_SPIN = 1958;
    static constexpr int IDC_TRANSFERS = 1829;
    static constexpr int IDC_TRANSFERS_SPIN = 1959;
    static constexpr int IDC_LIMIT_RATE = 1822;
    static constexpr int IDC_MAX_RATE = 1840;
    static constexpr int IDC_CALIBRATE_LEVEL = 1826;
    static constexpr int IDC_CALIBRATE_FREQUENCY = 1842;
    static constexpr int IDC_SQUARE_WAVE = 1838;
    static constexpr int IDC_DC_LEVEL = 1839;
    static constexpr int IDC_TRIGGER_LEVEL_LABEL = 3022;
    static constexpr int IDC_TRIGGER_LEVEL = 1832;
    static constexpr int IDC_CALIBRATE_POWER = 2309;
    static constexpr int IDC_INTERPOLATION = 1814;
    static constexpr int IDC_FROM_DEFAULTS = 1821;
    static constexpr int IDC_LOGGING = 1815;
    static constexpr int IDC_BIPOLAR = 1823;
    static constexpr int IDC_VARICAPS = 1824;
    static constexpr int IDC_RESET = 1827;

    explicit CCalConfigDlg(QWidget* parent = nullptr);
    ~CCalConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    double VerifyLevel_percent = 0;
    double VerifyFrequency_hz = 0;
    double VerifyPowerCompensation_db = 0;
    std::uint32_t SettlingTime_ms = 0;
    std::int32_t TransfersPerAcquisition = 0;
    // A flag, kept apart from the limit itself, so the rate below can hold its value while the
    // limit is off.
    std::int32_t LimitSampleRate = 0;
    // In millions of samples per second: 250 stands for 250e6 samples per second.
    double MaxSampleRate_MSPS = 0;
    double CalibrateLevel_percent = 0;
    double CalibrateFrequency_hz = 0;
    std::int32_t UseSquareWave = 0; // 1 square wave, 0 DC level
    double TriggerLevel_percent = 0;
    double CalibratePowerCompensation_db = 0;
    std::int32_t EnableInterpolation = 0;
    std::int32_t CalibrateFromDefaults = 0;
    std::int32_t EnableTrace = 0;
    std::int32_t UseBipolarSignals = 0;
    std::int32_t CalibrateVaricap = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    // Gets the config to change, whereas AfterReset takes no argument and has only the dialog's
    // own state to work with.
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    void ShowSignalType();
    void UpdateControls();
};
