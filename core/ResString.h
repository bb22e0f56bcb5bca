#pragma once

#include "platform/Format.h"

#include <cstdint>
#include <string>

// Texts of the string table in force (resources/StringTable.h). A missing entry is logged
// ("[185] LoadString %d failed -- %d") and reads "STRING_%08d" with its id, so the user sees
// which text is missing; none of these fails otherwise.

// The entry as it stands, no formatting.
std::string LoadResString(std::uint32_t id);

std::string FormatResStringArgs(std::uint32_t id, platform::FormatArgList args);

// A text naming a board by its "%c" digit: the board's number (index + 1) goes there, so boards
// from the tenth on read 10, 11, ... rather than the characters after '9'.
std::string FormatBoardResString(std::uint32_t id, int boardIndex);
std::string FormatResMessageArgs(std::uint32_t id, platform::FormatArgList args);

// printf-style with the Windows rules of platform::Format.
template <class... A> std::string FormatResString(std::uint32_t id, const A&... args)
{
    const platform::FormatArg packed[sizeof...(A) + 1] = {platform::MakeFormatArg(args)...};
    return FormatResStringArgs(id, platform::FormatArgList{packed, sizeof...(A)});
}

// FormatMessage inserts ("%1", "%2!d!"), numbered from the first argument.
template <class... A> std::string FormatResMessage(std::uint32_t id, const A&... args)
{
    const platform::FormatArg packed[sizeof...(A) + 1] = {platform::MakeFormatArg(args)...};
    return FormatResMessageArgs(id, platform::FormatArgList{packed, sizeof...(A)});
}
