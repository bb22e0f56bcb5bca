/*
 * Saves a board's configuration and calibration databases to backup files and reads them back,
 * with a scripted driver in place of hardware and a temporary home for the files. The fixture
 * fills the driver's script first, because a board_handle reads its item counts when it is built;
 * a test that changes the item list builds its handle afterwards. Exports go through a handle into
 * the folder, while the readers are static and take just a path. Paths are rebuilt from model,
 * serial number and UTC date, so the tests also pin the naming rule. The last test checks the file
 * name filter on its own.
 */
#include "board/BoardHandle.h"

#include "board/SafeFileName.h"
#include "core/Config.h"
#include "core/Tchar_exception.h"
#include "kvx/KvxError.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"

#include <chrono>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using korvel::test::ReadFileBytes;
using korvel::test::StandInDriver;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;
using namespace kvx;

namespace {

// The clock is cut to whole days with no time zone applied, so this is the UTC date, not the local
// one. Zero padding keeps the width fixed: 2 January 2025 gives 2025-01-02.
std::string Today()
{
    using namespace std::chrono;
    const year_month_day d{floor<days>(system_clock::now())};
    return fmt::format("{:04}-{:02}-{:02}", int(d.year()), unsigned(d.month()), unsigned(d.day()));
}

// A size mismatch ends this helper before the loop can index past the shorter list, but it does
// not end the calling test. A caller that indexes the result afterwards must check the size
// itself.
void ExpectSameEntries(const std::vector<calibration_entry_t>& a, const std::vector<calibration_entry_t>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_TRUE(a[i].info == b[i].info) << i;
        // Type and limits are compared separately, so a difference in them shows up whatever the
        // equality of info takes into account.
        EXPECT_EQ(a[i].info.type, b[i].info.type) << i;
        EXPECT_EQ(a[i].info.min, b[i].info.min) << i;
        EXPECT_EQ(a[i].info.max, b[i].info.max) << i;
        EXPECT_EQ(a[i].value, b[i].value) << i;
    }
}

class BoardBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CConfig::Instance().UseSimulator = false;
        folder = home.Root() / "backups";
        std::filesystem::create_directories(folder);
        fake.script.boardType = 44;
        // Ids and values are parallel lists paired by position: id 2 has serial number 4321 and id
        // 4 has the option word, with low options in its lower 32 bits and high options in its
        // upper 32.
        fake.script.configIds = {1, 2, 3, 4, 7, 11};
        // The date is packed as year from bit 16, month in bits 8 to 15 and day in the low 8 bits,
        // so this one is 31 December 2024.
        fake.script.configValues = {44, 4321, 3, 0x0000'0004'0000'0802ull, (2024ull << 16) | (12 << 8) | 31,
                                    2};
        // The text is a seventh item beside the six numeric ones. Its last letter takes two bytes
        // in UTF-8, which lets a test see how the export encodes text.
        fake.script.SetText(12, "Zoë");

        calibration_info_t gain;
        gain.id = calibration_db_id_t::gain;
        gain.type = calibration_db_type_t::u16;
        gain.min = std::uint16_t{0};
        gain.max = std::uint16_t{4095};
        gain.channels = {channel_t::a, channel_t::b};
        gain.impedances = {impedance_t::ohm_50};
        gain.couplings = {coupling_t::dc, coupling_t::ac};
        gain.input_ranges = {input_range_t::pm_400mV, input_range_t::pm_1V};
        // Copying gain keeps the channels, impedances, couplings and ranges equal. The limits must
        // change together with the type, since they are variants that hold the item's own value
        // type.
        calibration_info_t offset = gain;
        offset.id = calibration_db_id_t::offset;
        offset.type = calibration_db_type_t::s32;
        offset.min = std::int32_t{-100000};
        offset.max = std::int32_t{100000};
        fake.script.calibrationRecords = {to_c(gain), to_c(offset)};
        // Store values follow the order of calibrationRecords: gain first, then offset. Stores 2
        // and 3 differ, so a backup taken from the wrong store would fail the comparison.
        fake.script.storeValues[2] = {1, 2};
        // The cast leaves -1234 as 0xFFFFFB2E with zeros above it in the 64-bit word. The s32 type
        // of the item has to turn it back into a negative number.
        fake.script.storeValues[3] = {2047, static_cast<std::uint32_t>(-1234)};
    }
    // The configuration object is shared by the whole process, so the setting is put back for
    // tests that run later.
    void TearDown() override { CConfig::Instance().UseSimulator = false; }

    // The serial number is passed as text, already padded to six digits, so the padding of the
    // code under test is compared with a literal and not with a second calculation.
    std::filesystem::path Expected(const char* serial, const char* extension) const
    {
        return folder / fmt::format("KV144-{}-{}.{}", serial, Today(), extension);
    }

    TempHome home;
    StandInDriver fake;
    std::filesystem::path folder;
};

} // namespace

TEST_F(BoardBackup, ConfigurationBackupReadsBackEqual)
{
    board_handle h(1, 1);
    ASSERT_EQ(h.get_board_config_values().size(), 7u);
    ASSERT_TRUE(h.export_board_config(folder.string()));
    const auto path = Expected("004321", "bdb");
    const std::string text = ReadFileBytes(path);
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.front(), '[');
    // The parser's default object type sorts its keys, and dump() without arguments adds no
    // spaces. Equal text therefore proves both properties at once.
    EXPECT_EQ(text, nlohmann::json::parse(text).dump()) << "compact, members in key order";
    EXPECT_NE(text.find("Zoë"), std::string::npos) << "texts are written as UTF-8";
    // Offset 2 is directly behind the opening bracket and brace, so id is the first member of the
    // first element.
    EXPECT_EQ(text.find("\"id\":"), 2u) << text.substr(0, 40);

    EXPECT_EQ(board_handle::read_board_config_backup(path), h.get_board_config_values());
}

TEST_F(BoardBackup, CalibrationBackupHoldsStoreThree)
{
    board_handle h(1, 1);
    ASSERT_TRUE(h.export_calibration(folder.string()));
    const auto read = board_handle::read_calibration_backup(Expected("004321", "cal"));
    ExpectSameEntries(read, h.get_calibration_entries(calibration_db_location_t::store_3));
    ASSERT_EQ(read.size(), 2u);
    // The second entry is offset. Comparing with an int32 variant checks the restored type as well
    // as the number.
    EXPECT_EQ(read[1].value, calibration_value_t(std::int32_t{-1234}));

    // A store without entries is the document null, and reads back as no entries.
    fake.script.storeValues.erase(3);
    // Same board and same day give the same file name, so this export must replace the file
    // written above for the next checks to see null.
    ASSERT_TRUE(h.export_calibration(folder.string()));
    EXPECT_EQ(ReadFileBytes(Expected("004321", "cal")), "null");
    EXPECT_TRUE(board_handle::read_calibration_backup(Expected("004321", "cal")).empty());
}

TEST_F(BoardBackup, FileNameCarriesModelSerialAndUtcDate)
{
    // Six digits is a minimum width: 1234567 keeps its seven digits, while 7 becomes 000007 below.
    EXPECT_EQ(board_handle::make_backup_file_name(StandInDriver::BoardHandle(), "/x/y", 1234567, "bdb"),
              fmt::format("/x/y/KV144-1234567-{}.bdb", Today()));
    // The folder is joined with a slash as it stands, so a folder that already ends in one gives
    // two in a row.
    EXPECT_EQ(board_handle::make_backup_file_name(StandInDriver::BoardHandle(), "/x/y/", 7, "cal"),
              fmt::format("/x/y//KV144-000007-{}.cal", Today()));
    // Outside text in the name part never leaves the folder.
    EXPECT_EQ(board_handle::make_backup_file_name(StandInDriver::BoardHandle(), "/x", 1, "/../../etc/passwd"),
              fmt::format("/x/KV144-000001-{}.etcpasswd", Today()));
    // Without a board there is no model name to put in the file name, and the call throws instead
    // of returning a partial name.
    EXPECT_THROW(board_handle::make_backup_file_name(nullptr, "/x", 1, "bdb"), kvx::kvx_error);

    // No serial item: 000000. A second save the same day replaces the first.
    fake.script.configIds = {1};
    // The value list is shortened together with the id list to keep the pairs aligned, and the
    // handle is built after that so it counts one item.
    fake.script.configValues = {44};
    board_handle h(1, 1);
    ASSERT_TRUE(h.export_board_config(folder.string()));
    WriteFileBytes(Expected("000000", "bdb"), "stale");
    ASSERT_TRUE(h.export_board_config(folder.string()));
    // Had the old text stayed in the file, parsing would have thrown here.
    EXPECT_EQ(board_handle::read_board_config_backup(Expected("000000", "bdb")).size(), 1u);
}

TEST_F(BoardBackup, FailuresThrowAndLeaveNoFile)
{
    board_handle h(1, 1);
    // The export does not create a missing folder; opening the file fails and the stream error
    // reaches the caller.
    EXPECT_THROW(h.export_board_config((folder / "missing").string()), std::ios_base::failure);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    fake.ClearFailures();
    // The failure is set after the handle exists, because construction itself asks for the
    // calibration items.
    fake.Fail("KorvelGetCalibrationInfos", 513);
    EXPECT_THROW(h.export_calibration(folder.string()), Tchar_exception);
    EXPECT_FALSE(std::filesystem::exists(Expected("004321", "cal")));
    fake.ClearFailures();

    // A text JSON cannot hold fails before the file is touched: the earlier backup stays.
    WriteFileBytes(Expected("004321", "bdb"), "earlier");
    // The byte 0xFF cannot occur in UTF-8, so turning the document into text throws.
    fake.script.SetText(12, "bad \xff byte");
    // A new handle is needed: h may still hold the configuration it read for its first export,
    // with the earlier text.
    board_handle bad(1, 1);
    EXPECT_THROW(bad.export_board_config(folder.string()), nlohmann::json::exception);
    EXPECT_EQ(ReadFileBytes(Expected("004321", "bdb")), "earlier");
}

TEST_F(BoardBackup, MalformedBackupIsRefusedAndTheBoardIsUntouched)
{
    board_handle h(1, 1);
    ASSERT_TRUE(h.export_board_config(folder.string()));
    ASSERT_TRUE(h.export_calibration(folder.string()));
    const auto before = h.get_board_config_values();
    const auto good = nlohmann::json::parse(ReadFileBytes(Expected("004321", "bdb")));
    const auto goodCal = nlohmann::json::parse(ReadFileBytes(Expected("004321", "cal")));

    // The variants start from a real export and damage one field each, so a refusal can be traced
    // to that field and not to some other difference in the document.
    auto badValue = good;
    badValue[1]["value"] = "not a number";
    auto badId = good;
    badId[0]["id"] = "Flux capacitor";
    auto missing = good;
    missing[2].erase("value");
    auto badRange = goodCal;
    badRange[0]["info"]["input_ranges"][0] = "+/- 3 parsecs";

    struct Case
    {
        const char* name;
        std::string text;
        bool calibration;
    };
    // Thirty characters cut the array off before it closes. The last case hands a well-formed
    // configuration backup to the calibration reader, which must refuse it for its content.
    const Case cases[] = {
        {"empty", "", false},
        {"truncated", good.dump().substr(0, 30), false},
        {"object", "{\"id\":\"1\"}", false},
        {"number element", "[1]", false},
        {"value", badValue.dump(), false},
        {"id", badId.dump(), false},
        {"missing member", missing.dump(), false},
        {"calibration range", badRange.dump(), true},
        {"configuration as calibration", good.dump(), true},
    };
    for (const Case& c : cases) {
        const auto path = folder / (std::string(c.name) + ".json");
        WriteFileBytes(path, c.text);
        // An exception of another type is not caught here and fails the test, so a parser error
        // that escapes unwrapped is noticed too.
        try {
            if (c.calibration)
                board_handle::read_calibration_backup(path);
            else
                board_handle::read_board_config_backup(path);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const Tchar_exception& e) {
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test; the reason after the colon is left open.
            EXPECT_EQ(e.Message().rfind("Malformed board database backup \"" + path.string() + "\": ", 0), 0u)
                << c.name << ": " << e.Message();
        }
    }
    try {
        board_handle::read_board_config_backup(folder / "absent.bdb");
        ADD_FAILURE() << "absent file accepted";
    } catch (const Tchar_exception& e) {
        EXPECT_NE(e.Message().find("absent.bdb"), std::string::npos) << e.Message();
    }

    EXPECT_EQ(fake.Calls("KorvelSetBoardConfigValues"), 0);
    EXPECT_EQ(fake.Calls("KorvelSetCalibrationValues"), 0);
    // A fresh handle has to ask the driver again, whereas h would answer from its cache and hide a
    // change.
    board_handle fresh(1, 1);
    EXPECT_EQ(fresh.get_board_config_values(), before);
}

TEST(SafeFileName, KeepsOnlyWhatAFileNameMayHold)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Separators go first and runs of dots shrink to one afterwards: ../../etc/passwd becomes
    // ....etcpasswd and then .etcpasswd. A name with nothing usable left becomes an underscore, so
    // the result is not empty. Control characters are dropped, but letters outside ASCII stay.
    const Case cases[] = {
        {"KV144-004321-2025-01-02.bdb", "KV144-004321-2025-01-02.bdb"},
        {"../../etc/passwd", ".etcpasswd"},
        {"a/b\\c", "abc"},
        {"..", "_"},
        {"", "_"},
        {"/", "_"},
        {"x...y", "x.y"},
        {"S/N: 12<3>|?*\"", "SN 123"},
        {"tab\there\nnew\x7f", "tabherenew"},
        {"Zoë-№7", "Zoë-№7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}
