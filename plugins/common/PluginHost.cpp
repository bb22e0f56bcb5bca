/*
 * Keeps one record of the host's facts for the whole plugin library and passes log lines and
 * progress requests back to the host. Open has to come first: until it has stored the log function
 * and the window, Log drops its lines and Progress answers 0, and Close brings that state back.
 * FillInfo picks its texts by the stored language, and ReportBackingFileFailure reaches the same
 * log through Instance(). Now and ModuleName use no stored state.
 */
#include "plugins/common/PluginHost.h"

#include "board/BackingFileFailure.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/Utf.h"

#include <ctime>
#include <filesystem>

#include <dlfcn.h>

namespace {

// The host's log function takes a va_list, which only a variadic function can make, hence this
// step in between.
void CallLog(PLUGIN_LOG_FUNCTION log, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    log(format, args);
    va_end(args);
}

} // namespace

CPluginHost& CPluginHost::Instance()
{
    static CPluginHost host;
    return host;
}

void CPluginHost::Open(const PLUGIN_OPEN_PARAMS& params)
{
    m_log = params.LogPrintfV;
    m_language = params.LanguageId;
    m_mainWindow = params.MainWindow;
    m_progressMessage = params.ProgressMessage;
    m_system.productVersionMS = params.ProductVersionMS;
    m_system.productVersionLS = params.ProductVersionLS;
    m_system.systemId = params.SystemId;
    m_system.boardCount = params.BoardCount;
    // Only the lowest bit counts: 3 gives true, 2 gives false.
    m_system.simulated = (params.Simulated & 1) != 0;
    m_system.masterBoardKind = params.MasterBoardKind;
    m_system.registerAccessCode = params.RegisterAccessCode;
    m_userDataFolder = params.UserDataFolder ? platform::Utf16ToUtf8(params.UserDataFolder) : std::string();
    // "/home/u" becomes "/home/u/", but an empty folder stays empty, since a slash alone would
    // name the root.
    if (!m_userDataFolder.empty() && m_userDataFolder.back() != '/')
        m_userDataFolder += '/';
}

void CPluginHost::Close()
{
    // The language, the folder and the system facts keep their values until the next Open.
    m_log = nullptr;
    m_mainWindow = nullptr;
}

void CPluginHost::LogLine(const std::string& line) const
{
    // The line goes in as an argument of "%s", so a percent sign inside it is not taken for a
    // conversion.
    if (m_log)
        CallLog(m_log, "%s", line.c_str());
}

std::intptr_t CPluginHost::Progress(std::uintptr_t request, std::intptr_t param, bool* handled) const
{
    const std::intptr_t answer =
        m_mainWindow ? platform::SendMessage(m_mainWindow, m_progressMessage, request, param) : 0;
    // An answer of 0 means not served, so a request whose real result is 0 looks the same to the
    // caller.
    if (handled)
        *handled = answer != 0;
    return answer;
}

std::int32_t CPluginHost::FillInfo(PLUGIN_INFO* info, const char16_t* name, const char16_t* description,
                                  const char16_t* frenchName, const char16_t* frenchDescription,
                                  std::uint32_t flags) const
{
    if (!info)
        return PLUGIN_FAILED;
    info->Size = sizeof(PLUGIN_INFO);
    info->Flags = flags;
    info->Name = French() ? frenchName : name;
    info->Description = French() ? frenchDescription : description;
    return PLUGIN_OK;
}

CPluginHost::LocalTime CPluginHost::Now()
{
    const auto now = platform::WallClockNow();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The remainder is negative for times before 1970, so 1000 is added below: -250 becomes 750.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
            static_cast<int>(ms < 0 ? ms + 1000 : ms)};
}

// The sample reader and writer built into the plugin report to the host's log, in the plugins'
// own numbered lines.
void ReportBackingFileFailure(BackingFileStep step, std::size_t done, std::size_t bytes, std::uint64_t, int error)
{
    const CPluginHost& host = CPluginHost::Instance();
    switch (step) {
    case BackingFileStep::ReadPosition:
        host.Log("[833] SetFilePointer failed -- %d", error);
        break;
    case BackingFileStep::Read:
        host.Log("[834] ReadFile read %lu of %lu bytes -- %lu", done, bytes, static_cast<std::uint32_t>(error));
        break;
    case BackingFileStep::WritePosition:
        host.Log("[835] SetFilePointer failed -- %d", error);
        break;
    case BackingFileStep::Write:
        host.Log("[836] WriteFile wrote %lu of %lu bytes -- %lu", done, bytes, static_cast<std::uint32_t>(error));
        break;
    }
}

std::string CPluginHost::ModuleName(const char* fallback)
{
    Dl_info info{};
    // Looking up this function's own address finds the library it is linked into, not the program
    // that loaded it.
    if (!dladdr(reinterpret_cast<const void*>(&CPluginHost::ModuleName), &info) || !info.dli_fname)
        return fallback;
    // Only the last extension goes: "/opt/Voltwatch.so" gives "Voltwatch", "a.b.so" gives "a.b".
    std::string stem = std::filesystem::path(info.dli_fname).stem().string();
    return stem.empty() ? std::string(fallback) : stem;
}
