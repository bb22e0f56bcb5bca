#pragma once

#include "acquisition/KorvelPlugin.h"
#include "platform/Format.h"

#include <cstdint>
#include <exception>
#include <string>

// What an acquisition plugin keeps of its host between PLUGIN_OPEN and PLUGIN_CLOSE: the log
// function, the language, the main window with its progress message and the user data folder.
// One per plugin library (Instance()); the sample layout code built into the plugin logs
// through it too.
class CPluginHost
{
public:
    static constexpr std::uint32_t kLanguageFrench = 12;

    // The board system the host opened the plugin on.
    struct SystemFacts
    {
        std::uint32_t productVersionMS = 0; // major << 16 | minor
        std::uint32_t productVersionLS = 0;
        std::uint32_t systemId = 0;
        std::uint32_t boardCount = 0;
        bool simulated = false;
        std::uint32_t masterBoardKind = 0;
        std::uint32_t registerAccessCode = 0;
    };

    struct LocalTime
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    };

    static CPluginHost& Instance();

    // Takes what the plugin keeps from the open record; the folder ends with "/".
    void Open(const PLUGIN_OPEN_PARAMS& params);
    // Forgets the log function and the window.
    void Close();

    bool French() const { return m_language == kLanguageFrench; }
    const std::string& UserDataFolder() const { return m_userDataFolder; }
    const SystemFacts& System() const { return m_system; }
    platform::HWND MainWindow() const { return m_mainWindow; }

    // One line through the host's log function; nothing without one.
    void LogLine(const std::string& line) const;
    template <class... A> void Log(const char* format, const A&... args) const
    {
        if (m_log)
            LogLine(platform::Format(format, args...));
    }

    // A progress request to the main window; handled is false when there is no window or the
    // main window did not serve it.
    std::intptr_t Progress(std::uintptr_t request, std::intptr_t param, bool* handled = nullptr) const;

    // PLUGIN_GET_INFO: the name and description in the host's language, and the flags.
    std::int32_t FillInfo(PLUGIN_INFO* info, const char16_t* name, const char16_t* description,
                          const char16_t* frenchName, const char16_t* frenchDescription, std::uint32_t flags) const;

    // The file name of the plugin library this code is built into, without folder and
    // extension; fallback when the system cannot tell.
    static std::string ModuleName(const char* fallback);

    // The local date and time of the program's wall clock.
    static LocalTime Now();

    // Runs one command so that nothing escapes the library's C entry: any exception is logged
    // and answered PLUGIN_FAILED.
    template <class F> std::int32_t Guarded(const char* plugin, F&& command)
    {
        try {
            return command();
        } catch (const std::exception& e) {
            Log("%s: %s", plugin, e.what());
        } catch (...) {
            Log("%s: unknown exception", plugin);
        }
        return PLUGIN_FAILED;
    }

private:
    PLUGIN_LOG_FUNCTION m_log = nullptr;
    std::uint32_t m_language = 0;
    platform::HWND m_mainWindow = nullptr;
    std::uint32_t m_progressMessage = 0;
    std::string m_userDataFolder;
    SystemFacts m_system;
};
