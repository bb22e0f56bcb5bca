/*
 * Checks how board_handle reads, caches, converts and writes the two databases of a board, by
 * comparing its results with a scripted driver's contents and call counts. The fixture sets up one
 * board before each test, and a handle built on it takes the item counts at that moment.
 * Configuration reads fill a cache in the handle that later lookups and copies use, and writes
 * renew it. Calibration values are fetched per store, while the item descriptions used for
 * searching are kept after the first search. Failures are scripted after construction, since
 * building a handle already calls the driver. A simulated board takes a separate path with a null
 * handle and fixed entries.
 */
#include "board/BoardHandle.h"

#include "core/Config.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/KvxError.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"

#include <algorithm>
#include <boost/optional/optional_io.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using korvel::test::LogCapture;
using korvel::test::StandInDriver;
using namespace kvx;

namespace {

// Widening to 64 bits comes before the shifts, to match the driver's value words. 29 February 2024
// gives 0x07E80000 | 0x200 | 0x1D = 0x07E8021D.
std::uint64_t DateWord(int year, int month, int day)
{
    return (std::uint64_t(year) << 16) | (std::uint64_t(month) << 8) | std::uint64_t(day);
}

// Both limits are converted with the item's own type, so the variants in min and max hold the same
// alternative as the item's values. One impedance and one coupling are fixed, which leaves channel
// and range to tell items apart.
calibration_info_t Info(calibration_db_id_t id, calibration_db_type_t type, std::set<channel_t> channels,
                        std::set<input_range_t> ranges)
{
    calibration_info_t info;
    info.id = id;
    info.type = type;
    info.min = from_c<calibration_value_t>(0, type);
    info.max = from_c<calibration_value_t>(0xFF, type);
    info.channels = std::move(channels);
    info.impedances = {impedance_t::ohm_50};
    info.couplings = {coupling_t::dc};
    info.input_ranges = std::move(ranges);
    return info;
}

// Catches Tchar_exception alone; another exception type passes through and fails the test. The
// text returned when nothing is thrown equals no driver message, so a missing exception shows up
// as a plain mismatch.
std::string MessageOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const Tchar_exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

// One board: type, serial, options and two dates in the configuration database; gain, offset
// and position of channel A at +/-1 V, and the gain of channel B, in the calibration database.
class BoardDatabase : public ::testing::Test
{
protected:
    using calibration_values_t = board_handle::calibration_values_t;

    void SetUp() override
    {
        CConfig::Instance().UseSimulator = false;
        fake.script.configIds = {1, 2, 4, 6, 7};
        // Paired by position with the ids above: 28 is the type that reads back as kv128, and the
        // last date sits at index 4, which a write test checks directly.
        fake.script.configValues = {28, 123456, 0x8000'0000'0000'0001ull, DateWord(2023, 4, 5),
                                    DateWord(2024, 2, 29)};
        const std::set<channel_t> a = {channel_t::a};
        const std::set<input_range_t> r = {input_range_t::pm_1V};
        // The order matters: the driver's records and the values of a store use the same positions
        // as this list.
        infos = {
            Info(calibration_db_id_t::gain, calibration_db_type_t::u8, a, r),
            Info(calibration_db_id_t::offset, calibration_db_type_t::s16, a, r),
            Info(calibration_db_id_t::position, calibration_db_type_t::s64, a, r),
            Info(calibration_db_id_t::gain, calibration_db_type_t::u16, {channel_t::b}, r),
        };
        for (const auto& info : infos)
            fake.script.calibrationRecords.push_back(to_c(info));
        // Raw words are read through the item types: 200 stays 200 as u8, 0xFFFE is -2 as s16, and
        // all ones is -1 as s64. The fourth value belongs to channel B and must not turn up in
        // reads of channel A.
        fake.script.storeValues[2] = {200, 0xFFFE, 0xFFFF'FFFF'FFFF'FFFFull, 40000};
        fake.script.storeValues[4] = {128, 0, 0, 32768};
    }
    void TearDown() override { CConfig::Instance().UseSimulator = false; }

    // Asks for four kinds although channel A has items for three. Varicap has none, so each result
    // also shows what a missing item yields.
    calibration_values_t ReadA(board_handle& h, calibration_db_location_t store)
    {
        return h.read_calibration_values(store, channel_t::a, input_range_t::pm_1V, impedance_t::ohm_50,
                                         coupling_t::dc,
                                         {calibration_db_id_t::gain, calibration_db_id_t::offset,
                                          calibration_db_id_t::position, calibration_db_id_t::varicap});
    }

    StandInDriver fake;
    std::vector<calibration_info_t> infos;
};

} // namespace

TEST_F(BoardDatabase, ConstructionReadsBothSizesOnce)
{
    board_handle h(1, 1);
    EXPECT_EQ(h.handle, StandInDriver::BoardHandle());
    EXPECT_EQ(h.config_count, 5u);
    EXPECT_EQ(h.calibration_count, 4u);

    board_handle other(2, 1); // no such board: null handle, refused by the driver
    EXPECT_EQ(other.handle, nullptr);
    EXPECT_EQ(other.config_count, 0u);
    // A null handle counts zero items and reads as an empty configuration without an exception.
    EXPECT_EQ(other.get_board_config_values().size(), 0u);

    // The named entry point is absent after this call. A handle must then still count the
    // configuration and treat the calibration database as empty, not fail to construct.
    fake.Rebind({"KorvelGetCalibrationInfos"}); // an older library
    board_handle older(StandInDriver::BoardHandle());
    EXPECT_EQ(older.config_count, 5u);
    EXPECT_EQ(older.calibration_count, 0u);
}

TEST_F(BoardDatabase, ConfigurationReadConvertsAndReusesItsCache)
{
    board_handle h(1, 1);
    const auto entries = h.get_board_config_values();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0], (board_config_entry_t{config_db_id_t::board_type, board_type_t::kv128}));
    EXPECT_EQ(entries[1], (board_config_entry_t{config_db_id_t::serial_number, std::uint32_t{123456}}));
    // Bit 0 of the word is streaming_dma. Bit 63 is bit 31 of the upper half, hence
    // high_option_31: the two halves are decoded as separate option types.
    EXPECT_EQ(boost::get<board_option_set_t>(entries[2].value),
              (board_option_set_t{low_option_t::streaming_dma, high_option_t::high_option_31}));
    EXPECT_EQ(h.get_board_config_date(config_db_id_t::last_cal_date), (date_t{2024, 2, 29}));
    // An item the board does not have gives an empty optional, while an item that exists but holds
    // no date throws, as the next check shows.
    EXPECT_FALSE(h.get_board_config_date(config_db_id_t::next_cal_date));
    EXPECT_THROW(h.get_board_config_date(config_db_id_t::serial_number), boost::bad_get);

    // The lookups above, dates included, were all served by one driver read.
    EXPECT_EQ(fake.Calls("KorvelGetBoardConfigValues"), 1);
    EXPECT_EQ(h.find_board_config_value(config_db_id_t::serial_number)->value,
              board_config_value_t(std::uint32_t{123456}));
    EXPECT_EQ(fake.Calls("KorvelGetBoardConfigValues"), 1);

    board_handle copy = h; // copies keep their own cache
    EXPECT_EQ(copy.get_board_config_values(), entries);
    // The count did not move, so the copy took over the entries already read.
    EXPECT_EQ(fake.Calls("KorvelGetBoardConfigValues"), 1);
}

TEST_F(BoardDatabase, ConfigurationDriverFailuresThrowWithTheirCode)
{
    struct Case
    {
        const char* entry;
        std::uint32_t code;
        const char* message;
    };
    for (const Case c :
         {Case{"KorvelGetBoardConfigInfos", 536, "Error: KorvelGetBoardConfigInfos() return 536"},
          Case{"KorvelGetBoardConfigValues", 513, "Error: KorvelGetBoardConfigValues() return 513"}}) {
        // The handle is built while the driver still works; construction reads the item list and
        // would meet the first of these failures itself.
        board_handle h(1, 1);
        // Drops a failure left from the previous round, so that one entry point fails at a time.
        fake.ClearFailures();
        fake.Fail(c.entry, c.code);
        EXPECT_EQ(MessageOf([&] { h.get_board_config_values(); }), c.message);
        fake.ClearFailures();
        // The same handle is asked again once the driver works. Had the failed attempt left an
        // empty or partial cache, fewer than five entries would come back.
        EXPECT_EQ(h.get_board_config_values().size(), 5u) << "a failed read is not cached";
    }

    board_handle h(1, 1);
    fake.ClearFailures();
    // Reads keep working here, so the message can come from the write alone.
    fake.Fail("KorvelSetBoardConfigValues", 539);
    EXPECT_EQ(MessageOf([&] {
                  h.set_board_config_date(config_db_id_t::last_cal_date, {2025, 1, 2});
              }),
              "Error: KorvelSetBoardConfigValues() return 539");
}

TEST_F(BoardDatabase, ElementsThatFailConversionAreSkippedWithALineEach)
{
    LogCapture log;
    fake.script.configIds = {1, 2, 11, 7};
    // 99 is no known board type and 9 no known bus type, so items 1 and 11 drop out. The other two
    // keep their order and move up, which means a position in the result is not a position in the
    // driver's list.
    fake.script.configValues = {99, 42, 9 /* no such bus type */, DateWord(2020, 1, 1)};
    board_handle h(1, 1);
    const auto entries = h.get_board_config_values();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].id, config_db_id_t::serial_number);
    EXPECT_EQ(entries[1].id, config_db_id_t::last_cal_date);
    const auto lines = log.Lines();
    // Two lines for two skipped items; other log lines may be present, so just those with this
    // prefix are counted.
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.rfind("Error parsing internal database element: ", 0) == 0;
                            }),
              2);
}

TEST_F(BoardDatabase, ConfigurationWritesGoToTheDriverAndRefreshTheCache)
{
    board_handle h(1, 1);
    ASSERT_TRUE(h.set_board_config_date(config_db_id_t::last_cal_date, {2025, 6, 7}));
    EXPECT_EQ(fake.script.configValues[4], DateWord(2025, 6, 7));
    // Read through the same handle that wrote, so an old cached date would fail here.
    EXPECT_EQ(h.get_board_config_date(config_db_id_t::last_cal_date), (date_t{2025, 6, 7}));
    // The board has no such item, and a write does not add one: the call returns false.
    EXPECT_FALSE(h.set_board_config_date(config_db_id_t::next_cal_date, {2026, 6, 7}));

    // Setting one option must keep the others, so the current set is read, changed and written
    // back as a whole.
    ASSERT_TRUE(h.set_board_option(high_option_t::oem_fpga, true));
    EXPECT_EQ(boost::get<board_option_set_t>(h.find_board_config_value(config_db_id_t::options)->value),
              (board_option_set_t{low_option_t::streaming_dma, high_option_t::oem_fpga,
                                  high_option_t::high_option_31}));
    const int writes = fake.Calls("KorvelSetBoardConfigValues");
    // The option was not set before, so the word stays the same.
    ASSERT_TRUE(h.set_board_option(low_option_t::wideband, false)); // unchanged set, written anyway
    EXPECT_EQ(fake.Calls("KorvelSetBoardConfigValues"), writes + 1);
    // 0x8000'8000 in the upper half is bit 31 from the start plus bit 15 for oem_fpga; bit 0 in
    // the lower half is still streaming_dma.
    EXPECT_EQ(fake.script.configValues[2], 0x8000'8000'0000'0001ull);

    // Several texts in one write each reach the driver as themselves.
    fake.script.SetText(12, "old");
    // Adding a text changes the number of items, so a new handle is built to count it.
    board_handle texts(1, 1);
    // The same id appears twice with a number in between. If the texts shared one buffer, the
    // driver would receive "batch 7" twice; with separate ones it sees both, and the later entry
    // is what remains.
    ASSERT_TRUE(texts.set_board_config_values({{config_db_id_t::miscellaneous, std::string("first")},
                                               {config_db_id_t::serial_number, std::uint32_t{77}},
                                               {config_db_id_t::miscellaneous, std::string("batch 7")}}));
    EXPECT_EQ(fake.script.writtenTexts, (std::vector<std::string>{"first", "batch 7"}));
    EXPECT_EQ(texts.find_board_config_value(config_db_id_t::miscellaneous)->value,
              board_config_value_t(std::string("batch 7")));
    EXPECT_EQ(texts.find_board_config_value(config_db_id_t::serial_number)->value,
              board_config_value_t(std::uint32_t{77}));

    fake.script.configIds.clear();
    fake.script.configValues.clear();
    board_handle empty(1, 1);
    // With an empty database there is nothing to match the entry against, so both setters return
    // false and do not throw.
    EXPECT_FALSE(empty.set_board_config_value({config_db_id_t::serial_number, std::uint32_t{1}}));
    EXPECT_FALSE(empty.set_board_option(low_option_t::wideband, true));
}

TEST_F(BoardDatabase, SimulatedBoardsGetNoHandleAndTheFixedConfiguration)
{
    // Must be set before the handle is built, since construction decides whether the driver is
    // asked for a board.
    CConfig::Instance().UseSimulator = true;
    board_handle h(1, 1);
    EXPECT_EQ(h.handle, nullptr) << "a simulated board must never reach the real board 1 of system 1";
    EXPECT_EQ(h.calibration_count, 0u);

    // The option entry holds a plain number, not an option set. That is why changing an option
    // below throws bad_get.
    const std::vector<board_config_entry_t> simulated = {
        {config_db_id_t::board_type, std::uint32_t{0}},
        {config_db_id_t::serial_number, std::uint32_t{9999}},
        {config_db_id_t::options, std::uint32_t{0}},
        {config_db_id_t::last_cal_date, date_t{2000, 1, 1}},
    };
    EXPECT_EQ(h.get_board_config_values(), simulated);
    EXPECT_EQ(h.config_count, 4u);
    // The write reports success but stores nothing: the next line still reads 1 January 2000, and
    // the driver sees no call.
    EXPECT_TRUE(h.set_board_config_date(config_db_id_t::last_cal_date, {2024, 1, 1}));
    EXPECT_EQ(h.get_board_config_date(config_db_id_t::last_cal_date), (date_t{2000, 1, 1}));
    EXPECT_THROW(h.set_board_option(high_option_t::oem_fpga, true), boost::bad_get);

    // Calibration writes go to the null handle, which the driver refuses.
    EXPECT_EQ(
        MessageOf([&] {
            h.set_calibration_entries(calibration_db_location_t::store_6, {{infos[0], std::uint8_t{1}}});
        }),
        "Error: KorvelSetCalibrationValues() return 572");
    EXPECT_EQ(fake.Calls("KorvelSetBoardConfigValues"), 0);
    EXPECT_EQ(fake.Calls("KorvelGetBoardBySystemID"), 0);
}

TEST_F(BoardDatabase, CalibrationReadsByKindWithZeroForMissingOnes)
{
    board_handle h(1, 1);
    const auto values = ReadA(h, calibration_db_location_t::store_2);
    // Values of different widths come back as 32-bit integers with their sign kept, and the kind
    // without an item is present with 0 instead of being left out.
    EXPECT_EQ(values, (calibration_values_t{{calibration_db_id_t::gain, 200},
                                            {calibration_db_id_t::offset, -2},
                                            {calibration_db_id_t::position, -1},
                                            {calibration_db_id_t::varicap, 0}}));
    EXPECT_EQ(ReadA(h, calibration_db_location_t::store_4).at(calibration_db_id_t::gain), 128);
    // Two stores were read with two driver calls, so values from store 2 were not used for store
    // 4.
    EXPECT_EQ(fake.Calls("KorvelGetCalibrationValues"), 2);

    // The items are fetched for the first search only.
    const int infoCalls = fake.Calls("KorvelGetCalibrationInfos");
    ASSERT_TRUE(h.find_calibration_info(calibration_db_id_t::gain, channel_t::b, input_range_t::pm_1V,
                                        impedance_t::ohm_50, coupling_t::dc));
    // Channel B has a gain item at 1 V and 50 ohm. Changing just the range, or just the impedance
    // in the next search, must give no match.
    EXPECT_FALSE(h.find_calibration_info(calibration_db_id_t::gain, channel_t::b, input_range_t::pm_2V,
                                         impedance_t::ohm_50, coupling_t::dc));
    EXPECT_FALSE(h.find_calibration_info(calibration_db_id_t::gain, channel_t::b, input_range_t::pm_1V,
                                         impedance_t::ohm_1M, coupling_t::dc));
    EXPECT_EQ(fake.Calls("KorvelGetCalibrationInfos"), infoCalls);

    // A store the driver refuses reads as empty, without an error.
    EXPECT_TRUE(h.get_calibration_entries(calibration_db_location_t::store_7).empty());
    // The kinds are still in the result, so callers can look them up without checking whether the
    // store could be read.
    for (const auto& [kind, value] : ReadA(h, calibration_db_location_t::store_7))
        EXPECT_EQ(value, 0) << int(kind);

    fake.ClearFailures();
    // The handle already holds the item list for searches, yet this failure reaches it: reading a
    // store's entries asks the driver for the items again.
    fake.Fail("KorvelGetCalibrationInfos", 513);
    EXPECT_EQ(MessageOf([&] { h.get_calibration_entries(calibration_db_location_t::store_2); }),
              "Error: KorvelGetCalibrationInfos() return 513");
}

TEST_F(BoardDatabase, WithoutCalibrationItemsNothingAsksTheDriver)
{
    // Cleared before construction, so the handle's count is zero and later calls can stop there.
    fake.script.calibrationRecords.clear();
    board_handle h(1, 1);
    ASSERT_EQ(h.calibration_count, 0u);
    // Construction has already made its own call, so the check compares with this number and not
    // with zero.
    const int before = fake.Calls("KorvelGetCalibrationInfos");
    EXPECT_FALSE(h.find_calibration_info(calibration_db_id_t::gain, channel_t::a, input_range_t::pm_1V,
                                         impedance_t::ohm_50, coupling_t::dc));
    for (const auto& [kind, value] : ReadA(h, calibration_db_location_t::store_2))
        EXPECT_EQ(value, 0) << int(kind);
    EXPECT_EQ(fake.Calls("KorvelGetCalibrationInfos"), before);
    EXPECT_EQ(fake.Calls("KorvelGetCalibrationValues"), 0);
}

TEST_F(BoardDatabase, CalibrationWritesTakeStoreTwoEntriesAndTheEntryWidth)
{
    board_handle h(1, 1);
    // Store 2 supplies the item descriptions and the given numbers replace its values. Offset is
    // not in the request and varicap has no item, so two values go out to store 6.
    ASSERT_TRUE(h.write_calibration_values(calibration_db_location_t::store_6, channel_t::a,
                                           input_range_t::pm_1V, impedance_t::ohm_50, coupling_t::dc,
                                           {{calibration_db_id_t::gain, 300},
                                            {calibration_db_id_t::position, std::int32_t(0x8000'0001u)},
                                            {calibration_db_id_t::varicap, 5}}));
    EXPECT_EQ(fake.script.lastSetStore, 6u);
    ASSERT_EQ(fake.script.lastSetValues.size(), 2u);
    // Narrowing keeps the low bits: 300 - 256 = 44. There is no clamping and no error.
    EXPECT_EQ(fake.script.lastSetValues[0], 44u);                    // 300 in 8 bits
    // The request is a negative 32-bit number and the item is s64. Sign extension would have
    // filled the upper half with ones.
    EXPECT_EQ(fake.script.lastSetValues[1], 0x0000'0000'8000'0001u); // widened with zeros
    EXPECT_EQ(fake.script.lastSetRecords[0].id, static_cast<std::int32_t>(calibration_db_id_t::gain));
    EXPECT_EQ(fake.script.storeValues.count(6), 1u);
    EXPECT_EQ(fake.Calls("KorvelGetCalibrationValues"), 1) << "only store 2 is read";

    // Channel C has no items, so nothing is left to write and the result is false.
    EXPECT_FALSE(h.write_calibration_values(calibration_db_location_t::store_2, channel_t::c,
                                            input_range_t::pm_1V, impedance_t::ohm_50, coupling_t::dc,
                                            {{calibration_db_id_t::gain, 1}}));
    // Store 2 is needed even when another store is the target; without its entries the same
    // request as before finds nothing to fill in.
    fake.script.storeValues.erase(2);
    EXPECT_FALSE(h.write_calibration_values(calibration_db_location_t::store_6, channel_t::a,
                                            input_range_t::pm_1V, impedance_t::ohm_50, coupling_t::dc,
                                            {{calibration_db_id_t::gain, 1}}));
    // An empty list is answered with false, not with an empty write.
    EXPECT_FALSE(h.set_calibration_entries(calibration_db_location_t::store_2, {}));
}

TEST_F(BoardDatabase, CommitCopiesStoreTwoIntoStoreThree)
{
    board_handle h(1, 1);
    ASSERT_TRUE(h.commit_calibration());
    EXPECT_EQ(fake.script.lastSetStore, 3u);
    // The raw words must survive the way through typed values: -2 has to return as 0xFFFE, not
    // extended to 64 bits of ones.
    EXPECT_EQ(fake.script.storeValues[3], fake.script.storeValues[2]);

    fake.ClearFailures();
    // Reading store 2 still works, so the error comes from the write into store 3.
    fake.Fail("KorvelSetCalibrationValues", 536);
    EXPECT_EQ(MessageOf([&] { h.commit_calibration(); }), "Error: KorvelSetCalibrationValues() return 536");
}

TEST_F(BoardDatabase, CalibrationDatabaseDependsOnTypeAndDriverVersion)
{
    board_handle h(1, 1);
    fake.ClearFailures();
    fake.Fail("KorvelGetDriverVersion", 513);
    EXPECT_EQ(MessageOf([&] { (void)h.has_calibration_database(); }),
              "Error: KorvelGetDriverVersion() return 513");
    fake.ClearFailures();
    // The type is changed under an existing handle, and the loop below relies on this too: the
    // type is asked from the driver at each call and not kept from construction.
    fake.script.boardType = 0; // not a board type
    EXPECT_THROW((void)h.has_calibration_database(), kvx::kvx_error);
    for (std::uint32_t type : {1u, 28u, 44u, 58u}) {
        fake.script.boardType = type;
        // The expected value comes from the capability rule for driver version 7.0.0, so this
        // checks that type and version are passed on and does not repeat the rule.
        EXPECT_EQ(h.has_calibration_database(),
                  kvu::has_calibration_database(static_cast<board_type_t>(type), {7, 0, 0}))
            << type;
    }
}

TEST(CalibrationValueToInt, ExtendsNarrowValuesAndCutsWideOnes)
{
    struct Case
    {
        calibration_value_t value;
        std::int32_t expected;
    };
    // Narrow types keep their value: uint16 65535 does not become -1. Wide types keep their low 32
    // bits: 0x1'0000'0005 gives 5, and 0xFFFF'FFFF'8000'0000 leaves 0x80000000, the smallest
    // int32.
    const Case cases[] = {
        {std::int8_t{-3}, -3},
        {std::uint8_t{250}, 250},
        {std::int16_t{-30000}, -30000},
        {std::uint16_t{65535}, 65535},
        {std::int32_t{-7}, -7},
        {std::uint32_t{0xFFFF'FFFFu}, -1},
        {std::int64_t{0x1'0000'0005}, 5},
        {std::uint64_t{0xFFFF'FFFF'8000'0000ull}, std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(calibration_value_to_int(c.value), c.expected) << c.value;
}
