#pragma once

#include "calibration/wizard/ui/CalOptionsDlg.h"

#include <cstdint>

// The base of the report dialogs with a chart: its width and height shown in the chosen
// length unit (inch, mm, cm) with the unit's decimals, their spins, the unit list, and the
// check of both lengths against the fixed limits of 4 to 16 by 3 to 12 inches.
class CCalChartReportDlg : public CCalOptionsDlg
{
    Q_OBJECT
public:
    struct Ids
    {
        int width, widthSpin, height, heightSpin, unit;
    };

    static constexpr double kMinWidthInch = 4.0;
    static constexpr double kMaxWidthInch = 16.0;
    static constexpr double kMinHeightInch = 3.0;
    static constexpr double kMaxHeightInch = 12.0;
    static constexpr double kSpinStep = 0.1;

    CCalChartReportDlg(int templateId, const Ids& ids, QWidget* parent);
    ~CCalChartReportDlg() override;

    // In the unit of ChartSizeUnits.
    double ChartWidth = 0;
    double ChartHeight = 0;
    std::int32_t ChartSizeUnits = 0; // 0 inch, 1 mm, 2 cm

protected:
    // Fills the unit list; call before the base initialisation.
    void FillUnits();
    // Both ways with "%.*lf" and the unit's decimals, whatever the locale.
    void ExchangeLengths(platform::DataExchange& dx);
    void SetLengthSpins();
    // False after telling the user which length is outside its limits (focus on it).
    bool CheckLengths();

private:
    void OnUnitChange();
    double ShownLimit(double inches) const;
    bool CheckLength(int id, double value, double minInch, double maxInch);

    const Ids m_ids;
};
