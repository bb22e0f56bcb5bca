#pragma once

#include "acquisition/PluginInfo.h"

#include <filesystem>
#include <list>
#include <vector>

class IPluginListBox;
class IPluginListHost;

// The acquisition plugins found in the program folder's and the user data folder's "Plugins"
// folders, in load order: the program folder's first, each folder by file name. Loading,
// applying the enabled set, the dialog and unloading happen on the UI thread between runs;
// during a run the worker calls the plugins the engine took with GetEnabled.
class CPluginList
{
public:
    // The program's list, over CConfig and CGlobal.
    static CPluginList& Instance();

    explicit CPluginList(IPluginListHost* host = nullptr);
    virtual ~CPluginList();
    CPluginList(const CPluginList&) = delete;
    CPluginList& operator=(const CPluginList&) = delete;

    // Lent; without one the plugins are off and no folder is searched.
    void SetHost(IPluginListHost* host);

    // Unloads everything, then loads both "Plugins" folders. Always true.
    bool Load();
    // Creates a missing folder, then opens every "*.so" in it that exports KorvelPlugin and
    // accepts PLUGIN_OPEN and PLUGIN_GET_INFO. False only when the folder cannot be created.
    bool LoadFolder(const std::filesystem::path& folder);
    // Marks the plugins named by EnabledPluginNames and sends each PLUGIN_ENABLE or
    // PLUGIN_DISABLE; true when at least one ended up enabled.
    bool ApplyEnabled();
    // Writes the enabled plugins' file names into EnabledPluginNames; returns their number.
    int SaveEnabled();
    // Appends the enabled plugins for a run (none while EnablePlugins is off): in load order,
    // by file name when there are three or more. Returns how many were appended.
    int GetEnabled(std::vector<CPluginInfo*>& plugins);
    // The plugin for "Configure &active plugin...": with plugins on, the first selected one
    // that is loaded.
    CPluginInfo* GetSelected();
    bool FillListBox(IPluginListBox* list);
    // PLUGIN_CLOSE to every plugin and unloads it. Pointers handed out before are gone after.
    void RemoveAll();

    // The folder the plugins were told at PLUGIN_OPEN, and are told again at the start of a run.
    std::filesystem::path GetUserDataFolder() const;

    std::list<CPluginInfo>& GetPlugins() { return m_plugins; }
    const std::list<CPluginInfo>& GetPlugins() const { return m_plugins; }

private:
    IPluginListHost& Host() const;

    IPluginListHost* m_host = nullptr;
    std::list<CPluginInfo> m_plugins;
};
