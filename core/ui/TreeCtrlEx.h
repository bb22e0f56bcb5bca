#pragma once

#include <QTreeWidget>

// A tree that can expand all its branches. A change of the selected item reaches the owner
// as Notify(control id, TVN_SELCHANGED).
class CTreeCtrlEx : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int kSelChanged = -451; // TVN_SELCHANGED
    // Codes of ExpandBranch (TVE_COLLAPSE, TVE_EXPAND, TVE_TOGGLE).
    static constexpr int kCollapse = 1;
    static constexpr int kExpand = 2;
    static constexpr int kToggle = 3;

    explicit CTreeCtrlEx(int id, QWidget* parent = nullptr);

    int ControlId() const { return m_id; }
    // Expands every top-level item and every item below it that has children.
    void ExpandAll();
    // When the item has children: applies the code to it and to each item below it.
    void ExpandBranch(QTreeWidgetItem* item, int code);

signals:
    void Notify(int id, int code);

private:
    int m_id;
};
