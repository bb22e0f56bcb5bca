#include "tools/bench/ui/PmResultsPage.h"

#include "core/NumberFormat.h"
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

CPmResultsPage::CPmResultsPage(CDvPropSheet& sheet) : platform::PropertyPage(IDD), m_wizard(sheet)
{
    auto* top = new QVBoxLayout(this);
    auto* summary = Add<QLabel>(IDC_SUMMARY);
    summary->setWordWrap(true);
    top->addWidget(summary);
    auto* list = Add<QTreeWidget>(IDC_LIST);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setColumnCount(2);
    list->setHeaderLabels({"Bin", "Frequency"});
    list->header()->setSectionsClickable(true);
    top->addWidget(list, 1);
    connect(list->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortBy(column); });
}

bool CPmResultsPage::OnInitDialog()
{
    auto* list = Control<QTreeWidget>(IDC_LIST);
    list->setColumnWidth(0, list->viewport()->width() / 2);
    return platform::PropertyPage::OnInitDialog();
}

bool CPmResultsPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
    m_wizard.ShowPulseResults();
    Control<QLabel>(IDC_SUMMARY)->setText(QString::fromStdString(SummaryText));
    Fill();
    if (QPushButton* report = m_wizard.ReportButton())
        report->setVisible(ShowReportButton);
    return true;
}

bool CPmResultsPage::OnKillActive()
{
    if (QPushButton* report = m_wizard.ReportButton())
        report->hide();
    return platform::PropertyPage::OnKillActive();
}

int CPmResultsPage::OnWizardBack()
{
    return CDvFilePage::IDD;
}

int CPmResultsPage::OnWizardNext()
{
    return CDvFinishPage::IDD;
}

void CPmResultsPage::Fill()
{
    auto* list = Control<QTreeWidget>(IDC_LIST);
    list->clear();
    for (const CPmBin& b : m_wizard.Bins())
        new QTreeWidgetItem(list, {QString::fromStdString(platform::Format(
                                       "%lu samples/cycle (%s)", static_cast<unsigned long>(b.width),
                                       FormatSiValue(b.seconds, "s"))),
                                   QString::fromStdString(platform::Format(
                                       "%.4g cycles (%.1lf%%)", static_cast<double>(b.items), b.percent))});
}

void CPmResultsPage::SortBy(int column)
{
    if (column < 0 || column > 1)
        return;
    if (column == m_lastSorted)
        m_ascending[column] = !m_ascending[column];
    m_sortColumn = m_lastSorted = column;
    const bool ascending = m_ascending[column];
    std::vector<CPmBin>& bins = m_wizard.Bins();
    std::stable_sort(bins.begin(), bins.end(), [&](const CPmBin& a, const CPmBin& b) {
        const auto ka = column == 0 ? std::int64_t(a.width) : a.items;
        const auto kb = column == 0 ? std::int64_t(b.width) : b.items;
        return ascending ? ka < kb : kb < ka;
    });
    Fill();
}
