#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>

class CBoardFactory;
class CTreeCtrlEx;
class QTreeWidgetItem;

// The modal "Configure System" dialog: every board system of the factory in use as a tree of
// systems and their boards. The user picks a system (or one of its boards), opens a board's
// information and identify dialogs, and reaches the Advanced Options, after which the tree is
// rebuilt when the simulated layout changed. The caller hands in the selected system and board
// and reads them back after OK.
class CSystemDlg : public CHtmlHelpDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 142
    };
    static constexpr int IDC_TREE = 1220;
    static constexpr int IDC_IDENTIFY = 1207;
    static constexpr int IDC_PROPERTIES = 1203;
    static constexpr int IDC_ADVANCED = 1208;
    // The command the Advanced button sends to the parent window.
    static constexpr std::uint32_t kAdvancedOptionsCommand = 32795;
    // Item data: system id << 8, with the board id in the low byte for a board.
    static constexpr int kItemDataRole = 0x0100; // Qt::UserRole

    explicit CSystemDlg(QWidget* parent = nullptr);
    ~CSystemDlg() override;

    // Rebuilds the tree from the factory in use and selects the chosen system or board.
    void BuildTree();
    CTreeCtrlEx* Tree() const { return m_tree; }

    int SelectedSystem = 1;
    int SelectedBoard = 1;

protected:
    bool OnInitDialog() override;

private:
    void OnSelChanged(QTreeWidgetItem* item);
    void OnProperties();
    void OnIdentify();
    void OnAdvanced();
    CBoardFactory* Factory() const;

    CTreeCtrlEx* m_tree = nullptr;
};
