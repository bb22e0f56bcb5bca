/*
 * Checks the JSON forms of calibration and board configuration entries, in both directions. Values
 * are written as strings holding their display text, numbers included, and on reading the "type"
 * or "id" member decides how the strings that go with it are parsed. Failures come in three kinds:
 * a value without a name throws std::ios_base::failure on writing, text that does not parse throws
 * kvx_error with code 574, and a wrong JSON kind or a missing member throws the JSON library's own
 * exceptions.
 */
#include "kvx/JsonForms.h"
#include "kvx/KvxError.h"

#include <gtest/gtest.h>

using namespace kvx;
using nlohmann::json;

namespace {

// The limits and the value hold std::int8_t to agree with type s8; the reader goes by the type, so
// an entry that mixed them would not come back the same. The couplings stay empty so that one set
// shows its null form.
calibration_entry_t sample_entry()
{
    calibration_entry_t entry;
    entry.info.id = calibration_db_id_t::amplitude_uV;
    entry.info.type = calibration_db_type_t::s8;
    entry.info.min = std::int8_t{-128};
    entry.info.max = std::int8_t{127};
    entry.info.channels = {channel_t::a, channel_t::d};
    entry.info.impedances = {impedance_t::ohm_1M, impedance_t::ohm_50};
    entry.info.input_ranges = {input_range_t::pm_20mV, input_range_t::zero_to_40mV,
                               input_range_t::uncalibrated};
    entry.value = std::int8_t{-5};
    return entry;
}

} // namespace

TEST(JsonForms, CalibrationEntryText)
{
    const json j = sample_entry();
    // The JSON library sorts object keys, so their order here says nothing about the order of
    // writing. Sets follow the numeric order of the enumeration, which puts "uncalibrated" (32)
    // ahead of "0 to 40mV" although it was listed after it.
    EXPECT_EQ(j.dump(),
              R"x({"info":{"channels":["A","D"],"couplings":null,"id":"Amplitude(uV)",)x"
              R"x("impedances":["1 MOhm","50 Ohm"],"input_ranges":["+/-20mV","uncalibrated","0 to 40mV"],)x"
              R"x("max":"127","min":"-128","type":"s8"},"value":"-5"})x");
}

TEST(JsonForms, ConfigEntryTexts)
{
    // In the row with two options, 0x200 is bit 9, "Dual-edge sampling", and bit 47 lies in the
    // upper half of the word, which holds the high options, and gives "OEM FPGA".
    const std::pair<board_config_entry_t, const char*> cases[] = {
        {{config_db_id_t::last_cal_date, date_t{2000, 1, 1}},
         R"x({"id":"Last calibration date","value":"2000-01-01"})x"},
        {{config_db_id_t::options, board_option_set_t{}}, R"x({"id":"Options","value":"{}"})x"},
        {{config_db_id_t::options, options_from_bits(0x200 | (1ull << 47))},
         R"x({"id":"Options","value":"{Dual-edge sampling, OEM FPGA}"})x"},
        {{config_db_id_t::board_type, board_type_t::kv153}, R"x({"id":"Board type","value":"KV153"})x"},
        {{config_db_id_t::serial_number, std::uint32_t{4294967295u}},
         R"x({"id":"Serial number","value":"4294967295"})x"},
        {{config_db_id_t::on_board_memory, memory_size_t::size_4G},
         R"x({"id":"On-board memory","value":"4GS"})x"},
        {{config_db_id_t::bus_type, bus_type_t::pcie}, R"x({"id":"Bus type","value":"PCIe"})x"},
        {{config_db_id_t::miscellaneous, std::string("ADC 1600, rev \"B\"")},
         R"x({"id":"Miscellaneous","value":"ADC 1600, rev \"B\""})x"},
    };
    for (const auto& [entry, text] : cases) {
        // Each row has to produce the exact text and also read back equal, so writer and reader
        // cannot drift apart unnoticed.
        const json j = entry;
        EXPECT_EQ(j.dump(), text);
        EXPECT_EQ(j.get<board_config_entry_t>(), entry) << text;
    }
}

TEST(JsonForms, EnumerationStringsAreDisplayTexts)
{
    EXPECT_EQ(json(coupling_t::gnd), "GND");
    EXPECT_EQ(json(impedance_t::ohm_50), "50 Ohm");
    EXPECT_EQ(json(input_range_t::zero_to_minus_80V), "0 to -80V");
    EXPECT_EQ(json(config_db_id_t::none), "None");
    EXPECT_EQ(json(calibration_db_type_t::u16), "u16");
    // As a string, 2^64 - 1 keeps all twenty digits, which a double could not hold.
    EXPECT_EQ(json(calibration_value_t(std::uint64_t{18446744073709551615ull})), "18446744073709551615");
}

TEST(JsonForms, NamelessValuesThrowTheStreamFailure)
{
    EXPECT_THROW(json(static_cast<channel_t>(3)), std::ios_base::failure);
    auto entry = sample_entry();
    // One nameless element in a set is enough to make the conversion of the whole entry throw.
    entry.info.couplings.insert(static_cast<coupling_t>(3));
    EXPECT_THROW((void)json(entry), std::ios_base::failure);
    EXPECT_THROW(json(board_config_entry_t{config_db_id_t::bus_type, static_cast<bus_type_t>(9)}),
                 std::ios_base::failure);
}

TEST(JsonForms, CalibrationEntriesRoundTrip)
{
    auto entry = sample_entry();
    for (int t = 0; t < 8; ++t) {
        entry.info.type = static_cast<calibration_db_type_t>(t);
        // from_c keeps only the bytes the type has, so one set of raw words serves all eight
        // types. For s8 the low bytes 0x80, 0x7F and 0xFF give -128, 127 and -1; wider types take
        // in more of the word.
        entry.info.min = from_c<calibration_value_t>(0x8000000000000080ull, entry.info.type);
        entry.info.max = from_c<calibration_value_t>(0x7FFFFFFFFFFFFF7Full, entry.info.type);
        entry.value = from_c<calibration_value_t>(0xFFFFFFFFFFFFFFFFull, entry.info.type);
        // Even types get two couplings and odd types none, so both the array and the null form are
        // read back.
        entry.info.couplings =
            t % 2 ? std::set<coupling_t>{} : std::set<coupling_t>{coupling_t::ac, coupling_t::dc};
        const auto back = json::parse(json(entry).dump()).get<calibration_entry_t>();
        // Equality of the info records passes over the type and the minimum, so those have to be
        // compared separately below; this line alone would miss a wrong type.
        EXPECT_EQ(back.info, entry.info) << t;
        EXPECT_EQ(back.info.type, entry.info.type);
        EXPECT_EQ(back.info.min, entry.info.min) << t;
        EXPECT_EQ(back.info.max, entry.info.max) << t;
        EXPECT_EQ(back.value, entry.value) << t;
    }
}

TEST(JsonForms, EveryNamedValueRoundTrips)
{
    for (channel_t v : valid_channels())
        EXPECT_EQ(json(v).get<channel_t>(), v);
    for (impedance_t v : valid_impedances())
        EXPECT_EQ(json(v).get<impedance_t>(), v);
    // Walks the name table rather than the valid list, because "uncalibrated" has a name without
    // being a valid range and must still round trip.
    for (const auto& r : input_range_names())
        EXPECT_EQ(json(static_cast<input_range_t>(r.value)).get<input_range_t>(),
                  static_cast<input_range_t>(r.value));
    for (config_db_id_t v : valid_config_db_ids())
        EXPECT_EQ(json(v).get<config_db_id_t>(), v);
    for (board_type_t t : valid_board_types()) {
        const board_config_entry_t entry{config_db_id_t::board_type, t};
        EXPECT_EQ(json(entry).get<board_config_entry_t>(), entry);
    }
    // Every option bit, with the two names of 0x80 reading back as the same bit.
    const board_config_entry_t all{config_db_id_t::options, options_from_bits(~0ull)};
    EXPECT_EQ(json(all).get<board_config_entry_t>(), all);
    EXPECT_EQ(json::parse(R"x({"id":"Options","value":"{Multiple-frequency VCO}"})x")
                  .get<board_config_entry_t>()
                  .value,
              board_config_value_t(board_option_set_t{low_option_t::variable_rate_10mhz_pll}));
}

TEST(JsonForms, MalformedInputIsRefused)
{
    // Several rows sit just past a limit: 4294967296 is 2^32, one more than a 32-bit serial number
    // holds, and day 256 no longer fits in eight bits. Others show that case matters, that option
    // lists need their braces, and that the separator is a comma followed by a space.
    const char* refused[] = {
        R"x({"id":"Board type","value":"KV159"})x",
        R"x({"id":"Bus kind","value":"PCI"})x",
        R"x({"id":"None","value":""})x",
        R"x({"id":"Serial number","value":"-1"})x",
        R"x({"id":"Serial number","value":"12a"})x",
        R"x({"id":"Serial number","value":"4294967296"})x",
        R"x({"id":"Serial number","value":""})x",
        R"x({"id":"Test date","value":"2000/01/01"})x",
        R"x({"id":"Test date","value":"2000-1"})x",
        R"x({"id":"Test date","value":"2000-01-256"})x",
        R"x({"id":"Options","value":"Streaming DMA"})x",
        R"x({"id":"Options","value":"{Streaming DMA, }"})x",
        R"x({"id":"Options","value":"{Streaming DMA,Wideband}"})x",
        R"x({"id":"On-board memory","value":"3GS"})x",
        R"x({"id":"Bus type","value":"pci"})x",
    };
    for (const char* text : refused) {
        try {
            json::parse(text).get<board_config_entry_t>();
            ADD_FAILURE() << text;
        } catch (const kvx_error& e) {
            EXPECT_EQ(e.code(), 574) << text;
        }
    }

    auto info = json(sample_entry());
    // Every case below starts again from a good copy, so each refusal has a single cause.
    auto bad = info;
    // -129 is one below the s8 minimum, so the limit is checked against the range of the entry's
    // own type.
    bad["info"]["min"] = "-129";
    EXPECT_THROW(bad.get<calibration_entry_t>(), kvx_error);
    bad = info;
    bad["info"]["channels"] = json::array({"A", "Q"});
    try {
        bad.get<calibration_entry_t>();
        FAIL();
    } catch (const kvx_error& e) {
        EXPECT_STREQ(e.what(), "[from_json] Error: invalid channel Q failed with error Invalid data");
    }

    // Wrong JSON kinds and missing members are the JSON library's errors.
    bad = info;
    // The number equals the sample's value, but only a string is accepted here.
    bad["value"] = -5;
    EXPECT_THROW(bad.get<calibration_entry_t>(), json::type_error);
    bad = info;
    // A set is read from an array or null; a single name outside an array is not taken as a set of
    // one.
    bad["info"]["impedances"] = "1 MOhm";
    EXPECT_THROW(bad.get<calibration_entry_t>(), json::type_error);
    bad = info;
    bad["info"].erase("type");
    EXPECT_THROW(bad.get<calibration_entry_t>(), json::out_of_range);
    // This fails while the text is parsed, before any entry is read from it.
    EXPECT_THROW(json::parse(R"x({"id":"Options",)x"), json::parse_error);
}
