#pragma once

#include "tools/diag/AddressValue.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {
class TextFile;
}

// The coprocessor register map file: a header line, comment lines ("%"), pause lines
// ("% SLEEP <ms>") and register lines "<address decimal> : <value hex> ;".
namespace cpfmap {

inline constexpr std::uint32_t kRegisterCount = 0x4000; // addresses 0 .. 16383
inline constexpr const char* kHeader = "% CPF Register Map File, Rev 1.0";
inline constexpr std::uint32_t kMinPause_ms = 1;
inline constexpr std::uint32_t kMaxPause_ms = 9999;

// Reads the map (emptied first) from a file open for reading. A malformed register line or
// header logs its numbered line and returns false; malformed pause lines are logged and left
// out. A read error throws CFileException.
bool ReadMap(platform::TextFile& file, CRegisterMap& map);
// Opens the file and reads it; an open error throws CFileException.
bool ReadMapFile(const std::filesystem::path& path, CRegisterMap& map);
// Creates or empties the file and writes the header lines and one register line per entry in
// map order, each line ending in CR LF. Throws CFileException on a file error.
void WriteMapFile(const CRegisterMap& map, const std::filesystem::path& path);

// "  %-5d     :  %08X  ;"
std::string RegisterLine(const CAddressValue& entry);

} // namespace cpfmap
