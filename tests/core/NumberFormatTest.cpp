/*
 * Compares the number formatters with exact texts, mostly at inputs where the unit changes,
 * rounding shows or a fallback applies. The formatters do not share one set of rules: NaN reads "0
 * V" from FormatSiValue but "nan" from FormatVoltage and FormatSiPrefixed. A change to one should
 * therefore be checked against its own table here.
 */
#include "core/NumberFormat.h"

#include <cmath>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(NumberFormat, SiValueTable)
{
    struct Case
    {
        double value;
        const char* unit;
        bool plus;
        const char* text;
    };
    // Values keep four significant digits: 123456 Hz becomes 123.456 K and reads "123.5 KHz". The
    // prefix is chosen before rounding, so 999.96 stays without one and reads "1000 V". Magnitudes
    // up to 1e-12 read as zero, without a sign. G is the largest prefix, so 2.5e12 reads "2500
    // GHz".
    const Case cases[] = {
        {0.002, "V", false, "2 mV"},
        {1500000, "S/s", false, "1.5 MS/s"},
        {-0.0015, "V", false, "-1.5 mV"},
        {5e-13, "V", false, "0 V"},
        {-5e-13, "V", true, "0 V"},
        {1e-12, "V", false, "0 V"},
        {1.5e-12, "V", false, "1.5 pV"},
        {1000, "Hz", false, "1 KHz"},
        {2, "V", true, "+2 V"},
        {-2, "V", true, "-2 V"},
        {0, "V", true, "0 V"},
        {kNaN, "V", false, "0 V"},
        {3.3e-6, "s", false, "3.3 \u00b5s"},
        {4.7e-9, "F", false, "4.7 nF"},
        {2.5e9, "S/s", false, "2.5 GS/s"},
        {2.5e12, "Hz", false, "2500 GHz"},
        {123456, "Hz", false, "123.5 KHz"},
        {999.96, "V", false, "1000 V"},
        {1, "", false, "1 "},
        {1.23456e15, "Hz", false, "1.235e+06 GHz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatSiValue(c.value, c.unit, c.plus), c.text) << c.value;
    }
}

TEST(NumberFormat, SiValueIsCutTo31CharactersAndFitsTheBuffer)
{
    const std::string unit(40, 'x');
    // "2 " takes two of the 31 characters, which leaves 29 for the unit.
    EXPECT_EQ(FormatSiValue(2, unit), "2 " + std::string(29, 'x'));
    // The micro sign is two bytes: a buffer never ends in half of it.
    char buf[4];
    // Four bytes hold three characters and the terminator. After "2 " one byte is left, too few
    // for the micro sign, so it is dropped whole.
    EXPECT_EQ(FormatSiValueBuf(buf, sizeof buf, 2e-6, "V"), 2u);
    EXPECT_STREQ(buf, "2 ");
    char big[32];
    // The result counts bytes, not characters: "-2 " is three, the micro sign two and "V" one.
    EXPECT_EQ(FormatSiValueBuf(big, sizeof big, -2e-6, "V", true), 6u);
    EXPECT_STREQ(big, "-2 \u00b5V");
    EXPECT_EQ(FormatSiValueBuf(big, 0, 1, "V"), 0u);
}

TEST(NumberFormat, SiPrefixedTable)
{
    EXPECT_EQ(FormatSiPrefixed(0.00123, 2), "1.23m");
    EXPECT_EQ(FormatSiPrefixed(1000, 1), "1.0k");
    EXPECT_EQ(FormatSiPrefixed(999, 0), "999");
    EXPECT_EQ(FormatSiPrefixed(1.5e-4, 1), "150.0u");
    EXPECT_EQ(FormatSiPrefixed(2.2e-24, 1), "2.2y");
    EXPECT_EQ(FormatSiPrefixed(5e26, 0), "500Y");
    // With the largest prefix this would be 2000Y, so the value is written out in full; the digits
    // are those of the double nearest to 2e27.
    EXPECT_EQ(FormatSiPrefixed(2e27, 2), "2000000000000000026575110144.00");
    EXPECT_EQ(FormatSiPrefixed(0, 2), "0.00");
    EXPECT_EQ(FormatSiPrefixed(-0.5, 1), "-0.5");
    EXPECT_EQ(FormatSiPrefixed(kNaN, 1), "nan");
    // A negative number of decimals acts like zero decimals.
    EXPECT_EQ(FormatSiPrefixed(1.5, -3), "2");
}

TEST(NumberFormat, VoltageByDecade)
{
    // Cut, not rounded: rounding 150.7 would give 151.
    EXPECT_EQ(FormatVoltage(150.7), "150 V");
    EXPECT_EQ(FormatVoltage(12.34), "12.3 V");
    EXPECT_EQ(FormatVoltage(1.234), "1.23 V");
    EXPECT_EQ(FormatVoltage(0.2505), "250 mV");
    EXPECT_EQ(FormatVoltage(0.0125), "12.5 mV");
    EXPECT_EQ(FormatVoltage(0.00125), "1.25 mV");
    // This is the Greek letter mu, U+03BC, while FormatSiValue writes the micro sign U+00B5. The
    // two look alike but compare unequal.
    EXPECT_EQ(FormatVoltage(2.5e-4), "250 \u03bcV");
    EXPECT_EQ(FormatVoltage(1.25e-5), "12.5 \u03bcV");
    EXPECT_EQ(FormatVoltage(1.25e-6), "1.25 \u03bcV");
    // Below one microvolt, and for negative values and NaN, the plain number appears without a
    // unit.
    EXPECT_EQ(FormatVoltage(5e-7), "5e-07");
    EXPECT_EQ(FormatVoltage(-1), "-1");
    EXPECT_EQ(FormatVoltage(kNaN), "nan");
    EXPECT_EQ(FormatVoltage(kInf), "inf V");
    EXPECT_EQ(VoltageText(0.2505), "250 mV");
}

TEST(NumberFormat, ByteCountBoundaries)
{
    EXPECT_EQ(FormatByteCount(1024), "1024");
    // A larger unit starts just above its power of 1024, not at it: 1024 stays plain, and 1025 /
    // 1024 = 1.00098 reads "1.001 K".
    EXPECT_EQ(FormatByteCount(1025), "1.001 K");
    EXPECT_EQ(FormatByteCount(1048576), "1024 K");
    EXPECT_EQ(FormatByteCount(1048577), "1 M");
    EXPECT_EQ(FormatByteCount(1073741824), "1024 M");
    EXPECT_EQ(FormatByteCount(1610612736), "1.5 G");
    EXPECT_EQ(FormatByteCount(1099511627776), "1024 G");
    EXPECT_EQ(FormatByteCount(1099511627777), "1 T");
    EXPECT_EQ(FormatByteCount(-5000), "-5000");
}

TEST(NumberFormat, Durations)
{
    EXPECT_EQ(FormatDuration(0.0025), "2.5 ms");
    EXPECT_EQ(FormatDuration(59.5), "59.5 s");
    EXPECT_EQ(FormatDuration(60), "0:01:00");
    // 3723.9 is 1 h, 2 min and 3.9 s; from one minute on the fraction is dropped.
    EXPECT_EQ(FormatDuration(3723.9), "1:02:03");
    EXPECT_EQ(FormatDuration(100 * 3600.0 + 5), "100:00:05");
    EXPECT_EQ(FormatDuration(kNaN), "0 s");
}

TEST(NumberFormat, FileTimestampOfLocalTime)
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so month 1 is February and prints as "02".
    t.tm_year = 2026 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // A negative value lets mktime work out daylight saving, so the hour survives the round trip
    // in any time zone.
    t.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(42);
    EXPECT_EQ(FileTimestampText(false, when), "2026.02.05_07.08.09");
    EXPECT_EQ(FileTimestampText(true, when), "2026.02.05_07.08.09.042");
    // Without a time argument the text is not predictable, so only its length is checked: 19
    // characters to the seconds and 4 for the milliseconds.
    EXPECT_EQ(FileTimestampText(true).size(), 23u);
}
