#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The code ranges of a board's DAC rows: a standard width for most rows and an alternate width
// for the rows of the alternate mask (the varicap DACs).
struct CDacRows
{
    static constexpr int kRows = 24;

    std::int32_t maximum = 255;
    std::int32_t dacCount = 16;
    std::uint32_t alternateMask = 0;
    std::int32_t alternateMaximum = 255;

    // Widths in bits; the DAC count is cut to the 24 rows.
    static CDacRows FromBits(std::int32_t bits, std::int32_t dacCount, std::uint32_t alternateMask,
                             std::int32_t alternateBits);

    bool IsAlternate(int row) const { return row >= 0 && row < 32 && (alternateMask >> row & 1u) != 0; }
    std::int32_t RowMax(int row) const { return IsAlternate(row) ? alternateMaximum : maximum; }
    std::int32_t RowMid(int row) const { return RowMax(row) / 2 + 1; }
};

// Which of a row's buttons are enabled for its code.
struct DacRowButtons
{
    bool set = false;
    bool min = false;
    bool max = false;
    bool mid = false;
    bool operator==(const DacRowButtons&) const = default;
};
DacRowButtons RowButtons(std::int32_t code, std::int32_t lastWritten, std::int32_t rowMax, std::int32_t rowMid);

// A row edit's text as a decimal integer: blanks around a signed number; nothing otherwise.
std::optional<std::int32_t> ReadDacCode(std::string_view text);
// A code a row may hold: an integer not above the row maximum compared without sign.
std::optional<std::int32_t> ValidDacCode(std::string_view text, std::int32_t rowMax);
