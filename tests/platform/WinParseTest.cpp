/*
 * Runs number parsers over tables of text and checks both the value and how many characters were
 * used. Parsing skips leading white space, stops at the first character that does not fit, and
 * reports overflow by clamping to the type's limit, or to infinity for doubles. Text without a
 * number gives 0 with 0 characters used.
 */
#include "platform/WinParse.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace platform;

TEST(WinParse, ParseLongLikeWcstol)
{
    struct Case
    {
        const char* text;
        int base;
        std::int32_t value;
        std::size_t consumed;
    };
    // The count includes leading blanks and the sign, so "  -123abc" uses 6. A "0x" without a hex
    // digit after it counts as the number 0 and uses 1. Bases 1 and 37 are refused.
    const Case cases[] = {
        {"  -123abc", 10, -123, 6},
        {"\t\n +7", 10, 7, 5},
        {"2147483647", 10, 2147483647, 10},
        {"2147483648", 10, 2147483647, 10},
        {"-2147483648", 10, -2147483647 - 1, 11},
        {"-2147483649", 10, -2147483647 - 1, 11},
        {"99999999999999999999999", 10, 2147483647, 23},
        {"0x1A", 0, 26, 4},
        {"0X1a", 16, 26, 4},
        {"1A", 16, 26, 2},
        {"012", 0, 10, 3},
        {"012", 10, 12, 3},
        {"08", 0, 0, 1},
        {"0x", 0, 0, 1},
        {"0xg", 16, 0, 1},
        {"-0x10", 0, -16, 5},
        {"z", 36, 35, 1},
        {"abc", 10, 0, 0},
        {"   ", 10, 0, 0},
        {"- 5", 10, 0, 0},
        {"", 10, 0, 0},
        {"5", 1, 0, 0},
        {"5", 37, 0, 0},
    };
    for (const auto& c : cases) {
        // Starting at 99 shows that the count is written even when nothing was parsed.
        std::size_t used = 99;
        EXPECT_EQ(ParseLong(c.text, c.base, &used), c.value) << c.text;
        EXPECT_EQ(used, c.consumed) << c.text;
    }
    // The view stops after "12", so reading on to the NUL would give 123.
    EXPECT_EQ(ParseLong(std::string_view("123", 2)), 12); // not NUL-terminated
}

TEST(WinParse, UnsignedAndAtoi)
{
    // A minus sign wraps around, so -1 becomes 2^32 - 1; the values too large below are clamped to
    // that same number.
    EXPECT_EQ(ParseULong("-1"), 4294967295u);
    EXPECT_EQ(ParseULong("4294967295"), 4294967295u);
    EXPECT_EQ(ParseULong("4294967296"), 4294967295u);
    EXPECT_EQ(ParseULong("0xFFFFFFFF", 0), 4294967295u);
    EXPECT_EQ(ParseULong("0x100000000", 0), 4294967295u);
    EXPECT_EQ(ParseInt("12abc"), 12);
    EXPECT_EQ(ParseInt(" -7"), -7);
    EXPECT_EQ(ParseInt("abc"), 0);
    EXPECT_EQ(ParseInt("0x10"), 0);
    EXPECT_EQ(ParseInt("3000000000"), 2147483647);
}

TEST(WinParse, ParseDoubleInTheCLocale)
{
    std::size_t used = 0;
    EXPECT_EQ(ParseDouble("  -1.5e3xyz", &used), -1500.0);
    EXPECT_EQ(used, 8u);
    EXPECT_EQ(ParseDouble("1,5", &used), 1.0);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(ParseDouble(".5"), 0.5);
    // Hex 1.8 is 1.5, and p1 doubles it.
    EXPECT_EQ(ParseDouble("+0x1.8p1"), 3.0);
    EXPECT_EQ(ParseDouble("1e400"), HUGE_VAL);
    EXPECT_EQ(ParseDouble("-1e400"), -HUGE_VAL);
    EXPECT_EQ(ParseDouble("1e-400"), 0.0);
    // This is 1e-327, below the smallest double above zero.
    EXPECT_EQ(ParseDouble("1000e-330"), 0.0);
    EXPECT_TRUE(std::isinf(ParseDouble("inf")));
    EXPECT_TRUE(std::isnan(ParseDouble("nan")));
    EXPECT_EQ(ParseDouble("abc", &used), 0.0);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(ParseDouble("0x", &used), 0.0);
    EXPECT_EQ(used, 1u);
}
