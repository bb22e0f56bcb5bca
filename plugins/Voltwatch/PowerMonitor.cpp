/*
 * Ties the power monitor plugin together: one object holds the settings, the channel list, the
 * recorder window and the status window, and answers the host's calls. Open resets all of this and
 * loads channels and settings, Enable creates the recorder on first use, Disable hides it, and
 * Close destroys it and writes the settings. System facts such as board count and kind are asked
 * of CPluginHost each time. Readings come from the driver or from the channel list, depending on
 * the board.
 */
#include "plugins/Voltwatch/PowerMonitor.h"

#include "acquisition/KorvelPlugin.h"
#include "core/ErrorText.h"
#include "platform/TextFile.h"
#include "platform/ui/Prompts.h"
#include "plugins/Voltwatch/ConfigDlg.h"
#include "plugins/Voltwatch/ScopeDlg.h"
#include "plugins/Voltwatch/StatusDlg.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/PluginSettingsFile.h"

#include <QApplication>

#include <cerrno>
#include <new>

CPowerMonitor& CPowerMonitor::Instance()
{
    static CPowerMonitor monitor;
    return monitor;
}

// Null until Enable has created the window, and again after Close.
CScopeDlg* CPowerMonitor::Recorder() const
{
    return m_recorder.data();
}

CStatusDlg* CPowerMonitor::StatusWindow() const
{
    return m_status.data();
}

std::uint32_t CPowerMonitor::SystemId() const
{
    return CPluginHost::Instance().System().systemId;
}

std::uint32_t CPowerMonitor::AccessCode() const
{
    return CPluginHost::Instance().System().registerAccessCode;
}

int CPowerMonitor::BoardCount() const
{
    return static_cast<int>(CPluginHost::Instance().System().boardCount);
}

std::uint32_t CPowerMonitor::MasterBoardKind() const
{
    return CPluginHost::Instance().System().masterBoardKind;
}

bool CPowerMonitor::French() const
{
    return CPluginHost::Instance().French();
}

// Can be called again on the same object: windows of an earlier session go first, since the
// settings and channels they work with are replaced below.
std::int32_t CPowerMonitor::Open(const PLUGIN_OPEN_PARAMS& params)
{
    CloseStatusWindow();
    if (m_recorder)
        m_recorder->Destroy();
    CPluginHost& host = CPluginHost::Instance();
    host.Open(params);
    m_settingsName = CPluginHost::ModuleName("Voltwatch");
    m_settingsPath = CPluginSettingsFile::PathIn(host.UserDataFolder(), m_settingsName);
    m_settings = CMonitorSettings();
    m_channels = CAdtChannelList();

    const CPluginHost::SystemFacts& system = host.System();
    // The major version is in the upper 16 bits and the minor in the lower: 0x00010001 is 1.1 and
    // passes, 0x00010000 is 1.0 and is refused.
    const std::uint32_t major = system.productVersionMS >> 16, minor = system.productVersionMS & 0xFFFF;
    if (major == 0 || (major == 1 && minor == 0)) {
        host.Log("[858] Voltwatch.dll requires KorvelDSO 1.1.0 or later.");
        return PLUGIN_FAILED;
    }
    // The boards up to kind 10 are no PCI Express boards: their readings are always simulated.
    m_simulated = system.masterBoardKind > 10 ? system.simulated : true;
    // The list needs the system's id, access code and simulation flag before it loads channels.
    m_channels.SetSystem(system.systemId, system.registerAccessCode, m_simulated);
    // Rail tables need no hardware, so register boards get their channels even when simulated.
    // Other kinds depend on the driver, and a simulated system of such a kind keeps the list
    // empty.
    if (CAdtChannelList::IsRegisterBoard(system.masterBoardKind))
        m_channels.BuildRailTables(system.masterBoardKind);
    else if (!m_simulated)
        m_channels.LoadDriverChannels(1);

    m_settings.Directory = host.UserDataFolder();
    m_settings.Read(m_settingsPath, m_settingsName, BoardCount(), DeviceCount(), host.UserDataFolder());
    // Has to follow Read, which supplies both fractions.
    m_channels.SetFractions(m_settings.ErrorLevel_fraction, m_settings.WarningLevel_fraction);
    return PLUGIN_OK;
}

// The settings are written before the host closes, because WriteSettings still asks it for the
// board count.
std::int32_t CPowerMonitor::Close()
{
    CloseStatusWindow();
    if (m_recorder) {
        m_recorder->Destroy();
        m_recorder = nullptr;
    }
    WriteSettings();
    CPluginHost::Instance().Close();
    return PLUGIN_OK;
}

std::int32_t CPowerMonitor::Enable()
{
    // Kinds up to 10 get no recorder, yet this counts as success; the user is told about it in
    // ConfigurePlugin.
    if (MasterBoardKind() <= 10)
        return PLUGIN_OK;
    if (!m_recorder) {
        // Widgets need the program's application object; without one there is no window.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            CPluginHost::Instance().Log("[853] New CScopeDlg failed");
            return PLUGIN_FAILED;
        }
        try {
            m_recorder = new CScopeDlg(*this);
        } catch (const std::bad_alloc&) {
            CPluginHost::Instance().Log("[853] New CScopeDlg failed");
            return PLUGIN_FAILED;
        }
        m_recorder->Create();
        // Shown only when the settings say so.
        m_recorder->hide();
    }
    // Runs for a new recorder as well as for one kept hidden since Disable, so both start from the
    // current settings.
    m_recorder->ApplySettings();
    return PLUGIN_OK;
}

// The recorder is hidden with its timer stopped but not destroyed, so the next Enable can use it
// again.
std::int32_t CPowerMonitor::Disable()
{
    CloseStatusWindow();
    if (m_recorder) {
        m_recorder->hide();
        m_recorder->StopTimer();
    }
    return PLUGIN_OK;
}

std::int32_t CPowerMonitor::ConfigurePlugin()
{
    if (MasterBoardKind() <= 10) {
        platform::MessageBox(nullptr,
                             // clang-format off
                             platform::Format("This plugin works with PCI Express digitizer boards.\nIt is not compatible with an %s.", GetBoardTypeName(MasterBoardKind())),
                             // clang-format on
                             "Power Monitor", platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return PLUGIN_FAILED;
    }
    // Cancelling the dialog still counts as success here; failure means that it could not be
    // shown.
    if (!CConfigDlg::Run(*this))
        return PLUGIN_FAILED;
    return PLUGIN_OK;
}

bool CPowerMonitor::WriteSettings() const
{
    return m_settings.Write(m_settingsPath, m_settingsName, BoardCount(), DeviceCount());
}

void CPowerMonitor::ApplyToRecorder()
{
    if (m_recorder)
        m_recorder->ApplySettings();
}

// Opens and closes the file for each line, so a changed log path takes effect with the next one.
bool CPowerMonitor::AppendChannelLine(const std::string& line)
{
    const CPluginHost& host = CPluginHost::Instance();
    const std::string path = m_settings.LogPath.string();
    platform::TextFile file;
    if (!file.Open(m_settings.LogPath, platform::TextFile::Mode::Append)) {
        const auto error = static_cast<std::uint32_t>(file.Error());
        host.Log("[855] Error opening file %s -- %lu %s", path, error, ErrorText(error));
        return false;
    }
    // Close is checked too, since buffered text may reach the disk only then and fail there.
    if (!file.WriteString(line) || !file.Close()) {
        host.Log("[856] Write to file %s failed -- %s", path, ErrorText(static_cast<std::uint32_t>(file.Error())));
        return false;
    }
    return true;
}

// The number is padded to two digits: kind 9 gives "KV109" and kind 31 "KV131". Kinds not listed,
// such as 10, give "Unknown".
std::string CPowerMonitor::GetBoardTypeName(std::uint32_t kind)
{
    static constexpr std::uint32_t kNamed[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 13, 14, 15, 16, 17, 18, 19,
                                               20, 21, 22, 31, 32, 34, 35, 36, 37, 40, 41, 44, 46, 49, 50, 54};
    for (const std::uint32_t named : kNamed)
        if (named == kind)
            return platform::Format("KV1%02u", kind);
    return "Unknown";
}

bool CPowerMonitor::ShowStatusDialog(int boardCount, int boardIndex)
{
    // An open window is only brought to the front; the board passed in has no effect on it.
    if (m_status) {
        m_status->show();
        m_status->raise();
        m_status->activateWindow();
        return true;
    }
    try {
        m_status = new CStatusDlg(*this, boardCount, boardIndex);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_status->Create();
    return true;
}

void CPowerMonitor::CloseStatusWindow()
{
    if (m_status) {
        m_status->CloseWindow(false);
        m_status = nullptr;
    }
}

bool CPowerMonitor::BoardUsesDriverChannels(std::uint32_t boardId) const
{
    // The simulation flag is tested first, so a simulated system never has a board opened for this
    // question.
    return !m_simulated && m_channels.UsesDriverChannels(SystemId(), boardId);
}

// The driver route refreshes the channels of the board and then picks the stored value of one; an
// index past the count yields the neutral channel's value. The other route reads just the one
// channel and may return no value.
std::optional<double> CPowerMonitor::ReadValue(std::uint32_t boardId, std::size_t index)
{
    if (BoardUsesDriverChannels(boardId)) {
        m_channels.ReadDriverChannels(boardId);
        return m_channels.Channel(index).actual;
    }
    return m_channels.ReadChannelValue(boardId, index);
}
