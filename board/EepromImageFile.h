#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

// The 512 bytes of a board's EEPROM image as a file of their own (the ".eeprom" backups).
// Failures are logged with the path and the system error code.
bool IsSameEepromImage(const std::array<std::uint8_t, 512>& image, const std::filesystem::path& path);
bool WriteEepromImageFile(const std::array<std::uint8_t, 512>& image, const std::filesystem::path& path);
