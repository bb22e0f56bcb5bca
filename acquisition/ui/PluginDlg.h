#pragma once

#include "core/ui/HtmlHelpDialog.h"

#include <cstdint>
#include <string>
#include <vector>

class CPluginInfo;
class CPluginList;

// "Configure Plugins": the loaded acquisition plugins as a check list, switched on and off
// one by one and as a whole, with a plugin's file name, date, version and description, and
// its own configuration dialog. The flags change in the list as the user works; the opener
// stores EnablePlugins, the enabled names and tells the plugins after IDOK.
class CPluginDlg : public CHtmlHelpDialog
{
    Q_OBJECT

public:
    enum
    {
        IDD = 157
    };
    static constexpr int IDC_CONFIGURE = 1551;
    static constexpr int IDC_DISABLE = 1173;
    static constexpr int IDC_ENABLE = 1174;
    static constexpr int IDC_PLUGINS_ON = 1176;
    static constexpr int IDC_LIST = 1177;
    static constexpr int IDC_FILE_NAME = 1372;
    static constexpr int IDC_LABEL_FILE_NAME = 1373;
    static constexpr int IDC_VERSION = 1374;
    static constexpr int IDC_DESCRIPTION = 1375;
    static constexpr int IDC_LABEL_VERSION = 1376;
    static constexpr int IDC_LABEL_DESCRIPTION = 1377;
    static constexpr int IDC_PROPERTIES = 1378;
    static constexpr int IDC_LABEL_DATE = 1379;
    static constexpr int IDC_DATE = 1380;
    // The dialog's own help topic, 0x20000 + 157.
    static constexpr std::uint32_t kHelpContext = 0x2009D;

    explicit CPluginDlg(CPluginList& plugins, QWidget* parent = nullptr);
    ~CPluginDlg() override;

    std::int32_t PluginsOn = 0;

    // The topic F1 opens now: a known plugin's while its configuration dialog is open.
    std::uint32_t CurrentHelpContext() const { return m_helpContext; }
    // The help topic of a plugin the program knows by file name, else 0.
    static std::uint32_t PluginHelpContext(const std::string& fileName);

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;
    bool OnHelpInfo() override;
    void OnCancel() override;

private:
    // A plugin's flags as the dialog found them, put back when it is cancelled.
    struct SavedFlags
    {
        CPluginInfo* plugin;
        std::int32_t enabled;
        std::int32_t selected;
    };

    CPluginInfo* CurrentItemPlugin() const;
    void UpdateControls();
    void SetCurrentEnabled(bool enabled);
    void OnConfigure();

    CPluginList& m_plugins;
    std::string m_currentFileName;
    std::uint32_t m_helpContext = kHelpContext;
    CPluginInfo* m_current = nullptr;
    bool m_filling = false;
    std::vector<SavedFlags> m_saved;
};
