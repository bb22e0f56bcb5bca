/*
 * Checks the system property rows of the bus benchmark report against a scripted driver. Each test
 * writes capabilities, EEPROM bytes or configuration ids into the script, and Rows() then reopens
 * the board system and asks a benchmark run for its properties without starting it. The order
 * matters: a script change shows only in rows fetched after it. Rows are looked up by name, with
 * the board number as a prefix.
 */
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "tests/acquisition/RecordingRunFixture.h"
#include "tests/tools/bench/BusBenchmarkFixture.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"
#include "tools/bench/BusBenchmarkRun.h"

#include <ctime>
#include <sstream>

using namespace korvel::test;

namespace {

// The bus benchmark's property rows of two PCI Express boards of the stand-in driver.
class BusBenchmarkDriverRows : public DiagToolFixture
{
protected:
    BusBenchmarkDriverRows()
    {
        // Capabilities are keyed by board number, counted from 1, and capability id. Both boards
        // get the same values.
        for (std::uint32_t b = 1; b <= 2; ++b) {
            script().capabilities[{b, 0x10000031}] = 4; // lanes
            script().capabilities[{b, 0x10000030}] = 3; // 8 GT/s
            script().capabilities[{b, 0x1000002C}] = 0x0A120304; // the signature word
        }
    }
    // Returns a reference, so tests change the driver's own script and not a copy.
    StandInScript& script() { return driver->script; }
    std::vector<BenchmarkRow> Rows()
    {
        // A fresh system each time, so that it reads the script as it is now.
        CGlobal::Instance().m_boardSystem->Close();
        EXPECT_TRUE(CGlobal::Instance().m_boardSystem->Open(nullptr));
        // The host, view and run live only for this call. Asking for the properties needs neither
        // StartBenchmark nor Begin.
        FakeRecordingHost host(*CGlobal::Instance().m_boardSystem);
        RecordingBenchmarkView view;
        CBusBenchmarkRun run(host, view, CConfig::Instance());
        return run.SystemProperties();
    }
    static std::string Find(const std::vector<BenchmarkRow>& rows, const std::string& name)
    {
        for (const BenchmarkRow& row : rows)
            if (row.name == name)
                return row.value;
        return "<none>";
    }
};

TEST_F(BusBenchmarkDriverRows, BusVersionsAndEepromOptionsOfEachBoard)
{
    ASSERT_TRUE(opened);
    // Each board has its own EEPROM: both get the same options and date.
    for (std::uint32_t board : {1u, 2u}) {
        auto& image = script().EepromOf(board);
        // Clears the whole image first, so that only the bytes set below can produce options or a
        // date.
        std::fill(image.begin(), image.end(), 0);
        image[258] = 0x02 | 0x80;
        image[259] = 0x02;
        image[263] = 0xAB;
        // One decimal digit per byte, stored as plain numbers and not as characters: day, month
        // and two-digit year.
        const std::uint8_t date[6] = {1, 5, 0, 3, 2, 4}; // 15.03.2024
        std::copy(date, date + 6, image.begin() + 284);
    }
    const auto rows = Rows();
    EXPECT_EQ(Find(rows, "Board Count"), "2");
    EXPECT_EQ(Find(rows, "Driver Version"), "7.0.0");
    EXPECT_NE(Find(rows, "DLL Version"), "<none>");
    for (const char* board : {"Board 1 ", "Board 2 "}) {
        const std::string p = board;
        EXPECT_EQ(Find(rows, p + "Interface Type"), "PCI Express");
        EXPECT_EQ(Find(rows, p + "Link Width"), "4");
        EXPECT_EQ(Find(rows, p + "Link Speed (GT/s)"), "8");
        // 4 lanes x 8e9 bits per second / 8 bits per byte = 4e9 bytes per second; nothing is taken
        // off for line encoding.
        EXPECT_EQ(Find(rows, p + "Peak Transfer Rate (B/s)"), FormatSiValue(4 * 8e9 / 8, ""));
        EXPECT_EQ(Find(rows, p + "CPLD Version"), "30.03");
        EXPECT_EQ(Find(rows, p + "FPGA Version"), "18.10");
        // Printed as eight hexadecimal digits, leading zero included.
        EXPECT_EQ(Find(rows, p + "ASoPC Signature"), "0A120304");
        // The six bytes from 258 to 263 printed highest first: AB, 00, 00, 00, 02, 82.
        EXPECT_EQ(Find(rows, p + "Board Options"), "AB0000000282");
    }
    std::vector<std::string> options;
    // Option rows share one name, so they are gathered here in order. The low bytes 0x0282 have
    // three bits set and three rows are expected; 0xAB in the top byte adds none.
    for (const BenchmarkRow& row : rows)
        if (row.name == "Board 1 Board Option")
            options.push_back(row.value);
    EXPECT_EQ(options, (std::vector<std::string>{"External clock", "Advanced 10 MHz PLL", "Dual edge sampling"}));
    std::tm when{};
    when.tm_mday = 15;
    // tm counts months from 0 and years from 1900, so 2 is March and 124 is 2024.
    when.tm_mon = 2;
    when.tm_year = 124;
    char text[64];
    // The %x format depends on the locale, so the expected text is made with strftime and not
    // written out.
    EXPECT_EQ(Find(rows, "Board 1 Latest Calibration"), std::string(text, std::strftime(text, sizeof text, "%x", &when)));

    auto& second = script().EepromOf(2);
    // Only the two day digits change. Rows() opens the system again and so reads the changed
    // bytes.
    second[284] = 3; // day 35
    second[285] = 5;
    EXPECT_EQ(Find(Rows(), "Board 2 Latest Calibration"), "Invalid DateTime");
}

TEST_F(BusBenchmarkDriverRows, DatabaseRowsFollowTheDatabaseOrder)
{
    ASSERT_TRUE(opened);
    // The ids are out of numeric order, so rows sorted by id would fail the comparison below.
    script().configIds = {10, 3, 1, 7, 2, 4, 12};
    script().configValues = {0, 0, 13, 0, 1234, 0, 0};
    const auto rows = Rows();
    std::vector<std::string> names;
    // Keeps the rows of board 1 and drops the 8 characters of "Board 1 ".
    for (const BenchmarkRow& row : rows)
        if (row.name.rfind("Board 1 ", 0) == 0)
            names.push_back(row.name.substr(8));
    // Takes the row name from the id's own stream output, so the test does not repeat those texts.
    const auto item = [](kvx::config_db_id_t id) {
        std::ostringstream s;
        s << id;
        return s.str();
    };
    using kvx::config_db_id_t;
    std::vector<std::string> db;
    // Filters out rows that do not come from the database. The names for on_board_memory and
    // miscellaneous pass the filter but are not expected, so a row for either one fails the test.
    for (const std::string& name : names)
        if (name == item(config_db_id_t::next_cal_date) || name == item(config_db_id_t::board_type) ||
            name == item(config_db_id_t::last_cal_date) || name == item(config_db_id_t::serial_number) ||
            name == item(config_db_id_t::options) || name == item(config_db_id_t::on_board_memory) ||
            name == item(config_db_id_t::miscellaneous))
            db.push_back(name);
    EXPECT_EQ(db, (std::vector<std::string>{item(config_db_id_t::next_cal_date), item(config_db_id_t::board_type),
                                            item(config_db_id_t::last_cal_date),
                                            item(config_db_id_t::serial_number), item(config_db_id_t::options)}));
    // The hexadecimal options row of the EEPROM test must be absent when the board lists
    // configuration ids.
    EXPECT_EQ(Find(rows, "Board 1 Board Options"), "<none>");
}

} // namespace
