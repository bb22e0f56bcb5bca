/*
 * Declares a modal dialog whose caller fills m_enable and m_path before running it and takes both
 * back after IDOK.
 */
#pragma once

#include "platform/ui/Dialog.h"

#include <cstdint>
#include <string>

class CCalPluginInfoList;

// "Select optional plugins": whether a run uses an RF switch (filter bank), and which one.
class CCalPluginConfigDlg : public platform::Dialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 288
    };
    static constexpr int IDC_ENABLE = 1962;
    static constexpr int IDC_PLUGIN_LABEL = 2028;
    static constexpr int IDC_PLUGIN = 2027;
    static constexpr int IDC_SELECT = 1963;
    static constexpr int IDC_CONFIGURE = 1961;

    CCalPluginConfigDlg(const CCalPluginInfoList* pluginList, QWidget* parent = nullptr);

    std::int32_t m_enable = 0;
    // Not part of the data exchange: an accepted choice changes it at once, even if this dialog is
    // then cancelled.
    std::string m_path;

    void UpdateControls();

protected:
    void DoDataExchange(platform::DataExchange& dx) override;
    bool OnInitDialog() override;

private:
    // Not owned; when null, the plugin name stays blank.
    const CCalPluginInfoList* m_pluginList;
};
