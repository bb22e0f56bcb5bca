#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "Dynamic Response Options": the leakage bins and harmonics of the spectrum measurements,
// the signal amplitude, the frequency range and increment (frequencies in MHz, the upper
// limit in % of Nyquist) and the averaging of the dynamic response tasks.
class CCalDynConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 286
    };
    static constexpr int IDC_DC_LEAKAGE = 1940;
    static constexpr int IDC_DC_LEAKAGE_SPIN = 1945;
    static constexpr int IDC_FUNDAMENTAL_LEAKAGE = 1946;
    static constexpr int IDC_FUNDAMENTAL_LEAKAGE_SPIN = 1947;
    static constexpr int IDC_HARMONIC_LEAKAGE = 1948;
    static constexpr int IDC_HARMONIC_LEAKAGE_SPIN = 1949;
    static constexpr int IDC_MAX_HARMONICS = 1950;
    static constexpr int IDC_MAX_HARMONICS_SPIN = 1951;
    static constexpr int IDC_AMPLITUDE = 1941;
    static constexpr int IDC_LOWER = 1942;
    static constexpr int IDC_UPPER = 1943;
    static constexpr int IDC_RATIO = 1938;
    static constexpr int IDC_USER_DEFINED = 1939;
    static constexpr int IDC_STEP = 1944;
    static constexpr int IDC_LOWER_50_OHM_LABEL = 1953;
    static constexpr int IDC_LOWER_50_OHM = 1954;
    static constexpr int IDC_OFFSET = 1955;
    static constexpr int IDC_OFFSET_SPIN = 1956;
    static constexpr int IDC_ADJUST = 2272;
    static constexpr int IDC_RECORDS = 1952;
    static constexpr int IDC_RECORDS_SPIN = 1958;
    static constexpr int IDC_RESET = 1957;

    explicit CCalDynConfigDlg(QWidget* parent = nullptr);
    ~CCalDynConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::int32_t DcLeakage_bins = 0;
    std::int32_t FundamentalLeakage_bins = 0;
    std::int32_t HarmonicLeakage_bins = 0;
    std::int32_t MaxHarmonicOrder = 0;
    double Amplitude_percent = 0;
    double LowerFreqLimit_mhz = 0;
    double UpperFreqLimit_nyquist = 0; // % of Nyquist: twice the stored % of the sample rate
    double CustomFrequencyStep_mhz = 0;
    double LowerFrequencyLimit50ohmAc_mhz = 0;
    std::int32_t FreqOffset_bins = 0;
    std::int32_t AdjustFrequency = 0;
    std::int32_t RecordsPerAverage = 0;
    std::int32_t UseCustomFrequencyStep = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    void ShowIncrement();
    void SetIncrement(std::int32_t useCustom);
};
