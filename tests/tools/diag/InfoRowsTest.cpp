/*
 * Exercises the code that gathers name and value rows about the system and the board: the
 * operating system's name from an os-release file, the processor architecture, and the rows built
 * from an EEPROM image or from board database entries. The helpers build an image holding a chosen
 * calibration date and look rows up by name. Most tests run a table of inputs through one function
 * and compare texts exactly. Where faults are reported through the log, a LogCapture made before
 * the call shows whether a line was written.
 */
#include "tools/diag/InfoRows.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QDate>
#include <fmt/format.h>
#include <gtest/gtest.h>

using namespace korvel::test;

namespace info {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Row.
// Without it a failed comparison of two rows would not show their name and value in this form.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << '(' << row.name << ", " << row.value << ')';
}
} // namespace info

namespace {

// A fixed locale keeps the expected dates independent of the locale of the machine running the
// tests.
const QLocale kBritish(QLocale::English, QLocale::UnitedKingdom);

// Expected dates go through the same locale and short format that the rows are asked to use, so
// the table below need not spell out Qt's format.
std::string British(int year, int month, int day)
{
    return kBritish.toString(QDate(year, month, day), QLocale::ShortFormat).toStdString();
}

// The image with the latest calibration date's six digit bytes.
eeprom::Image WithDate(std::initializer_list<std::uint8_t> digits)
{
    // The braces clear the rest of the image, so no option bit is set unless a test sets it.
    eeprom::Image image{};
    // The digits lie in consecutive bytes as values, not characters: two for the day, two for the
    // month, two for the year. {0, 7, 0, 3, 2, 4} is 7 March 2024.
    std::size_t at = eeprom::kLastCalDate;
    for (std::uint8_t d : digits)
        image[at++] = d;
    return image;
}

// Returns the first row of that name, or null if there is none. The pointer points into rows and
// is lost once that vector grows or goes away.
const info::Row* Find(const info::Rows& rows, const std::string& name)
{
    for (const auto& row : rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

} // namespace

TEST(InfoRows, OsNameFromOsRelease)
{
    TempHome home;
    LogCapture log;
    const auto file = home.Root() / "os-release";
    // PRETTY_NAME wins even when NAME comes first, and NAME serves when it is absent. Either kind
    // of quote is stripped, an escaped quote inside is restored, and a carriage return at the
    // line's end is not part of the name.
    const struct
    {
        const char* text;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"ID=alpine\nNAME='Alpine Linux'\n", "Alpine Linux"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\r\n", "Say \"hi\""},
        {"NAME=Plain\n", "Plain"},
    };
    for (const auto& c : cases) {
        WriteFileBytes(file, c.text);
        EXPECT_EQ(info::ReadOsName(file), c.name) << c.text;
    }
    EXPECT_TRUE(log.Lines().empty());

    // A file with neither name and a file that does not exist both give an empty text; the code in
    // the logged line tells them apart.
    WriteFileBytes(file, "ID=none\n");
    EXPECT_EQ(info::ReadOsName(file), "");
    EXPECT_TRUE(log.Has("Query for operating system name failed. Error code = 0x3D"));
    EXPECT_EQ(info::ReadOsName(home.Root() / "missing"), "");
    EXPECT_TRUE(log.Has("Query for operating system name failed. Error code = 0x2"));
    // The running system names itself.
    EXPECT_FALSE(GetWindowsVersionName().empty());
}

TEST(InfoRows, ArchitectureNumbersAndTexts)
{
    // Number and text are checked separately because they differ in detail: aarch64 has its own
    // number, 12, yet shares the text "unknown" with machines that map to 0xFFFF.
    const struct
    {
        const char* machine;
        int number;
        const char* text;
    } cases[] = {
        {"x86_64", 9, "64-bit"}, {"i686", 0, "32-bit"},      {"i386", 0, "32-bit"},
        {"armv7l", 5, "ARM"},    {"aarch64", 12, "unknown"}, {"riscv64", 0xFFFF, "unknown"},
        {"", 0xFFFF, "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(info::ArchitectureOfMachine(c.machine), c.number) << c.machine;
        EXPECT_EQ(info::ArchitectureText(info::ArchitectureOfMachine(c.machine)), c.text) << c.machine;
    }
#if defined(__x86_64__)
    // The expected number is known only for an x86-64 build, hence the guard.
    EXPECT_EQ(info::NativeArchitecture(), 9);
#endif
}

TEST(InfoRows, EepromDatesAndTheirFallback)
{
    // The next date is 365 days after the latest, not the same day a year on: 1 January 2000 leads
    // to 31 December 2000. Digits that form no real date are shown as plain year/month/day numbers
    // without a next date. With 0xFF in each byte a pair gives 255 * 10 + 255 = 2805, and the year
    // 2000 + 2805 = 4805.
    const struct
    {
        std::initializer_list<std::uint8_t> digits;
        std::string latest;
        std::string next; // empty: no Next row
    } cases[] = {
        {{0, 7, 0, 3, 2, 4}, British(2024, 3, 7), British(2025, 3, 7)},
        {{0, 1, 0, 1, 0, 0}, British(2000, 1, 1), British(2000, 12, 31)}, // a leap year
        {{3, 1, 1, 2, 2, 5}, British(2025, 12, 31), British(2026, 12, 31)},
        {{0, 1, 1, 3, 2, 4}, "2024/13/01", ""},                       // month 13
        {{3, 0, 0, 2, 2, 3}, "2023/02/30", ""},                       // 30 February
        {{0, 0, 0, 0, 0, 0}, "2000/00/00", ""},                       // nothing written
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "4805/2805/2805", ""}, // an erased image
    };
    for (const auto& c : cases) {
        info::Rows rows;
        info::AppendEepromRows(rows, WithDate(c.digits), kBritish);
        const info::Row* latest = Find(rows, "Latest Calibration");
        // Stops the test here, as the next check dereferences the pointer.
        ASSERT_NE(latest, nullptr);
        EXPECT_EQ(latest->value, c.latest);
        const info::Row* next = Find(rows, "Next Calibration");
        EXPECT_EQ(next ? next->value : std::string(), c.next) << c.latest;
    }
    // The one literal date: it pins the day-first form that the computed expectations above take
    // for granted.
    EXPECT_EQ(British(2024, 3, 7), "07/03/2024");
}

TEST(InfoRows, EepromOptionWordAndFlags)
{
    const struct
    {
        std::size_t byte;
        int bit;
        const char* text;
    } flags[] = {
        {258, 1, "External clock"},
        {258, 2, "Dual-port memory"},
        {258, 3, "180 MHz Osclillator"},
        {258, 4, "LVTTL External clock"},
        {258, 6, "Alternate input range"},
        {258, 7, "Advanced 10 MHz PLL"},
        {259, 0, "2 GHz ADC"},
        {259, 1, "Dual edge sampling"},
        {259, 2, "Alternate clock phase"},
        {259, 3, "Wideband"},
    };
    for (const auto& f : flags) {
        // A valid date is needed for the row count below: the option word, one option text, the
        // latest and the next calibration make four.
        eeprom::Image image = WithDate({0, 1, 0, 1, 0, 0});
        image[f.byte] = static_cast<std::uint8_t>(1u << f.bit);
        info::Rows rows;
        info::AppendEepromRows(rows, image, kBritish);
        ASSERT_EQ(rows.size(), 4u) << f.text;
        EXPECT_EQ(rows[1], (info::Row{"Board Option", f.text}));
    }
    // Bits without a text show in the word only; the word is most significant byte first.
    eeprom::Image image = WithDate({0, 1, 0, 1, 0, 0});
    // Bytes 258 to 263 become 1 to 6, then byte 259 becomes 0xF0. Read from the last byte to the
    // first, that is 06 05 04 03 F0 01.
    for (std::size_t i = 258; i < 264; ++i)
        image[i] = static_cast<std::uint8_t>(i - 258 + 1);
    image[258] |= 0x01;
    image[259] = 0xF0;
    info::Rows rows;
    info::AppendEepromRows(rows, image, kBritish);
    EXPECT_EQ(rows.front(), (info::Row{"Board Options", "06050403F001"}));
    // Word, latest and next calibration: bit 0 of byte 258 and the upper four bits of byte 259
    // added no option row.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].name, "Latest Calibration");
}

TEST(InfoRows, DatabaseDatesAndOptions)
{
    using kvx::config_db_id_t;
    LogCapture log;
    // Bit 12 and bit 47, one in each 32-bit half of the word. The cast matters: shifting a plain
    // int by 47 would be undefined.
    const kvx::board_option_set_t options = kvx::options_from_bits(0x1000 | (std::uint64_t{1} << 47));
    // Deliberately not in row order: the last calibration date comes after the options here but
    // before them in the rows. Board type and serial number produce no row.
    const std::vector<kvx::board_config_entry_t> entries = {
        {config_db_id_t::next_cal_date, kvx::date_t{2026, 5, 4}},
        {config_db_id_t::board_type, kvx::board_type_t(13)},
        {config_db_id_t::options, options},
        {config_db_id_t::serial_number, std::uint32_t{123}},
        {config_db_id_t::last_cal_date, kvx::date_t{2025, 5, 4}},
    };
    info::Rows rows;
    info::AppendDatabaseRows(rows, entries);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (info::Row{"Next calibration date", "2026-05-04"}));
    EXPECT_EQ(rows[1], (info::Row{"Last calibration date", "2025-05-04"}));
    EXPECT_EQ(rows[2], (info::Row{"Board Options", "0000800000001000"}));
    EXPECT_EQ(rows[3], (info::Row{"Board Option", "Low crosstalk"}));
    EXPECT_EQ(rows[4].name, "Board Option");
    EXPECT_EQ(rows[4].value, fmt::format("{}", kvx::board_option_t(kvx::high_option_t::oem_fpga)));
    EXPECT_TRUE(log.Lines().empty());

    // The options entry must occur exactly once and hold an option set. A wrong value type has its
    // own message, while a missing and a duplicate entry share one.
    const struct
    {
        std::vector<kvx::board_config_entry_t> entries;
        const char* line;
    } faults[] = {
        {{{config_db_id_t::options, std::uint32_t{0}}},
         "[CInfoDlg::InsertBoardItems] Error: could not extract board options from board database's value "
         "variant"},
        {{}, "[CInfoDlg::InsertBoardItems] Error: could not read board options from board database"},
        {{{config_db_id_t::options, options}, {config_db_id_t::options, options}},
         "[CInfoDlg::InsertBoardItems] Error: could not read board options from board database"},
    };
    for (const auto& f : faults) {
        // Two faults expect the same line, so one left from an earlier round could hide a missing
        // one.
        log.Clear();
        info::Rows none;
        info::AppendDatabaseRows(none, f.entries);
        EXPECT_TRUE(none.empty()) << f.line;
        EXPECT_TRUE(log.Has(f.line)) << f.line;
    }
}
