#pragma once

#include "acquisition/IPluginListHost.h"

// The program's side of the plugin list: the settings in CConfig, the folders and open facts
// in CGlobal. Read on the UI thread.
class ProgramPluginListHost final : public IPluginListHost
{
public:
    bool GetEnablePlugins() const override;
    std::string GetEnabledPluginNames() const override;
    void SetEnabledPluginNames(const std::string& names) override;
    std::filesystem::path GetProgramFolder() const override;
    std::filesystem::path GetUserDataFolder() const override;
    OpenFacts GetOpenFacts() const override;
};
