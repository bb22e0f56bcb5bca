#pragma once

#include "plugins/common/PluginSettingsField.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The power monitor's settings in file order, and the values it keeps beside them.
struct CMonitorSettings
{
    std::int32_t ShowGraph = 0;
    std::int32_t SaveToFile = 0;
    std::string File = "1-1-Vdd.log";
    std::string Directory;
    std::int32_t PositionLeft = 0, PositionTop = 0, PositionRight = 0, PositionBottom = 0;
    std::uint32_t UpdateInterval_ms = 1000;
    std::int32_t BoardIndex = 0;
    std::int32_t DeviceIndex = 0;
    std::int32_t ChannelIndex = 0;
    double WarningLevel_fraction = 0.05;
    double ErrorLevel_fraction = 0.1;
    double Range_fraction = 0.12;
    std::int32_t ShowWarningLevel = 0;
    std::int32_t StatusWindowPosX = -1, StatusWindowPosY = -1;

    // Not in the file.
    static constexpr int kMinRecorderWidth = 256;
    static constexpr int kMaxRecorderWidth = 800;
    static constexpr std::uint32_t kStatusRefresh_ms = 1000;
    std::filesystem::path LogPath;

    // The keys with the board and device indexes held to the present system.
    static std::vector<CPluginSettingsField<CMonitorSettings>> Table(int boardCount, int deviceCount);

    // Reads the file; on failure every key but the window position takes its default. Either
    // way the log path is built again and saving is switched off unless it names a writable file.
    bool Read(const std::filesystem::path& path, const std::string& name, int boardCount, int deviceCount,
              const std::string& userDataFolder);
    bool Write(const std::filesystem::path& path, const std::string& name, int boardCount,
               int deviceCount) const;

    // The directory and the file name, a separator between them where the directory has none.
    void BuildLogPath();
    std::size_t RecordedChannel() const { return static_cast<std::size_t>(ChannelIndex + 10 * DeviceIndex); }
};
