#pragma once

#include "platform/Messages.h"

#include <cstdint>
#include <filesystem>
#include <string>

// What the plugin list reads and writes of the program around it: the two plugin settings, the
// folders, and the facts handed to every plugin at PLUGIN_OPEN. The program's implementation
// reads CConfig, CGlobal and the open board system; tests lend their own.
class IPluginListHost
{
public:
    struct OpenFacts
    {
        std::uint16_t LanguageId = 0;
        platform::HWND MainWindow = nullptr;
        std::uint32_t ProgressMessage = 0; // registered id of WM_DSO_PROGRESS
        std::uint32_t ProductVersionMS = 0;
        std::uint32_t ProductVersionLS = 0;
        std::uint32_t SystemId = 0;
        std::uint32_t BoardCount = 0;
        bool Simulated = false;
        std::uint32_t MasterBoardKind = 0; // 0 when no board is open
        std::uint32_t RegisterAccessCode = 0;
    };

    virtual ~IPluginListHost() = default;

    // The settings EnablePlugins (master switch) and EnabledPluginNames (", "-joined file names).
    virtual bool GetEnablePlugins() const = 0;
    virtual std::string GetEnabledPluginNames() const = 0;
    virtual void SetEnabledPluginNames(const std::string& names) = 0;

    // Both end with '/'; the plugins lie in their "Plugins" subfolders.
    virtual std::filesystem::path GetProgramFolder() const = 0;
    virtual std::filesystem::path GetUserDataFolder() const = 0;

    virtual OpenFacts GetOpenFacts() const = 0;
};
