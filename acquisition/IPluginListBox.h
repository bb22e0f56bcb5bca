#pragma once

#include <string>

class CPluginInfo;

// The check list box of the Plugins dialog as CPluginList::FillListBox fills it; the dialog
// adapts its widget. Results follow the list box messages: negative means failure.
class IPluginListBox
{
public:
    virtual ~IPluginListBox() = default;

    // Index of the new item.
    virtual int AddString(const std::string& text) = 0;
    virtual void SetCheck(int index, bool checked) = 0;
    virtual int SetItemDataPtr(int index, CPluginInfo* plugin) = 0;
    virtual void SetTopIndex(int index) = 0;
    virtual int SetCurSel(int index) = 0;
};
