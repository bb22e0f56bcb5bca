/*
 * Turns numbers and codes into the short texts the monitor shows, and picks the folder messages by
 * language. The functions keep no state; the time text builds on the engineering format for values
 * below a minute.
 */
#include "plugins/Voltwatch/MonitorFormat.h"

#include "board/DriverCodeNames.h"
#include "platform/Format.h"

#include <cmath>

std::string FormatEngineering(double value, const char* unit, bool plus)
{
    const char* sign = "";
    if (value < 0) {
        sign = "-";
        value = -value;
    } else if (value > 0 && plus) {
        sign = "+";
    }
    struct Prefix
    {
        double from;
        const char* text;
    };
    static const Prefix kPrefixes[] = {{1e9, "G"},  {1e6, "M"},          {1e3, "K"},  {1.0, ""},
                                       {1e-3, "m"}, {1e-6, "\u00B5"}, {1e-9, "n"}};
    // The table runs from large to small, so the first factor not above the value is the right
    // one. Reordering it would pick wrong prefixes.
    for (const Prefix& p : kPrefixes) {
        if (value >= p.from)
            return platform::Format("%s%.4lg %s%s", sign, value / p.from, p.text, unit);
    }
    // Tested apart from the table because its bound is exclusive: 5e-11 reads "50 p" plus the
    // unit, while exactly 1e-12 falls through to 0.
    if (value > 1e-12)
        return platform::Format("%s%.4lg p%s", sign, value / 1e-12, unit);
    return platform::Format("%s%.4lg %s", sign, 0.0, unit);
}

// For example, 90 gives "1.5 min" and 36000 gives "10 hours".
std::string FormatTimePerDivision(double seconds)
{
    if (seconds < 60)
        return FormatEngineering(seconds, "s", false);
    if (seconds < 3600)
        return platform::Format("%.3g min", seconds / 60);
    return platform::Format("%.3g hours", seconds / 3600);
}

// The result is never null, so it can go straight into a %s.
const char* MonitorResultCodeName(std::uint32_t code)
{
    const char* name = code >= 512 && code <= 586 ? DriverCodeName(code) : nullptr;
    return name ? name : "Unknown";
}

// The texts fill the structure by position, and both languages must keep the same %s places in the
// same order.
DirectoryTexts MonitorDirectoryTexts(bool french)
{
    if (french)
        return {"Le r\u00E9pertoire est invalide",
                "Le r\u00E9pertoire \u00AB%s\u00BB n'existe pas.\nVoulez-vous le cr\u00E9er?",
                "Impossible de cr\u00E9er le r\u00E9pertoire \u00AB%s\u00BB.\n%s",
                "\u00AB%s\u00BB n'est pas un r\u00E9pertoire",
                "Le r\u00E9pertoire \u00AB%s\u00BB est en lecture seule"};
    return {"Invalid directory", "The directory '%s' does not exist.\nDo you want to create it?",
            "Error creating directory '%s'.\n%s", "'%s' is not a directory", "The directory '%s' is read-only"};
}
