#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>
#include <string>

// "Internal Clock Options": the analog input signal of the internal clock verification, and
// the master board's sample rates it tests, listed when the dialog is made.
class CCalIntClkConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 300
    };
    static constexpr int IDC_SIGNAL_AMPLITUDE = 2100;
    static constexpr int IDC_SAMPLES = 2101;
    static constexpr int IDC_SAMPLES_SPIN = 2102;
    static constexpr int IDC_PASS_RANGE = 2103;
    static constexpr int IDC_RESET = 2104;
    static constexpr int IDC_FREQUENCIES = 2309;

    explicit CCalIntClkConfigDlg(QWidget* parent = nullptr);
    ~CCalIntClkConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    double SignalAmplitude_percent = 0.5;
    std::int32_t SamplesPerCycle = 100;
    double PassRange_percent = 1.0; // not checked here
    // One "%.2e Hz\r\n" line per sample rate of the master board.
    std::string FrequenciesTested;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
};
