/*
 * Holds the names and valid values of the enumerations that identify a board, and converts and
 * prints them. The lists of valid values back the checked to_c and from_c conversions, while the
 * name tables serve the stream operators, narrow and wide alike. These tables are function-local
 * statics, filled on first use and then shared by reference. Board options take another path: a
 * 64-bit word is split into a set of low and high options and joined again, with no list to check
 * against. A new enumerator generally needs both its name entry and its place in the valid list.
 */
#include "kvx/BoardIdentity.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace kvx {

namespace {

// Indexed directly by the numeric value of bus_type_t, so the order is fixed; the narrow
// operator<< checks for 0 to 5 before it reads here.
const char* const bus_texts[] = {"Undefined", "PCI", "PCIe", "Thunderbolt", "USB", "OCuLink"};

// One template serves narrow and wide streams, since a wide stream also accepts narrow literals.
// Members come out in the set's own iteration order, as in "{a, b}", and an empty set gives "{}".
template <typename Os, typename Set> Os& write_set(Os& os, const Set& set)
{
    os << "{";
    bool first = true;
    for (const auto& member : set) {
        if (!first)
            os << ", ";
        os << member;
        first = false;
    }
    return os << "}";
}

} // namespace

// The name is computed from the number: type 1 becomes KV101 and type 58 becomes KV158. The lambda
// runs once, on the first call, and C++ makes that initialisation thread-safe. The range has to
// match valid_board_types(), or a type could pass the conversions and have no name.
const std::vector<enum_name_t>& board_type_names()
{
    static const std::vector<enum_name_t> table = [] {
        std::vector<enum_name_t> records;
        records.reserve(58);
        for (std::int32_t n = 1; n <= 58; ++n)
            records.push_back({n, {"KV" + std::to_string(100 + n)}, {}});
        return records;
    }();
    return table;
}

// Both conversions of board_type_t check against this list, so a new model has to be added here as
// well as to the names.
const std::vector<board_type_t>& valid_board_types()
{
    static const std::vector<board_type_t> valid = [] {
        std::vector<board_type_t> types;
        types.reserve(58);
        for (std::int32_t n = 1; n <= 58; ++n)
            types.push_back(static_cast<board_type_t>(n));
        return types;
    }();
    return valid;
}

// Also consulted when a bus type is decoded from a board configuration value, so a bus missing
// here is refused there too.
const std::vector<bus_type_t>& valid_bus_types()
{
    static const std::vector<bus_type_t> valid{bus_type_t::undefined,   bus_type_t::pci, bus_type_t::pcie,
                                               bus_type_t::thunderbolt, bus_type_t::usb, bus_type_t::oculink};
    return valid;
}

// Keys are the single bits 0 to 31 of the option word. Every bit has an entry, with numbered
// placeholders from bit 19 up, so whatever low option options_from_bits() produces can be named.
// Bit 31 does not fit a positive int32_t; its cast gives the same negative key that operator<<
// looks up.
const std::vector<enum_name_t>& low_option_names()
{
    // 0x80 stands twice; output always writes the first.
    static const std::vector<enum_name_t> table{
        {0x1, {"Streaming DMA", "streaming_dma"}, {}},
        {0x2, {"External clock", "external_clock"}, {}},
        {0x4, {"Dual-port _memory", "dual_port_memory"}, {}},
        {0x8, {"180MHz Oscillator", "oscillator_180MHz"}, {}},
        {0x10, {"LVTTL external clock", "lvttl_ext_clock"}, {}},
        {0x20, {"Software SPI", "sw_spi"}, {}},
        {0x40, {"Alternate input ranges", "alt_input_ranges"}, {}},
        {0x80, {"Variable rate 10MHz PLL", "variable_rate_10mhz_pll"}, {}},
        {0x80, {"Multiple-frequency VCO", "multi_freq_vco"}, {}},
        {0x100, {"2GHz ADC", "adc_2GHz"}, {}},
        {0x200, {"Dual-edge sampling", "dual_edge_sampling"}, {}},
        {0x400, {"dclk phase", "dclk_phase"}, {}},
        {0x800, {"Wideband", "wideband"}, {}},
        {0x1000, {"Low crosstalk", "low_crosstalk"}, {}},
        {0x2000, {"On-FPGA FFT", "on_fpga_fft"}, {}},
        {0x4000, {"Analog input", "analog_input"}, {}},
        {0x8000, {"User calibration", "user_calibration"}, {}},
        {0x10000, {"DAC output", "dac_output"}, {}},
        {0x20000, {"DES calibration", "des_calibration"}, {}},
        {0x40000, {"Export friendly", "export_friendly"}, {}},
        {0x80000, {"Low option 19", "low_option_19"}, {}},
        {0x100000, {"Low option 20", "low_option_20"}, {}},
        {0x200000, {"Low option 21", "low_option_21"}, {}},
        {0x400000, {"Low option 22", "low_option_22"}, {}},
        {0x800000, {"Low option 23", "low_option_23"}, {}},
        {0x1000000, {"Low option 24", "low_option_24"}, {}},
        {0x2000000, {"Low option 25", "low_option_25"}, {}},
        {0x4000000, {"Low option 26", "low_option_26"}, {}},
        {0x8000000, {"Low option 27", "low_option_27"}, {}},
        {0x10000000, {"Low option 28", "low_option_28"}, {}},
        {0x20000000, {"Low option 29", "low_option_29"}, {}},
        {0x40000000, {"Low option 30", "low_option_30"}, {}},
        {static_cast<std::int32_t>(0x80000000u), {"Low option 31", "low_option_31"}, {}},
    };
    return table;
}

// Keys are relative to the upper half of the option word: 0x8000 here is bit 47 of the whole word.
// The same numbers mean other options in low_option_names(), which is why the two tables stay
// separate.
const std::vector<enum_name_t>& high_option_names()
{
    static const std::vector<enum_name_t> table{
        {0x1, {"High option 0", "high_option_0"}, {}},
        {0x2, {"High option 1", "high_option_1"}, {}},
        {0x4, {"High option 2", "high_option_2"}, {}},
        {0x8, {"High option 3", "high_option_3"}, {}},
        {0x10, {"High option 4", "high_option_4"}, {}},
        {0x20, {"High option 5", "high_option_5"}, {}},
        {0x40, {"High option 6", "high_option_6"}, {}},
        {0x80, {"High option 7", "high_option_7"}, {}},
        {0x100, {"High option 8", "high_option_8"}, {}},
        {0x200, {"High option 9", "high_option_9"}, {}},
        {0x400, {"High option 10", "high_option_10"}, {}},
        {0x800, {"High option 11", "high_option_11"}, {}},
        {0x1000, {"High option 12", "high_option_12"}, {}},
        {0x2000, {"High option 13", "high_option_13"}, {}},
        {0x4000, {"High option 14", "high_option_14"}, {}},
        {0x8000, {"OEM FPGA", "oem_fpga"}, {}},
        {0x10000, {"High option 16", "high_option_16"}, {}},
        {0x20000, {"High option 17", "high_option_17"}, {}},
        {0x40000, {"High option 18", "high_option_18"}, {}},
        {0x80000, {"High option 19", "high_option_19"}, {}},
        {0x100000, {"High option 20", "high_option_20"}, {}},
        {0x200000, {"High option 21", "high_option_21"}, {}},
        {0x400000, {"High option 22", "high_option_22"}, {}},
        {0x800000, {"High option 23", "high_option_23"}, {}},
        {0x1000000, {"High option 24", "high_option_24"}, {}},
        {0x2000000, {"High option 25", "high_option_25"}, {}},
        {0x4000000, {"High option 26", "high_option_26"}, {}},
        {0x8000000, {"High option 27", "high_option_27"}, {}},
        {0x10000000, {"High option 28", "high_option_28"}, {}},
        {0x20000000, {"High option 29", "high_option_29"}, {}},
        {0x40000000, {"High option 30", "high_option_30"}, {}},
        {static_cast<std::int32_t>(0x80000000u), {"High option 31", "high_option_31"}, {}},
    };
    return table;
}

const std::vector<enum_name_t>& config_db_id_names()
{
    static const std::vector<enum_name_t> table{
        {0, {"None", "none"}, {}},
        {1, {"Board type", "board_type"}, {}},
        {2, {"Serial number", "serial_number"}, {}},
        {3, {"On-board memory", "on_board_memory"}, {}},
        {4, {"Options", "options"}, {}},
        {5, {"Manufacturing batch", "mfg_batch"}, {}},
        {6, {"First calibration date", "first_cal_date"}, {}},
        {7, {"Last calibration date", "last_cal_date"}, {}},
        {8, {"Test date", "test_date"}, {}},
        {9, {"Tested by", "tested_by"}, {}},
        {10, {"Next calibration date", "next_cal_date"}, {}},
        {11, {"Bus type", "bus_type"}, {}},
        {12, {"Miscellaneous", "miscellaneous"}, {}},
    };
    return table;
}

// Includes 0, so from_c accepts "None" as an id, although decoding a configuration value refuses
// item 0.
const std::vector<config_db_id_t>& valid_config_db_ids()
{
    static const std::vector<config_db_id_t> valid = [] {
        std::vector<config_db_id_t> ids;
        for (std::int32_t n = 0; n <= 12; ++n)
            ids.push_back(static_cast<config_db_id_t>(n));
        return ids;
    }();
    return valid;
}

// Each channel is one bit, named by a capital and a small letter: n = 0 gives 1 with "A" and "a",
// n = 15 gives 0x8000 with "P" and "p".
const std::vector<enum_name_t>& channel_names()
{
    static const std::vector<enum_name_t> table = [] {
        std::vector<enum_name_t> records;
        for (int n = 0; n < 16; ++n)
            records.push_back(
                {1 << n,
                 {std::string(1, static_cast<char>('A' + n)), std::string(1, static_cast<char>('a' + n))},
                 {}});
        return records;
    }();
    return table;
}

// The order matters: the channel with bit n stands at position n, and channel_index() returns that
// position. Only single channels are listed, so a combined mask such as 0x3 is not a valid
// channel_t here.
const std::vector<channel_t>& valid_channels()
{
    static const std::vector<channel_t> valid = [] {
        std::vector<channel_t> channels;
        for (int n = 0; n < 16; ++n)
            channels.push_back(static_cast<channel_t>(1 << n));
        return channels;
    }();
    return valid;
}

const std::vector<enum_name_t>& coupling_names()
{
    static const std::vector<enum_name_t> table{
        {1, {"AC", "ac"}, {}},
        {2, {"DC", "dc"}, {}},
        {4, {"GND", "gnd"}, {}},
    };
    return table;
}

// The values are separate bits, 1, 2 and 4, so a combination such as 3 is not in the list.
const std::vector<coupling_t>& valid_couplings()
{
    static const std::vector<coupling_t> valid{coupling_t::ac, coupling_t::dc, coupling_t::gnd};
    return valid;
}

// The check is needed even though the argument is typed, because an enum variable can hold a
// number that no enumerator has.
std::uint32_t to_c(board_type_t value)
{
    return detail::checked_to_c(valid_board_types(), value, "[{}] Error: invalid board type {}");
}

// Narrowed only after the check. Decoding a configuration value reads the bus type as 16 bits as
// well.
std::uint16_t to_c(bus_type_t value)
{
    return static_cast<std::uint16_t>(
        detail::checked_to_c(valid_bus_types(), value, "[{}] Error: invalid bus type {}"));
}

std::uint32_t to_c(config_db_id_t value)
{
    return detail::checked_to_c(valid_config_db_ids(), value, "[{}] Error: invalid config database ID {}");
}

std::uint32_t to_c(channel_t value)
{
    return detail::checked_to_c(valid_channels(), value, "[{}] Error: invalid channel {}");
}

std::uint32_t to_c(coupling_t value)
{
    return detail::checked_to_c(valid_couplings(), value, "[{}] Error: invalid coupling {}");
}

// The argument is signed, so a driver word whose low half is 0xFFFFFFFF arrives as -1, which is
// not in the list.
template <> board_type_t from_c<board_type_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_board_types(), value, "[{}] Error: invalid board type {}");
}

template <> config_db_id_t from_c<config_db_id_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_config_db_ids(), value, "[{}] Error: invalid config database ID {}");
}

template <> channel_t from_c<channel_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_channels(), value, "[{}] Error: invalid channel {}");
}

template <> coupling_t from_c<coupling_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_couplings(), value, "[{}] Error: invalid coupling {}");
}

// Turns the channel's bit into a zero-based position by searching the ordered list: A (1) gives 0,
// C (4) gives 2, P (0x8000) gives 15. A value that is not exactly one listed channel throws, so
// callers never get a sentinel index.
int channel_index(channel_t channel)
{
    const auto& valid = valid_channels();
    for (std::size_t i = 0; i < valid.size(); ++i)
        if (valid[i] == channel)
            return static_cast<int>(i);
    throw std::runtime_error("Channel is invalid, can't get index");
}

// Each set bit becomes one member, and the variant's alternative records which half it came from.
// The word 0x800000000040 has bits 6 and 47 set, giving low option 0x40 and high option 0x8000.
// Nothing is refused, and a zero word gives an empty set.
board_option_set_t options_from_bits(std::uint64_t word)
{
    board_option_set_t options;
    for (int n = 0; n < 64; ++n) {
        // The one must be 64 bits wide, because shifting a plain int this far would overflow.
        if (!(word & (std::uint64_t{1} << n)))
            continue;
        // High options restart at bit 0 of their own 32-bit value, so bit 47 becomes 1 << 15;
        // shifting a 32-bit one by 32 or more would be undefined.
        if (n < 32)
            options.insert(static_cast<low_option_t>(std::uint32_t{1} << n));
        else
            options.insert(static_cast<high_option_t>(std::uint32_t{1} << (n - 32)));
    }
    return options;
}

// Reverses options_from_bits(): a word split there comes back unchanged, whatever the order of the
// set, since the bits are simply ORed together.
std::uint64_t options_to_bits(const board_option_set_t& options)
{
    std::uint64_t word = 0;
    for (const auto& option : options) {
        // Going through uint32_t keeps low bit 31 from spreading into the upper half by sign
        // extension. A high option is widened to 64 bits before its shift by 32, which a 32-bit
        // value could not take. The else branch relies on there being just two alternatives.
        if (const auto* low = std::get_if<low_option_t>(&option))
            word |= static_cast<std::uint32_t>(*low);
        else
            word |= std::uint64_t{static_cast<std::uint32_t>(std::get<high_option_t>(option))} << 32;
    }
    return word;
}

std::ostream& operator<<(std::ostream& os, board_type_t value)
{
    return write_name(os, board_type_names(), static_cast<std::int32_t>(value));
}

// Uses the same narrow table as the operator above, so the two outputs cannot drift apart when a
// name changes.
std::wostream& operator<<(std::wostream& os, board_type_t value)
{
    return write_name(os, board_type_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, bus_type_t value)
{
    const auto v = static_cast<std::int32_t>(value);
    // Guards the array access below. A bad value writes nothing and sets failbit, so later output
    // to the stream is dropped until its state is cleared.
    if (v < 0 || v > 5) {
        os.setstate(std::ios_base::failbit);
        return os;
    }
    return os << bus_texts[v];
}

std::wostream& operator<<(std::wostream& os, bus_type_t value)
{
    // Borrows the narrow operator's text, which spares a second, wide copy of bus_texts.
    std::ostringstream narrow;
    narrow << value;
    return os << widen(narrow.str());
}

std::ostream& operator<<(std::ostream& os, low_option_t value)
{
    // For bit 31 the cast yields a negative number, matching the key stored in the table.
    return write_name(os, low_option_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, low_option_t value)
{
    return write_name(os, low_option_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, high_option_t value)
{
    // Needs its own table because the numbers overlap: 0x8000 is "User calibration" among the low
    // options and "OEM FPGA" among the high ones.
    return write_name(os, high_option_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, high_option_t value)
{
    return write_name(os, high_option_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, const board_option_t& value)
{
    // The held alternative picks the overload, and with it the right name table for a number that
    // both halves use.
    std::visit([&os](auto option) { os << option; }, value);
    return os;
}

std::wostream& operator<<(std::wostream& os, const board_option_t& value)
{
    std::visit([&os](auto option) { os << option; }, value);
    return os;
}

std::ostream& operator<<(std::ostream& os, const board_option_set_t& options)
{
    return write_set(os, options);
}

std::wostream& operator<<(std::wostream& os, const board_option_set_t& options)
{
    return write_set(os, options);
}

std::ostream& operator<<(std::ostream& os, config_db_id_t value)
{
    return write_name(os, config_db_id_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, config_db_id_t value)
{
    return write_name(os, config_db_id_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, channel_t value)
{
    return write_name(os, channel_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, channel_t value)
{
    return write_name(os, channel_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, coupling_t value)
{
    // Looked up by key, not by position as bus_texts is, so the gap between 2 and 4 does no harm.
    return write_name(os, coupling_names(), static_cast<std::int32_t>(value));
}

std::wostream& operator<<(std::wostream& os, coupling_t value)
{
    return write_name(os, coupling_names(), static_cast<std::int32_t>(value));
}

} // namespace kvx
