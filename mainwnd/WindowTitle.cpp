/*
 * Builds the main window's title from facts gathered beforehand. BuildBoardText makes the part up
 * to the closing bracket, and BuildWindowTitle adds the view, the program name and the version,
 * leaving out pieces that are missing.
 */
#include "mainwnd/WindowTitle.h"

#include "core/ResString.h"
#include "platform/Format.h"
#include "resources/StringIds.h"

std::string BuildWindowTitle(const WindowTitleFacts& facts)
{
    std::string title = BuildBoardText(facts);
    const std::uint32_t viewNames[] = {sid::ViewOscilloscope, sid::ViewSpectrumAnalyzer, sid::ViewVoltmeter};
    // The test guards the array index; a view mode outside 0 to 2 adds no name.
    if (facts.viewMode >= 0 && facts.viewMode <= 2)
        title += " - " + LoadResString(viewNames[facts.viewMode]);
    title += " - KorvelDSO";
    if (!facts.productVersion.empty())
        title += " v" + facts.productVersion;
    return title;
}

std::string BuildBoardText(const WindowTitleFacts& facts)
{
    std::string title = facts.systemName.empty()
                            ? FormatResString(sid::UnknownSystem, facts.systemId, facts.boardCount)
                            : facts.systemName;
    if (facts.hardware) {
        title += " -";
        for (const std::string& serial : facts.serialNumbers)
            title += " " + serial;
    }
    // With neither the API version nor the CPLD text known, the brackets hold a single space.
    title += " - [";
    if (facts.apiVersion)
        title += " " + *facts.apiVersion;
    if (facts.cpldText) {
        // 0x00010500 gives major 1 and minor 5, shown as 1.05.
        const std::uint32_t major = (facts.cpldVersion >> 16) & 0xFF;
        // The factory packs major x 65536 + minor x 256: the minor number sits in bits 8..15.
        const std::uint32_t minor = (facts.cpldVersion >> 8) & 0xFF;
        title += " " + *facts.cpldText + " " + platform::Format("%u.%02u", major, minor);
    }
    title += " ]";
    return title;
}
