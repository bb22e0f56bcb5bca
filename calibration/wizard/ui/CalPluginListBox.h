#pragma once

#include "calibration/wizard/ICalPluginListBox.h"

#include <QListWidget>

// A list box of calibrator plugins: what CCalPluginInfoList::FillListBox fills, each item
// carrying the index of its catalogue record.
class CCalPluginListBox : public QListWidget, public ICalPluginListBox
{
    Q_OBJECT
public:
    explicit CCalPluginListBox(QWidget* parent = nullptr);

    int AddString(const std::string& text) override;
    void SetItemData(int index, std::size_t record) override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;
    int GetCount() const override;
    // The record index of the current item; false without a current item or record.
    bool CurrentRecord(std::size_t& record) const;
};
