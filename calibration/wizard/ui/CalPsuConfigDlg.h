/*
 * Declares an options dialog that works on copies of four CCalConfig fields, so edits reach a
 * config only through StoreTo.
 */
#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// "Power Supply Verification": the measurement interval and count, the largest voltage
// variation allowed, and whether every calibration task verifies the power supply.
class CCalPsuConfigDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 316
    };
    static constexpr int IDC_AUTO_VERIFY = 2213;
    static constexpr int IDC_INTERVAL = 2214;
    static constexpr int IDC_INTERVAL_SPIN = 2215;
    static constexpr int IDC_COUNT = 2216;
    static constexpr int IDC_COUNT_SPIN = 2217;
    // 2218 belongs to the reset button, so this pair starts at 2219.
    static constexpr int IDC_MAX_ERROR = 2219;
    static constexpr int IDC_MAX_ERROR_SPIN = 2220;
    static constexpr int IDC_RESET = 2218;

    explicit CCalPsuConfigDlg(QWidget* parent = nullptr);
    ~CCalPsuConfigDlg() override;

    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::uint32_t MeasurementInterval_ms = 0;
    // The zero here and in MaxError_mv lies below the minimum of 1 that the exchange accepts, so
    // LoadFrom has to supply real values first.
    std::uint32_t MeasurementCount = 0;
    std::uint32_t MaxError_mv = 0;
    std::int32_t AutoVerify = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void ResetSettings(CCalConfig& config) override;
};
