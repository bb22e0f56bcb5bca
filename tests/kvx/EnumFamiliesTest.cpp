/*
 * Checks the kvx enums in three respects: conversion to and from their raw values, the tables that
 * tie names to values, and the text written to streams. The conversions run from one list of
 * families, where integer wrappers let a single loop serve enums of different types. Further tests
 * cover the bus type texts, the option and AutoDMA words, which are split into sets, and the
 * channel index. Refusals are compared by error code and full text, so rewording a message breaks
 * these tests.
 */
#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Calibration.h"
#include "kvx/Electrical.h"
#include "kvx/KvxError.h"
#include "kvx/PowerMonitor.h"

#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace kvx;

namespace {

// One family: its valid list, its conversions (either may be absent) and values it refuses.
struct Family
{
    // Becomes part of the expected error text, so it must match the wording of the library's
    // message exactly.
    const char* words;
    std::size_t size;
    std::vector<std::int32_t> valid;
    // An empty function means that the family lacks this conversion, and the loop skips it.
    std::function<std::uint32_t(std::int32_t)> to_c;
    std::function<std::int32_t(std::int32_t)> from_c;
    // Values next to the valid ones or in gaps between them, such as 3 for channels. Each is tried
    // with the conversions that the family has.
    std::vector<std::int32_t> invalid;
};

template <typename E> std::vector<std::int32_t> ints(const std::vector<E>& list)
{
    std::vector<std::int32_t> v;
    for (E e : list)
        v.push_back(static_cast<std::int32_t>(e));
    return v;
}

// Hides the enum type behind a plain integer signature. The cast lets invalid numbers through, so
// it is to_c itself that must refuse them. Results of 8 or 16 bits are widened here; NarrowCWidths
// checks the real widths.
template <typename E> std::function<std::uint32_t(std::int32_t)> to_c_of()
{
    return [](std::int32_t v) { return static_cast<std::uint32_t>(kvx::to_c(static_cast<E>(v))); };
}

template <typename E> std::function<std::int32_t(std::int32_t)> from_c_of()
{
    return [](std::int32_t v) { return static_cast<std::int32_t>(kvx::from_c<E>(v)); };
}

std::vector<Family> families()
{
    // Each row gives the words, the expected count, the valid values, to_c, from_c and the refused
    // values. The two conversions are given by position, so a nullptr in the wrong place would
    // test the wrong direction. The driver features are listed by hand.
    return {
        {"board type",
         58,
         ints(valid_board_types()),
         to_c_of<board_type_t>(),
         from_c_of<board_type_t>(),
         {0, 59, -1}},
        {"bus type", 6, ints(valid_bus_types()), to_c_of<bus_type_t>(), nullptr, {6, -1}},
        {"config database ID",
         13,
         ints(valid_config_db_ids()),
         to_c_of<config_db_id_t>(),
         from_c_of<config_db_id_t>(),
         {13, -1}},
        {"channel",
         16,
         ints(valid_channels()),
         to_c_of<channel_t>(),
         from_c_of<channel_t>(),
         {0, 3, 0x10000}},
        {"coupling", 3, ints(valid_couplings()), to_c_of<coupling_t>(), from_c_of<coupling_t>(), {0, 3, 8}},
        {"impedance",
         5,
         ints(valid_impedances()),
         to_c_of<impedance_t>(),
         from_c_of<impedance_t>(),
         {0, 3, 32}},
        {"input range",
         66,
         ints(valid_input_ranges()),
         to_c_of<input_range_t>(),
         from_c_of<input_range_t>(),
         {0, 19, 32, 90, 99}},
        {"memory size", 23, ints(valid_memory_sizes()), to_c_of<memory_size_t>(), nullptr, {23, -1}},
        {"sample rate ID",
         59,
         ints(valid_sample_rate_ids()),
         to_c_of<sample_rate_id_t>(),
         from_c_of<sample_rate_id_t>(),
         {0, 3, 195}},
        {"clock source",
         13,
         ints(valid_clock_sources()),
         nullptr,
         from_c_of<clock_source_t>(),
         {0, 9, 11, 19}},
        {"external trigger range",
         5,
         ints(valid_external_trigger_ranges()),
         nullptr,
         from_c_of<external_trigger_range_t>(),
         {5, -1}},
        {"trigger source", 18, ints(valid_trigger_sources()), to_c_of<trigger_source_t>(), nullptr, {18, -1}},
        {"AutoDMA mode",
         4,
         ints(valid_autodma_modes()),
         to_c_of<autodma_mode_t>(),
         from_c_of<autodma_mode_t>(),
         {0x300, 0x800}},
        {"AutoDMA flag", 10, ints(valid_autodma_flags()), to_c_of<autodma_flag_t>(), nullptr, {0x2, 0x400}},
        {"calibration database type",
         8,
         ints(valid_calibration_db_types()),
         nullptr,
         from_c_of<calibration_db_type_t>(),
         {8, -1}},
        {"calibration database location",
         8,
         ints(valid_calibration_db_locations()),
         to_c_of<calibration_db_location_t>(),
         nullptr,
         {0, 9}},
        {"driver feature", 7, {0, 1, 2, 3, 4, 5, 6}, nullptr, from_c_of<driver_feature_t>(), {7, -1}},
    };
}

// Passes only if the call throws kvx_error with code 574 and the exact text. An exception of
// another type is not caught here and fails the running test.
void expect_refusal(const std::function<void()>& call, const std::string& text)
{
    try {
        call();
        ADD_FAILURE() << "no throw: " << text;
    } catch (const kvx_error& e) {
        EXPECT_EQ(e.code(), 574);
        EXPECT_EQ(std::string(e.what()), text + " failed with error Invalid data");
    }
}

} // namespace

TEST(EnumFamilies, ValidValuesPassUnchangedAndOthersAreRefused)
{
    for (const auto& f : families()) {
        SCOPED_TRACE(f.words);
        // The loop below checks only the values that are listed, so the count is what reveals a
        // missing one.
        EXPECT_EQ(f.valid.size(), f.size);
        for (std::int32_t v : f.valid) {
            if (f.to_c) {
                EXPECT_EQ(f.to_c(v), static_cast<std::uint32_t>(v));
            }
            if (f.from_c) {
                EXPECT_EQ(f.from_c(v), v);
            }
        }
        // The two messages print the value differently: to_c shows it unsigned, so -1 appears as
        // 4294967295, while from_c shows -1.
        for (std::int32_t v : f.invalid) {
            if (f.to_c)
                expect_refusal([&] { f.to_c(v); }, fmt::format("[to_c] Error: invalid {} {}", f.words,
                                                               static_cast<std::uint32_t>(v)));
            if (f.from_c)
                expect_refusal([&] { f.from_c(v); },
                               fmt::format("[from_c] Error: invalid {} {}", f.words, v));
        }
    }
}

TEST(EnumFamilies, NarrowCWidths)
{
    EXPECT_EQ(to_c(bus_type_t::oculink), std::uint16_t{5});
    EXPECT_EQ(to_c(memory_size_t::size_64G), std::uint8_t{22});
    // Checked at compile time: a wider return type would still pass the value comparisons above,
    // but not these.
    static_assert(std::is_same_v<decltype(to_c(bus_type_t::pci)), std::uint16_t>);
    static_assert(std::is_same_v<decltype(to_c(memory_size_t::size_8K)), std::uint8_t>);
}

namespace {

template <typename E> std::string narrow(E value)
{
    std::ostringstream os;
    os << value;
    return os.str();
}

// Points at the table that the library returns by reference; nothing is copied.
struct Table
{
    const char* family;
    const std::vector<enum_name_t>* table;
    std::size_t records;
};

} // namespace

TEST(NameTables, SizesAndEveryNameRoundTrips)
{
    // Record counts need not equal the number of valid values. The low options have 33 records for
    // 32 bits because two records share 0x80, and the input ranges have 67 records against 66
    // valid values.
    const Table tables[] = {
        {"board type", &board_type_names(), 58},
        {"low option", &low_option_names(), 33},
        {"high option", &high_option_names(), 32},
        {"config id", &config_db_id_names(), 13},
        {"channel", &channel_names(), 16},
        {"coupling", &coupling_names(), 3},
        {"impedance", &impedance_names(), 5},
        {"input range", &input_range_names(), 67},
        {"memory size", &memory_size_names(), 23},
        {"calibration id", &calibration_db_id_names(), 7},
        {"calibration type", &calibration_db_type_names(), 8},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.family);
        EXPECT_EQ(t.table->size(), t.records);
        for (const auto& record : *t.table) {
            // The first name could not be shown for a record without names, and the loop below
            // would pass over it without a check.
            ASSERT_FALSE(record.names.empty());
            for (const auto& name : record.names) {
                std::int32_t value = 0;
                // Looks up each name, aliases included, and expects the value of the record it
                // came from. A name used by two records with different values fails for one of
                // them.
                ASSERT_TRUE(value_from_name(*t.table, name, value)) << name;
                EXPECT_EQ(value, record.value) << name; // no name stands for two values
            }
        }
    }
}

TEST(NameTables, DisplayTexts)
{
    EXPECT_EQ(narrow(board_type_t::kv101), "KV101");
    EXPECT_EQ(narrow(board_type_t::kv158), "KV158");
    EXPECT_EQ(narrow(channel_t::a), "A");
    EXPECT_EQ(narrow(channel_t::p), "P");
    EXPECT_EQ(narrow(config_db_id_t::mfg_batch), "Manufacturing batch");
    EXPECT_EQ(narrow(impedance_t::ohm_1M), "1 MOhm");
    EXPECT_EQ(narrow(impedance_t::ohm_100), "100 Ohm");
    EXPECT_EQ(narrow(input_range_t::pm_1_25V), "+/-1.25V");
    EXPECT_EQ(narrow(input_range_t::pm_560mV), "+/-560mV");
    EXPECT_EQ(narrow(input_range_t::uncalibrated_pm_750mV), "uncalibrated +/-750mV");
    EXPECT_EQ(narrow(input_range_t::zero_to_minus_1600mV), "0 to -1600mV");
    EXPECT_EQ(narrow(memory_size_t::size_48G), "48GS");
    EXPECT_EQ(narrow(low_option_t::variable_rate_10mhz_pll), "Variable rate 10MHz PLL");
    EXPECT_EQ(narrow(low_option_t::multi_freq_vco), "Variable rate 10MHz PLL"); // the first record wins
    EXPECT_EQ(narrow(low_option_t::dual_port_memory), "Dual-port _memory");
    EXPECT_EQ(narrow(low_option_t::low_option_31), "Low option 31");
    EXPECT_EQ(narrow(high_option_t::high_option_0), "High option 0");
    EXPECT_EQ(narrow(high_option_t::oem_fpga), "OEM FPGA");
    EXPECT_EQ(narrow(calibration_db_id_t::amplitude_uV), "Amplitude(uV)");
    EXPECT_EQ(narrow(calibration_db_type_t::u64), "u64");

    std::int32_t value = 0;
    // Lookup also takes names that are never displayed: "0_to_-40mV" gives 70, and
    // "multi_freq_vco" gives 0x80 although that value is shown as "Variable rate 10MHz PLL".
    ASSERT_TRUE(value_from_name(input_range_names(), "0_to_-40mV", value));
    EXPECT_EQ(value, 70);
    ASSERT_TRUE(value_from_name(low_option_names(), "multi_freq_vco", value));
    EXPECT_EQ(value, 0x80);
}

// The table is not sorted by value: 98 stands between 8 and 9, and 96 comes last. Sorting it would
// break this test.
TEST(NameTables, InputRangeTableOrder)
{
    std::vector<std::int32_t> order;
    for (const auto& r : input_range_names())
        order.push_back(r.value);
    const std::vector<std::int32_t> head{1,  2,  3,  4,  5,  6,  7,  8,  98, 9,  10, 11, 12,
                                         13, 14, 15, 16, 17, 18, 32, 97, 33, 37, 40, 48, 49};
    // Compares the first 26 entries and needs at least that many in the table; NameTables,
    // SizesAndEveryNameRoundTrips pins the size at 67.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), order.begin()));
    EXPECT_EQ(order.back(), 96);
}

TEST(BusType, FixedTexts)
{
    const char* texts[] = {"Undefined", "PCI", "PCIe", "Thunderbolt", "USB", "OCuLink"};
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(narrow(static_cast<bus_type_t>(v)), texts[v]);

    // For a value outside the enum the two stream widths differ: the narrow stream is set to a
    // failed state, while the wide one writes nothing and stays usable, as the next output shows.
    std::ostringstream os;
    os << static_cast<bus_type_t>(6);
    EXPECT_TRUE(os.fail());
    std::wostringstream wos;
    wos << static_cast<bus_type_t>(6);
    EXPECT_FALSE(wos.fail());
    EXPECT_EQ(wos.str(), L"");
    wos << bus_type_t::pcie;
    EXPECT_EQ(wos.str(), L"PCIe");
}

TEST(Options, WordToSetAndBack)
{
    // Bits 0, 7 and 32. The low 32 bits are low options and the upper 32 are high options, so bit
    // 32 becomes high option 0.
    const std::uint64_t word = 0x1 | 0x80 | (std::uint64_t{1} << 32);
    const auto set = options_from_bits(word);
    EXPECT_EQ(fmt::format("{}", set), "{Streaming DMA, Variable rate 10MHz PLL, High option 0}");
    EXPECT_EQ(options_to_bits(set), word);

    // Bit 31 compares unsigned, so it sorts after every other low option but before high ones.
    const auto high_bits = options_from_bits((std::uint64_t{1} << 31) | 0x2 | (std::uint64_t{1} << 63));
    EXPECT_EQ(fmt::format("{}", high_bits), "{External clock, Low option 31, High option 31}");
    EXPECT_EQ(options_to_bits({}), 0u);
    // A word with all 64 bits set comes back whole, so no bit is dropped, whether or not it has a
    // name of its own.
    EXPECT_EQ(options_to_bits(options_from_bits(~std::uint64_t{0})), ~std::uint64_t{0});
}

// The index is the channel's place in the sequence, from 0 for A to 15 for P, and not its enum
// value.
TEST(Channels, IndexAndRefusals)
{
    EXPECT_EQ(channel_index(channel_t::a), 0);
    EXPECT_EQ(channel_index(channel_t::i), 8);
    EXPECT_EQ(channel_index(channel_t::p), 15);
    try {
        // 3 is no channel value, and the refusal is caught here as a runtime_error with a text of
        // its own, not in the pattern used by to_c and from_c.
        channel_index(static_cast<channel_t>(3));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Channel is invalid, can't get index");
    }
}

TEST(AutoDma, DecodingTheWord)
{
    // 0x200 is the NPT mode and 0x1 is flag bit 0. The bit 0x4 is no known flag and is dropped
    // without an error.
    auto s = from_c<autodma_settings_t>(0x200 | 0x1 | 0x4);
    EXPECT_EQ(s.mode, autodma_mode_t::npt);
    EXPECT_EQ(s.flags, std::set<autodma_flag_t>{autodma_flag_t::bit_0});

    // No mode bits are set, which reads as traditional mode; 0x1000 is flag bit 12.
    s = from_c<autodma_settings_t>(0x1000);
    EXPECT_EQ(s.mode, autodma_mode_t::traditional);
    EXPECT_EQ(s.flags, std::set<autodma_flag_t>{autodma_flag_t::bit_12});

    // 0x400 gives the mode, 0x800 is bit 11 and 0x20000 is bit 17.
    s = from_c<autodma_settings_t>(0x400 | 0x800 | 0x20000);
    EXPECT_EQ(s.mode, autodma_mode_t::triggered_streaming);
    EXPECT_EQ(s.flags, (std::set<autodma_flag_t>{autodma_flag_t::bit_11, autodma_flag_t::bit_17}));

    // An unknown flag is ignored, but an unknown mode is refused: 0x300 throws, with a message
    // that does not quote the value.
    try {
        from_c<autodma_settings_t>(0x300);
        FAIL();
    } catch (const kvx_error& e) {
        EXPECT_EQ(e.code(), 574);
        EXPECT_STREQ(e.what(), "Invalid AutoDMA mode and flags in from_c failed with error Invalid data");
    }
}
