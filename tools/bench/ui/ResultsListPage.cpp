/*
 * Builds and runs a wizard page made of a summary label above a sortable list. On activation it
 * asks the sheet for the run's results, then reads the summary and the rows that the subclass
 * supplies. A header click goes through SortBy, which has the subclass reorder the sheet's rows
 * and then refills the list. The rows themselves stay in the sheet.
 */
#include "tools/bench/ui/ResultsListPage.h"

#include "platform/ui/Ids.h"
#include "platform/ui/PropertySheet.h"
#include "tools/bench/ui/DvFilePage.h"
#include "tools/bench/ui/DvFinishPage.h"
#include "tools/bench/ui/DvPropSheet.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

// Each column starts out ascending. The size of m_ascending also serves as the column count later,
// and OnInitDialog divides by it, so columns must be at least 1.
CResultsListPage::CResultsListPage(int templateId, CDvPropSheet& sheet, const Ids& ids, int columns)
    : platform::PropertyPage(templateId), m_wizard(sheet), m_ids(ids),
      m_ascending(static_cast<std::size_t>(columns), true)
{
    auto* top = new QVBoxLayout(this);
    auto* summary = Add<QLabel>(ids.summary);
    summary->setWordWrap(true);
    top->addWidget(summary);
    auto* list = Add<QTreeWidget>(ids.list);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A scroll bar that is always there keeps the viewport width, and so the column shares,
    // independent of the number of rows.
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setColumnCount(columns);
    list->header()->setSectionsClickable(true);
    top->addWidget(list, 1);
    connect(list->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
}

QTreeWidget* CResultsListPage::List()
{
    return Control<QTreeWidget>(m_ids.list);
}

// Every column but the last an equal share of the width; the last takes the rest.
bool CResultsListPage::OnInitDialog()
{
    auto* list = List();
    const int columns = static_cast<int>(m_ascending.size());
    // A 400 pixel viewport with three columns gives 133 pixels to each of the first two.
    const int share = list->viewport()->width() / columns;
    for (int c = 0; c + 1 < columns; ++c)
        list->setColumnWidth(c, share);
    return platform::PropertyPage::OnInitDialog();
}

bool CResultsListPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    auto* list = List();
    list->setHeaderLabels(ColumnTitles());
    list->clear();
    // This must run before the summary and the rows are read, since both show what this step
    // leaves behind.
    ShowRunResults();
    Control<QLabel>(m_ids.summary)->setText(QString::fromStdString(SummaryText));
    Fill();
    m_wizard.SetReportButtonVisible(ShowReportButton);
    return true;
}

bool CResultsListPage::OnKillActive()
{
    // The button sits on the sheet rather than on the page, so the page has to hide it again when
    // it is left.
    m_wizard.SetReportButtonVisible(false);
    return platform::PropertyPage::OnKillActive();
}

int CResultsListPage::OnWizardBack()
{
    return CDvFilePage::IDD;
}

int CResultsListPage::OnWizardNext()
{
    return CDvFinishPage::IDD;
}

void CResultsListPage::Fill()
{
    auto* list = List();
    // Clearing deletes the old items; the new ones belong to the list through their parent
    // argument.
    list->clear();
    const int rows = RowCount();
    for (int i = 0; i < rows; ++i)
        new QTreeWidgetItem(list, RowTexts(i));
}

void CResultsListPage::SortBy(int column)
{
    if (column < 0 || column >= static_cast<int>(m_ascending.size()))
        return;
    const auto c = static_cast<std::size_t>(column);
    // Only a repeated click flips. Clicks on columns 0, 0, 1, 0 sort ascending, descending,
    // ascending, and then descending again, because column 0 kept its direction.
    if (column == m_lastSorted)
        m_ascending[c] = !m_ascending[c];
    m_sortColumn = m_lastSorted = column;
    SortRows(column, m_ascending[c]);
    Fill();
}
