#pragma once

// What a channel calibration found, read back as its checks need it: the codes of its
// "Channel ... - gain G offset O position P - RESULT" log line, what a gain or position code
// does on a board, and the cells of the report's tables as python3's html.parser gave them.
#include "board/Board.h"
#include "kvx/Electrical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace korvel::test {

inline constexpr const char* kPassColour = "#98FB98";
inline constexpr const char* kFailColour = "#F08080";
inline constexpr const char* kWarningColour = "#FFFF00";

// The codes of a "Channel ... - gain G offset O position P - RESULT" log line.
struct LoggedCodes
{
    int gain = -1;
    int offset = -1;
    int position = -1;
    std::string result;
};

// The last such line of the log; -1 codes and no result without one.
inline LoggedCodes LastLoggedCodes(const std::vector<std::string>& lines)
{
    const std::regex line(R"(Channel .* - gain (\d+) offset (\d+) position (\d+) - (PASS|FAIL) ?)");
    LoggedCodes codes;
    for (const std::string& text : lines) {
        std::smatch m;
        if (std::regex_match(text, m, line))
            codes = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), m[4]};
    }
    return codes;
}

// The gain factor the code gives the board's waveforms: 1 + (g - 2^b/2) x polarity / 2^b.
inline double ChannelGainFactor(CBoard& board, int code)
{
    const double full = std::ldexp(1.0, board.GetGainDacBits());
    return 1.0 + (code - full / 2) * board.GetCalPolarity3() / full;
}

// Volts the position code moves a level on the input range.
inline double ChannelPositionShift(CBoard& board, std::uint32_t range, int code)
{
    const double full = std::ldexp(1.0, board.GetPositionDacBits());
    const double pkpk = kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(range));
    return (code - full / 2) / full * board.GetCalPolarity2() * pkpk / 2;
}

// One sample code of the input range, in volts.
inline double SampleCodeVolts(const CBoard& board, std::uint32_t range)
{
    return kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(range)) /
           std::ldexp(1.0, board.GetBitsPerSample());
}

// The parsed report's table whose caption contains the text; null (and a failure) without one.
inline nlohmann::json ReportTableCaptioned(const nlohmann::json& doc, const std::string& caption)
{
    if (doc.is_object() && doc.contains("tables"))
        for (const nlohmann::json& table : doc["tables"])
            if (table["caption"].get<std::string>().find(caption) != std::string::npos)
                return table;
    ADD_FAILURE() << "no table " << caption;
    return nullptr;
}

// The field of a details row's cell under the header (row 0).
inline std::string ReportCell(const nlohmann::json& table, std::size_t row, const std::string& header,
                              const char* field = "text")
{
    const nlohmann::json& heads = table["rows"][0];
    for (std::size_t i = 0; i < heads.size(); ++i)
        if (heads[i]["text"].get<std::string>() == header)
            return table["rows"][row][i][field].get<std::string>();
    ADD_FAILURE() << "no column " << header;
    return {};
}

// A report's "0.75 V", "-3.2 mV" or "12 µV" in volts; NaN when it is no number.
inline double ReportVolts(const std::string& text)
{
    double value = 0.0;
    char prefix[8] = {};
    if (std::sscanf(text.c_str(), "%lf %7s", &value, prefix) < 1)
        return NAN;
    const std::string unit = prefix;
    if (unit.rfind("mV", 0) == 0)
        return value / 1e3;
    if (unit.rfind("\u00b5V", 0) == 0 || unit.rfind("uV", 0) == 0)
        return value / 1e6;
    return value;
}

} // namespace korvel::test
