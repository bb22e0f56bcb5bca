/*
 * Checks small conversion helpers against fixed inputs and results: rounding to 1-2-5 steps, bus
 * rate, bit and channel indexes, length units, dates packed into 32 bits, and wide and narrow
 * text. The tests share no state, so their order does not matter. Several checks pin down what
 * comes back for zero, NaN or an unknown code, because callers see that result instead of an
 * error.
 */
#include "core/NumericHelpers.h"
#include "core/PackedDate.h"
#include "core/StringConversion.h"

#include "kvx/KvxError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

TEST(NumericHelpers, RoundUpTo125)
{
    // Rounding goes away from zero and keeps the sign: 21 becomes 50 and -150 becomes -200. A
    // value already on a step, such as 2 or 1e6, stays.
    const std::pair<double, double> cases[] = {
        {3, 5},          {-0.7, -1}, {2, 2},          {21, 50},   {1, 1},       {0.001, 0.001},
        {0.0011, 0.002}, {5.01, 10}, {4.99e-6, 5e-6}, {1e6, 1e6}, {-150, -200}, {9.99, 10},
    };
    for (const auto& [x, step] : cases) {
        EXPECT_DOUBLE_EQ(RoundUpTo125(x), step) << x;
    }
    // Zero lies on no step of the series, so it gives NaN; an infinity passes through with its
    // sign.
    EXPECT_TRUE(std::isnan(RoundUpTo125(0)));
    EXPECT_TRUE(std::isnan(RoundUpTo125(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(RoundUpTo125(-std::numeric_limits<double>::infinity()),
              -std::numeric_limits<double>::infinity());
}

TEST(NumericHelpers, SmallConversions)
{
    // Zero counts as positive, and NaN falls on the negative side.
    EXPECT_EQ(SignOf(0), 1);
    EXPECT_EQ(SignOf(-0.1), -1);
    EXPECT_EQ(SignOf(std::numeric_limits<double>::quiet_NaN()), -1);

    // 8 lanes at 2.5e9 transfers per second carry 8 data bits in 10, so 8 * 2.5e9 * 0.8 / 8 = 2e9
    // bytes per second.
    EXPECT_DOUBLE_EQ(PcieBytesPerSecond(8, 2.5), 2e9); // generation 1: 8b/10b
    EXPECT_DOUBLE_EQ(PcieBytesPerSecond(8, 5.0), 4e9); // generation 2
    EXPECT_DOUBLE_EQ(PcieBytesPerSecond(4, 8.0), 4e9); // generation 3 and later: no 20 % cut
    EXPECT_DOUBLE_EQ(PcieBytesPerSecond(16, 16.0), 32e9);

    EXPECT_EQ(BitIndex16(1), 0u);
    EXPECT_EQ(BitIndex16(0x8000), 15u);
    // A bit above the low 16, or more than one bit, gives 0, the same result as bit 0.
    EXPECT_EQ(BitIndex16(0x10000), 0u);
    EXPECT_EQ(BitIndex16(3), 0u);

    // Id 0 means no channel and gives -1; two bits at once or a bit above 15 throw.
    EXPECT_EQ(ChannelIndexFromId(0), -1);
    EXPECT_EQ(ChannelIndexFromId(0x1), 0);
    EXPECT_EQ(ChannelIndexFromId(0x4), 2);
    EXPECT_EQ(ChannelIndexFromId(0x8000), 15);
    EXPECT_THROW(ChannelIndexFromId(0x3), kvx::kvx_error);
    EXPECT_THROW(ChannelIndexFromId(0x10000), kvx::kvx_error);

    // Unit 1 multiplies inches by 25.4 and unit 2 by 2.54; other codes leave the number in inches.
    EXPECT_DOUBLE_EQ(InchesToUnit(2, 1), 50.8);
    EXPECT_DOUBLE_EQ(InchesToUnit(2, 2), 5.08);
    EXPECT_DOUBLE_EQ(InchesToUnit(2, 0), 2);
    EXPECT_DOUBLE_EQ(InchesToUnit(2, 7), 2);
    EXPECT_DOUBLE_EQ(UnitToInches(1, 50.8), 2);
    EXPECT_DOUBLE_EQ(UnitToInches(2, 5.08), 2);
    EXPECT_DOUBLE_EQ(UnitToInches(0, 3), 3);
    EXPECT_EQ(UnitDecimals(1), 1u);
    EXPECT_EQ(UnitDecimals(2), 2u);
    EXPECT_EQ(UnitDecimals(0), 3u);
}

TEST(PackedDate, DigitsPackAndText)
{
    // The digits run day, month, year, and the two-digit year counts from 2000. Packed, the year
    // fills the low 16 bits, the month starts at bit 16 and the day at bit 24.
    const std::array<std::uint8_t, 6> digits = {0, 5, 0, 2, 2, 6}; // 05.02.26
    const std::uint32_t packed = DateFromDigits(digits);
    EXPECT_EQ(packed, 2026u | 2u << 16 | 5u << 24);
    EXPECT_EQ(packed, PackDate(2026, 2, 5));
    EXPECT_EQ(DigitsToDate(packed), digits);
    EXPECT_EQ(DateToText(packed), "2026-02-05");
    EXPECT_EQ(DateToText(PackDate(2031, 12, 31)), "2031-12-31");
    // The second digit of each pair wraps.
    EXPECT_EQ(DateFromDigits({1, 12, 0, 13, 1, 19}), PackDate(2019, 3, 12));
}

TEST(StringConversion, WideAndNarrowKeepEveryCharacter)
{
    const std::string text = "50 \u2126, 2 \u00b5V, \u65e5\u672c\u8a9e, \U0001F600";
    const std::wstring wide = ToWideString(text);
    EXPECT_EQ(wide, L"50 \u2126, 2 \u00b5V, \u65e5\u672c\u8a9e, \U0001F600");
    // The narrow text is longer than the wide one: nothing may be cut.
    EXPECT_EQ(ToNarrowString(wide), text);
    EXPECT_EQ(ToNarrowString(L""), "");
    // A byte that is not valid UTF-8 turns into U+FFFD, while WidenString maps the single byte
    // 0xB5 straight to U+00B5.
    EXPECT_EQ(ToWideString("a\xff"), L"a\uFFFD");
    EXPECT_EQ(WidenString("\xb5V"), std::wstring(L"\u00b5V"));
    EXPECT_EQ(ImpedanceToText(2), "50 Ohm");
    EXPECT_EQ(ImpedanceToText(1), "1 MOhm");
    EXPECT_EQ(ImpedanceToText(3), "");
}
