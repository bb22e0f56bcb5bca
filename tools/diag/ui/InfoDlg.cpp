/*
 * Fills a two-column name-and-value list once, when the dialog initialises. The sign of the board
 * id decides both the window title and the row source: info::SystemRows for a board system,
 * info::BoardRows for one board. Either way the rows pass through AddRow one at a time, and a
 * false from it ends the filling.
 */
#include "tools/diag/ui/InfoDlg.h"

#include "core/ResString.h"
#include "platform/Format.h"
#include "resources/StringIds.h"
#include "tools/diag/InfoRows.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

CInfoDlg::CInfoDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_systemId(systemId), m_boardId(boardId), m_factory(factory)
{
    auto* top = new QVBoxLayout(this);
    auto* list = Add<QTreeWidget>(IDC_LIST);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setColumnCount(2);
    list->setMinimumSize(360, 300);
    top->addWidget(list);
    top->addLayout(ButtonRow({platform::IDOK}));
}

CInfoDlg::~CInfoDlg() = default;

bool CInfoDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    // The board id is stored unsigned but judged as signed: 0 and 0xFFFFFFFF (-1) both give the
    // system title, which leaves the board id out.
    if (SystemView())
        setWindowTitle(QString::fromStdString(
            platform::Format("%s - %d", LoadResString(sid::SystemPropertiesCaption), m_systemId)));
    else
        setWindowTitle(QString::fromStdString(platform::Format(
            "%s - %d : %d", LoadResString(sid::BoardPropertiesCaption), m_systemId, m_boardId)));

    auto* list = Control<QTreeWidget>(IDC_LIST);
    // Emptied first, so that initialising again would not double the rows.
    list->clear();
    list->setHeaderLabels({QString::fromStdString(LoadResString(sid::InfoNameColumn)),
                           QString::fromStdString(LoadResString(sid::InfoValueColumn))});
    list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Halved as an integer: a viewport of 361 pixels gives two columns of 180.
    const int half = list->viewport()->width() / 2;
    list->setColumnWidth(0, half);
    list->setColumnWidth(1, half);
    if (SystemView())
        InsertSystemItems();
    else
        InsertBoardItems();
    return true;
}

bool CInfoDlg::AddRow(const std::string& name, const std::string& value)
{
    // A tree widget takes every row: the insertion cannot fail here.
    Control<QTreeWidget>(IDC_LIST)->addTopLevelItem(
        new QTreeWidgetItem({QString::fromStdString(name), QString::fromStdString(value)}));
    return true;
}

void CInfoDlg::InsertSystemItems()
{
    for (const info::Row& row : info::SystemRows(m_factory, m_systemId))
        if (!AddRow(row.name, row.value))
            return;
}

void CInfoDlg::InsertBoardItems()
{
    for (const info::Row& row : info::BoardRows(m_factory, m_systemId, m_boardId))
        if (!AddRow(row.name, row.value))
            return;
}
