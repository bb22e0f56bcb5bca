/*
 * Shows the sheet's mismatch entries as rows. The page keeps no copy: row texts, sorting and
 * clicks all work on the sheet's list, so a row number is also an index into it.
 */
#include "tools/bench/ui/DvResultsPage.h"

#include "platform/Format.h"
#include "tools/bench/ui/DvPropSheet.h"

#include <QTreeWidget>

CDvResultsPage::CDvResultsPage(CDvPropSheet& sheet) : CResultsListPage(IDD, sheet, {IDC_SUMMARY, IDC_LIST}, 5)
{
    QTreeWidget* list = List();
    connect(list, &QTreeWidget::itemClicked, this,
            [this, list](QTreeWidgetItem* item, int) { OnRowClicked(list->indexOfTopLevelItem(item)); });
}

QStringList CDvResultsPage::ColumnTitles() const
{
    // A continuous file has no records to count, so the same position is titled as a sample.
    return {"Buffer", Continuous ? "Sample" : "Record", "Ideal", "Actual", "Error"};
}

void CDvResultsPage::ShowRunResults()
{
    m_wizard.ShowVerificationResults();
}

int CDvResultsPage::RowCount() const
{
    return static_cast<int>(m_wizard.Entries().size());
}

QStringList CDvResultsPage::RowTexts(int row) const
{
    const DV_ENTRY& e = m_wizard.Entries()[static_cast<std::size_t>(row)];
    // One-byte samples need two hexadecimal digits, wider ones four.
    const char* code = CodeWidth == 1 ? "%02X" : "%04X";
    return {
        QString::fromStdString(platform::Format("%lu", static_cast<unsigned long>(e.buffer) + 1)),
        QString::fromStdString(platform::Format("%lu", static_cast<unsigned long>(e.positionInBuffer) + 1)),
        QString::fromStdString(platform::Format(code, unsigned(e.ideal))),
        QString::fromStdString(platform::Format(code, unsigned(e.actual))),
        QString::fromStdString(platform::Format("%.4g %%", e.errorPercent))};
}

void CDvResultsPage::SortRows(int column, bool ascending)
{
    // Reorders the sheet's entries themselves, which keeps a clicked row matched to its mismatch.
    // The key is a double so that one function serves the integer columns and the error
    // percentage.
    StableSortBy(
        m_wizard.Entries(),
        [column](const DV_ENTRY& e) -> double {
            switch (column) {
            case 0:
                return e.buffer;
            case 1:
                return e.positionInBuffer;
            case 2:
                return e.ideal;
            case 3:
                return e.actual;
            default:
                return e.errorPercent;
            }
        },
        ascending);
}

void CDvResultsPage::OnRowClicked(int row)
{
    // Qt gives -1 for an item that is not a top-level one, so the row is checked before it is used
    // as an index.
    if (row >= 0 && row < RowCount())
        m_wizard.GoToEntry(m_wizard.Entries()[static_cast<std::size_t>(row)]);
}
