/*
 * Inserts configurable pauses and logged register reads at fixed points of an acquisition. Open
 * resets the settings, opens the plugin host and loads the file; the acquisition methods then
 * fetch each value as they need it, and Close saves. The settings sit in an array of atomics, so
 * the dialog can replace them while another thread reads. Step joins a flag to its register number
 * and turns a failed read into a failed callback.
 */
#include "plugins/Lagstep/DebugDelay.h"

#include "acquisition/KorvelPlugin.h"
#include "kvx/DriverEntries.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "plugins/Lagstep/ConfigDlg.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/PluginSettingsFile.h"

#include <algorithm>

namespace {

// Success is a nonzero code, so driver results must be compared with it and not tested for zero.
constexpr std::uint32_t kDriverSuccess = 512;

// The position in kMembers is also the position in m_values. The member must be listed there: for
// an unlisted one the result is the table's size, one past the last value.
std::size_t IndexOf(std::uint32_t CDelaySettings::*member)
{
    const auto& m = CDelaySettings::kMembers;
    return static_cast<std::size_t>(std::find(m.begin(), m.end(), member) - m.begin());
}

} // namespace

CDebugDelay& CDebugDelay::Instance()
{
    static CDebugDelay delay;
    return delay;
}

// Each value is loaded whole, but the set is not a snapshot: a read during SetSettings can mix old
// and new values. Relaxed order is enough as long as no other data is published through them.
CDelaySettings CDebugDelay::Settings() const
{
    CDelaySettings s;
    for (std::size_t i = 0; i < CDelaySettings::kCount; ++i)
        s.*CDelaySettings::kMembers[i] = m_values[i].load(std::memory_order_relaxed);
    return s;
}

void CDebugDelay::SetSettings(const CDelaySettings& s)
{
    for (std::size_t i = 0; i < CDelaySettings::kCount; ++i)
        m_values[i].store(s.*CDelaySettings::kMembers[i], std::memory_order_relaxed);
}

std::uint32_t CDebugDelay::Value(std::uint32_t CDelaySettings::*member) const
{
    return m_values[IndexOf(member)].load(std::memory_order_relaxed);
}

bool CDebugDelay::ReadSettings()
{
    // Read receives a copy holding the current values, and that copy is stored back whether or not
    // Read succeeds.
    CDelaySettings s = Settings();
    const bool ok = CPluginSettingsFile::Read<CDelaySettings>(
        m_settingsPath, m_settingsName, CDelaySettings::kTable, s, CPluginHost::Instance().UserDataFolder());
    SetSettings(s);
    return ok;
}

bool CDebugDelay::WriteSettings() const
{
    return CPluginSettingsFile::Write<CDelaySettings>(m_settingsPath, m_settingsName, CDelaySettings::kTable,
                                                      Settings());
}

std::int32_t CDebugDelay::Open(const PLUGIN_OPEN_PARAMS& params)
{
    // Defaults first, so values from an earlier session don't carry over into this load.
    SetSettings(CDelaySettings());
    std::fill(std::begin(m_errorText), std::end(m_errorText), u'\0');
    CPluginHost& host = CPluginHost::Instance();
    host.Open(params);
    // The order is fixed: the host must be open before its data folder is asked for, and the path
    // is built from the name. The result of ReadSettings is not passed on, so a failed load
    // doesn't stop the plugin from opening.
    m_settingsName = CPluginHost::ModuleName("Lagstep");
    m_settingsPath = CPluginSettingsFile::PathIn(host.UserDataFolder(), m_settingsName);
    ReadSettings();
    return PLUGIN_OK;
}

std::int32_t CDebugDelay::Close()
{
    WriteSettings();
    CPluginHost::Instance().Close();
    return PLUGIN_OK;
}

void CDebugDelay::Pause(std::uint32_t ms)
{
    if (ms)
        platform::Sleep(ms);
}

// Gathers one line for all boards and logs it at the end. Register 5 on two boards holding 1 and
// 42 gives "[0005] = 00000001 0000002A After transfer". If a board fails, its error is logged and
// the partial line is dropped.
bool CDebugDelay::ReadRegisterAndLog(const char* step, std::uint32_t reg)
{
    const CPluginHost& host = CPluginHost::Instance();
    const CPluginHost::SystemFacts& system = host.System();
    std::string line = platform::Format("[%04d] = ", static_cast<std::int32_t>(reg));
    for (std::uint32_t boardId = 1; boardId <= system.boardCount; ++boardId) {
        std::uint32_t value = 0;
        // A simulated system has no board to open; each value stays 0 and the line keeps its usual
        // shape.
        if (!system.simulated) {
            void* board = KorvelGetBoardBySystemID(system.systemId, boardId);
            if (!board) {
                host.Log("[A01] Open system Id %lu board Id %ld failed.", system.systemId,
                         static_cast<std::int32_t>(boardId));
                return false;
            }
            if (KorvelReadRegister(board, reg, &value, system.registerAccessCode) != kDriverSuccess) {
                host.Log("[A02] KorvelReadRegister %08x failed", reg);
                return false;
            }
        }
        platform::FormatTo(line, "%08X ", value);
    }
    line += step;
    host.LogLine(line);
    return true;
}

bool CDebugDelay::Step(const char* text, std::uint32_t CDelaySettings::*flag,
                       std::uint32_t CDelaySettings::*reg)
{
    // With the flag off this is a success and no board is touched.
    return !Value(flag) || ReadRegisterAndLog(text, Value(reg));
}

static std::int32_t Result(bool ok)
{
    return ok ? PLUGIN_OK : PLUGIN_FAILED;
}

std::int32_t CDebugDelay::BeginAcquisition()
{
    return Result(Step("Before first configure", &CDelaySettings::ReadRegisterBeforeFirstConfigure,
                       &CDelaySettings::RegisterToReadBeforeFirstConfigure));
}

std::int32_t CDebugDelay::ApplySettings()
{
    // Pausing before the read means the logged value shows the register after the delay.
    Pause(Value(&CDelaySettings::DelayBeforeConfigure_ms));
    return Result(Step("Before configure", &CDelaySettings::ReadRegisterBeforeConfigure,
                       &CDelaySettings::RegisterToReadBeforeConfigure));
}

std::int32_t CDebugDelay::BeforeCapture()
{
    Pause(Value(&CDelaySettings::DelayBeforeCapture_ms));
    // A failed read returns at once, without the second pause.
    if (!Step("Before start capture", &CDelaySettings::ReadRegisterBeforeCapture,
              &CDelaySettings::RegisterToReadBeforeCapture))
        return PLUGIN_FAILED;
    Pause(Value(&CDelaySettings::DelayAfterStartCapture_ms));
    return PLUGIN_OK;
}

std::int32_t CDebugDelay::DisplayCapture()
{
    Pause(Value(&CDelaySettings::DelayAfterTransfer_ms));
    return Result(Step("After transfer", &CDelaySettings::ReadRegisterAfterTransfer,
                       &CDelaySettings::RegisterToReadAfterTransfer));
}

std::int32_t CDebugDelay::EndAcquisition()
{
    return Result(Step("After last transfer", &CDelaySettings::ReadRegisterAfterLastTransfer,
                       &CDelaySettings::RegisterToReadAfterLastTransfer));
}

std::int32_t CDebugDelay::Configure()
{
    // Cancelling counts as success; failure means that the dialog could not be shown.
    if (!CConfigDlg::Run(*this))
        return PLUGIN_FAILED;
    return PLUGIN_OK;
}

std::int32_t CDebugDelay::GetLastError(char16_t* text)
{
    // The whole buffer is copied, so text must have room for kErrorTextLength characters. The last
    // one is forced to zero to keep the string terminated.
    if (text) {
        std::copy(std::begin(m_errorText), std::end(m_errorText), text);
        text[kErrorTextLength - 1] = u'\0';
    }
    // Reading clears the stored text, even when the caller passes null, so a second call returns
    // an empty string.
    std::fill(std::begin(m_errorText), std::end(m_errorText), u'\0');
    return PLUGIN_OK;
}
