/*
 * Declares a chart report dialog whose public members are the working copy of the settings, to be
 * filled by LoadFrom before use and read by StoreTo afterwards. The unit and the chart lengths are
 * not declared here, because they come from the base class.
 */
#pragma once

#include "calibration/wizard/ui/CalChartReportDlg.h"

#include <cstdint>

// "Frequency Response Report Options": tables and charts of the frequency response report,
// the chart size and its vertical scale (dB).
class CCalFreqReportDlg : public CCalChartReportDlg
{
    Q_OBJECT
public:
    enum
    {
        IDD = 290
    };
    static constexpr int IDC_TABLE_PER_CHANNEL = 1980;
    // Numbered after the other ids, which run from 1980 to 1996. Ids must stay distinct, as
    // controls are found by them.
    static constexpr int IDC_POWER_DATA = 1997;
    static constexpr int IDC_WIDTH = 1981;
    static constexpr int IDC_WIDTH_SPIN = 1982;
    static constexpr int IDC_UNIT = 1983;
    static constexpr int IDC_HEIGHT = 1984;
    static constexpr int IDC_HEIGHT_SPIN = 1985;
    static constexpr int IDC_MINIMUM = 1986;
    static constexpr int IDC_MINIMUM_SPIN = 1987;
    static constexpr int IDC_MAXIMUM = 1988;
    static constexpr int IDC_MAXIMUM_SPIN = 1989;
    static constexpr int IDC_MAJOR = 1990;
    static constexpr int IDC_MAJOR_SPIN = 1991;
    static constexpr int IDC_CHART_PER_RANGE = 1992;
    static constexpr int IDC_TITLE = 1993;
    static constexpr int IDC_MARKERS = 1994;
    static constexpr int IDC_SMOOTH = 1995;
    static constexpr int IDC_RESET = 1996;

    explicit CCalFreqReportDlg(QWidget* parent = nullptr);
    ~CCalFreqReportDlg() override;

    // Lengths converted to and from the chosen unit.
    void LoadFrom(const CCalConfig& config) override;
    void StoreTo(CCalConfig& config) const override;

    // The on/off settings are integers because DDX_Check exchanges them in that form.
    std::int32_t FreqCreateOneTablePerChannel = 0;
    std::int32_t IncludePowerDataInReport = 0;
    double ChartMinValueY = 0;
    double ChartMaxValueY = 0;
    // The initial 0 lies below the accepted minimum of 1, so OK is refused until LoadFrom or the
    // user supplies a valid step.
    double ChartMajorValueY = 0;
    std::int32_t CreateOneChartPerInputRange = 0;
    std::int32_t ShowChartTitle = 0;
    std::int32_t ShowChartMarkers = 0;
    std::int32_t EnableChartInterpolation = 0;

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnOK() override;
    void ResetSettings(CCalConfig& config) override;
    void AfterReset() override;

private:
    void SetSpins();
};
