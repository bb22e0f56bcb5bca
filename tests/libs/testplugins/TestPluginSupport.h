/*
 * Lets a plugin find the name of its own file, turn command numbers into words and pass
 * printf-style messages on to the host.
 */
#pragma once

// What both test plugins share: their own file name and the host's log function.
#include "acquisition/KorvelPlugin.h"

#include <cstdarg>
#include <dlfcn.h>
#include <string>

namespace testplugin {

inline std::string OwnFileName()
{
    // dladdr looks up which loaded file holds this function's address; if that fails the name is
    // empty.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnFileName), &info) || !info.dli_fname)
        return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

inline const char* CommandName(std::uint32_t command)
{
    // Indexed by command number, so the order matters; 14 and above give "?".
    static const char* const names[] = {
        "BEGIN", "APPLY", "BEFORE",         "DISPLAY",    "END",    "GET_INFO", "CONFIGURE",
        "OPEN",  "CLOSE", "GET_LAST_ERROR", "FILE_SAVED", "ENABLE", "DISABLE",  "GET_FILE_NAME"};
    return command < sizeof(names) / sizeof(names[0]) ? names[command] : "?";
}

class HostLog
{
public:
    void Set(PLUGIN_LOG_FUNCTION function) { m_function = function; }
    void operator()(const char* format, ...) const
    {
        // Messages before Set, or after Set(nullptr), are dropped.
        if (!m_function)
            return;
        std::va_list args;
        va_start(args, format);
        m_function(format, args);
        va_end(args);
    }

private:
    PLUGIN_LOG_FUNCTION m_function = nullptr;
};

} // namespace testplugin
