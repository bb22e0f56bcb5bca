/*
 * Translates between POSIX or BCP 47 locale names, 16-bit Windows language ids and three-letter
 * abbreviations, all through one constant table. Names are cut into language and territory and
 * matched against the rows, while ids go through FindById, which the abbreviation and availability
 * queries share. The system default is taken from the environment first and from Qt only when no
 * variable is set, then parsed like any other name. An unknown language gives id 0, which matches
 * no row, so the id queries answer false for it.
 */
#include "platform/Locale.h"

#include <QLocale>
#include <QString>

#include <array>
#include <cstdlib>

namespace platform {

namespace {

// Rows live in static storage, so pointers to them stay valid for the whole run. An id need not be
// unique: "nb" and "no" share 0x0414, and a lookup by id finds "nb" because it comes first.
struct LocaleRow
{
    std::string_view language;  // ISO 639-1
    std::string_view territory; // ISO 3166-1
    std::uint16_t langId;
    std::string_view abbreviation;
};

// The first row of a language is where a locale of an unlisted territory, and a primary
// language id without sublanguage, go.
constexpr std::array kLocales{
    LocaleRow{"ar", "SA", 0x0401, "ARA"}, LocaleRow{"ar", "EG", 0x0C01, "ARE"},
    LocaleRow{"bg", "BG", 0x0402, "BGR"}, LocaleRow{"ca", "ES", 0x0403, "CAT"},
    LocaleRow{"zh", "CN", 0x0804, "CHS"}, LocaleRow{"zh", "TW", 0x0404, "CHT"},
    LocaleRow{"zh", "HK", 0x0C04, "ZHH"}, LocaleRow{"zh", "SG", 0x1004, "ZHI"},
    LocaleRow{"zh", "MO", 0x1404, "ZHM"}, LocaleRow{"cs", "CZ", 0x0405, "CSY"},
    LocaleRow{"da", "DK", 0x0406, "DAN"}, LocaleRow{"de", "DE", 0x0407, "DEU"},
    LocaleRow{"de", "CH", 0x0807, "DES"}, LocaleRow{"de", "AT", 0x0C07, "DEA"},
    LocaleRow{"de", "LU", 0x1007, "DEL"}, LocaleRow{"de", "LI", 0x1407, "DEC"},
    LocaleRow{"el", "GR", 0x0408, "ELL"}, LocaleRow{"en", "US", 0x0409, "ENU"},
    LocaleRow{"en", "GB", 0x0809, "ENG"}, LocaleRow{"en", "AU", 0x0C09, "ENA"},
    LocaleRow{"en", "CA", 0x1009, "ENC"}, LocaleRow{"en", "NZ", 0x1409, "ENZ"},
    LocaleRow{"en", "IE", 0x1809, "ENI"}, LocaleRow{"en", "ZA", 0x1C09, "ENS"},
    LocaleRow{"en", "IN", 0x4009, "ENN"}, LocaleRow{"es", "ES", 0x0C0A, "ESN"},
    LocaleRow{"es", "", 0x040A, "ESP"}, // traditional sort: no locale name of its own
    LocaleRow{"es", "MX", 0x080A, "ESM"}, LocaleRow{"es", "AR", 0x2C0A, "ESS"},
    LocaleRow{"fi", "FI", 0x040B, "FIN"}, LocaleRow{"fr", "FR", 0x040C, "FRA"},
    LocaleRow{"fr", "BE", 0x080C, "FRB"}, LocaleRow{"fr", "CA", 0x0C0C, "FRC"},
    LocaleRow{"fr", "CH", 0x100C, "FRS"}, LocaleRow{"fr", "LU", 0x140C, "FRL"},
    LocaleRow{"he", "IL", 0x040D, "HEB"}, LocaleRow{"hu", "HU", 0x040E, "HUN"},
    LocaleRow{"is", "IS", 0x040F, "ISL"}, LocaleRow{"it", "IT", 0x0410, "ITA"},
    LocaleRow{"it", "CH", 0x0810, "ITS"}, LocaleRow{"ja", "JP", 0x0411, "JPN"},
    LocaleRow{"ko", "KR", 0x0412, "KOR"}, LocaleRow{"nl", "NL", 0x0413, "NLD"},
    LocaleRow{"nl", "BE", 0x0813, "NLB"}, LocaleRow{"nb", "NO", 0x0414, "NOR"},
    LocaleRow{"no", "NO", 0x0414, "NOR"}, LocaleRow{"nn", "NO", 0x0814, "NON"},
    LocaleRow{"pl", "PL", 0x0415, "PLK"}, LocaleRow{"pt", "BR", 0x0416, "PTB"},
    LocaleRow{"pt", "PT", 0x0816, "PTG"}, LocaleRow{"ro", "RO", 0x0418, "ROM"},
    LocaleRow{"ru", "RU", 0x0419, "RUS"}, LocaleRow{"hr", "HR", 0x041A, "HRV"},
    LocaleRow{"sk", "SK", 0x041B, "SKY"}, LocaleRow{"sq", "AL", 0x041C, "SQI"},
    LocaleRow{"sv", "SE", 0x041D, "SVE"}, LocaleRow{"sv", "FI", 0x081D, "SVF"},
    LocaleRow{"th", "TH", 0x041E, "THA"}, LocaleRow{"tr", "TR", 0x041F, "TRK"},
    LocaleRow{"id", "ID", 0x0421, "IND"}, LocaleRow{"uk", "UA", 0x0422, "UKR"},
    LocaleRow{"be", "BY", 0x0423, "BEL"}, LocaleRow{"sl", "SI", 0x0424, "SLV"},
    LocaleRow{"et", "EE", 0x0425, "ETI"}, LocaleRow{"lv", "LV", 0x0426, "LVI"},
    LocaleRow{"lt", "LT", 0x0427, "LTH"}, LocaleRow{"fa", "IR", 0x0429, "FAR"},
    LocaleRow{"vi", "VN", 0x042A, "VIT"}, LocaleRow{"hi", "IN", 0x0439, "HIN"},
};

// An exact id wins; otherwise an id with no sublanguage takes the first row of its language, so
// 0x0009 finds the 0x0409 row.
const LocaleRow* FindById(std::uint16_t langId)
{
    for (const LocaleRow& row : kLocales)
        if (row.langId == langId)
            return &row;
    // An unlisted sublanguage such as 0x2009 is refused, unlike an unlisted territory in a name,
    // which falls back to the language's first row.
    if (SubLanguage(langId) != 0)
        return nullptr;
    for (const LocaleRow& row : kLocales)
        if (PrimaryLanguage(row.langId) == langId)
            return &row;
    return nullptr;
}

// ASCII only, so the result does not depend on the process's C locale, as std::tolower would.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Treats a variable set to an empty text as unset. The pointer belongs to the environment, so use
// it before anything changes that variable.
const char* NonEmptyEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

} // namespace

// "de_AT.UTF-8" gives 0x0C07, "de_XX" falls back to 0x0407, and an empty name or unlisted language
// gives 0.
std::uint16_t LanguageIdFromLocaleName(std::string_view name)
{
    // language[_territory][.codeset][@modifier]; "-" as written by Qt and BCP 47 as well.
    name = name.substr(0, name.find_first_of(".@"));
    // Tested after the codeset is cut off, so "C.UTF-8" matches too.
    if (name == "C" || name == "POSIX")
        return 0x0409;
    const std::size_t split = name.find_first_of("_-");
    std::string language(name.substr(0, split));
    for (char& c : language)
        c = Lower(c);
    std::string territory;
    if (split != std::string_view::npos) {
        std::string_view rest = name.substr(split + 1);
        std::size_t next = rest.find_first_of("_-");
        // A script part ("zh_Hant_TW") is skipped: the territory decides the sublanguage.
        if (next == 4 || (next == std::string_view::npos && rest.size() == 4)) {
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
            next = rest.find_first_of("_-");
        }
        rest = rest.substr(0, next);
        territory.assign(rest);
        for (char& c : territory)
            c = Upper(c);
    }

    const LocaleRow* first = nullptr;
    for (const LocaleRow& row : kLocales) {
        if (row.language != language)
            continue;
        if (!first)
            first = &row;
        // The empty check matters because one "es" row has an empty territory: without it plain
        // "es" would return 0x040A instead of the first row's 0x0C0A.
        if (!territory.empty() && row.territory == territory)
            return row.langId;
    }
    return first ? first->langId : 0;
}

// The first non-empty variable decides alone, in POSIX order of precedence: if its language is
// unlisted the result is 0, and neither the later variables nor Qt are asked.
std::uint16_t SystemDefaultLanguageId()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = NonEmptyEnv(variable))
            return LanguageIdFromLocaleName(value);
    return LanguageIdFromLocaleName(QLocale::system().name().toStdString());
}

// On false the caller's text is left untouched.
bool LocaleAbbreviation(std::uint16_t langId, std::string& abbreviation)
{
    const LocaleRow* row = FindById(langId);
    if (!row)
        return false;
    abbreviation.assign(row->abbreviation);
    return true;
}

bool IsLocaleInstalled(std::uint16_t langId)
{
    const LocaleRow* row = FindById(langId);
    if (!row)
        return false;
    std::string name(row->language);
    if (!row->territory.empty())
        name.append("_").append(row->territory);
    // QLocale falls back to the C locale for a name it does not know. Only the language is
    // compared, so a territory Qt replaces with another still counts as installed.
    return QLocale(QString::fromStdString(name)).language() != QLocale::C;
}

} // namespace platform
