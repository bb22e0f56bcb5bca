#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// The cross-talk measurement's options: how the sample rate is chosen (the fastest rate
// without DES, a rate of the list, or a clock frequency), the signal amplitude, the cross-talk
// limit and the frequency sweep, frequencies in MHz.
class CCalCrossTalkConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 337
    };
    static constexpr int IDC_MAX_RATE = 1942;
    static constexpr int IDC_SELECT_RATE = 1943;
    static constexpr int IDC_SELECT_CLOCK = 1946;
    static constexpr int IDC_RATE = 2330;
    static constexpr int IDC_CLOCK = 2329;
    static constexpr int IDC_AMPLITUDE = 2324;
    static constexpr int IDC_MAX_CROSS_TALK = 2325;
    static constexpr int IDC_LOWER = 2326;
    static constexpr int IDC_UPPER = 2327;
    static constexpr int IDC_STEP = 1945;
    static constexpr int IDC_RESET = 2331;

    explicit CCalCrossTalkConfigDlg(QWidget* parent = nullptr);
    ~CCalCrossTalkConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::int32_t SamplingSource = 0; // 0 maximum non-DES rate, 1 a listed rate, 2 and 3 a clock
    double SampleRate_mhz = 0;
    double ClockFrequency_mhz = 0;
    double Amplitude_percent = 0;
    double MaxCrossTalk_decibels = 0;
    double LowerFrequency_mhz = 0;
    double UpperFrequency_mhz = 0;
    double StepFrequency_mhz = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    // Tchar_exception "Sampling rate is invalid." or "Add string to combo box failed." when the
    // rate list cannot be filled; it leaves DoModal for the opener.
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    void FillRates();
    void ShowSource();
    void SetSource(std::int32_t source);
    void UpdateControls();
};
