#pragma once

#include "platform/ui/Dialog.h"

#include <string>

class CCalPluginInfoList;
class CCalPluginListBox;

// "Plugin chooser": the catalogue with each plugin's file name, date, version and description.
// The caller sets the current path, runs it modally and takes m_path after IDOK.
class CCalPluginSelectDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 292
    };
    static constexpr int IDC_LIST = 2026;
    static constexpr int IDC_PROPERTIES = 2017;
    static constexpr int IDC_FILE_LABEL = 2018;
    static constexpr int IDC_FILE = 2019;
    static constexpr int IDC_DATE_LABEL = 2020;
    static constexpr int IDC_DATE = 2021;
    static constexpr int IDC_VERSION_LABEL = 2022;
    static constexpr int IDC_VERSION = 2023;
    static constexpr int IDC_DESCRIPTION_LABEL = 2024;
    static constexpr int IDC_DESCRIPTION = 2025;

    CCalPluginSelectDlg(const CCalPluginInfoList* pluginList, QWidget* parent = nullptr);

    std::string m_path;
    std::string m_displayName;

    void UpdateSelection();

protected:
    bool OnInitDialog() override;

private:
    const CCalPluginInfoList* m_pluginList;
    CCalPluginListBox* m_list;
};
