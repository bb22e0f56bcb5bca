/*
 * Shows the sheet's measured bins as rows of the results list, one per bin, with its width and its
 * count. The base page drives the order: it calls ShowRunResults first, then RowCount and RowTexts
 * for the rows, and SortRows on a header click. No rows are kept here, so the bins in the sheet
 * are the shared state.
 */
#include "tools/bench/ui/PmResultsPage.h"

#include "core/NumberFormat.h"
#include "platform/Format.h"
#include "tools/bench/ui/DvPropSheet.h"

#include <cstdint>

CPmResultsPage::CPmResultsPage(CDvPropSheet& sheet) : CResultsListPage(IDD, sheet, {IDC_SUMMARY, IDC_LIST}, 2)
{
}

QStringList CPmResultsPage::ColumnTitles() const
{
    return {"Bin", "Frequency"};
}

void CPmResultsPage::ShowRunResults()
{
    m_wizard.ShowPulseResults();
}

int CPmResultsPage::RowCount() const
{
    return static_cast<int>(m_wizard.Bins().size());
}

QStringList CPmResultsPage::RowTexts(int row) const
{
    // The index is not checked, so row must come from the current RowCount.
    const CPmBin& b = m_wizard.Bins()[static_cast<std::size_t>(row)];
    // With %.4g, a count of 123456 reads 1.235e+05.
    return {
        QString::fromStdString(platform::Format("%lu samples/cycle (%s)", static_cast<unsigned long>(b.width),
                                                FormatSiValue(b.seconds, "s"))),
        QString::fromStdString(
            platform::Format("%.4g cycles (%.1lf%%)", static_cast<double>(b.items), b.percent))};
}

// By width (unsigned) or by count (signed).
void CPmResultsPage::SortRows(int column, bool ascending)
{
    // Sorting moves the sheet's own bins, not a copy, so later readers of the sheet see the new
    // order.
    StableSortBy(
        m_wizard.Bins(), [column](const CPmBin& b) { return column == 0 ? std::int64_t(b.width) : b.items; },
        ascending);
}
