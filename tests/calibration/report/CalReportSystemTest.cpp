// The system information table of the stand-in driver's two PCI Express boards.
#include "core/NumberFormat.h"
#include "tests/calibration/report/ReportFixture.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"

#include <gtest/gtest.h>
#include <sstream>

namespace korvel::test {
namespace {

class CalReportSystemTest : public ReportFixtureOn<DiagToolFixture>
{
protected:
    CalReportSystemTest()
    {
        for (std::uint32_t b = 1; b <= 2; ++b) {
            script().capabilities[{b, 0x10000031}] = 8;          // lanes
            script().capabilities[{b, 0x10000030}] = 2;          // 5 GT/s
            script().capabilities[{b, 0x1000002C}] = 0x0A120304; // the signature word
        }
    }
    nlohmann::json SystemTable() { return Table(Parse(WriteReport()), "Table 2. System information"); }
    // The label comes from the driver's own stream operator, so the test does not repeat the texts
    // of the items.
    static std::string Item(kvx::config_db_id_t id)
    {
        std::ostringstream s;
        s << id;
        return s.str();
    }
};

TEST_F(CalReportSystemTest, BoardRowsWithLinkRatesAndEepromOptions)
{
    for (std::uint32_t board : {1u, 2u}) {
        auto& image = script().EepromOf(board);
        // Cleared first, so that the three bytes set below are the only ones that are not zero.
        std::fill(image.begin(), image.end(), 0);
        image[258] = 0x02 | 0x80;
        image[259] = 0x02 | 0x08; // dual edge sampling, wideband
        image[263] = 0xAB;
    }
    nlohmann::json table = SystemTable();
    ASSERT_TRUE(table.is_object());
    EXPECT_EQ(Value(table, "Board Count"), "2");
    EXPECT_EQ(Value(table, "Driver Version"), "7.0.0");
    EXPECT_NE(Value(table, "DLL Version"), "<none>");
    for (const std::string board : {"Board 1 ", "Board 2 "}) {
        EXPECT_EQ(Value(table, board + "Interface Type"), "PCI Express");
        EXPECT_EQ(Value(table, board + "Link Width"), "8");
        EXPECT_EQ(Value(table, board + "Link Speed (GT/s)"), "5");
        // Eight lanes at 5 GT/s carry 40 Gbit/s raw; the 8b/10b coding of that link speed leaves
        // 32 Gbit/s, or 4 GB/s.
        EXPECT_EQ(Value(table, board + "Peak Transfer Rate (B/s)"), "4 G");
        EXPECT_EQ(Value(table, board + "CPLD Version"), "30.03");
        EXPECT_EQ(Value(table, board + "FPGA Version"), "18.10");
        EXPECT_EQ(Value(table, board + "ASoPC Signature"), "0A120304");
        // The six option bytes in hex, from the highest address down: AB from 263, three zero
        // bytes from 262 to 260, 0A (0x02 | 0x08) from 259 and 82 (0x02 | 0x80) from 258. The two
        // literals join into one string.
        EXPECT_EQ(Value(table, board + "Board Options"), "AB000000"
                                                         "0A82");
    }
    std::vector<std::string> options;
    // Compares the whole label, so the "Board Options" row with the hex bytes is not picked up.
    // The label repeats, one row per option, hence the loop instead of Value().
    for (const auto& row : table["rows"])
        if (row[0]["text"] == "Board 1 Board Option")
            options.push_back(row[1]["text"]);
    // The wideband bit in byte 259 and the bits in byte 263 add no row of their own.
    EXPECT_EQ(options,
              (std::vector<std::string>{"External clock", "Advanced 10 MHz PLL", "Dual edge sampling"}));

    for (std::uint32_t b = 1; b <= 2; ++b)
        script().capabilities[{b, 0x10000030}] = 3; // 8 GT/s
    // Fetched again because the earlier table still shows the old link speed. The lane count is
    // unchanged at 8.
    table = SystemTable();
    EXPECT_EQ(Value(table, "Board 1 Link Speed (GT/s)"), "8");
    EXPECT_EQ(Value(table, "Board 2 Peak Transfer Rate (B/s)"), "8 G");
}

TEST_F(CalReportSystemTest, DatabaseRowsLeaveOutTheSerialAndTheDates)
{
    // The ids are deliberately out of order. The two lists line up by position: 13 stands at the
    // place of id 1 and 1234 at that of id 2.
    script().configIds = {10, 3, 1, 7, 2, 4, 6, 12};
    script().configValues = {0, 0, 13, 0, 1234, 0, 0, 0};
    const nlohmann::json table = SystemTable();
    std::vector<std::string> items;
    for (const auto& row : table["rows"]) {
        // Labels are collected without their prefix, which is eight characters long including the
        // space, so that they compare directly with Item().
        const std::string label = row[0]["text"];
        if (label.starts_with("Board 1 "))
            items.push_back(label.substr(8));
    }
    using kvx::config_db_id_t;
    // These items must each have a row, whatever other rows the board has.
    for (const config_db_id_t id : {config_db_id_t::on_board_memory, config_db_id_t::board_type,
                                    config_db_id_t::options, config_db_id_t::miscellaneous})
        EXPECT_NE(std::find(items.begin(), items.end(), Item(id)), items.end()) << Item(id);
    for (const config_db_id_t id : {config_db_id_t::serial_number, config_db_id_t::last_cal_date,
                                    config_db_id_t::next_cal_date, config_db_id_t::first_cal_date})
        EXPECT_EQ(std::find(items.begin(), items.end(), Item(id)), items.end()) << Item(id);
    // This test writes nothing to the EEPROM, so there are no option bytes to show.
    EXPECT_EQ(Value(table, "Board 1 Board Options"), "<none>");
    // The serial number has a row of its own outside the database items, and its text begins with
    // a letter, not with the bare number.
    EXPECT_EQ(Value(table, "Board 1 Serial Number").substr(0, 1), "S");
}

} // namespace
} // namespace korvel::test
