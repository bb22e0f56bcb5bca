#pragma once

#include "calibration/wizard/ui/CalChartReportDlg.h"

#include <cstdint>

// "Dynamic Response Report Options": tables and charts of the dynamic response report, the
// chart size, and which of the eight measurements the charts show (bits 3 to 10 of
// DynShowChartMask).
class CCalDynReportDlg : public CCalChartReportDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 289
    };
    static constexpr int IDC_TABLE_PER_CHANNEL = 1969;
    static constexpr int IDC_CHART_PER_RANGE = 1975;
    static constexpr int IDC_UNIT = 1971;
    static constexpr int IDC_HEIGHT = 1972;
    static constexpr int IDC_HEIGHT_SPIN = 1973;
    static constexpr int IDC_WIDTH = 1970;
    static constexpr int IDC_WIDTH_SPIN = 1974;
    static constexpr int IDC_TITLE = 1976;
    static constexpr int IDC_MARKERS = 1977;
    static constexpr int IDC_SMOOTH = 1978;
    static constexpr int IDC_SNR = 1906;
    static constexpr int IDC_SNRFS = 1909;
    static constexpr int IDC_THD = 1911;
    static constexpr int IDC_SINAD = 1912;
    static constexpr int IDC_SFDR = 1910;
    static constexpr int IDC_NOISE_FLOOR = 1914;
    static constexpr int IDC_ENOB = 1913;
    static constexpr int IDC_WORST_SPUR = 1915;
    static constexpr int IDC_RESET = 1979;

    // The measurement check boxes with their bits, in the dialog's order.
    static constexpr int kMeasurementCount = 8;
    static constexpr struct
    {
        int id;
        int bit;
    } kMeasurements[kMeasurementCount] = {{IDC_SNR, 6},   {IDC_SNRFS, 7},     {IDC_THD, 5},
                                          {IDC_SINAD, 8}, {IDC_SFDR, 4},      {IDC_NOISE_FLOOR, 10},
                                          {IDC_ENOB, 9},  {IDC_WORST_SPUR, 3}};

    explicit CCalDynReportDlg(QWidget* parent = nullptr);
    ~CCalDynReportDlg() override;

    // Lengths converted to and from the chosen unit; the mask rebuilt from the eight flags
    // alone, every other bit 0.
    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    std::int32_t DynCreateOneTablePerChannel = 0;
    std::int32_t DynCreateOneChartPerInputRange = 0;
    std::int32_t DynShowChartTitle = 0;
    std::int32_t DynShowChartMarkers = 0;
    std::int32_t DynEnableChartInterpolation = 0;
    std::int32_t Show[kMeasurementCount] = {};

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override { SetLengthSpins(); }
};
