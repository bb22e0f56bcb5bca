/*
 * Stores one section's values as text and converts them only when a getter asks. The number
 * getters run through GetList, which cuts the value at commas, hands the pieces to a whole-piece
 * parser and calls a lambda to log a failure; the single-value ones pass a span of one. Impedance
 * and input range go their own way, by a stream extraction and by a search through the driver
 * library's ranges. The getters change nothing in the section, so their order does not matter.
 */
#include "core/IniSection.h"

#include "core/LogFile.h"
#include "core/StringConversion.h"
#include "kvx/Electrical.h"
#include "platform/WinParse.h"

#include <sstream>

namespace {

// Whole piece or nothing, as the C library's end pointer tells: an empty piece reads 0.
template <class T>
bool ParseWhole(std::string_view piece, T& out, T (*parse)(std::string_view, int, std::size_t*))
{
    // The parser must use up the piece: "12x" stops after 2 of 3 characters and is refused. out is
    // written even then, so GetList passes a scratch variable.
    std::size_t used = 0;
    out = parse(piece, 0, &used);
    return used == piece.size();
}

bool ParseLongWhole(std::string_view piece, std::int32_t& out)
{
    return ParseWhole<std::int32_t>(piece, out, &platform::ParseLong);
}

bool ParseULongWhole(std::string_view piece, std::uint32_t& out)
{
    return ParseWhole<std::uint32_t>(piece, out, &platform::ParseULong);
}

bool ParseDoubleWhole(std::string_view piece, double& out)
{
    // ParseDouble takes no base, so it does not fit ParseWhole's function pointer; the end test is
    // the same.
    std::size_t used = 0;
    out = platform::ParseDouble(piece, &used);
    return used == piece.size();
}

} // namespace

void CIniSection::SetValue(std::string key, std::string value)
{
    // Overwrites an existing entry, where a plain insert would keep the first value of a repeated
    // key.
    m_values.insert_or_assign(std::move(key), std::move(value));
}

const std::string* CIniSection::Find(std::string_view key) const
{
    // The map's transparent hash and equality allow a lookup by string_view without building a
    // std::string.
    const auto it = m_values.find(key);
    // The pointer leads to the string inside the map, so it must not outlive the section.
    return it == m_values.end() ? nullptr : &it->second;
}

bool CIniSection::GetString(std::string_view key, std::string& text) const
{
    const std::string* value = Find(key);
    if (!value)
        return false;
    text = *value;
    return true;
}

// search is the start of the next piece. Reading "3,5" into two elements, the comma is at 1, so
// the first piece is "3" and search becomes 2; the last element runs to the end of the value and
// gets "5". Because the last element takes all the rest, "3,5,7" into two fails on "5,7", after 3
// has been stored.
template <class T, class Convert, class Report>
bool CIniSection::GetList(std::string_view key, std::span<T> values, T min, T max, Convert convert,
                          Report report) const
{
    const std::string* found = Find(key);
    if (!found)
        return false;
    const std::string_view value = *found;
    const std::size_t n = values.size();
    std::size_t search = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t end = std::string_view::npos;
        if (i + 1 < n)
            end = value.find(',', search);
        else if (search < value.size())
            end = value.size();
        // No piece (no comma left, an empty value, a comma first): the element keeps its value.
        if (end != std::string_view::npos && end >= 1) {
            // Converted into a local first, so a refused piece leaves its element as it was. Two
            // commas in a row make an empty piece: "1,,3" into three elements gives 1, 0, 3.
            T element{};
            if (!convert(value.substr(search, end - search), element)) {
                report(false, value, element, min, max);
                return false;
            }
            // Both limits are themselves allowed. The 0 from an empty piece is checked too, so
            // limits of 1 and 8 refuse it.
            if (min < max && (element < min || element > max)) {
                report(true, value, element, min, max);
                return false;
            }
            values[i] = element;
        }
        search = end != std::string_view::npos ? end + 1 : 0;
    }
    return true;
}

bool CIniSection::GetInts(std::string_view key, std::span<std::int32_t> values, std::int32_t min,
                          std::int32_t max) const
{
    // Capturing by reference is enough, as GetList calls the lambda only before it returns.
    return GetList(key, values, min, max, ParseLongWhole,
                   [&](bool range, std::string_view value, std::int32_t v, std::int32_t lo, std::int32_t hi) {
                       if (range)
                           LogPrintf(
                               "[1134] Value out of range -- sect=\"%s\" key=\"%s\" value=%d min=%d max=%d",
                               m_name, key, v, lo, hi);
                       else
                           LogPrintf("[1133] Unexpected key value -- sect=\"%s\" key=\"%s\" value=\"%s\"",
                                     m_name, key, value);
                   });
}

bool CIniSection::GetUInts(std::string_view key, std::span<std::uint32_t> values, std::uint32_t min,
                           std::uint32_t max) const
{
    return GetList(
        key, values, min, max, ParseULongWhole,
        [&](bool range, std::string_view value, std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
            if (range)
                LogPrintf("[1136] Value out of range -- sect=\"%s\" key=\"%s\" value=%d min=%d max=%d",
                          m_name, key, v, lo, hi);
            else
                LogPrintf("[1135] Unexpected key value -- sect=\"%s\" key=\"%s\" value=\"%s\"", m_name, key,
                          value);
        });
}

bool CIniSection::GetLongs(std::string_view key, std::span<std::int32_t> values, std::int32_t min,
                           std::int32_t max) const
{
    // Same parser and checks as GetInts; the message numbers and the %ld conversions are what
    // differ.
    return GetList(
        key, values, min, max, ParseLongWhole,
        [&](bool range, std::string_view value, std::int32_t v, std::int32_t lo, std::int32_t hi) {
            if (range)
                LogPrintf("[1138] Value out of range -- sect=\"%s\" key=\"%s\" value=%ld min=%ld max=%ld",
                          m_name, key, v, lo, hi);
            else
                LogPrintf("[1137] Unexpected key value -- sect=\"%s\" key=\"%s\" value=\"%s\"", m_name, key,
                          value);
        });
}

bool CIniSection::GetULongs(std::string_view key, std::span<std::uint32_t> values, std::uint32_t min,
                            std::uint32_t max) const
{
    // Differs from GetUInts in the same way, by message numbers and %lu.
    return GetList(
        key, values, min, max, ParseULongWhole,
        [&](bool range, std::string_view value, std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
            if (range)
                LogPrintf("[1140] Value out of range -- sect=\"%s\" key=\"%s\" value=%lu min=%lu max=%lu",
                          m_name, key, v, lo, hi);
            else
                LogPrintf("[1139] Unexpected key value -- sect=\"%s\" key=\"%s\" value=\"%s\"", m_name, key,
                          value);
        });
}

bool CIniSection::GetDoubles(std::string_view key, std::span<double> values, double min, double max) const
{
    return GetList(key, values, min, max, ParseDoubleWhole,
                   [&](bool range, std::string_view value, double v, double lo, double hi) {
                       if (range)
                           LogPrintf(
                               "[1142] Value out of range -- sect=\"%s\" key=\"%s\" value=%g min=%g max=%g",
                               m_name, key, v, lo, hi);
                       else
                           LogPrintf("[1141] Unexpected key value -- sect=\"%s\" key=\"%s\" value=\"%s\"",
                                     m_name, key, value);
                   });
}

bool CIniSection::GetInt(std::string_view key, std::int32_t& value, std::int32_t min, std::int32_t max) const
{
    // With one element the whole value is the piece, so "5,6" is refused rather than read as 5. An
    // empty value has no piece: the call returns true and value keeps what it held.
    return GetInts(key, std::span<std::int32_t>(&value, 1), min, max);
}

bool CIniSection::GetUInt(std::string_view key, std::uint32_t& value, std::uint32_t min,
                          std::uint32_t max) const
{
    return GetUInts(key, std::span<std::uint32_t>(&value, 1), min, max);
}

bool CIniSection::GetULong(std::string_view key, std::uint32_t& value, std::uint32_t min,
                           std::uint32_t max) const
{
    return GetULongs(key, std::span<std::uint32_t>(&value, 1), min, max);
}

bool CIniSection::GetDouble(std::string_view key, double& value, double min, double max) const
{
    return GetDoubles(key, std::span<double>(&value, 1), min, max);
}

bool CIniSection::GetBool(std::string_view key, std::int32_t& value) const
{
    // The limits differ, so the range check is on: 2 is logged and refused, and a word such as
    // "true" does not convert.
    return GetInts(key, std::span<std::int32_t>(&value, 1), 0, 1);
}

bool CIniSection::GetImpedance(std::string_view key, std::int32_t& impedance) const
{
    const std::string* value = Find(key);
    if (!value)
        return false;
    try {
        std::wistringstream is(ToWideString(*value));
        // Makes a failed extraction throw, so bad text ends in the catch below and impedance is
        // assigned only after a successful read.
        is.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        auto read = kvx::impedance_t{};
        is >> read;
        impedance = static_cast<std::int32_t>(read);
        return true;
    } catch (const std::exception&) {
        // The value is file text of any length; LogQuote shortens it and writes control bytes as
        // hex codes.
        LogPrintf("[2337] Unknown impedance -- sect=\"%s\" key=\"%s\" value=\"%s\"", m_name, key, LogQuote(*value));
        return false;
    }
}

bool CIniSection::GetInputRange(std::string_view pkPkKey, std::string_view offsetKey,
                                std::int32_t& inputRangeId) const
{
    double pkPk = 0, offset = 0;
    // Limits of 0 and 0 switch the range check off. If the first key fails, the second is not
    // read.
    if (!GetDouble(pkPkKey, pkPk, 0, 0) || !GetDouble(offsetKey, offset, 0, 0))
        return false;
    for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
        // Plain equality without tolerance: 1.99 in the file does not select a 2 V range.
        if (kvx::input_range_pkpk_volts(range) == pkPk && kvx::input_range_offset_volts(range) == offset) {
            inputRangeId = static_cast<std::int32_t>(range);
            return true;
        }
    }
    // Reached only when both reads succeeded; inputRangeId is still unchanged.
    LogPrintf("[2338] No input range of %g V with offset %g V -- sect=\"%s\" key=\"%s\"", pkPk, offset, m_name,
              pkPkKey);
    return false;
}
