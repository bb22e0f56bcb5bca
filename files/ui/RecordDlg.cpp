/*
 * Lists the entries of Records as table rows and returns the index of the one picked. Rows are
 * added in the vector's order and not sorted, so a row's index is also the entry's index. A
 * selection change, a double click and OK each read the selection anew through FirstSelected and
 * store it in ChosenIndex.
 */
#include "files/ui/RecordDlg.h"

#include "core/ResString.h"
#include "resources/StringIds.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

CRecordDlg::CRecordDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* list = Add<QTreeWidget>(IDC_LIST);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(3);
    top->addWidget(list);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
    // A click and the keyboard alike.
    connect(list, &QTreeWidget::itemSelectionChanged, this,
            [this] { RunGuarded([this] { OnClickList(); }); });
    connect(list, &QTreeWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { OnDoubleClickList(); }); });
}

bool CRecordDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    auto* list = Control<QTreeWidget>(IDC_LIST);
    list->clear();
    list->setHeaderLabels({QString::fromStdString(LoadResString(sid::RecordColumnName)),
                           QString::fromStdString(LoadResString(sid::RecordColumnSize)),
                           QString::fromStdString(LoadResString(sid::RecordColumnType))});
    // The division can lose up to 2 pixels, which the first column takes back: a width of 302
    // gives 102 + 100 + 100.
    const int w = list->viewport()->width() / 3;
    list->setColumnWidth(0, w + 2);
    list->setColumnWidth(1, w);
    list->setColumnWidth(2, w);
    if (Records) {
        QList<QTreeWidgetItem*> rows;
        for (const CRecordInfo& r : *Records)
            rows.append(new QTreeWidgetItem({QString::fromStdString(r.name), QString::fromStdString(r.size),
                                             QString::fromStdString(r.type)}));
        list->addTopLevelItems(rows);
    }
    // The reset comes after the filling, so that no row made current or selected on the way leaves
    // a choice behind.
    list->clearSelection();
    list->setCurrentItem(nullptr);
    ChosenIndex = -1;
    Item(platform::IDOK)->setEnabled(false);
    return true;
}

int CRecordDlg::FirstSelected(int* count) const
{
    const auto* list = Control<QTreeWidget>(IDC_LIST);
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (count)
        *count = static_cast<int>(selected.size());
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.front());
}

void CRecordDlg::OnClickList()
{
    int count = 0;
    ChosenIndex = FirstSelected(&count);
    // FirstSelected returns a row even when several are selected, so the count is tested instead
    // of the index.
    Item(platform::IDOK)->setEnabled(count == 1);
}

void CRecordDlg::OnDoubleClickList()
{
    ChosenIndex = FirstSelected();
    // Ends the dialog without OnOK; an index of -1 keeps it open.
    if (ChosenIndex >= 0)
        EndDialog(platform::IDOK);
}

void CRecordDlg::OnOK()
{
    // Only with one row chosen, whatever reached OK.
    int count = 0;
    ChosenIndex = FirstSelected(&count);
    if (count == 1)
        EndDialog(platform::IDOK);
}
