/*
 * Searches name tables from the front in both directions, number to text and text to number, and
 * raises the refusal exceptions. The writers go through find_name and report an unknown number as
 * failbit on the stream; read_name and value_from_name compare whole texts and set the caller's
 * value only on a match. The detail throwers wrap a filled-in pattern in kvx_error for the checked
 * conversions.
 */
#include "kvx/EnumName.h"

#include "kvx/KvxError.h"
#include "kvx/ReturnCode.h"

namespace kvx {

const enum_name_t* find_name(const std::vector<enum_name_t>& table, std::int32_t value) noexcept
{
    for (const auto& record : table)
        if (record.value == value)
            return &record;
    return nullptr;
}

std::ostream& write_name(std::ostream& os, const std::vector<enum_name_t>& table, std::int32_t value)
{
    const auto* record = find_name(table, value);
    if (!record) {
        os.setstate(std::ios_base::failbit);
        return os;
    }
    return os << record->names.front();
}

std::wostream& write_name(std::wostream& os, const std::vector<enum_name_t>& table, std::int32_t value)
{
    const auto* record = find_name(table, value);
    if (!record) {
        os.setstate(std::ios_base::failbit);
        return os;
    }
    if (!record->wide_names.empty())
        return os << record->wide_names.front();
    return os << widen(record->names.front());
}

std::wistream& read_name(std::wistream& is, const std::vector<enum_name_t>& table, std::int32_t& value)
{
    std::wstring line;
    if (!std::getline(is, line))
        return is;
    // Record order wins over name kind: a narrow match in an earlier record is taken before a wide
    // match in a later one.
    for (const auto& record : table) {
        for (const auto& wide : record.wide_names) {
            if (wide == line) {
                value = record.value;
                return is;
            }
        }
        for (const auto& narrow : record.names) {
            if (widen(narrow) == line) {
                value = record.value;
                return is;
            }
        }
    }
    // The line is already consumed, so after clear() the next read goes on with the following
    // line.
    is.setstate(std::ios_base::failbit);
    return is;
}

std::wstring widen(std::string_view text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed char would sign-extend to a
    // different character.
    for (char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

bool value_from_name(const std::vector<enum_name_t>& table, std::string_view text,
                     std::int32_t& value) noexcept
{
    for (const auto& record : table) {
        for (const auto& name : record.names) {
            if (name == text) {
                value = record.value;
                return true;
            }
        }
    }
    return false;
}

namespace detail {

void throw_invalid(const char* pattern, const char* where, std::int64_t value)
{
    throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                    fmt::format(fmt::runtime(pattern), where, value));
}

void throw_invalid_text(const char* pattern, const char* where, std::string_view value)
{
    throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                    fmt::format(fmt::runtime(pattern), where, value));
}

} // namespace detail
} // namespace kvx
