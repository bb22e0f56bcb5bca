#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "External Trigger Level Options": which trigger ranges and slopes the external trigger
// level task measures, its signal frequency (kHz), amplitudes and step, and the calibrator
// channel. The chosen range goes into the settings' RangeId also at once, whenever a radio
// button is chosen and at Reset.
class CCalEtrConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 319
    };
    static constexpr int IDC_ALL_RANGES = 2236;
    static constexpr int IDC_SELECTED_RANGE = 2237;
    static constexpr int IDC_RANGE = 2238;
    static constexpr int IDC_ALL_SLOPES = 2239;
    static constexpr int IDC_SELECTED_SLOPE = 2240;
    static constexpr int IDC_SLOPE = 2241;
    static constexpr int IDC_FREQUENCY = 2248;
    static constexpr int IDC_FREQUENCY_SPIN = 2250;
    static constexpr int IDC_MAX_SIGNAL = 2247;
    static constexpr int IDC_MAX_SIGNAL_SPIN = 2252;
    static constexpr int IDC_MIN_SIGNAL = 2246;
    static constexpr int IDC_MIN_SIGNAL_SPIN = 2251;
    static constexpr int IDC_SIGNAL_STEP = 2249;
    static constexpr int IDC_SIGNAL_STEP_SPIN = 2244;
    static constexpr int IDC_CHANNEL = 2253;
    static constexpr int IDC_CHANNEL_SPIN = 2254;
    static constexpr int IDC_RESET = 2245;

    explicit CCalEtrConfigDlg(QWidget* parent = nullptr);
    ~CCalEtrConfigDlg() override;

    // The frequency in kHz.
    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::int32_t RangeId = -1;
    std::int32_t SlopeListItem = 0;
    double SignalFrequency_khz = 0;
    double MaxSignal_percent = 0;
    double MinSignal_percent = 0;
    double SignalStep_percent = 0;
    std::int32_t CalChannel = 0;
    std::int32_t MeasureAllRanges = 0;
    std::int32_t MeasureAllSlopes = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    void FillRanges();
    void FillSlopes();
    std::int32_t SelectedRange() const;
    void ShowChoices();
    void SetSpins();
    void UpdateControls();
    void SetFlag(std::int32_t& flag, std::int32_t value);
};
