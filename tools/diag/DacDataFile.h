#pragma once

#include "tools/diag/DacRows.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {
class TextFile;
}

// The DAC data file: "DAC Data File, Version 1", "Count = <n>" and n lines
// "Address <row> = <code>", in any order (the last line of a row wins).
namespace dacfile {

inline constexpr const char* kHeader = "DAC Data File, Version 1";

// The codes a file gives, by row; rows it does not name stay empty.
using Codes = std::array<std::optional<std::int32_t>, CDacRows::kRows>;

// Reads the file's codes for the rows. A malformed file returns false with its error text; a
// read error throws CFileException.
bool ReadDacData(platform::TextFile& file, const CDacRows& rows, Codes& codes, std::string& error);
// Opens the file and reads it; an open error throws CFileException.
bool ReadDacDataFile(const std::filesystem::path& path, const CDacRows& rows, Codes& codes, std::string& error);
// Creates or empties the file and writes the header, the DAC count and one line per row below
// the count that has a code, in row order, each line ending in CR LF. Throws CFileException.
void WriteDacDataFile(const std::filesystem::path& path, std::int32_t dacCount, const Codes& codes);

} // namespace dacfile
