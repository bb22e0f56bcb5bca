/*
 * Converts dates between a packed 32-bit number, six digits (day, month, two-digit year) and text.
 * Packing is left to CalibratorPackDate; the unpacking here relies on its layout: day in the top
 * byte, month in the next, year in the low 16 bits.
 */
#include "core/PackedDate.h"

#include "kvx/CalibratorDate.h"

#include <fmt/format.h>

std::uint32_t PackDate(unsigned year, unsigned month, unsigned day)
{
    return CalibratorPackDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

std::uint32_t DateFromDigits(const std::array<std::uint8_t, 6>& d)
{
    const unsigned day = 10u * d[0] + d[1] % 10u;
    const unsigned month = 10u * d[2] + d[3] % 10u;
    const unsigned year = 2000u + 10u * d[4] + d[5] % 10u;
    return PackDate(year, month, day);
}

std::array<std::uint8_t, 6> DigitsToDate(std::uint32_t packed)
{
    // Two digits cover 2000 to 2099: 0x1F0C07E8 is 31 December 2024 and gives 3, 1, 1, 2, 2, 4.
    const unsigned year = (packed & 0xFFFFu) - 2000u;
    const unsigned month = (packed >> 16) & 0xFFu;
    const unsigned day = packed >> 24;
    return {static_cast<std::uint8_t>(day / 10),   static_cast<std::uint8_t>(day % 10),
            static_cast<std::uint8_t>(month / 10), static_cast<std::uint8_t>(month % 10),
            static_cast<std::uint8_t>(year / 10),  static_cast<std::uint8_t>(year % 10)};
}

std::string DateToText(std::uint32_t packed)
{
    return fmt::format("{:04}-{:02}-{:02}", packed & 0xFFFFu, (packed >> 16) & 0xFFu, packed >> 24);
}
