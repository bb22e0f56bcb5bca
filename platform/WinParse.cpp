/*
 * Reads a number from the front of a text by fixed rules that ignore the process locale. The two
 * 32-bit integer readers share Scan, which yields sign, magnitude and length, and differ in how
 * they fit that result into their type. ParseDouble strips blanks, sign and hex prefix itself and
 * leaves the rest to std::from_chars. A caller tells a real 0 from "no number" by the consumed
 * count.
 */
#include "platform/WinParse.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

namespace {

// The range takes in tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above the largest base (36), so the digit loop's d >= base test also stops at characters
    // that are no digits.
    return 99;
}

struct Scanned
{
    std::uint64_t magnitude = 0; // saturated just above 2^32
    bool negative = false;
    bool overflow = false;
    std::size_t consumed = 0;
};

Scanned Scan(std::string_view s, int base)
{
    Scanned r;
    if (base != 0 && (base < 2 || base > 36))
        return r;
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        r.negative = s[i] == '-';
        ++i;
    }
    const bool hasHexPrefix = i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X');
    // "0x1F" is read in base 16, "017" in base 8 (giving 15) and "17" in base 10.
    if (base == 0)
        base = hasHexPrefix ? 16 : (i < s.size() && s[i] == '0') ? 8 : 10;
    if (base == 16 && hasHexPrefix) {
        // The prefix is skipped only when a hex digit follows it; "0x1F" moves on to "1F", while
        // "0xg" falls to the branch below.
        if (i + 2 < s.size() && DigitValue(s[i + 2]) < 16)
            i += 2;
        else {
            // "0x" without a hex digit reads as the number 0 followed by "x".
            r.consumed = i + 1;
            return r;
        }
    }
    const std::size_t start = i;
    constexpr std::uint64_t kLimit = std::uint64_t(1) << 33;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= base)
            break;
        // Once past the limit the magnitude stops growing, but the loop goes on so that the
        // surplus digits still count as consumed. A value below 2^33 times at most 36 stays under
        // 2^39, so 64 bits cannot wrap.
        if (r.magnitude < kLimit)
            r.magnitude = r.magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    // A fresh result also drops the blanks and sign already passed: " -x" consumes 0 characters.
    if (i == start)
        return Scanned{}; // no digits: nothing is consumed
    r.overflow = r.magnitude > 0xFFFFFFFFu;
    r.consumed = i;
    return r;
}

} // namespace

std::int32_t ParseLong(std::string_view text, int base, std::size_t* consumed)
{
    const Scanned r = Scan(text, base);
    if (consumed)
        *consumed = r.consumed;
    constexpr std::uint64_t kMaxPos = 0x7FFFFFFF;
    // The negative side reaches one further: "-2147483648" has magnitude kMaxPos + 1 and still
    // fits. Negating in 64 bits keeps that value from overflowing.
    if (r.negative)
        return r.magnitude > kMaxPos + 1 ? std::numeric_limits<std::int32_t>::min()
                                         : static_cast<std::int32_t>(-static_cast<std::int64_t>(r.magnitude));
    return r.magnitude > kMaxPos ? std::numeric_limits<std::int32_t>::max()
                                 : static_cast<std::int32_t>(r.magnitude);
}

std::uint32_t ParseULong(std::string_view text, int base, std::size_t* consumed)
{
    const Scanned r = Scan(text, base);
    if (consumed)
        *consumed = r.consumed;
    // Tested before the sign, so "-4294967296" saturates too, while "-5" wraps to 4294967291.
    if (r.overflow)
        return 0xFFFFFFFFu;
    const auto v = static_cast<std::uint32_t>(r.magnitude);
    return r.negative ? static_cast<std::uint32_t>(0u - v) : v;
}

std::int32_t ParseInt(std::string_view text)
{
    return ParseLong(text, 10);
}

double ParseDouble(std::string_view s, std::size_t* consumed)
{
    // Set up front so that the return for text without a number reports 0.
    if (consumed)
        *consumed = 0;
    std::size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    const char* first = s.data() + i;
    const char* last = s.data() + s.size();
    double value = 0;
    std::chars_format fmt = std::chars_format::general;
    // from_chars does not accept a "0x" prefix, so it is recognised here and the digits behind it
    // are tried on their own.
    if (last - first >= 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        const auto r = std::from_chars(first + 2, last, value, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument || r.ptr == first + 2) {
            // "0x" with nothing after it is the number 0 followed by "x".
            if (consumed)
                *consumed = i + 1;
            return negative ? -0.0 : 0.0;
        }
        // Start behind the prefix; the call below then parses the same digits again as the final
        // result.
        first += 2;
        fmt = std::chars_format::hex;
    }
    const auto r = std::from_chars(first, last, value, fmt);
    if (r.ec == std::errc::invalid_argument)
        return 0.0;
    if (r.ec == std::errc::result_out_of_range) {
        // from_chars leaves value alone here; overflow and underflow differ by the position of
        // the first significant digit plus the exponent.
        const bool hex = fmt == std::chars_format::hex;
        const std::string_view text(first, static_cast<std::size_t>(r.ptr - first));
        const std::size_t e = text.find_first_of(hex ? "pP" : "eE");
        const std::string_view mantissa = text.substr(0, e);
        long exponent = 0;
        if (e != std::string_view::npos) {
            const char* b = text.data() + e + 1;
            if (b < r.ptr && *b == '+')
                ++b;
            // An exponent too long for long is cut to a large value of the same sign, since just
            // the sign of the sum below matters.
            if (std::from_chars(b, r.ptr, exponent).ec == std::errc::result_out_of_range)
                exponent = *b == '-' ? -100000 : 100000;
        }
        long position = 0; // digits before the point, counted from the first non-zero digit
        bool seenPoint = false, seenDigit = false;
        for (const char c : mantissa) {
            if (c == '.') {
                seenPoint = true;
            } else if (!seenDigit && c == '0') {
                if (seenPoint)
                    --position;
            } else {
                seenDigit = true;
                if (!seenPoint)
                    ++position;
            }
        }
        // "1e400" gives 1 + 400, above 0, hence infinity; "0.001e-400" gives -2 - 400, hence 0. A
        // hex digit is worth four steps of the binary exponent, so position is scaled by 4.
        value = position * (hex ? 4 : 1) + exponent > 0 ? HUGE_VAL : 0.0;
    }
    // Measured from the start of s, so blanks, sign and prefix are included.
    if (consumed)
        *consumed = static_cast<std::size_t>(r.ptr - s.data());
    return negative ? -value : value;
}

} // namespace platform
