#include "tools/bench/ui/DvResultsPage.h"

#include "platform/Format.h"
#include "platform/ui/Ids.h"
#include "platform/ui/PropertySheet.h"
#include "tools/bench/ui/DvFilePage.h"
#include "tools/bench/ui/DvFinishPage.h"
#include "tools/bench/ui/DvPropSheet.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

CDvResultsPage::CDvResultsPage(CDvPropSheet& sheet) : platform::PropertyPage(IDD), m_wizard(sheet)
{
    auto* top = new QVBoxLayout(this);
    auto* summary = Add<QLabel>(IDC_SUMMARY);
    summary->setWordWrap(true);
    top->addWidget(summary);
    auto* list = Add<QTreeWidget>(IDC_LIST);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setColumnCount(5);
    list->header()->setSectionsClickable(true);
    top->addWidget(list, 1);
    connect(list->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
    connect(list, &QTreeWidget::itemClicked, this,
            [this, list](QTreeWidgetItem* item, int) { OnRowClicked(list->indexOfTopLevelItem(item)); });
}

bool CDvResultsPage::OnInitDialog()
{
    auto* list = Control<QTreeWidget>(IDC_LIST);
    const int fifth = list->viewport()->width() / 5;
    for (int c = 0; c < 4; ++c)
        list->setColumnWidth(c, fifth);
    return platform::PropertyPage::OnInitDialog();
}

bool CDvResultsPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    auto* list = Control<QTreeWidget>(IDC_LIST);
    list->setHeaderLabels({"Buffer", Continuous ? "Sample" : "Record", "Ideal", "Actual", "Error"});
    list->clear();
    m_wizard.ShowVerificationResults();
    Control<QLabel>(IDC_SUMMARY)->setText(QString::fromStdString(SummaryText));
    Fill();
    if (QPushButton* report = m_wizard.ReportButton())
        report->setVisible(true);
    return true;
}

bool CDvResultsPage::OnKillActive()
{
    if (QPushButton* report = m_wizard.ReportButton())
        report->hide();
    return platform::PropertyPage::OnKillActive();
}

int CDvResultsPage::OnWizardBack()
{
    return CDvFilePage::IDD;
}

int CDvResultsPage::OnWizardNext()
{
    return CDvFinishPage::IDD;
}

void CDvResultsPage::Fill()
{
    auto* list = Control<QTreeWidget>(IDC_LIST);
    list->clear();
    const char* code = CodeWidth == 1 ? "%02X" : "%04X";
    for (const DV_ENTRY& e : m_wizard.Entries()) {
        new QTreeWidgetItem(
            list, {QString::fromStdString(platform::Format("%lu", static_cast<unsigned long>(e.buffer) + 1)),
                   QString::fromStdString(
                       platform::Format("%lu", static_cast<unsigned long>(e.positionInBuffer) + 1)),
                   QString::fromStdString(platform::Format(code, unsigned(e.ideal))),
                   QString::fromStdString(platform::Format(code, unsigned(e.actual))),
                   QString::fromStdString(platform::Format("%.4g %%", e.errorPercent))});
    }
}

void CDvResultsPage::SortBy(int column)
{
    if (column < 0 || column >= static_cast<int>(m_ascending.size()))
        return;
    if (column == m_lastSorted)
        m_ascending[column] = !m_ascending[column];
    m_sortColumn = m_lastSorted = column;
    const bool ascending = m_ascending[column];
    auto key = [column](const DV_ENTRY& e) -> double {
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
    };
    std::vector<DV_ENTRY>& entries = m_wizard.Entries();
    std::stable_sort(entries.begin(), entries.end(), [&](const DV_ENTRY& a, const DV_ENTRY& b) {
        return ascending ? key(a) < key(b) : key(b) < key(a);
    });
    Fill();
}

void CDvResultsPage::OnRowClicked(int row)
{
    if (row >= 0 && row < static_cast<int>(m_wizard.Entries().size()))
        m_wizard.GoToEntry(m_wizard.Entries()[static_cast<std::size_t>(row)]);
}
