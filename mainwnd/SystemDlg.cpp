/*
 * Shows the systems and boards of the current factory as a tree and keeps the user's choice in
 * SelectedSystem and SelectedBoard. BuildTree packs both ids into each item's data, and
 * OnSelChanged unpacks them when the selection moves. Board 0 stands for the system as a whole,
 * which is why Identify is enabled only above 0. The properties and identify dialogs are opened
 * for the two ids held at that moment. OnAdvanced compares the simulator settings before and after
 * its command and rebuilds the tree if its layout may differ.
 */
#include "mainwnd/SystemDlg.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "core/ui/TreeCtrlEx.h"
#include "platform/Messages.h"
#include "platform/ui/UiContext.h"
#include "resources/StringIds.h"
#include "tools/diag/ui/InfoDlg.h"
#include "tools/diag/ui/LedDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

namespace {

// The tree's three 16 x 16 images: 0 a board, 1 a system, 2 the selected system.
QPixmap TreeImage(int index)
{
    QPixmap image(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    if (index == 0) {
        painter.setBrush(QColor(0x20, 0x80, 0x40)); // a circuit board with its edge connector
        painter.drawRect(1, 3, 13, 9);
        painter.setBrush(QColor(0xD0, 0xA0, 0x20));
        // Draws four contacts, at x = 3, 6, 9 and 12.
        for (int x = 3; x < 13; x += 3)
            painter.drawRect(x, 12, 1, 2);
    } else {
        painter.setBrush(index == 1 ? QColor(0xA0, 0xA0, 0xA0) : QColor(0x40, 0x70, 0xD0)); // a chassis
        painter.drawRect(1, 1, 13, 13);
        painter.setBrush(Qt::white);
        for (int y = 3; y < 13; y += 3)
            painter.drawRect(3, y, 9, 1);
    }
    return image;
}

QIcon SystemIcon()
{
    QIcon icon(TreeImage(1));
    // Stored under the Selected mode, so the view switches images by itself and no code has to
    // change icons with the selection.
    icon.addPixmap(TreeImage(2), QIcon::Selected);
    return icon;
}

} // namespace

CSystemDlg::CSystemDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* systems = Add<QGroupBox>(platform::IDC_STATIC); // "Systems"
    auto* rows = new QVBoxLayout(systems);
    rows->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Select system"
    m_tree = Add<CTreeCtrlEx>(IDC_TREE, IDC_TREE);
    m_tree->setHeaderHidden(true);
    rows->addWidget(m_tree);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(AddButton(IDC_IDENTIFY));
    buttons->addWidget(AddButton(IDC_PROPERTIES));
    buttons->addWidget(AddButton(IDC_ADVANCED));
    buttons->addStretch();
    buttons->addWidget(AddButton(platform::IDOK, true));
    buttons->addWidget(AddButton(platform::IDCANCEL));

    auto* top = new QHBoxLayout(this);
    top->addWidget(systems, 1);
    top->addLayout(buttons);

    connect(m_tree, &CTreeCtrlEx::Notify, this, [this] { OnSelChanged(m_tree->currentItem()); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        RunGuarded([this] {
            // Takes over the current item first, so that the dialog opens for the row that was
            // double-clicked.
            OnSelChanged(m_tree->currentItem());
            OnProperties();
        });
    });
    OnClicked(IDC_PROPERTIES, [this] { OnProperties(); });
    OnClicked(IDC_IDENTIFY, [this] { OnIdentify(); });
    OnClicked(IDC_ADVANCED, [this] { OnAdvanced(); });
}

CSystemDlg::~CSystemDlg() = default;

CBoardFactory* CSystemDlg::Factory() const
{
    // Looked up on every call and not cached, because the advanced options can switch UseSimulator
    // while this dialog is open.
    return CGlobal::Instance().GetBoardFactory(CConfig::Instance().UseSimulator ? 1 : 0);
}

bool CSystemDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    m_tree->setIconSize(QSize(16, 16));
    BuildTree();
    // BuildTree keeps the tree's signals blocked, so no selection change arrives to set this
    // button.
    EnableItem(IDC_IDENTIFY, SelectedBoard > 0);
    return true;
}

void CSystemDlg::BuildTree()
{
    // Clearing and filling the tree can move its current item. Unblocked, that would reach
    // OnSelChanged and overwrite the very selection the loops below compare with.
    const QSignalBlocker quiet(m_tree);
    m_tree->clear();
    CBoardFactory* factory = Factory();
    // Without a factory the tree stays empty.
    if (!factory)
        return;
    const QIcon boardIcon(TreeImage(0));
    const QIcon systemIcon = SystemIcon();
    QTreeWidgetItem* chosen = nullptr;
    const std::uint32_t systemCount = factory->GetSystemCount();
    // System and board ids count from 1, which leaves 0 free to mean "no board".
    for (std::uint32_t s = 1; s <= systemCount; ++s) {
        auto* system = new QTreeWidgetItem(m_tree);
        system->setText(0, QString::fromStdString(FormatResString(sid::SystemLabel, static_cast<int>(s))));
        system->setIcon(0, systemIcon);
        system->setData(0, kItemDataRole, static_cast<int>(s << 8));
        // The system's own row is chosen only when no board is selected.
        if (static_cast<int>(s) == SelectedSystem && SelectedBoard == 0)
            chosen = system;
        const std::uint32_t boardCount = factory->GetBoardCount(s);
        for (std::uint32_t b = 1; b <= boardCount; ++b) {
            std::string name;
            factory->GetBoardName(s, b, name);
            auto* board = new QTreeWidgetItem(system);
            board->setText(
                0, QString::fromStdString(FormatResString(sid::BoardNameLabel, static_cast<int>(b), name)));
            board->setIcon(0, boardIcon);
            // Board 3 of system 2 is stored as 0x203, which is 515. The board id has to fit in the
            // low byte.
            board->setData(0, kItemDataRole, static_cast<int>((s << 8) | b));
            if (static_cast<int>(s) == SelectedSystem && static_cast<int>(b) == SelectedBoard)
                chosen = board;
        }
    }
    m_tree->ExpandAll();
    // If the selected ids match no row, nothing is made current and the ids keep their values.
    if (chosen) {
        m_tree->setCurrentItem(chosen);
        m_tree->scrollToItem(chosen);
    }
}

void CSystemDlg::OnSelChanged(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const int data = item->data(0, kItemDataRole).toInt();
    // A valid item has a system id of at least 1. Changes in a hidden tree are ignored, which
    // OnAdvanced relies on while it rebuilds.
    if ((data >> 8) == 0 || !m_tree->isVisible())
        return;
    // Undoes the packing: 515 & 0xFF is board 3, and 515 >> 8 is system 2.
    SelectedBoard = data & 0xFF;
    SelectedSystem = (data >> 8) & 0xFF;
    EnableItem(IDC_IDENTIFY, SelectedBoard > 0);
}

void CSystemDlg::OnProperties()
{
    CInfoDlg info(static_cast<std::uint32_t>(SelectedSystem), static_cast<std::uint32_t>(SelectedBoard),
                  Factory(), this);
    info.DoModal();
}

void CSystemDlg::OnIdentify()
{
    CLedDlg led(static_cast<std::uint32_t>(SelectedSystem), static_cast<std::uint32_t>(SelectedBoard),
                Factory(), this);
    led.DoModal();
}

void CSystemDlg::OnAdvanced()
{
    CConfig& config = CConfig::Instance();
    // Copies of the old values: config is a reference, so after the command below it already shows
    // the new ones.
    const bool simulator = config.UseSimulator;
    const int type = config.SimBoardType;
    const int count = config.SimBoardCount;
    const int kSamples = config.SimBoardMaxKSamples;
    const int timeout = config.SimTriggerTimeout_ms;

    // The command goes to the parent when that is one of the platform's dialogs, otherwise to the
    // main window.
    const auto* owner = qobject_cast<const platform::Dialog*>(parentWidget());
    platform::SendMessage(owner ? owner->Handle() : platform::MainWindowHandle(), platform::WM_COMMAND,
                          kAdvancedOptionsCommand, 0);

    // With real boards both before and after, the simulator's settings affect nothing shown here.
    if (!simulator && !config.UseSimulator)
        return;
    // The time-out is left out of this test because it does not change the tree; it is handled
    // further down.
    if (simulator != config.UseSimulator || type != config.SimBoardType || count != config.SimBoardCount ||
        kSamples != config.SimBoardMaxKSamples) {
        // Keeps the selection on a board that still exists: with board 4 selected and the count
        // reduced to 2, board 2 becomes the selection.
        if (config.UseSimulator && SelectedSystem == 2 && config.SimBoardCount < SelectedBoard)
            SelectedBoard = config.SimBoardCount;
        // Hidden during the rebuild, so that OnSelChanged leaves the selection alone.
        m_tree->hide();
        BuildTree();
        m_tree->show();
        EnableItem(IDC_IDENTIFY, SelectedBoard > 0);
    }
    // A simulated capture waiting under the old time-out ends at once.
    if (config.UseSimulator && config.TrigModeId != 0 && timeout != config.SimTriggerTimeout_ms) {
        CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        // Does nothing when there is no board system or it has no master board.
        if (CBoard* master = system ? system->GetMasterBoard() : nullptr)
            master->ForceTrigger();
    }
}
