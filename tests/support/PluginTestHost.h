#pragma once

#include "acquisition/IPluginListHost.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvel::test {

// The settings, folders and open facts of a plugin list under test, as plain fields.
class PluginTestHost : public IPluginListHost
{
public:
    bool enablePlugins = true;
    std::string enabledPluginNames;
    std::filesystem::path programFolder;
    std::filesystem::path userDataFolder;
    OpenFacts facts;

    bool GetEnablePlugins() const override { return enablePlugins; }
    std::string GetEnabledPluginNames() const override { return enabledPluginNames; }
    void SetEnabledPluginNames(const std::string& names) override { enabledPluginNames = names; }
    std::filesystem::path GetProgramFolder() const override { return programFolder; }
    std::filesystem::path GetUserDataFolder() const override { return userDataFolder; }
    OpenFacts GetOpenFacts() const override { return facts; }
};

// Copies a test plugin library into folder (created when missing) as fileName. Every copy is a
// library instance of its own, with its own state.
std::filesystem::path InstallPlugin(const std::filesystem::path& library, const std::filesystem::path& folder,
                                    const std::string& fileName);

// Tells the copy named fileName of the control test plugin how to answer from its PLUGIN_OPEN
// on (KORVEL_TESTPLUGIN_<stem>), for the lifetime of the object.
class ScopedPluginSpec
{
public:
    ScopedPluginSpec(const std::string& fileName, const std::string& spec);
    ~ScopedPluginSpec();
    ScopedPluginSpec(const ScopedPluginSpec&) = delete;
    ScopedPluginSpec& operator=(const ScopedPluginSpec&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

} // namespace korvel::test
