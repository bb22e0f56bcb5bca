#pragma once

#include "platform/Format.h"
#include "plugins/Voltwatch/AdtChannelList.h"
#include "plugins/Voltwatch/MonitorSettings.h"

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <string>

struct PLUGIN_OPEN_PARAMS;
class CScopeDlg;
class CStatusDlg;

// The power monitor plugin ("Voltwatch"): the channel list of the board system, its settings,
// and its two windows, the recorder (a strip chart of one channel, also logged to a file) and
// the status window (every channel of a board). It takes no part in runs: every command and
// both windows' timers run on the UI thread. One per library (Instance()).
class CPowerMonitor
{
public:
    static CPowerMonitor& Instance();

    std::int32_t Open(const PLUGIN_OPEN_PARAMS& params);
    std::int32_t Close();
    std::int32_t Enable();
    std::int32_t Disable();
    std::int32_t ConfigurePlugin();

    // Appends one formatted line to the channel log file; false (logged) when it cannot.
    template <class... A> bool AppendChannelLog(const char* format, const A&... args)
    {
        return AppendChannelLine(platform::Format(format, args...));
    }
    bool AppendChannelLine(const std::string& line);

    // "KV1nn" for the board kinds that have a model name, else "Unknown".
    static std::string GetBoardTypeName(std::uint32_t kind);

    // Raises the open status window, or opens one on the board; false when none can be made.
    bool ShowStatusDialog(int boardCount, int boardIndex);
    bool WriteSettings() const;
    // Sends the settings to the recorder window when it exists.
    void ApplyToRecorder();

    CMonitorSettings& Settings() { return m_settings; }
    CAdtChannelList& Channels() { return m_channels; }
    bool Simulated() const { return m_simulated; }
    bool French() const;
    std::uint32_t SystemId() const;
    std::uint32_t AccessCode() const;
    int BoardCount() const;
    int DeviceCount() const { return m_channels.DeviceCount(); }
    // Whether board boardId lists its channels through the driver (never asked when simulated).
    bool BoardUsesDriverChannels(std::uint32_t boardId) const;
    // One reading of a channel of board boardId for the windows: the driver's list refreshed
    // for a driver-listed board, else the channel read itself. nullopt when it failed.
    std::optional<double> ReadValue(std::uint32_t boardId, std::size_t index);

    CScopeDlg* Recorder() const;
    CStatusDlg* StatusWindow() const;

private:
    // Closes the status window the way its close box does.
    void CloseStatusWindow();

    std::uint32_t MasterBoardKind() const;

    bool m_simulated = false;
    std::string m_settingsName;
    std::filesystem::path m_settingsPath;
    CMonitorSettings m_settings;
    CAdtChannelList m_channels;
    QPointer<CScopeDlg> m_recorder;
    QPointer<CStatusDlg> m_status;
};
