#pragma once

#include "platform/Export.h"

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

// printf-style formatting with the Windows rules the program's texts were written for:
//   "l" is 32-bit; "I64", "ll", "I", "z", "t", "j" are 64-bit; "I32" is 32-bit; "h", "hh" narrow;
//   "%s", "%hs", "%ls", "%ws", "%S" all take UTF-8 (the type-safe forms also take UTF-16);
//   "%p" is 16 upper-case hex digits without "0x"; a null text prints "(null)";
//   widths and precisions of texts count characters and never split a UTF-8 sequence;
//   floating point is locale-independent.
// Format texts come from string tables at run time, so a conversion whose argument is missing
// or of the wrong kind writes kFormatMarker in its place: never undefined behaviour, never an
// exception (other than running out of memory). "%n" is refused the same way.
namespace platform {

inline constexpr std::string_view kFormatMarker = "<?>";

// One argument of the type-safe front end: a tagged value that refers to, but never copies,
// the caller's text.
struct FormatArg
{
    enum class Kind : std::uint8_t
    {
        None,
        Int,
        UInt,
        Double,
        Text,    // UTF-8, pointer + length
        CText,   // UTF-8, NUL-terminated, may be null
        Text16,  // UTF-16, pointer + length
        CText16, // UTF-16, NUL-terminated, may be null
        Pointer,
        Null, // nullptr: "(null)" as a text, 0 as a number or pointer
    };

    Kind kind = Kind::None;
    std::size_t length = 0; // Text, Text16
    union {
        std::int64_t i;
        std::uint64_t u;
        double d;
        const void* p;
    };

    FormatArg() : u(0) {}
};

struct FormatArgList
{
    const FormatArg* data = nullptr;
    std::size_t size = 0;
};

namespace detail {

template <class T> inline constexpr bool kAlwaysFalse = false;

template <class T>
concept NativeText = requires(const T& v)
{
    {
        v.native()
        } -> std::convertible_to<std::string_view>;
};

template <class C> std::size_t BoundedLength(const C* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && s[i] != C(0))
        ++i;
    return i;
}

} // namespace detail

template <class T> FormatArg MakeFormatArg(const T& value)
{
    using D = std::remove_cvref_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = FormatArg::Kind::Int;
        a.i = value ? 1 : 0;
    } else if constexpr (std::is_same_v<D, char16_t> || std::is_same_v<D, char32_t> ||
                         std::is_same_v<D, wchar_t> || std::is_same_v<D, char8_t>) {
        a.kind = FormatArg::Kind::UInt;
        a.u = static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_enum_v<D>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FormatArg::Kind::Int;
        a.i = static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FormatArg::Kind::UInt;
        a.u = static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FormatArg::Kind::Double;
        a.d = static_cast<double>(value);
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = FormatArg::Kind::Null;
    } else if constexpr (std::is_array_v<D>) {
        using E = std::remove_cv_t<std::remove_extent_t<D>>;
        constexpr std::size_t n = std::extent_v<D>;
        if constexpr (std::is_same_v<E, char> || std::is_same_v<E, char8_t>) {
            a.kind = FormatArg::Kind::Text;
            a.p = value;
            a.length = detail::BoundedLength(value, n);
        } else if constexpr (std::is_same_v<E, char16_t>) {
            a.kind = FormatArg::Kind::Text16;
            a.p = value;
            a.length = detail::BoundedLength(value, n);
        } else {
            a.kind = FormatArg::Kind::Pointer;
            a.p = value;
        }
    } else if constexpr (std::is_pointer_v<D>) {
        using E = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_same_v<E, char> || std::is_same_v<E, char8_t>)
            a.kind = FormatArg::Kind::CText;
        else if constexpr (std::is_same_v<E, char16_t>)
            a.kind = FormatArg::Kind::CText16;
        else
            a.kind = FormatArg::Kind::Pointer;
        a.p = reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        const std::string_view s = value;
        a.kind = FormatArg::Kind::Text;
        a.p = s.data();
        a.length = s.size();
    } else if constexpr (std::is_convertible_v<const D&, std::u8string_view>) {
        const std::u8string_view s = value;
        a.kind = FormatArg::Kind::Text;
        a.p = s.data();
        a.length = s.size();
    } else if constexpr (std::is_convertible_v<const D&, std::u16string_view>) {
        const std::u16string_view s = value;
        a.kind = FormatArg::Kind::Text16;
        a.p = s.data();
        a.length = s.size();
    } else if constexpr (detail::NativeText<D>) { // std::filesystem::path
        const std::string_view s = value.native();
        a.kind = FormatArg::Kind::Text;
        a.p = s.data();
        a.length = s.size();
    } else {
        static_assert(detail::kAlwaysFalse<T>, "type cannot be formatted");
    }
    return a;
}

// The engine: appends the formatted text to out.
KORVEL_API void VFormatTo(std::string& out, std::string_view format, FormatArgList args);
// FormatMessage inserts: "%1".."%99" with an optional printf spec "%1!d!" (default "!s!"),
// "%%", "%n" (line break), "%r", "%t", "%0" (end), "%.", "%!", "% ". An insert may be used
// more than once; one outside the arguments writes kFormatMarker.
KORVEL_API void VFormatMessageTo(std::string& out, std::string_view format, FormatArgList args);

// The va_list back end (the logging function handed to plugins). It reads each argument by
// the type its conversion names; a null format gives an empty text.
KORVEL_API void FormatVTo(std::string& out, const char* format, std::va_list args);
KORVEL_API std::string FormatV(const char* format, std::va_list args);

template <class... A> void FormatTo(std::string& out, std::string_view format, const A&... args)
{
    const FormatArg packed[sizeof...(A) + 1] = {MakeFormatArg(args)...};
    VFormatTo(out, format, FormatArgList{packed, sizeof...(A)});
}

template <class... A> std::string Format(std::string_view format, const A&... args)
{
    std::string out;
    FormatTo(out, format, args...);
    return out;
}

template <class... A> void FormatMessageTo(std::string& out, std::string_view format, const A&... args)
{
    const FormatArg packed[sizeof...(A) + 1] = {MakeFormatArg(args)...};
    VFormatMessageTo(out, format, FormatArgList{packed, sizeof...(A)});
}

template <class... A> std::string FormatMessage(std::string_view format, const A&... args)
{
    std::string out;
    FormatMessageTo(out, format, args...);
    return out;
}

// Shortest text that reads back as the same double ("0.1", "1e+300", "inf", "nan").
KORVEL_API std::string DoubleToString(double value);

} // namespace platform
