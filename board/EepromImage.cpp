/*
 * Reads and writes fields of an EEPROM image held in memory; nothing here touches a device.
 * Multi-byte values are stored low byte first, serial digits highest first. Word and table access
 * is bounds-checked, reading 0 and dropping writes past the end, while the other accessors index
 * directly and need their offsets inside the image.
 */
#include "board/EepromImage.h"

#include "core/PackedDate.h"

#include <algorithm>

namespace eeprom {

std::uint64_t OptionWord(const Image& image)
{
    std::uint64_t word = 0;
    // Widened to 64 bits before shifting, since the last shifts, 32 and 40, would not fit an int.
    for (std::size_t i = 0; i < 6; ++i)
        word |= std::uint64_t{image[kOptionWord + i]} << (8 * i);
    return word;
}

void SetOptionWord(Image& image, std::uint64_t options)
{
    // Stores the low 48 bits; higher ones are dropped.
    for (std::size_t i = 0; i < 6; ++i)
        image[kOptionWord + i] = static_cast<std::uint8_t>(options >> (8 * i));
}

std::uint32_t SerialDigits(const Image& image)
{
    const auto* d = &image[kSerialDigits];
    // Each byte holds a digit's value, not its character: 1, 2, 3, 4 gives 1234.
    return 1000u * d[0] + 100u * d[1] + 10u * d[2] + d[3];
}

void SetSerialDigits(Image& image, std::uint32_t serial)
{
    // Fills from the last digit back, with leading zeros; 12345 would keep only 2345.
    for (std::size_t i = 0; i < 4; ++i) {
        image[kSerialDigits + 3 - i] = static_cast<std::uint8_t>(serial % 10);
        serial /= 10;
    }
}

std::uint32_t Date(const Image& image, std::size_t offset)
{
    std::array<std::uint8_t, 6> digits{};
    // Unchecked: offset + 6 must not exceed the image size.
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), 6, digits.begin());
    return DateFromDigits(digits);
}

void SetDate(Image& image, std::size_t offset, std::uint32_t packed)
{
    const auto digits = DigitsToDate(packed);
    std::copy(digits.begin(), digits.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::uint16_t Word(const Image& image, std::size_t wordIndex)
{
    const std::size_t at = 2 * wordIndex;
    // A word that only half fits counts as outside.
    if (at + 1 >= image.size())
        return 0;
    return static_cast<std::uint16_t>(image[at] | (image[at + 1] << 8));
}

void SetWord(Image& image, std::size_t wordIndex, std::uint16_t value)
{
    const std::size_t at = 2 * wordIndex;
    if (at + 1 >= image.size())
        return;
    image[at] = static_cast<std::uint8_t>(value);
    image[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

namespace {

std::uint8_t ByteAt(const Image& image, std::size_t at)
{
    return at < image.size() ? image[at] : 0;
}

void SetByteAt(Image& image, std::size_t at, std::uint32_t value)
{
    if (at < image.size())
        image[at] = static_cast<std::uint8_t>(value);
}

} // namespace

TableEntry ReadByteEntry(const Image& image, std::uint32_t e)
{
    // Here e counts bytes; in the word entries it counts 16-bit words.
    const std::size_t at = kCalTables + e;
    return {ByteAt(image, at), ByteAt(image, at + 1), ByteAt(image, at + 2)};
}

void WriteByteEntry(Image& image, std::uint32_t e, const TableEntry& entry)
{
    const std::size_t at = kCalTables + e;
    // Each value keeps its low 8 bits: 300 is stored as 44.
    SetByteAt(image, at, entry.gain);
    SetByteAt(image, at + 1, entry.offset);
    SetByteAt(image, at + 2, entry.position);
}

TableEntry ReadWordEntry(const Image& image, std::uint32_t e)
{
    const std::size_t w = kCalTables / 2 + e;
    return {Word(image, w), Word(image, w + 1), Word(image, w + 2)};
}

void WriteWordEntry(Image& image, std::uint32_t e, const TableEntry& entry)
{
    const std::size_t w = kCalTables / 2 + e;
    SetWord(image, w, static_cast<std::uint16_t>(entry.gain));
    SetWord(image, w + 1, static_cast<std::uint16_t>(entry.offset));
    SetWord(image, w + 2, static_cast<std::uint16_t>(entry.position));
}

} // namespace eeprom
