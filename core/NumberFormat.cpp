/*
 * Turns values, byte counts, durations and times into short texts. ComposeSiValue does the SI
 * scaling in a stack buffer for both FormatSiValue and FormatSiValueBuf, and FormatDuration falls
 * back on FormatSiValue below a minute. FormatSiPrefixed and FormatVoltage scale by rules of their
 * own, so a change to one family does not reach the others. Nothing is kept between calls.
 */
#include "core/NumberFormat.h"

#include "platform/Format.h"
#include "platform/Utf.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fmt/format.h>

namespace {

constexpr std::size_t kSiValueMaxChars = 31;

// A fixed buffer that never overflows: what does not fit is dropped.
struct Text
{
    // 31 characters of at most 4 UTF-8 bytes make 124 bytes, so whatever Append drops lies beyond
    // the 31 characters that are kept.
    static constexpr std::size_t kCapacity = 4 * kSiValueMaxChars;
    char data[kCapacity];
    std::size_t size = 0;

    void Append(std::string_view s)
    {
        const std::size_t n = std::min(s.size(), kCapacity - size);
        std::memcpy(data + size, s.data(), n);
        size += n;
    }
};

// Writes the text, cut to 31 characters, and returns its length in bytes.
std::size_t ComposeSiValue(Text& t, double value, std::string_view unit, bool plusSign)
{
    // The sign is split off so that the bands below compare magnitudes only; zero gets no "+".
    const char* sign = "";
    if (value < 0) {
        sign = "-";
        value = -value;
    } else if (plusSign && value > 0) {
        sign = "+";
    }
    // These defaults serve values from 1 up to 1000, whose branch below is empty. The band is
    // chosen before rounding, so 999.96 reads "1000 " and the unit, not "1 K".
    const char* prefix = "";
    double scaled = value;
    if (value >= 1e9) {
        prefix = "G";
        scaled = value / 1e9;
    } else if (value >= 1e6) {
        prefix = "M";
        scaled = value / 1e6;
    } else if (value >= 1e3) {
        prefix = "K";
        scaled = value / 1e3;
    } else if (value >= 1) {
    } else if (value >= 1e-3) {
        prefix = "m";
        scaled = value * 1e3;
    } else if (value >= 1e-6) {
        prefix = "\u00b5";
        scaled = value * 1e6;
    } else if (value >= 1e-9) {
        prefix = "n";
        scaled = value * 1e9;
    } else if (value > 1e-12) {
        prefix = "p";
        scaled = value * 1e12;
    } else {
        // Too small to show, or NaN: a plain zero, which has no sign.
        scaled = 0;
        sign = "";
    }
    char number[32];
    // Four significant digits without trailing zeros, whatever the locale: 1234567 is scaled to
    // 1.234567 and gives "1.235".
    const auto r = std::to_chars(number, number + sizeof number, scaled, std::chars_format::general, 4);
    t.Append(sign);
    t.Append(std::string_view(number, static_cast<std::size_t>(r.ptr - number)));
    t.Append(" ");
    t.Append(prefix);
    t.Append(unit);
    return platform::Utf8PrefixBytes(std::string_view(t.data, t.size), kSiValueMaxChars);
}

} // namespace

std::string FormatSiValue(double value, std::string_view unit, bool plusSign)
{
    Text t;
    // t.data is an array inside t, so its address holds even if it is evaluated before
    // ComposeSiValue fills it.
    return std::string(t.data, ComposeSiValue(t, value, unit, plusSign));
}

std::size_t FormatSiValueBuf(char* buffer, std::size_t length, double value, std::string_view unit,
                             bool plusSign)
{
    // Without room for the NUL nothing is written at all.
    if (!buffer || length == 0)
        return 0;
    Text t;
    const std::string_view text(t.data, ComposeSiValue(t, value, unit, plusSign));
    std::size_t n = std::min(text.size(), length - 1);
    // text[n] is the first byte left out; if it continues a character, the cut moves back to that
    // character's start. "5 µV" with length 4 starts at n = 3, inside the two-byte µ, and ends as
    // "5 ".
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n; // never half a character
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

std::string FormatSiPrefixed(double value, int precision)
{
    static constexpr const char* kPrefixes[] = {"y", "z", "a", "f", "p", "n", "u", "m", "",
                                                "k", "M", "G", "T", "P", "E", "Z", "Y"};
    // fmt rejects a negative precision by throwing.
    precision = std::max(precision, 0);
    // The logarithm of zero is minus infinity and that of a negative number NaN, so both fail the
    // test below and print unscaled.
    const double exponent = std::floor(std::log10(value));
    if (std::isfinite(exponent) && exponent >= -24 && exponent <= 26) {
        // Rounding down keeps the scaled value at 1 or more for small numbers as well: 0.0123 has
        // exponent -2, group -1, and becomes 12.3 with entry 7, "m". Exponents -24 to 26 give
        // groups -8 to 8, exactly the 17 entries of the table.
        const int group = static_cast<int>(std::floor(exponent / 3));
        const double scaled = value * std::pow(10.0, -3 * group);
        return fmt::format("{:.{}f}{}", scaled, precision, kPrefixes[group + 8]);
    }
    return fmt::format("{:.{}f}", value, precision);
}

std::string FormatVoltage(double v)
{
    // Truncated to an integer as the label shows it; the cast is safe below 2^63.
    auto whole = [](double x) {
        return x < 9e18 ? fmt::format("{}", static_cast<std::int64_t>(x)) : fmt::format("{:.0f}", x);
    };
    // The tests descend, so each needs only its lower bound: 0.25 fails the first three and reads
    // "250 mV". The order must stay.
    if (v >= 100)
        return fmt::format("{} V", whole(v));
    if (v >= 10)
        return fmt::format("{:.1f} V", v);
    if (v >= 1)
        return fmt::format("{:.2f} V", v);
    if (v >= 0.1)
        return fmt::format("{} mV", whole(v * 1000));
    if (v >= 0.01)
        return fmt::format("{:.1f} mV", v * 1000);
    if (v >= 0.001)
        return fmt::format("{:.2f} mV", v * 1000);
    if (v >= 1e-4)
        return fmt::format("{} μV", whole(v * 1e6));
    if (v >= 1e-5)
        return fmt::format("{:.1f} μV", v * 1e6);
    if (v >= 1e-6)
        return fmt::format("{:.2f} μV", v * 1e6);
    return fmt::format("{}", v);
}

std::string VoltageText(double volts)
{
    return FormatVoltage(volts);
}

std::string FormatByteCount(std::int64_t count)
{
    constexpr std::int64_t kK = 1024, kM = kK * 1024, kG = kM * 1024, kT = kG * 1024;
    if (count < 1025)
        return platform::Format("%I64d", count);
    const double c = static_cast<double>(count);
    // Each limit is inclusive and belongs to the smaller unit; 1536 reads "1.5 K".
    if (count <= kM)
        return platform::Format("%.4g K", c / kK);
    if (count <= kG)
        return platform::Format("%.4g M", c / kM);
    if (count <= kT)
        return platform::Format("%.4g G", c / kG);
    return platform::Format("%.4g T", c / kT);
}

std::string FormatDuration(double seconds)
{
    // NaN and infinities have no clock form; they take the SI path.
    if (!(seconds >= 60) || !std::isfinite(seconds))
        return FormatSiValue(seconds, "s", false);
    // The cap keeps the cast within 64 bits. Fractions are dropped: 3725.9 becomes 3725 and reads
    // "1:02:05".
    const auto whole = static_cast<std::int64_t>(std::min(seconds, 9e15));
    return platform::Format("%I64d:%02d:%02d", whole / 3600, static_cast<int>(whole / 60 % 60),
                            static_cast<int>(whole % 60));
}

std::string FileTimestampText(bool withMilliseconds)
{
    return FileTimestampText(withMilliseconds, std::chrono::system_clock::now());
}

std::string FileTimestampText(bool withMilliseconds, std::chrono::system_clock::time_point when)
{
    const auto since = when.time_since_epoch();
    // Floor, not truncation, so that seconds and milliseconds agree before 1970 too: 1 ms before
    // the epoch is second -1 and, through the double modulo below, millisecond 999.
    const std::time_t secs =
        static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(since).count());
    const auto msTotal = std::chrono::floor<std::chrono::milliseconds>(since).count();
    const int ms = static_cast<int>((msTotal % 1000 + 1000) % 1000);
    std::tm local{};
    // Fills the caller's own struct, where localtime would share one between threads.
    localtime_r(&secs, &local);
    std::string out = platform::Format("%d.%02d.%02d_%02d.%02d.%02d", local.tm_year + 1900, local.tm_mon + 1,
                                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    if (withMilliseconds)
        platform::FormatTo(out, ".%03d", ms);
    return out;
}
