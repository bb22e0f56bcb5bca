#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The fields of a board's 512-byte serial EEPROM image that the program reads and writes.
namespace eeprom {

using Image = std::array<std::uint8_t, 512>;

inline constexpr std::size_t kOptionWord = 258;   // six bytes, little-endian
inline constexpr std::size_t kFlags = 259;        // bit 7: the calibration flag
inline constexpr std::size_t kSerialDigits = 264; // four decimal digit bytes, most significant first
inline constexpr std::size_t kFirstCalDate = 272; // six digit bytes each (DateFromDigits)
inline constexpr std::size_t kReferenceDate = 278;
inline constexpr std::size_t kLastCalDate = 284;
inline constexpr std::size_t kCalTables = 294; // to the end of the image
inline constexpr std::uint8_t kCalibrationFlagBit = 0x80;

// The board's option bits (48 of them).
std::uint64_t OptionWord(const Image& image);
void SetOptionWord(Image& image, std::uint64_t options);

// The four-digit serial; digit bytes above 9 count with their value, as the boards read them.
std::uint32_t SerialDigits(const Image& image);
// Keeps the last four decimal digits.
void SetSerialDigits(Image& image, std::uint32_t serial);

// Packed dates (PackDate) at kFirstCalDate, kReferenceDate or kLastCalDate.
std::uint32_t Date(const Image& image, std::size_t offset);
void SetDate(Image& image, std::size_t offset, std::uint32_t packed);

// Calibration table entry e: gain, offset, position as bytes at 294 + e .. 296 + e, or as
// little-endian words 147 + e .. 149 + e (byte 294 + 2e onward). An entry beyond the image
// reads 0 and is not written.
struct TableEntry
{
    std::uint32_t gain = 0;
    std::uint32_t offset = 0;
    std::uint32_t position = 0;
};
TableEntry ReadByteEntry(const Image& image, std::uint32_t e);
void WriteByteEntry(Image& image, std::uint32_t e, const TableEntry& entry);
TableEntry ReadWordEntry(const Image& image, std::uint32_t e);
void WriteWordEntry(Image& image, std::uint32_t e, const TableEntry& entry);

std::uint16_t Word(const Image& image, std::size_t wordIndex);
void SetWord(Image& image, std::size_t wordIndex, std::uint16_t value);

} // namespace eeprom
