#pragma once

#include "platform/ui/PropertyPage.h"

#include <cstdint>
#include <string>

class CCalPluginInfoList;
class CCalPluginListBox;
class CCalPropSheet;

// Chooses the analog calibrator of a run from the plugin catalogue, shows its version and
// description, opens its configuration dialog; More... (Calibration Station only) chooses the
// optional RF switch.
class CCalPluginPage : public platform::PropertyPage
{
    Q_OBJECT
public:
    enum
    {
        IDD = 262
    };
    static constexpr int IDC_LIST = 1797;
    static constexpr int IDC_VERSION = 1798;
    static constexpr int IDC_DESCRIPTION = 1801;
    static constexpr int IDC_CONFIGURE = 1802;
    static constexpr int IDC_MORE = 1960;

    explicit CCalPluginPage(CCalPropSheet& sheet);

    std::string m_path;
    std::string m_displayName;
    const CCalPluginInfoList* m_pluginList = nullptr;
    bool m_moreEnabled = true;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnKillActive() override;
    void UpdateSelection();

protected:
    // The switch page: another template and header, no More....
    CCalPluginPage(CCalPropSheet& sheet, int templateId, bool hasMore);
    CCalPropSheet& m_sheet;

private:
    void Configure();
    void OnMore();

    CCalPluginListBox* m_list;
    bool m_hasMore;
};
