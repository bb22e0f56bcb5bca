#pragma once

// Shared machinery of the driver constant families: name tables, validated conversions,
// output and input by name.

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace kvx {

// One record of a name table. names[0] is the display text; later names are accepted on input.
struct enum_name_t
{
    std::int32_t value;
    std::vector<std::string> names;
    std::vector<std::wstring> wide_names;
};

// First record with the value, or null. Tables are scanned from the front, so of two records
// with one value only the first is ever written.
const enum_name_t* find_name(const std::vector<enum_name_t>& table, std::int32_t value) noexcept;

// Writes names[0] of the value's record; no record sets failbit and writes nothing.
std::ostream& write_name(std::ostream& os, const std::vector<enum_name_t>& table, std::int32_t value);
// Writes wide_names[0] where the record has one, else names[0] widened byte by byte.
std::wostream& write_name(std::wostream& os, const std::vector<enum_name_t>& table, std::int32_t value);
// Reads the rest of the line and matches it exactly against every wide and narrow name.
std::wistream& read_name(std::wistream& is, const std::vector<enum_name_t>& table, std::int32_t& value);

// Each byte becomes the wide character of the same code.
std::wstring widen(std::string_view text);

// Value of the first record one of whose narrow names equals the text; false when none does.
bool value_from_name(const std::vector<enum_name_t>& table, std::string_view text,
                     std::int32_t& value) noexcept;

// Validated conversion from the driver's C value; specialised by every family that has one.
template <typename E> E from_c(std::int32_t value);

namespace detail {

template <typename E> std::vector<E> make_list(std::initializer_list<std::int32_t> values)
{
    std::vector<E> list;
    list.reserve(values.size());
    for (std::int32_t v : values)
        list.push_back(static_cast<E>(v));
    return list;
}

// Every conversion refusal: kvx_error 574 with the family's pattern filled in.
[[noreturn]] void throw_invalid(const char* pattern, const char* where, std::int64_t value);
[[noreturn]] void throw_invalid_text(const char* pattern, const char* where, std::string_view value);

template <typename E> bool is_listed(const std::vector<E>& valid, std::int32_t value) noexcept
{
    for (E e : valid)
        if (static_cast<std::int32_t>(e) == value)
            return true;
    return false;
}

template <typename E> std::uint32_t checked_to_c(const std::vector<E>& valid, E value, const char* pattern)
{
    const auto c = static_cast<std::int32_t>(value);
    if (!is_listed(valid, c))
        throw_invalid(pattern, "to_c", static_cast<std::uint32_t>(c));
    return static_cast<std::uint32_t>(c);
}

template <typename E> E checked_from_c(const std::vector<E>& valid, std::int32_t value, const char* pattern)
{
    if (!is_listed(valid, value))
        throw_invalid(pattern, "from_c", value);
    return static_cast<E>(value);
}

} // namespace detail
} // namespace kvx

// fmt prints the families through their stream output, so a nameless value throws the
// stream's failure (std::ios_base::failure) instead of producing a text.
#define KVX_NARROW_FORMATTER(T)                                                                              \
    template <> struct fmt::formatter<T> : fmt::ostream_formatter                                            \
    {                                                                                                        \
    }
#define KVX_WIDE_FORMATTER(T)                                                                                \
    template <> struct fmt::formatter<T, wchar_t> : fmt::basic_ostream_formatter<wchar_t>                    \
    {                                                                                                        \
    }
