/*
 * Works out the code limits of DAC rows and judges the text typed for a code. FromBits turns bit
 * widths into the maxima that the row checks use, and ValidDacCode builds on ReadDacCode.
 */
#include "tools/diag/DacRows.h"

#include "platform/WinParse.h"

#include <algorithm>

CDacRows CDacRows::FromBits(std::int32_t bits, std::int32_t dacCount, std::uint32_t alternateMask,
                            std::int32_t alternateBits)
{
    const auto maxOf = [](std::int32_t b) {
        // 8 bits give 255. The cap of 31 bits gives 2147483647, the largest value the signed
        // result can hold.
        b = std::clamp(b, 1, 31);
        return static_cast<std::int32_t>((std::uint32_t{1} << b) - 1);
    };
    CDacRows rows;
    rows.maximum = maxOf(bits);
    rows.dacCount = std::clamp(dacCount, 0, kRows);
    rows.alternateMask = alternateMask;
    rows.alternateMaximum = alternateBits > 0 ? maxOf(alternateBits) : rows.maximum;
    return rows;
}

DacRowButtons RowButtons(std::int32_t code, std::int32_t lastWritten, std::int32_t rowMax, std::int32_t rowMid)
{
    return {code != lastWritten, code != 0, code < rowMax, code != rowMid};
}

std::optional<std::int32_t> ReadDacCode(std::string_view text)
{
    std::size_t consumed = 0;
    const std::int32_t value = platform::ParseLong(text, 10, &consumed);
    // No characters consumed means no number, which sets empty text apart from a typed 0.
    if (consumed == 0)
        return std::nullopt;
    for (char c : text.substr(consumed))
        if (c != ' ' && c != '\t')
            return std::nullopt;
    return value;
}

std::optional<std::int32_t> ValidDacCode(std::string_view text, std::int32_t rowMax)
{
    const std::optional<std::int32_t> code = ReadDacCode(text);
    // One unsigned comparison covers both ends: -1 becomes 4294967295 and is above the maximum.
    if (!code || static_cast<std::uint32_t>(*code) > static_cast<std::uint32_t>(rowMax))
        return std::nullopt;
    return code;
}
