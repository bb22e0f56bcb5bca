#include "core/ResString.h"

#include "core/LogFile.h"
#include "resources/StringTable.h"

#include <cerrno>

namespace {

// The error a missing entry reports: the table has no such name.
constexpr int kMissingEntryError = ENOENT;

const char* Lookup(std::uint32_t id)
{
    const char* text = FindResourceString(id);
    if (!text)
        LogPrintf("[185] LoadString %d failed -- %d", id, kMissingEntryError);
    return text;
}

std::string Placeholder(std::uint32_t id)
{
    return platform::Format("STRING_%08d", id);
}

} // namespace

std::string LoadResString(std::uint32_t id)
{
    const char* text = Lookup(id);
    return text ? std::string(text) : Placeholder(id);
}

std::string FormatBoardResString(std::uint32_t id, int boardIndex)
{
    std::string text = LoadResString(id);
    if (const auto at = text.find("%c"); at != std::string::npos)
        text.replace(at, 2, std::to_string(boardIndex + 1));
    return text;
}

std::string FormatResStringArgs(std::uint32_t id, platform::FormatArgList args)
{
    const char* text = Lookup(id);
    if (!text)
        return Placeholder(id);
    std::string out;
    platform::VFormatTo(out, text, args);
    return out;
}

std::string FormatResMessageArgs(std::uint32_t id, platform::FormatArgList args)
{
    const char* text = Lookup(id);
    if (!text)
        return Placeholder(id);
    // The engine marks a bad insert in place instead of failing, so there is no "[471]" case.
    std::string out;
    platform::VFormatMessageTo(out, text, args);
    return out;
}
