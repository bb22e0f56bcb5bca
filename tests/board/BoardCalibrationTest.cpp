/*
 * Checks where a board's calibration values live and how they are read, written and dated. Boards
 * without databases keep them in a 512-byte EEPROM image, in a table whose index depends on board
 * type, channel, range and impedance. Boards with both driver databases use numbered stores
 * instead, and the EEPROM setter then leaves the image alone. TestBoard supplies boards by type
 * number, StandInDriver plays the driver from a script that tests change and read back, and
 * LogCapture holds the messages that go with refused requests.
 */
#include "board/EepromImage.h"
#include "board/EepromImageFile.h"
#include "core/Config.h"
#include "core/PackedDate.h"
#include "kvx/BoardCapabilities.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoard.h"

#include <boost/optional/optional_io.hpp>
#include <chrono>
#include <gtest/gtest.h>

using korvel::test::LogCapture;
using korvel::test::StandInDriver;
using korvel::test::TestBoard;
using namespace kvx;

namespace {

// Today's date in packed form, for comparison with dates the board stamps. It is the UTC day,
// because system_clock counts UTC and no time zone is applied.
std::uint32_t Today()
{
    using namespace std::chrono;
    const year_month_day d{floor<days>(system_clock::now())};
    return PackDate(static_cast<unsigned>(int(d.year())), unsigned(d.month()), unsigned(d.day()));
}

// The first input range the model has at the impedance.
std::int32_t FirstRange(std::uint32_t type, impedance_t impedance)
{
    const auto ranges =
        kvu::supported_input_ranges(static_cast<board_type_t>(type), impedance, false, {1, 0});
    // 0 stands for a model that has no range at this impedance.
    return ranges.empty() ? 0 : static_cast<std::int32_t>(ranges.front());
}

// Compares whole lines, so text must match the message exactly. The local copy makes begin() and
// end() belong to the same container.
bool HasLine(const LogCapture& log, const std::string& text)
{
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

} // namespace

// Channels are passed as one-bit masks, 0x1 for A and 0x2 for B, and the result is the index of
// the first entry for that channel, range and impedance. Requests outside the table return false
// and log a numbered message.
TEST(BoardCalibration, TableEntryIndexByType)
{
    LogCapture log;
    std::uint32_t e = 0;
    auto kv101 = TestBoard::OfModel(1);
    const std::int32_t z1 = 1;
    // The index is checked only when the model supports the range at this impedance.
    if (kv101.IsInputRangeIdSupported(2, z1)) {
        ASSERT_TRUE(kv101.GetCalTableEntryBase(0x1, 2, z1, e));
        EXPECT_EQ(e, 4u);
    }
    if (kv101.IsInputRangeIdSupported(1, z1)) {
        ASSERT_TRUE(kv101.GetCalTableEntryBase(0x2, 1, z1, e));
        EXPECT_EQ(e, 80u);
    }
    EXPECT_FALSE(kv101.GetCalTableEntryBase(0x4, 2, z1, e)) << "channel C on a 2-channel board";
    EXPECT_TRUE(HasLine(log, "[888] Unsupported channel Id 4"));
    EXPECT_FALSE(kv101.GetCalTableEntryBase(0x3, 2, z1, e)) << "two channels at once are no channel";
    EXPECT_FALSE(kv101.GetCalTableEntryBase(0x1, 999, z1, e));
    EXPECT_TRUE(HasLine(log, "[889] Unsupported input range Id 999 impedance Id 1"));

    // Type 30: ranges 58 and 60 take the second half of a channel's six entries.
    auto kv130 = TestBoard::OfModel(30);
    for (const auto& [range, expected] :
         {std::pair{60, 9u}, std::pair{58, 9u}, std::pair{7, 6u}, std::pair{10, 6u}}) {
        // Finds an impedance the range exists at and stops after the first one. A range with none
        // is passed over.
        for (const std::int32_t z : {1, 2, 4, 8, 16}) {
            if (!kv130.IsInputRangeIdSupported(range, z))
                continue;
            // Channel B starts at entry 6. Ranges 58 and 60 add 3, which gives 9; ranges 7 and 10
            // stay at 6.
            ASSERT_TRUE(kv130.GetCalTableEntryBase(0x2, range, z, e));
            EXPECT_EQ(e, expected) << range;
            break;
        }
    }
    kv130.SetBoardOption64(true); // its alternate ranges: +/- 500 mV, which the table lacks
    // An unknown range is not a failure here: the call returns true with the first entry of the
    // channel, 6, and logs a line.
    ASSERT_TRUE(kv130.GetCalTableEntryBase(0x2, 8, 2, e));
    EXPECT_EQ(e, 6u);
    EXPECT_TRUE(HasLine(log, "Board::GetCalTableEntryBase: Unknown range for KV130"));
    auto kv113alt = TestBoard::OfModel(13);
    kv113alt.SetBoardOption64(true);
    ASSERT_TRUE(kv113alt.GetCalTableEntryBase(0x1, 8, 2, e));
    // 21 in all: 3 * 2 - 3 = 3 for impedance 2 on channel A, plus 18 for the alternate ranges.
    // Channel B would have 49 in place of the 0.
    EXPECT_EQ(e, 3u * 2 + 0 - 3 + 18);

    // Type 13: ranges 5-7, 10-12 and the rest.
    auto kv113 = TestBoard::OfModel(13);
    const std::int32_t r13 = FirstRange(13, impedance_t::ohm_50);
    ASSERT_TRUE(kv113.GetCalTableEntryBase(0x2, r13, 2, e));
    // The index for ranges outside both groups: 6 + 49 - 3 = 52. Within the groups it moves by 6
    // per range: range 5 gives 30 + 6 + 49 - 27 = 58, and range 10 gives 3 * 10 + 49 - 3 = 76.
    std::int32_t expected = 3 * 2 + 49 - 3;
    if (r13 >= 5 && r13 <= 7)
        expected = 6 * r13 + 3 * 2 + 49 - 27;
    else if (r13 >= 10 && r13 <= 12)
        expected = 3 * (2 + 2 * r13 - 12) + 49 - 3;
    EXPECT_EQ(e, static_cast<std::uint32_t>(expected));

    auto kv158 = TestBoard::OfModel(58);
    const std::int32_t r58 = FirstRange(58, impedance_t::ohm_50);
    // Type 58 has no place in the EEPROM table, so even a range the model supports is refused.
    EXPECT_FALSE(kv158.GetCalTableEntryBase(0x1, r58, 2, e));
    EXPECT_TRUE(HasLine(log, "[890] Unsupported board type 58"));
}

TEST(BoardCalibration, TableEntriesInBytesAndWords)
{
    // KV101: 8-bit gain and offset DACs, byte entries.
    auto kv101 = TestBoard::OfModel(1);
    const std::int32_t r1 = FirstRange(1, impedance_t::ohm_1M);
    CBoard::EepromImage image{};
    ASSERT_TRUE(kv101.SetCalTableEntry(image, 0x1, r1, 1, 0x1A2, 0x33, 0x44));
    std::uint32_t e = 0;
    ASSERT_TRUE(kv101.GetCalTableEntryBase(0x1, r1, 1, e));
    // The byte table starts at offset 294, and the gain is the first value of an entry: 0x1A2 is
    // cut to 0xA2.
    EXPECT_EQ(image[294 + e], 0xA2) << "a byte keeps the low 8 bits";
    int gain = 0, offset = 0, position = 0;
    ASSERT_TRUE(kv101.GetCalTableEntry(image, 0x1, r1, 1, 2, gain, offset, position));
    EXPECT_EQ(gain, 0xA2);
    EXPECT_EQ(offset, 0x33);
    EXPECT_EQ(position, 0x44);

    // KV113: 16-bit offset DAC, 8-bit gain shared by channel A (high byte) and B (low byte).
    auto kv113 = TestBoard::OfModel(13);
    ASSERT_EQ(kv113.GetCalDacBits(), 16);
    const std::int32_t r13 = FirstRange(13, impedance_t::ohm_50);
    // Cleared so that bytes written for the previous board cannot satisfy the checks.
    image = {};
    ASSERT_TRUE(kv113.SetCalTableEntry(image, 0x1, r13, 2, 0x5A, 0x1234, 0x8765));
    ASSERT_TRUE(kv113.GetCalTableEntryBase(0x1, r13, 2, e));
    // Word 147 is byte 294, the same table start counted in 16-bit units. Channel A's gain 0x5A
    // fills the high byte, and the low byte stays 0 because channel B has not been written.
    EXPECT_EQ(eeprom::Word(image, 147 + e), 0x5A00);
    ASSERT_TRUE(kv113.GetCalTableEntry(image, 0x1, r13, 2, 2, gain, offset, position));
    EXPECT_EQ(gain, 0x5A);
    EXPECT_EQ(offset, 0x1234);
    // The top bit of 0x8765 is set, yet the position comes back positive, so the word is not
    // sign-extended.
    EXPECT_EQ(position, 0x8765);
    ASSERT_TRUE(kv113.GetCalTableEntry(image, 0x2, r13, 2, 2, gain, offset, position));

    // KV125: 14-bit gain, word entries masked to 16 bits.
    auto kv125 = TestBoard::OfModel(25);
    const std::int32_t r25 = FirstRange(25, impedance_t::ohm_50);
    image = {};
    // The gain 0x2ABC fits 14 bits, whose largest value is 0x3FFF, and takes a word of its own
    // instead of half of a shared one.
    ASSERT_TRUE(kv125.SetCalTableEntry(image, 0x2, r25, 2, 0x2ABC, 0x7FFF, 0x0102));
    ASSERT_TRUE(kv125.GetCalTableEntry(image, 0x2, r25, 2, 2, gain, offset, position));
    EXPECT_EQ(gain, 0x2ABC);
    EXPECT_EQ(offset, 0x7FFF);
    EXPECT_EQ(position, 0x0102);

    // Channel trims of types 32, 34, 37 only.
    auto kv132 = TestBoard::OfModel(32);
    image = {};
    // For channel B, selector 1 goes to word 230 and selector 2 to word 229; selector 3 is
    // refused.
    EXPECT_TRUE(kv132.SetEepromChannelTrim(image, 0x2, 1, 0x4321));
    EXPECT_EQ(eeprom::Word(image, 230), 0x4321);
    EXPECT_TRUE(kv132.SetEepromChannelTrim(image, 0x2, 2, 0x0101));
    EXPECT_EQ(eeprom::Word(image, 229), 0x0101);
    EXPECT_FALSE(kv132.SetEepromChannelTrim(image, 0x2, 3, 1));
    // Refused for the board type, since these arguments are otherwise of the accepted kind.
    EXPECT_FALSE(kv113.SetEepromChannelTrim(image, 0x1, 1, 1));
}

TEST(BoardCalibration, NominalValuesWithoutDatabases)
{
    auto kv113 = TestBoard::OfModel(13); // 8-bit gain, 16-bit offset and position
    std::int32_t gain = 0, offset = 0, position = 0;
    ASSERT_TRUE(kv113.GetNominalCalValues(channel_t::a, input_range_t::pm_1V, impedance_t::ohm_50,
                                          coupling_t::dc, gain, offset, position));
    // Half of the DAC range: 2^7 = 128 for 8 bits and 2^15 = 32768 for 16 bits.
    EXPECT_EQ(gain, 128);
    EXPECT_EQ(offset, 32768);
    EXPECT_EQ(position, 32768);
    EXPECT_EQ(kv113.GetCalPolarity3(), -1);
    EXPECT_EQ(TestBoard::OfModel(23).GetCalPolarity3(), 1);
    EXPECT_TRUE(kv113.HasCalValue(calibration_db_id_t::varicap, channel_t::a, input_range_t::pm_1V,
                                  impedance_t::ohm_50, coupling_t::dc));
    EXPECT_FALSE(kv113.HasCalValue(calibration_db_id_t::amplitude_uV, channel_t::a, input_range_t::pm_1V,
                                   impedance_t::ohm_50, coupling_t::dc));

    EXPECT_TRUE(kv113.StageCalTableEntry(0x2, 1, 2, 3));
    // Three staged values set three mask bits, 1 + 2 + 4 = 7, and stay available by index.
    EXPECT_EQ(kv113.PendingMask(), 7u);
    EXPECT_EQ(kv113.PendingChannel(), 2u);
    EXPECT_EQ(kv113.PendingValues()[2], 3);
    EXPECT_TRUE(kv113.StageCalValue(9, -5));
    // A single value uses one bit, 16, and replaces the table entry staged before; a combined mask
    // would be 23.
    EXPECT_EQ(kv113.PendingMask(), 16u);
    EXPECT_EQ(kv113.PendingValue(), -5);
}

// The update copies the calibration tables into the board's EEPROM, stamps the last date and keeps
// the first date only if it is a real day not before the reference date. The second argument
// clears bit 7 of the flags when true and sets it when false.
TEST(BoardCalibration, EepromCalibrationDates)
{
    auto kv113 = TestBoard::OfModel(13);
    CBoard::EepromImage calibrated{};
    // Two bytes of the table area, the second being the last byte of the image; both must arrive
    // on the board.
    calibrated[300] = 0xAB;
    calibrated[511] = 0xCD;
    calibrated[100] = 0xEE; // outside the tables: not copied

    // A board whose first-calibration bytes are all 0 gets today for both dates.
    kv113.eeprom = {};
    kv113.eeprom[eeprom::kFlags] = 0x80;
    ASSERT_TRUE(kv113.UpdateEepromCalibrationDates(calibrated, true));
    EXPECT_EQ(kv113.Calls(TestBoard::Call::EepromWrite), 1);
    EXPECT_EQ(eeprom::Date(kv113.eeprom, eeprom::kFirstCalDate), Today());
    EXPECT_EQ(eeprom::Date(kv113.eeprom, eeprom::kLastCalDate), Today());
    EXPECT_EQ(kv113.eeprom[eeprom::kFlags], 0);
    EXPECT_EQ(kv113.eeprom[300], 0xAB);
    EXPECT_EQ(kv113.eeprom[511], 0xCD);
    EXPECT_EQ(kv113.eeprom[100], 0);

    // A valid first date not before the reference stays; the flag clear sets bit 7.
    eeprom::SetDate(kv113.eeprom, eeprom::kFirstCalDate, PackDate(2021, 5, 6));
    // Equal dates are the boundary: a first date on the reference day itself is still accepted.
    eeprom::SetDate(kv113.eeprom, eeprom::kReferenceDate, PackDate(2021, 5, 6));
    ASSERT_TRUE(kv113.UpdateEepromCalibrationDates(calibrated, false));
    EXPECT_EQ(eeprom::Date(kv113.eeprom, eeprom::kFirstCalDate), PackDate(2021, 5, 6));
    EXPECT_EQ(kv113.eeprom[eeprom::kFlags], 0x80);

    // Earlier than the reference, or 31 April: replaced by today.
    eeprom::SetDate(kv113.eeprom, eeprom::kReferenceDate, PackDate(2021, 6, 1));
    ASSERT_TRUE(kv113.UpdateEepromCalibrationDates(calibrated, false));
    EXPECT_EQ(eeprom::Date(kv113.eeprom, eeprom::kFirstCalDate), Today());
    // The reference goes back to 2020, so that only the impossible day can cause the replacement.
    eeprom::SetDate(kv113.eeprom, eeprom::kReferenceDate, PackDate(2020, 1, 1));
    eeprom::SetDate(kv113.eeprom, eeprom::kFirstCalDate, PackDate(2021, 4, 31));
    ASSERT_TRUE(kv113.UpdateEepromCalibrationDates(calibrated, false));
    EXPECT_EQ(eeprom::Date(kv113.eeprom, eeprom::kFirstCalDate), Today());

    kv113.eepromReadable = false;
    EXPECT_FALSE(kv113.UpdateEepromCalibrationDates(calibrated, false));
    // Four writes, one for each successful update above; the failed read stops the last call
    // before it writes.
    EXPECT_EQ(kv113.Calls(TestBoard::Call::EepromWrite), 4);
}

TEST(BoardCalibration, EepromImageFiles)
{
    LogCapture log;
    korvel::test::TempHome home;
    CBoard::EepromImage image{};
    // Marks the first and the last byte, so both ends of the image take part in the comparison.
    image[0] = 1;
    image[511] = 2;
    const auto path = home.Root() / "KV113_S000001_x.eeprom";
    ASSERT_TRUE(WriteEepromImageFile(image, path));
    // The file is the bare image, without a header or padding.
    EXPECT_EQ(std::filesystem::file_size(path), 512u);
    EXPECT_TRUE(IsSameEepromImage(image, path));
    // Only the copy in memory changes, so the file now differs by one byte.
    image[5] = 9;
    EXPECT_FALSE(IsSameEepromImage(image, path));

    // One byte short: the read fails with message 1001, and the file does not count as the same
    // image.
    std::filesystem::resize_file(path, 511);
    EXPECT_FALSE(IsSameEepromImage(image, path));
    // rfind() with position 0 can match only at the start, so this is a prefix test. The reason
    // after the dashes comes from the system and is left open.
    EXPECT_EQ(log.Lines().back().rfind("[1001] Read \"" + path.string() + "\" failed -- ", 0), 0u);
    EXPECT_FALSE(IsSameEepromImage(image, home.Root() / "missing.eeprom"));
    EXPECT_EQ(log.Lines().back().rfind("[1000] Open \"", 0), 0u);
    // The folder "no" does not exist and is not created, so opening the file fails.
    EXPECT_FALSE(WriteEepromImageFile(image, home.Root() / "no" / "such.eeprom"));
    EXPECT_EQ(log.Lines().back().rfind("[1002] Open \"", 0), 0u);
}

namespace {

// A board with both databases: gain (u16), offset (s16), position (u16) and varicap (u8)
// items of channel A at +/- 1 V, 50 Ohm, DC.
class DatabaseBoard : public ::testing::Test
{
protected:
    // Fills the driver script before a test makes its board. configIds and configValues are
    // parallel lists, so index 2 holds the value of ID 4.
    void SetUp() override
    {
        CConfig::Instance().UseSimulator = false;
        fake.script.configIds = {1, 2, 4, 6, 7, 8, 10};
        fake.script.configValues = {
            44, 1234, 0, Word(2020, 1, 1), Word(2023, 3, 3), Word(2020, 6, 1), Word(2024, 1, 1)};
        // Appends one record. The order of the calls fixes the position in the storeValues lists:
        // gain 0, offset 1, position 2, varicap 3.
        const auto add = [&](calibration_db_id_t id, calibration_db_type_t type, std::uint64_t min,
                             std::uint64_t max) {
            calibration_info_t info;
            info.id = id;
            info.type = type;
            // Limits are given as raw 64-bit patterns and read according to the type: 0x8000 is
            // -32768 for an s16 item.
            info.min = from_c<calibration_value_t>(min, type);
            info.max = from_c<calibration_value_t>(max, type);
            info.channels = {channel_t::a};
            info.impedances = {impedance_t::ohm_50};
            info.couplings = {coupling_t::dc};
            info.input_ranges = {input_range_t::pm_1V};
            fake.script.calibrationRecords.push_back(to_c(info));
        };
        add(calibration_db_id_t::gain, calibration_db_type_t::u16, 0, 4095);
        add(calibration_db_id_t::offset, calibration_db_type_t::s16, 0x8000, 0x7FFF);
        add(calibration_db_id_t::position, calibration_db_type_t::u16, 0, 65535);
        add(calibration_db_id_t::varicap, calibration_db_type_t::u8, 0, 255);
        // Store 2 holds the working values, where 0xFFF0 is an offset of -16. Store 4 holds the
        // nominal ones.
        fake.script.storeValues[2] = {2000, 0xFFF0, 30000, 7};
        fake.script.storeValues[4] = {2048, 0, 32768, 128};
    }
    void TearDown() override { CConfig::Instance().UseSimulator = false; }

    // Packs a date as year, month and day in bits 16 and up, 8 to 15 and 0 to 7: 2020-06-01
    // becomes 0x07E40601.
    static std::uint64_t Word(int y, int m, int d) { return (std::uint64_t(y) << 16) | (m << 8) | d; }

    StandInDriver fake;
};

} // namespace

TEST_F(DatabaseBoard, ValuesComeFromTheDatabase)
{
    auto board = TestBoard::OfModel(44);
    ASSERT_TRUE(board.HasConfigDatabase());
    ASSERT_TRUE(board.HasCalibrationDatabase());
    ASSERT_TRUE(board.UsesBoardDatabases());

    int gain = 0, offset = 0, position = 0;
    // An image of zeros, so the values read below cannot have come from the EEPROM.
    const CBoard::EepromImage none{};
    ASSERT_TRUE(board.GetCalTableEntry(none, 0x1, static_cast<int>(input_range_t::pm_1V), 2, 2, gain, offset,
                                       position));
    EXPECT_EQ(gain, 2000);
    EXPECT_EQ(offset, -16);
    EXPECT_EQ(position, 30000);

    std::int32_t g = 0, o = 0, p = 0;
    ASSERT_TRUE(board.GetNominalCalValues(channel_t::a, input_range_t::pm_1V, impedance_t::ohm_50,
                                          coupling_t::dc, g, o, p));
    // Nominal values are those of store 4, not a half scale computed from DAC bits as on a board
    // without databases.
    EXPECT_EQ(g, 2048);
    EXPECT_EQ(p, 32768);

    std::int32_t low = 0, high = 0;
    ASSERT_TRUE(board.GetCalValueRange(calibration_db_id_t::offset, channel_t::a, input_range_t::pm_1V,
                                       impedance_t::ohm_50, coupling_t::dc, &low, &high));
    EXPECT_EQ(low, -32768);
    EXPECT_EQ(high, 32767);
    // A null pointer is accepted for a limit the caller does not need.
    EXPECT_TRUE(board.GetCalValueRange(calibration_db_id_t::gain, channel_t::a, input_range_t::pm_1V,
                                       impedance_t::ohm_50, coupling_t::dc, nullptr, &high));
    EXPECT_EQ(high, 4095);
    EXPECT_FALSE(board.HasCalValue(calibration_db_id_t::null_offset, channel_t::a, input_range_t::pm_1V,
                                   impedance_t::ohm_50, coupling_t::dc));
    EXPECT_TRUE(board.HasCalValue(calibration_db_id_t::varicap, channel_t::a, input_range_t::pm_1V,
                                  impedance_t::ohm_50, coupling_t::dc));

    // Writes take their entries from store 2 and go to the store asked.
    ASSERT_TRUE(board.WriteCalTableEntryToDb(calibration_db_location_t::store_6, channel_t::a,
                                             input_range_t::pm_1V, impedance_t::ohm_50, coupling_t::dc, 2100,
                                             -20, 31000));
    EXPECT_EQ(fake.script.lastSetStore, 6u);
    // The offset -20 is stored as its 16-bit pattern, 0xFFEC. Varicap is not part of a table entry
    // and stays 0 in the new store.
    EXPECT_EQ(fake.script.storeValues[6], (std::vector<std::uint64_t>{2100, 0xFFEC, 31000, 0}));
    ASSERT_TRUE(board.WriteVaricapCalValue(calibration_db_location_t::store_6, channel_t::a,
                                           input_range_t::pm_1V, impedance_t::ohm_50, coupling_t::dc, 300));
    // The item is a u8, so 300 keeps its low 8 bits: 300 - 256 = 44.
    EXPECT_EQ(fake.script.storeValues[6][3], 44u);
    // The script has no null_offset record, so there is nothing to write to.
    EXPECT_FALSE(board.WriteNullOffsetCalValue(calibration_db_location_t::store_6, channel_t::a,
                                               input_range_t::pm_1V, impedance_t::ohm_50, coupling_t::dc, 1));

    // The EEPROM paths do nothing while the databases are in use.
    CBoard::EepromImage image{};
    // Reports success although the image stays untouched, so callers need not treat database
    // boards differently.
    EXPECT_TRUE(board.SetCalTableEntry(image, 0x1, static_cast<int>(input_range_t::pm_1V), 2, 1, 2, 3));
    EXPECT_EQ(image, CBoard::EepromImage{});
    EXPECT_EQ(board.GetCalPolarity(), 1);
    EXPECT_EQ(board.GetCalPolarity3(), 1);
}

// Writing the calibration stamps the dates and saves the values of store 2 in store 3. The flag
// works as in the EEPROM update: false sets the option bit, true clears it.
TEST_F(DatabaseBoard, CalibrationDatesAndCommit)
{
    auto board = TestBoard::OfModel(44);
    ASSERT_TRUE(board.WriteCalibrationDataBase(false));
    auto& h = board.GetDatabaseHandle();
    using namespace std::chrono;
    const year_month_day t{floor<days>(system_clock::now())};
    const date_t today{static_cast<std::int16_t>(int(t.year())),
                       static_cast<std::uint8_t>(unsigned(t.month())),
                       static_cast<std::uint8_t>(unsigned(t.day()))};
    EXPECT_EQ(h.get_board_config_date(config_db_id_t::last_cal_date), today);
    EXPECT_EQ(h.get_board_config_date(config_db_id_t::first_cal_date), today)
        << "first date before the test date";
    // Only the year is compared, which leaves open how 29 February is carried into the next year.
    EXPECT_EQ(h.get_board_config_date(config_db_id_t::next_cal_date)->year, today.year + 1);
    // Index 2 belongs to config ID 4; the option sits in the upper 32 bits of its value.
    EXPECT_EQ(fake.script.configValues[2] >> 32, 0x8000u) << "the flag clear sets the option";
    EXPECT_EQ(fake.script.lastSetStore, 3u);
    EXPECT_EQ(fake.script.storeValues[3], fake.script.storeValues[2]);

    // With the flag set the option is cleared; a first date after the test date stays.
    fake.script.configValues[3] = Word(2021, 2, 2);
    board_handle fresh(StandInDriver::BoardHandle());
    auto again = TestBoard::OfModel(44);
    ASSERT_TRUE(again.WriteCalibrationDataBase(true));
    EXPECT_EQ(fake.script.configValues[2] >> 32, 0u);
    EXPECT_EQ(again.GetDatabaseHandle().get_board_config_date(config_db_id_t::first_cal_date),
              (date_t{2021, 2, 2}));

    // A failed driver write is a false result, logged.
    LogCapture log;
    fake.ClearFailures();
    // The chosen return code, 536, has to turn up in the logged line.
    fake.Fail("KorvelSetBoardConfigValues", 536);
    auto failing = TestBoard::OfModel(44);
    EXPECT_FALSE(failing.WriteCalibrationDataBase(false));
    EXPECT_TRUE(HasLine(log, "Error: KorvelSetBoardConfigValues() return 536"));

    // Without databases nothing is written.
    fake.ClearFailures();
    // The config entries stay in the script, so the lack of calibration records alone makes the
    // write fail.
    fake.script.calibrationRecords.clear();
    auto plain = TestBoard::OfModel(44);
    EXPECT_FALSE(plain.WriteCalibrationDataBase(false));
}

TEST_F(DatabaseBoard, ExportBoardDataBases)
{
    korvel::test::TempHome home;
    LogCapture log;
    auto board = TestBoard::OfModel(44);
    ASSERT_TRUE(board.ExportBoardDataBases(home.Root().string()));
    int files = 0;
    // Adds 1 for each file with either extension; other files in the folder do not count.
    for (const auto& entry : std::filesystem::directory_iterator(home.Root()))
        files += entry.path().extension() == ".bdb" || entry.path().extension() == ".cal";
    EXPECT_EQ(files, 2);
    // The target folder has to exist; the export does not create it.
    EXPECT_FALSE(board.ExportBoardDataBases((home.Root() / "missing").string()));
    EXPECT_FALSE(log.Lines().empty());
}
