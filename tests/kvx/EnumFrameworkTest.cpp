/*
 * Checks how the enumerations turn into C codes, display names and formatted text, and what
 * happens to values that have no name. The same problem shows up differently on each path: from_c
 * and to_c throw kvx_error, stream output puts the stream into a failed state, and fmt turns that
 * failure into std::ios_base::failure. Input from a wide stream takes a line as the name and
 * leaves the target alone when nothing matches.
 */
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "kvx/KvxError.h"
#include "kvx/ReturnCode.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>
#include <sstream>

using namespace kvx;

TEST(KvxError, ConversionFailureNamesTheCodeAndKeepsIt)
{
    try {
        from_c<impedance_t>(3);
        FAIL() << "no throw";
    } catch (const kvx_error& e) {
        EXPECT_EQ(e.code(), 574);
        EXPECT_STREQ(e.what(), "[from_c] Error: invalid impedance 3 failed with error Invalid data");
    }
}

TEST(KvxError, DriverFailureNamesTheReturnedCode)
{
    // 513 has a name, "Failed", so the message ends in that name instead of the number.
    const kvx_error e(513, "KorvelGetSupportedDriverFeatures");
    EXPECT_STREQ(e.what(), "KorvelGetSupportedDriverFeatures failed with error Failed");
    EXPECT_EQ(e.code(), 513);
    const kvx_error copy = e;
    EXPECT_STREQ(copy.what(), e.what());
    EXPECT_EQ(copy.code(), 513);
    const std::runtime_error& base = e;
    EXPECT_STREQ(base.what(), e.what()); // what() is virtual: the full message, not the base text
}

TEST(KvxError, UnnamedCodeStillGivesAMessage)
{
    // 530 has no name, and the message then falls back to the number. Formatting the same value as
    // return_code_t throws, so the error class cannot simply rely on that formatter.
    const kvx_error e(530, "KorvelOpen");
    EXPECT_STREQ(e.what(), "KorvelOpen failed with error 530");
}

TEST(KvxError, ToCWritesUnsignedAndFromCSigned)
{
    try {
        // to_c reports the 32-bit pattern as unsigned, so -1 reads 4294967295 (2^32 - 1), while
        // from_c below reports the same value with its sign.
        to_c(static_cast<coupling_t>(-1));
        FAIL();
    } catch (const kvx_error& e) {
        EXPECT_STREQ(e.what(), "[to_c] Error: invalid coupling 4294967295 failed with error Invalid data");
    }
    try {
        from_c<coupling_t>(-1);
        FAIL();
    } catch (const kvx_error& e) {
        EXPECT_STREQ(e.what(), "[from_c] Error: invalid coupling -1 failed with error Invalid data");
    }
}

TEST(NameOutput, NarrowAndWideTexts)
{
    std::ostringstream narrow;
    narrow << impedance_t::ohm_50;
    EXPECT_EQ(narrow.str(), "50 Ohm");

    std::wostringstream wide;
    // Wide names may hold characters the narrow ones spell out: the ohm sign here is "Ohm" in the
    // narrow text above.
    wide << impedance_t::ohm_50 << L'|' << coupling_t::ac << L'|' << input_range_t::pm_20mV << L'|'
         << input_range_t::zero_to_40mV << L'|' << input_range_t::uncalibrated_pm_750mV;
    EXPECT_EQ(wide.str(), L"50 \u2126|AC|\u00B120mV|0 to 40mV|~\u00B1750mV");
}

TEST(NameOutput, StreamWidthAndFillApply)
{
    std::ostringstream os;
    os.width(8);
    os.fill('.');
    // Width 8 less three letters leaves five fill characters, so the name has to be inserted as
    // one padded string.
    os << coupling_t::gnd;
    EXPECT_EQ(os.str(), ".....GND");
}

TEST(NameOutput, ValueWithoutRecordFailsTheStreamUntilCleared)
{
    std::ostringstream os;
    os << static_cast<impedance_t>(3);
    EXPECT_TRUE(os.fail());
    EXPECT_EQ(os.str(), "");
    // A stream that has failed ignores even a good value, so output resumes only after clear().
    os << impedance_t::ohm_50;
    EXPECT_EQ(os.str(), "");
    os.clear();
    os << impedance_t::ohm_50;
    EXPECT_EQ(os.str(), "50 Ohm");

    std::wostringstream wos;
    wos << static_cast<channel_t>(3);
    EXPECT_TRUE(wos.fail());
    EXPECT_EQ(wos.str(), L"");
}

TEST(NameOutput, NameOfRecordOutsideTheValidList)
{
    std::ostringstream os;
    // Having a name and being valid are separate: this value prints, yet to_c refuses it.
    os << input_range_t::uncalibrated;
    EXPECT_EQ(os.str(), "uncalibrated");
    EXPECT_THROW(to_c(input_range_t::uncalibrated), kvx_error);
}

TEST(NameInput, ImpedanceMatchesExactly)
{
    struct Case
    {
        const wchar_t* line;
        bool ok;
        impedance_t expected;
    };
    // The identifier, the wide text and the narrow text are all accepted. Case and surrounding
    // spaces count, and only the part before the line feed is compared.
    const Case cases[] = {
        {L"50_ohm", true, impedance_t::ohm_50},
        {L"50 \u2126", true, impedance_t::ohm_50},
        {L"50 Ohm", true, impedance_t::ohm_50},
        {L"1 M\u2126", true, impedance_t::ohm_1M},
        {L"100_ohm\nrest", true, impedance_t::ohm_100},
        {L"50 ohm", false, impedance_t::ohm_75},
        {L"50 Ohm ", false, impedance_t::ohm_75},
        {L" 50 Ohm", false, impedance_t::ohm_75},
        {L"", false, impedance_t::ohm_75},
    };
    for (const auto& c : cases) {
        std::wistringstream is(c.line);
        // No accepted row expects ohm_75, so a refused line that overwrote the target would be
        // noticed.
        impedance_t value = impedance_t::ohm_75;
        is >> value;
        EXPECT_EQ(!is.fail(), c.ok) << testing::PrintToString(std::wstring(c.line));
        EXPECT_EQ(value, c.expected);
    }
}

TEST(NameInput, ConsumesTheLineFeed)
{
    // Were the line feed left in the stream, the second read would meet an empty line, which is
    // refused.
    std::wistringstream is(L"75_ohm\n300 Ohm\n");
    impedance_t first{}, second{};
    is >> first >> second;
    EXPECT_FALSE(is.fail());
    EXPECT_EQ(first, impedance_t::ohm_75);
    EXPECT_EQ(second, impedance_t::ohm_300);
}

TEST(Formatting, NamedValuesFormatByName)
{
    EXPECT_EQ(fmt::format("{} {} {}", board_type_t::kv129, coupling_t::dc, return_code_t::busy),
              "KV129 DC Busy");
    EXPECT_EQ(fmt::format("[{:>6}]", channel_t::c), "[     C]");
    EXPECT_EQ(fmt::format(L"{}", impedance_t::ohm_1M), L"1 M\u2126");
    EXPECT_EQ(fmt::format("{}", return_code_t::invalid_data), "Invalid data");
    EXPECT_EQ(fmt::format("{}", return_code_t::failed), "Failed");
    EXPECT_EQ(fmt::format("{}", return_code_t::do_nothing), "Do nothing");
}

TEST(Formatting, NamelessValuesThrowTheStreamFailure)
{
    EXPECT_THROW((void)fmt::format("{}", static_cast<impedance_t>(3)), std::ios_base::failure);
    EXPECT_THROW((void)fmt::format("{}", static_cast<return_code_t>(530)), std::ios_base::failure);
    EXPECT_THROW((void)fmt::format("{}", static_cast<bus_type_t>(6)), std::ios_base::failure);
    EXPECT_THROW((void)fmt::format(L"{}", static_cast<coupling_t>(3)), std::ios_base::failure);
}

TEST(Formatting, OptionSets)
{
    EXPECT_EQ(fmt::format("{}", board_option_set_t{}), "{}");
    // Low options come before high ones, separated by a comma and a space.
    const board_option_set_t two{low_option_t::streaming_dma, high_option_t::oem_fpga};
    EXPECT_EQ(fmt::format("{}", two), "{Streaming DMA, OEM FPGA}");
    std::wostringstream wos;
    wos << two;
    EXPECT_EQ(wos.str(), L"{Streaming DMA, OEM FPGA}");
}
