/*
 * Holds the auxiliary I/O options as plain public members between LoadFrom and StoreTo. The
 * protected overrides adapt CCalOptionsDlg to this set of values, and SetSpins serves both the
 * start of the dialog and a reset.
 */
#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "AUX IO Options": the calibrator channel and the two high levels driven, and the error
// limits of the auxiliary I/O verification.
class CCalAuxConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 318
    };
    // Each edit has its own spin id, and the numbers do not follow the order of the fields, so no
    // id can be worked out from another.
    static constexpr int IDC_CHANNEL = 2238;
    static constexpr int IDC_CHANNEL_SPIN = 2254;
    static constexpr int IDC_HIGH_1 = 2232;
    static constexpr int IDC_HIGH_1_SPIN = 2251;
    static constexpr int IDC_HIGH_2 = 2239;
    static constexpr int IDC_HIGH_2_SPIN = 2255;
    static constexpr int IDC_MIN_LOW = 2236;
    static constexpr int IDC_MIN_LOW_SPIN = 2252;
    static constexpr int IDC_MAX_LOW = 2234;
    static constexpr int IDC_MAX_LOW_SPIN = 2249;
    static constexpr int IDC_MIN_HIGH = 2233;
    static constexpr int IDC_MIN_HIGH_SPIN = 2250;
    static constexpr int IDC_MAX_HIGH = 2237;
    static constexpr int IDC_MAX_HIGH_SPIN = 2253;
    static constexpr int IDC_RESET = 2235;

    explicit CCalAuxConfigDlg(QWidget* parent = nullptr);
    ~CCalAuxConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    // The zeros only stand until LoadFrom runs; channel 0 lies outside the accepted 1 to 16.
    std::int32_t CalChannel = 0;
    double HighLevel_1_volts = 0;
    double HighLevel_2_volts = 0;
    double MinOutLow_volts = 0;
    double MaxOutLow_volts = 0;
    double MinOutHigh_volts = 0;
    double MaxOutHigh_volts = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
    // The float spins are given a value as well as a range, so they must be set again once a reset
    // has changed the members.
    void AfterReset() override { SetSpins(); }

private:
    void SetSpins();
};
