/*
 * Keeps a report chart's size in the unit the user picks and holds it to limits fixed in inches.
 * ExchangeLengths moves the numbers to and from the edits, OnUnitChange converts them when the
 * unit changes, and CheckLengths tests them as a separate step after a save. ChartSizeUnits ties
 * these together: members, edits and spins count in that unit, so they have to change along with
 * it.
 */
#include "calibration/wizard/ui/CalChartReportDlg.h"

#include "core/Global.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "platform/WinParse.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QComboBox>

namespace {

int Decimals(int unit)
{
    return static_cast<int>(UnitDecimals(unit));
}

} // namespace

CCalChartReportDlg::CCalChartReportDlg(int templateId, const Ids& ids, QWidget* parent)
    : CCalOptionsDlg(templateId, parent), m_ids(ids)
{
    OnChanged(m_ids.unit, [this] { OnUnitChange(); });
}

CCalChartReportDlg::~CCalChartReportDlg() = default;

void CCalChartReportDlg::FillUnits()
{
    auto* combo = Control<QComboBox>(m_ids.unit);
    combo->clear();
    // ChartSizeUnits is used as the list index but matched with m_id in CheckLength, so the
    // table's rows must stand in id order from 0.
    for (const auto& row : CGlobal::Instance().PrintUnitTable)
        combo->addItem(QString::fromStdString(row.m_value), row.m_id);
}

void CCalChartReportDlg::ExchangeLengths(platform::DataExchange& dx)
{
    // The unit is not read on save, since OnUnitChange has kept ChartSizeUnits up to date.
    if (dx.m_bSaveAndValidate) {
        DDX_Text(dx, m_ids.width, ChartWidth);
        DDX_Text(dx, m_ids.height, ChartHeight);
        return;
    }
    DDX_CBIndex(dx, m_ids.unit, ChartSizeUnits);
    const int decimals = Decimals(ChartSizeUnits);
    SetItemText(m_ids.width, platform::Format("%.*lf", decimals, ChartWidth));
    SetItemText(m_ids.height, platform::Format("%.*lf", decimals, ChartHeight));
}

void CCalChartReportDlg::SetLengthSpins()
{
    SetFloatSpin(m_ids.widthSpin, InchesToUnit(kMinWidthInch, ChartSizeUnits),
                 InchesToUnit(kMaxWidthInch, ChartSizeUnits), kSpinStep, ChartWidth);
    SetFloatSpin(m_ids.heightSpin, InchesToUnit(kMinHeightInch, ChartSizeUnits),
                 InchesToUnit(kMaxHeightInch, ChartSizeUnits), kSpinStep, ChartHeight);
}

void CCalChartReportDlg::OnUnitChange()
{
    const int unit = Control<QComboBox>(m_ids.unit)->currentIndex();
    if (unit < 0 || unit == ChartSizeUnits)
        return;
    const auto convert = [&](int id) {
        // Read from the edit and not from the member, which misses anything typed since the last
        // exchange. ChartSizeUnits must still hold the old unit here, so it may change only after
        // both lengths are done: 4 inches become 101.6 mm.
        const double inches = UnitToInches(ChartSizeUnits, platform::ParseDouble(ItemText(id)));
        const double value = InchesToUnit(inches, unit);
        SetItemText(id, platform::Format("%.*lf", Decimals(unit), value));
        return value;
    };
    {
        const NotifyBlocker quiet(*this);
        ChartWidth = convert(m_ids.width);
        ChartHeight = convert(m_ids.height);
    }
    ChartSizeUnits = unit;
    SetLengthSpins();
}

double CCalChartReportDlg::ShownLimit(double inches) const
{
    // The limit as the message shows it, so that a shown limit passes.
    return platform::ParseDouble(
        platform::Format("%.*lf", Decimals(ChartSizeUnits), InchesToUnit(inches, ChartSizeUnits)));
}

bool CCalChartReportDlg::CheckLength(int id, double value, double minInch, double maxInch)
{
    // Both limits are rounded to the shown decimals, so a value slightly beyond the exact limit
    // can pass: with one decimal, 3 inches are 7.62 cm, shown as 7.6, and 7.6 is accepted.
    const double lower = ShownLimit(minInch);
    const double upper = ShownLimit(maxInch);
    if (value >= lower && value <= upper)
        return true;
    const int decimals = Decimals(ChartSizeUnits);
    std::string unitName;
    for (const auto& row : CGlobal::Instance().PrintUnitTable)
        if (row.m_id == ChartSizeUnits)
            unitName = row.m_value;
    platform::AfxMessageBox(FormatResString(sid::EnterValueBetween,
                                            platform::Format("%.*lf", decimals, lower),
                                            platform::Format("%.*lf %s", decimals, upper, unitName)));
    Item(id)->setFocus(Qt::OtherFocusReason);
    return false;
}

bool CCalChartReportDlg::CheckLengths()
{
    // The width is tested first and its failure skips the height, so the user gets one message at
    // a time.
    return CheckLength(m_ids.width, ChartWidth, kMinWidthInch, kMaxWidthInch) &&
           CheckLength(m_ids.height, ChartHeight, kMinHeightInch, kMaxHeightInch);
}
