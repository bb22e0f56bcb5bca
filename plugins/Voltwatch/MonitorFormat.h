#pragma once

#include "core/FolderHelpers.h"

#include <cstdint>
#include <string>

// The power monitor's small texts: engineering numbers, the chart's time per division, the
// driver's result-code names and the folder check's messages.

// "%.4lg" of the value over its SI prefix's factor, a blank, the prefix and the unit; a sign
// "-" for negative values ("+" for positive ones only with plus). Magnitudes of 1e-12 or less
// read 0 without a prefix.
std::string FormatEngineering(double value, const char* unit, bool plus);
// Seconds below a minute in engineering form, then "%.3g min", then "%.3g hours".
std::string FormatTimePerDivision(double seconds);
// The driver's name of a result code 512 to 586; "Unknown" for any other number.
const char* MonitorResultCodeName(std::uint32_t code);
// The folder check's texts in English, or in French.
DirectoryTexts MonitorDirectoryTexts(bool french);
