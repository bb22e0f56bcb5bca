/*
 * Walks the item tree recursively, parent before children, and turns the widget's current-item
 * change into the owner's notification.
 */
#include "core/ui/TreeCtrlEx.h"

CTreeCtrlEx::CTreeCtrlEx(int id, QWidget* parent) : QTreeWidget(parent), m_id(id)
{
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { emit Notify(m_id, kSelChanged); });
}

void CTreeCtrlEx::ExpandAll()
{
    for (int i = 0; i < topLevelItemCount(); ++i) {
        ExpandBranch(topLevelItem(i), kExpand);
    }
}

void CTreeCtrlEx::ExpandBranch(QTreeWidgetItem* item, int code)
{
    if (!item || item->childCount() == 0) {
        return;
    }
    // Only the low two bits choose the action, so 0x8002 expands; the whole code is passed down
    // unchanged.
    switch (code & 3) {
    case kCollapse:
        item->setExpanded(false);
        break;
    case kExpand:
        item->setExpanded(true);
        break;
    case kToggle:
        item->setExpanded(!item->isExpanded());
        break;
    default:
        break;
    }
    for (int i = 0; i < item->childCount(); ++i) {
        ExpandBranch(item->child(i), code);
    }
}
