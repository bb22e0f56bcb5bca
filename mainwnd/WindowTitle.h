#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the main window's title names: the system and its boards, the driver, the view and the
// program. Pieces whose query failed are left empty.
struct WindowTitleFacts
{
    std::string systemName;
    std::int32_t systemId = 0;
    std::int32_t boardCount = 0;
    bool hardware = false;
    std::vector<std::string> serialNumbers; // hardware boards 1..n
    std::optional<std::string> apiVersion;
    // Board 1's CPLD text and version word (major x 65536 + minor x 256).
    std::optional<std::string> cpldText;
    std::uint32_t cpldVersion = 0;
    std::int32_t viewMode = 0;
    std::string productVersion;
};

std::string BuildWindowTitle(const WindowTitleFacts& facts);
// The title's part that names the system, its boards and the driver: up to the " ]".
std::string BuildBoardText(const WindowTitleFacts& facts);
