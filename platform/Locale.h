#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>
#include <string_view>

// Windows language ids for the user-interface language: primary language in the low 10 bits,
// sublanguage above (1033 English (US), 1028 Chinese (Taiwan), 2052 Chinese (PRC)).
namespace platform {

inline constexpr std::uint16_t PrimaryLanguage(std::uint16_t langId)
{
    return langId & 0x3FF;
}
inline constexpr std::uint16_t SubLanguage(std::uint16_t langId)
{
    return langId >> 10;
}
inline constexpr std::uint16_t MakeLanguageId(std::uint16_t primary, std::uint16_t sub)
{
    return static_cast<std::uint16_t>((sub << 10) | primary);
}

// A POSIX locale name ("de_DE.UTF-8", "zh_HK", "sr_RS@latin", "C") as a full language id;
// "C" and "POSIX" are English (US); 0 when the language has no Windows id.
KORVEL_API std::uint16_t LanguageIdFromLocaleName(std::string_view name);
// The user's message language: LC_ALL, else LC_MESSAGES, else LANG, else Qt's system locale.
KORVEL_API std::uint16_t SystemDefaultLanguageId();

// The three-letter abbreviation of a language id ("ENU", "DEU", "CHT"); a primary language
// alone (sublanguage 0) has the abbreviation of its main country. False for an unknown id.
KORVEL_API bool LocaleAbbreviation(std::uint16_t langId, std::string& abbreviation);
// Whether the locale of the language id is available for display texts (Qt knows it).
KORVEL_API bool IsLocaleInstalled(std::uint16_t langId);

} // namespace platform
