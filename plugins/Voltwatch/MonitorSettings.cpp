/*
 * Loads and stores the monitor's settings through one table of keys that binds each key to a
 * member, its range and its default. Read and Write both build that table, so the two agree on
 * names and order. Read then derives the log path and decides whether saving can stay on; whoever
 * changes Directory or File later must call BuildLogPath again.
 */
#include "plugins/Voltwatch/MonitorSettings.h"

#include "plugins/common/PluginSettingsFile.h"

#include <unistd.h>

std::vector<CPluginSettingsField<CMonitorSettings>> CMonitorSettings::Table(int boardCount, int deviceCount)
{
    using F = CPluginSettingsField<CMonitorSettings>;
    using S = CMonitorSettings;
    // Index bounds are inclusive, hence the counts less one: two devices allow 0 and 1. The bounds
    // and defaults of the three level and range fractions are a million times the members' initial
    // values, 50000 against 0.05.
    return {
        F::Int("ShowGraph", &S::ShowGraph).Range(0, 1).Or(0).Flag(),
        F::Int("SaveToFile", &S::SaveToFile).Range(0, 1).Or(0).Flag(),
        F::Text("File", &S::File).Range(0, 260),
        F::Text("Directory", &S::Directory).Range(0, 260).OrUserDataFolder(),
        F::Int("PositionLeft", &S::PositionLeft).Kept(),
        F::Int("PositionTop", &S::PositionTop).Kept(),
        F::Int("PositionRight", &S::PositionRight).Kept(),
        F::Int("PositionBottom", &S::PositionBottom).Kept(),
        F::ScanUInt("UpdateInterval_ms", &S::UpdateInterval_ms).Range(1, UINT32_MAX).Or(1000),
        F::Int("BoardIndex", &S::BoardIndex).Range(0, boardCount - 1).Or(0),
        F::Int("DeviceIndex", &S::DeviceIndex).Range(0, deviceCount - 1).Or(0),
        F::Int("ChannelIndex", &S::ChannelIndex).Range(0, 9).Or(0),
        F::Double("WarningLevel_fraction", &S::WarningLevel_fraction).Range(100, 5000000).Or(50000),
        F::Double("ErrorLevel_fraction", &S::ErrorLevel_fraction).Range(100, 5000000).Or(100000),
        F::Double("Range_fraction", &S::Range_fraction).Range(100, 5000000).Or(120000),
        F::Int("ShowWarningLevel", &S::ShowWarningLevel, "%d").Range(0, 1).Or(0),
        F::Int("StatusWindowPosX", &S::StatusWindowPosX, "%d").Range(-1000000, 1000000).Optional(-1),
        F::Int("StatusWindowPosY", &S::StatusWindowPosY, "%d").Range(-1000000, 1000000).Optional(-1),
    };
}

bool CMonitorSettings::Read(const std::filesystem::path& path, const std::string& name, int boardCount,
                            int deviceCount, const std::string& userDataFolder)
{
    const auto table = Table(boardCount, deviceCount);
    const bool ok = CPluginSettingsFile::Read<CMonitorSettings>(path, name, table, *this, userDataFolder);
    // The File row has no default of its own, so the name is set here when reading fails.
    if (!ok)
        File = "1-1-Vdd.log";
    BuildLogPath();
    std::error_code error;
    const auto status = std::filesystem::status(LogPath, error);
    // A missing file, a directory or a file without write permission all switch saving off. The
    // cleared flag is a normal setting and reaches the file at the next Write.
    if (error || !std::filesystem::is_regular_file(status) || ::access(LogPath.c_str(), W_OK) != 0)
        SaveToFile = 0;
    return ok;
}

bool CMonitorSettings::Write(const std::filesystem::path& path, const std::string& name, int boardCount,
                             int deviceCount) const
{
    const auto table = Table(boardCount, deviceCount);
    return CPluginSettingsFile::Write<CMonitorSettings>(path, name, table, *this);
}

// "/data/logs" and "1-1-Vdd.log" give "/data/logs/1-1-Vdd.log". An empty directory gets no
// separator, which would turn the name into one under the root.
void CMonitorSettings::BuildLogPath()
{
    std::string path = Directory;
    if (!path.empty() && path.back() != '/')
        path += '/';
    LogPath = path + File;
}
