#pragma once

#include <cstddef>
#include <string>

// A list box of calibrator plugins as CCalPluginInfoList::FillListBox fills it; the plugin
// pages and the chooser adapt their widget. Each item carries the index of its catalogue record.
class ICalPluginListBox
{
public:
    virtual ~ICalPluginListBox() = default;

    // Index of the new item.
    virtual int AddString(const std::string& text) = 0;
    virtual void SetItemData(int index, std::size_t record) = 0;
    virtual void SetCurSel(int index) = 0;
    // -1 without a current item.
    virtual int GetCurSel() const = 0;
    virtual int GetCount() const = 0;
};
