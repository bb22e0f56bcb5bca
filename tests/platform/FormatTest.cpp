/*
 * Pins down the exact output of Format, its va_list form FormatV, the numbered inserts of
 * FormatMessage, and DoubleToString. Format knows the types of its arguments, so a conversion that
 * does not fit writes <?> and the rest of the text goes on. FormatV, reached here through CallV,
 * has only the format to tell it what to fetch, so its calls must pass matching types. Non-ASCII
 * results are spelled as UTF-8 bytes.
 */
#include "platform/Format.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using platform::Format;
using platform::FormatMessage;

namespace {

// A va_list can only be started inside a variadic function, hence this wrapper. Arguments undergo
// the default promotions on the way: a char arrives as int, a float as double.
std::string CallV(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = platform::FormatV(format, args);
    va_end(args);
    return s;
}

} // namespace

TEST(Format, TextsOfTheProgram)
{
    EXPECT_EQ(Format("%d/%02d/%02d  %02d:%02d:%02d.%03ld  ", 2026, 2, 5, 16, 55, 58, 42),
              "2026/02/05  16:55:58.042  ");
    EXPECT_EQ(Format("[169] LoadLibrary %s failed -- %s", std::string("libKVXApi.so"), "cannot open"),
              "[169] LoadLibrary libKVXApi.so failed -- cannot open");
    EXPECT_EQ(Format("[Math Channel % d]", 3), "[Math Channel  3]");
    EXPECT_EQ(Format("[Math Channel % d]", -3), "[Math Channel -3]");
    // The value does not fit in 32 bits, so it would come out cut if %Id were read as a plain %d.
    EXPECT_EQ(Format("FileCount, %Id", std::size_t(12345678901)), "FileCount, 12345678901");
    EXPECT_EQ(Format("%I64d", std::int64_t(-9000000000)), "-9000000000");
    EXPECT_EQ(Format("%hs", "na\xc3\xafve"), "na\xc3\xafve");
    // The literal is split because a hex escape swallows every hex digit after it: without the
    // break, \x9f and the letter e would form one escape.
    EXPECT_EQ(Format("%S", u"Gr\u00fc\u00dfe"), "Gr\xc3\xbc\xc3\x9f"
                                                "e");
    EXPECT_EQ(Format("%S", "utf-8 too"), "utf-8 too");
    // Pointers are padded to sixteen upper-case hex digits with no 0x in front.
    EXPECT_EQ(Format("%p", reinterpret_cast<const void*>(0x12ab)), "00000000000012AB");
    // Each %c takes one character of any width and writes it as UTF-8, so U+1F600 becomes four
    // bytes.
    EXPECT_EQ(Format("%c%c%c", 'A', u'\u00e9', U'\U0001F600'), "A\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(Format("%5.2f", 3.14159), " 3.14");
    // Width counts characters: "Grüß" is 4 characters in 6 bytes.
    EXPECT_EQ(Format("[%-*s]", 6, "Gr\xc3\xbc\xc3\x9f"), "[Gr\xc3\xbc\xc3\x9f  ]");
    EXPECT_EQ(Format("[%6s]", "Gr\xc3\xbc\xc3\x9f"), "[  Gr\xc3\xbc\xc3\x9f]");
    EXPECT_EQ(Format("STRING_%08d", 123), "STRING_00000123");
    EXPECT_EQ(Format("%s|%hs|%S", static_cast<const char*>(nullptr), nullptr,
                     static_cast<const char16_t*>(nullptr)),
              "(null)|(null)|(null)");
}

TEST(Format, WindowsConversions)
{
    struct Case
    {
        std::string got;
        const char* want;
    };
    // Size prefixes cut the value before printing: 70000 as %hd keeps the low 16 bits, 70000 -
    // 65536 = 4464, and 300 as %hhu gives 300 - 256 = 44. A width never cuts: -1234567890123 has
    // 14 characters, so width 12 adds nothing and width 16 adds two spaces. The precision of %s
    // counts characters, so %.2s keeps two euro signs, which are six bytes.
    const Case cases[] = {
        {Format("%ld", std::int64_t(0x100000005)), "5"}, // l is 32-bit
        {Format("%lu", -1), "4294967295"},
        {Format("%u", 3000000000u), "3000000000"},
        {Format("%+d|%+d", 5, -5), "+5|-5"},
        {Format("%x|%X|%08X|%#x", 255, 255, 0xBEEF, 255), "ff|FF|0000BEEF|0xff"},
        {Format("%o|%#o", 8, 8), "10|010"},
        {Format("%-5d|%5d|%05d|%.3d", 42, 42, -42, 7), "42   |   42|-0042|007"},
        {Format("[%.0d]", 0), "[]"},
        {Format("%hd|%hhu", 70000, 300), "4464|44"},
        {Format("%*I64d|", 12, std::int64_t(-1234567890123)), "-1234567890123|"},
        {Format("%*I64d|", 16, std::int64_t(-1234567890123)), "  -1234567890123|"},
        {Format("%I32d", std::int64_t(0x100000007)), "7"},
        {Format("%f|%lf|%.0f|%#.0f", 2.5, 2.5, 0.4, 3.0), "2.500000|2.500000|0|3."},
        {Format("%e|%E", 1234.5, 1234.5), "1.234500e+03|1.234500E+03"},
        {Format("%g|%g|%g|%G", 0.0001, 1e-5, 123456789.0, 1e-10), "0.0001|1e-05|1.23457e+08|1E-10"},
        {Format("%#g|%#g", 1.0, 1e-10), "1.00000|1.00000e-10"},
        {Format("%05.1f|%-7.2f|%+.1e", -2.26, 1.5, 1e100), "-02.3|1.50   |+1.0e+100"},
        {Format("%f|%F|%f|%5.1f", std::numeric_limits<double>::infinity(),
                std::numeric_limits<double>::infinity(), std::nan(""),
                -std::numeric_limits<double>::infinity()),
         "inf|INF|nan| -inf"},
        {Format("%.3f", 1e300).substr(0, 5), "10000"},
        {Format("100%%"), "100%"},
        {Format("%.3s|%.2s", "h\xc3\xa9llo", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"),
         "h\xc3\xa9l|\xe2\x82\xac\xe2\x82\xac"},
        {Format("%s %s %s", std::string_view("view"), std::u16string(u"wide"), std::filesystem::path("/a/b")),
         "view wide /a/b"},
        {Format("%d %u %d", true, static_cast<unsigned char>(200), static_cast<signed char>(-3)), "1 200 -3"},
        {Format("%f", 3), "3.000000"},
        {Format("%08.3f", -1.5), "-001.500"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    const std::string big = Format("%.2000f", 0.5);
    // "0." and 2000 decimals make 2002 characters. The 5 is at index 2, so from index 3 on there
    // must be only zeros.
    EXPECT_EQ(big.size(), 2002u);
    EXPECT_EQ(big.substr(0, 4), "0.50");
    EXPECT_EQ(big.find_first_not_of('0', 3), std::string::npos);
}

TEST(Format, MismatchWritesAMarkerAndGoesOn)
{
    EXPECT_EQ(Format("a %s b", 42), "a <?> b");
    EXPECT_EQ(Format("a %d b", "text"), "a <?> b");
    EXPECT_EQ(Format("a %d b", 1.5), "a <?> b");
    // Running out of arguments is treated like a wrong type, once for each conversion left without
    // a value.
    EXPECT_EQ(Format("%d %d %s", 1), "1 <?> <?>");
    EXPECT_EQ(Format("%*d|%d", "w", 5, 6), "<?>|6"); // the bad width still takes its value
    // %n writes nothing through its pointer but still uses up the argument, so %d gets 7.
    EXPECT_EQ(Format("%n|%d", static_cast<int*>(nullptr), 7), "<?>|7");
    // An unknown letter, unlike %n, takes no argument, so 3 is still there for %d.
    EXPECT_EQ(Format("%y %d", 3), "<?> 3");
    EXPECT_EQ(Format("50%"), "50<?>");
    // The text ends before a conversion letter, so the whole unfinished piece becomes one marker.
    EXPECT_EQ(Format("%-08", 1), "<?>");
    EXPECT_EQ(Format("%d", 1, 2, "extra"), "1");
    EXPECT_EQ(Format("%c", "x"), "<?>");
    EXPECT_NO_THROW(Format("%s%d%f%p%c%S%I64d%hs%.*s%*d"));
}

TEST(Format, FormatMessageInserts)
{
    // The number picks the argument, so inserts may be repeated or come in any order. An optional
    // printf specification stands between exclamation marks; without one the argument must be a
    // text.
    EXPECT_EQ(FormatMessage("%1!d! files in %2", 3, "Documents"), "3 files in Documents");
    EXPECT_EQ(FormatMessage("%2 before %1, %1 again", "one", "two"), "two before one, one again");
    EXPECT_EQ(FormatMessage("[%1!-5s!][%2!04X!]", "ab", 255), "[ab   ][00FF]");
    // The star takes its width from argument 1 and the value from the one after it, so 42 is
    // padded to six columns.
    EXPECT_EQ(FormatMessage("%1!*d!|", 6, 42), "    42|");
    // %n is a line break, %. and %! give the bare character, and %0 ends the message and drops
    // what follows.
    EXPECT_EQ(FormatMessage("100%% done%n%.%!%0 dropped"), "100% done\n.!");
    EXPECT_EQ(FormatMessage("%3 and %1", "x"), "<?> and x");
    EXPECT_EQ(FormatMessage("%1", 5), "<?>"); // the default insert is a text
    // The closing exclamation mark is absent, so the whole insert is replaced by the marker.
    EXPECT_EQ(FormatMessage("%1!d", 5), "<?>");
}

TEST(Format, VaListBackEnd)
{
    const char16_t* none = nullptr;
    // Fetching a va_list argument as the wrong type is undefined, so every size must match: %I64d
    // gets a long long, %Id a size_t, and %lu, 32 bits wide here, an unsigned int.
    EXPECT_EQ(CallV("%d/%02d %s %I64d %Id %5.2f %c %p %hs %S %lu %%", 2026, 7, "x\xc3\xa9", 12345678901LL,
                    std::size_t(9), 3.14159, 'Z', reinterpret_cast<void*>(0xFF), "hs", "S", 4294967295u),
              "2026/07 x\xc3\xa9 12345678901 9  3.14 Z 00000000000000FF hs S 4294967295 %");
    EXPECT_EQ(CallV("[%-*s] [%*I64d]", 5, "ab", 6, 77LL), "[ab   ] [    77]");
    EXPECT_EQ(CallV("%s", static_cast<const char*>(nullptr)), "(null)");
    // %n has to step over its pointer, or %d would read that instead of 3.
    EXPECT_EQ(CallV("%n|%d", const_cast<char16_t*>(none), 3), "<?>|3");
    EXPECT_EQ(CallV(nullptr), "");
}

TEST(Format, FloatingPointIgnoresTheLocale)
{
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // into a string.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // A failed setlocale changes nothing, so the skip needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string s = Format("%.2f %g %e", 1.5, 0.25, 2.0);
    // The locale belongs to the whole process, so it is put back before the result is checked.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_EQ(s, "1.50 0.25 2.000000e+00");
}

TEST(Format, DoubleToStringRoundTrips)
{
    // 0.1 has no exact double; the expected text is the short one that reads back as the same
    // number, not its full expansion.
    EXPECT_EQ(platform::DoubleToString(0.1), "0.1");
    EXPECT_EQ(platform::DoubleToString(-2.5e-300), "-2.5e-300");
    EXPECT_EQ(platform::DoubleToString(100), "100");
}
