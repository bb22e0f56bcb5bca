#pragma once

#include "platform/TextFile.h"
#include "plugins/common/PluginSettingsField.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct BOARD_SETTINGS;
class CCaptureBuffer;
struct PLUGIN_OPEN_PARAMS;
struct PLUGIN_CONFIGURE_PARAMS;

// The capture dump plugin ("Plugin"): every run goes into a text file of its own in the user
// data folder, each board's settings before it is configured and each capture's records,
// channel by channel, as codes and volts. One per library (Instance()).
class CCaptureDump
{
public:
    struct Settings
    {
        std::int32_t SaveAllSamples = 0;
        std::uint32_t SampleCount = 16;
    };
    static const CPluginSettingsField<Settings> kSettingsTable[2];

    static CCaptureDump& Instance();

    std::int32_t Open(const PLUGIN_OPEN_PARAMS& params);
    std::int32_t Close();
    std::int32_t BeginAcquisition();
    std::int32_t ApplySettingsDump(const BOARD_SETTINGS* settings);
    std::int32_t CaptureDump(CCaptureBuffer* buffer);
    std::int32_t EndAcquisition();
    std::int32_t Configure(const PLUGIN_CONFIGURE_PARAMS* params);

    bool ReadSettings();
    bool WriteSettings() const;

    Settings& GetSettings() { return m_settings; }
    const std::filesystem::path& DumpPath() const { return m_dumpPath; }

private:
    // The run's file name: the start time to the second, "-2", "-3" ... when it is taken.
    std::filesystem::path NewDumpPath() const;
    bool Put(const std::string& text);

    Settings m_settings;
    std::filesystem::path m_settingsPath;
    platform::TextFile m_dump;
    std::filesystem::path m_dumpPath;
};
