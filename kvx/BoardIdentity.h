/*
 * Enumerations for the board model, its bus, options, configuration items, channels and couplings,
 * with the functions that move them between program and driver. Numbers come in through from_c or
 * options_from_bits and go out through to_c or options_to_bits; the names tables hold the texts
 * and the valid lists the accepted values. Calibration.cpp uses the channel and coupling lists to
 * turn bit masks into sets and back. Each family can be written to narrow and wide streams and has
 * a formatter of both kinds.
 */
#pragma once

// The families that say which board the program talks to and what it consists of.

#include "kvx/EnumName.h"

#include <cstdint>
#include <ostream>
#include <set>
#include <variant>
#include <vector>

namespace kvx {

// Board type n is the model KV(100 + n).
enum class board_type_t : std::int32_t
{
    kv101 = 1,
    kv102 = 2,
    kv103 = 3,
    kv104 = 4,
    kv105 = 5,
    kv106 = 6,
    kv107 = 7,
    kv108 = 8,
    kv109 = 9,
    kv110 = 10,
    kv111 = 11,
    kv112 = 12,
    kv113 = 13,
    kv114 = 14,
    kv115 = 15,
    kv116 = 16,
    kv117 = 17,
    kv118 = 18,
    kv119 = 19,
    kv120 = 20,
    kv121 = 21,
    kv122 = 22,
    kv123 = 23,
    kv124 = 24,
    kv125 = 25,
    kv126 = 26,
    kv127 = 27,
    kv128 = 28,
    kv129 = 29,
    kv130 = 30,
    kv131 = 31,
    kv132 = 32,
    kv133 = 33,
    kv134 = 34,
    kv135 = 35,
    kv136 = 36,
    kv137 = 37,
    kv138 = 38,
    kv139 = 39,
    kv140 = 40,
    kv141 = 41,
    kv142 = 42,
    kv143 = 43,
    kv144 = 44,
    kv145 = 45,
    kv146 = 46,
    kv147 = 47,
    kv148 = 48,
    kv149 = 49,
    kv150 = 50,
    kv151 = 51,
    kv152 = 52,
    kv153 = 53,
    kv154 = 54,
    kv155 = 55,
    kv156 = 56,
    kv157 = 57,
    // The highest type. kvu::detail::last_type in BoardTypeTable.h has to match it: a type_set
    // refuses a number above 58, and a type_table answers with its `outside` value.
    kv158 = 58,
};

// Plain consecutive numbers, not bits: 3 is thunderbolt, not pci and pcie together.
enum class bus_type_t : std::int32_t
{
    undefined = 0,
    pci = 1,
    pcie = 2,
    thunderbolt = 3,
    usb = 4,
    oculink = 5,
};

// Low half of the driver's 64-bit option word. Unsigned, so that bit 31 sorts last.
enum class low_option_t : std::uint32_t
{
    streaming_dma = 1u << 0,
    external_clock = 1u << 1,
    dual_port_memory = 1u << 2,
    oscillator_180MHz = 1u << 3,
    lvttl_ext_clock = 1u << 4,
    sw_spi = 1u << 5,
    alt_input_ranges = 1u << 6,
    variable_rate_10mhz_pll = 1u << 7,
    // The same value as variable_rate_10mhz_pll, 0x80. The two compare equal, a set keeps one
    // element for both, and a switch cannot have a case for each.
    multi_freq_vco = 1u << 7,
    adc_2GHz = 1u << 8,
    dual_edge_sampling = 1u << 9,
    dclk_phase = 1u << 10,
    wideband = 1u << 11,
    low_crosstalk = 1u << 12,
    on_fpga_fft = 1u << 13,
    analog_input = 1u << 14,
    user_calibration = 1u << 15,
    dac_output = 1u << 16,
    des_calibration = 1u << 17,
    export_friendly = 1u << 18,
    // Bits 19 to 31 are named by their position, so a word with one of them set still has an
    // enumerator to hold it.
    low_option_19 = 1u << 19,
    low_option_20 = 1u << 20,
    low_option_21 = 1u << 21,
    low_option_22 = 1u << 22,
    low_option_23 = 1u << 23,
    low_option_24 = 1u << 24,
    low_option_25 = 1u << 25,
    low_option_26 = 1u << 26,
    low_option_27 = 1u << 27,
    low_option_28 = 1u << 28,
    low_option_29 = 1u << 29,
    low_option_30 = 1u << 30,
    low_option_31 = 1u << 31,
};

// High half of the option word, each bit shifted down by 32.
enum class high_option_t : std::uint32_t
{
    high_option_0 = 1u << 0,
    high_option_1 = 1u << 1,
    high_option_2 = 1u << 2,
    high_option_3 = 1u << 3,
    high_option_4 = 1u << 4,
    high_option_5 = 1u << 5,
    high_option_6 = 1u << 6,
    high_option_7 = 1u << 7,
    high_option_8 = 1u << 8,
    high_option_9 = 1u << 9,
    high_option_10 = 1u << 10,
    high_option_11 = 1u << 11,
    high_option_12 = 1u << 12,
    high_option_13 = 1u << 13,
    high_option_14 = 1u << 14,
    // Bit 15 of this half is bit 47 of the whole option word, since 15 + 32 = 47.
    oem_fpga = 1u << 15,
    high_option_16 = 1u << 16,
    high_option_17 = 1u << 17,
    high_option_18 = 1u << 18,
    high_option_19 = 1u << 19,
    high_option_20 = 1u << 20,
    high_option_21 = 1u << 21,
    high_option_22 = 1u << 22,
    high_option_23 = 1u << 23,
    high_option_24 = 1u << 24,
    high_option_25 = 1u << 25,
    high_option_26 = 1u << 26,
    high_option_27 = 1u << 27,
    high_option_28 = 1u << 28,
    high_option_29 = 1u << 29,
    high_option_30 = 1u << 30,
    high_option_31 = 1u << 31,
};

// Ordered by half first (every low option before every high one), then by bit.
using board_option_t = std::variant<low_option_t, high_option_t>;
using board_option_set_t = std::set<board_option_t>;

// Each value is the key of one item, so keys cannot be combined: 3 is on_board_memory, not
// board_type with serial_number.
enum class config_db_id_t : std::int32_t
{
    none = 0,
    board_type = 1,
    serial_number = 2,
    on_board_memory = 3,
    options = 4,
    mfg_batch = 5,
    first_cal_date = 6,
    last_cal_date = 7,
    test_date = 8,
    tested_by = 9,
    next_cal_date = 10,
    bus_type = 11,
    miscellaneous = 12,
};

// One input channel as a single bit; a combination of bits is not a channel.
enum class channel_t : std::int32_t
{
    // The value is the bit itself, not its position: c is 0x4, while channel_index gives 2 for it.
    a = 0x1,
    b = 0x2,
    c = 0x4,
    d = 0x8,
    e = 0x10,
    f = 0x20,
    g = 0x40,
    h = 0x80,
    i = 0x100,
    j = 0x200,
    k = 0x400,
    l = 0x800,
    m = 0x1000,
    n = 0x2000,
    o = 0x4000,
    p = 0x8000,
};

// One bit each, so that several fit one mask: ac with gnd is 5. The calibration record keeps that
// mask in 16 bits, which a new value must fit.
enum class coupling_t : std::int32_t
{
    ac = 1,
    dc = 2,
    gnd = 4,
};

const std::vector<enum_name_t>& board_type_names();
const std::vector<board_type_t>& valid_board_types();
// Buses have a valid list but no names table declared here; their text comes from the stream
// operators below.
const std::vector<bus_type_t>& valid_bus_types();
const std::vector<enum_name_t>& low_option_names();
const std::vector<enum_name_t>& high_option_names();
const std::vector<enum_name_t>& config_db_id_names();
const std::vector<config_db_id_t>& valid_config_db_ids();
const std::vector<enum_name_t>& channel_names();
// The order matters as well as the content, because channel_index is a position in this list. The
// list also decides which bits of a calibration record's channel mask become channels.
const std::vector<channel_t>& valid_channels();
const std::vector<enum_name_t>& coupling_names();
const std::vector<coupling_t>& valid_couplings();

std::uint32_t to_c(board_type_t value);
// A bus goes out in 16 bits, the other families in 32.
std::uint16_t to_c(bus_type_t value);
std::uint32_t to_c(config_db_id_t value);
std::uint32_t to_c(channel_t value);
std::uint32_t to_c(coupling_t value);

// The result type is named by the caller, as in from_c<channel_t>(4), because overloads cannot
// differ in return type alone. These specializations must be declared before their first use, or
// the primary template could be instantiated instead.
template <> board_type_t from_c<board_type_t>(std::int32_t value);
template <> config_db_id_t from_c<config_db_id_t>(std::int32_t value);
template <> channel_t from_c<channel_t>(std::int32_t value);
template <> coupling_t from_c<coupling_t>(std::int32_t value);

// Zero-based position in valid_channels (0 for A); std::runtime_error for a value not listed.
int channel_index(channel_t channel);

// Bits 0..31 become low options, bits 32..63 high options; every bit has a name.
board_option_set_t options_from_bits(std::uint64_t word);
// The way back, in the same layout: wideband with oem_fpga is 0x800000000800, bit 11 from the low
// half and bit 47 from the high one.
std::uint64_t options_to_bits(const board_option_set_t& options);

// System and board identifiers go to the driver as they are.
constexpr std::uint32_t id_to_c(std::uint32_t id) noexcept
{
    // There is no list to check against, so zero and the largest 32-bit number pass as well, and
    // nothing can throw.
    return id;
}

std::ostream& operator<<(std::ostream& os, board_type_t value);
std::wostream& operator<<(std::wostream& os, board_type_t value);
std::ostream& operator<<(std::ostream& os, bus_type_t value);
// A value without a text writes nothing and, unlike the other families, leaves the stream good.
std::wostream& operator<<(std::wostream& os, bus_type_t value);
std::ostream& operator<<(std::ostream& os, low_option_t value);
std::wostream& operator<<(std::wostream& os, low_option_t value);
std::ostream& operator<<(std::ostream& os, high_option_t value);
std::wostream& operator<<(std::wostream& os, high_option_t value);
// The variant and the set of options are aliases of standard types, yet argument-dependent lookup
// finds these operators from other namespaces, because the template arguments are enumerations of
// kvx.
std::ostream& operator<<(std::ostream& os, const board_option_t& value);
std::wostream& operator<<(std::wostream& os, const board_option_t& value);
// "{first, second}"; an empty set gives "{}".
std::ostream& operator<<(std::ostream& os, const board_option_set_t& options);
std::wostream& operator<<(std::wostream& os, const board_option_set_t& options);
std::ostream& operator<<(std::ostream& os, config_db_id_t value);
std::wostream& operator<<(std::wostream& os, config_db_id_t value);
std::ostream& operator<<(std::ostream& os, channel_t value);
std::wostream& operator<<(std::wostream& os, channel_t value);
std::ostream& operator<<(std::ostream& os, coupling_t value);
std::wostream& operator<<(std::wostream& os, coupling_t value);

} // namespace kvx

// These stand outside namespace kvx and so take qualified names. A family added above needs a
// narrow and a wide line here, next to its two stream operators.
KVX_NARROW_FORMATTER(kvx::board_type_t);
KVX_WIDE_FORMATTER(kvx::board_type_t);
KVX_NARROW_FORMATTER(kvx::bus_type_t);
KVX_WIDE_FORMATTER(kvx::bus_type_t);
KVX_NARROW_FORMATTER(kvx::low_option_t);
KVX_WIDE_FORMATTER(kvx::low_option_t);
KVX_NARROW_FORMATTER(kvx::high_option_t);
KVX_WIDE_FORMATTER(kvx::high_option_t);
KVX_NARROW_FORMATTER(kvx::board_option_t);
KVX_WIDE_FORMATTER(kvx::board_option_t);
KVX_NARROW_FORMATTER(kvx::board_option_set_t);
KVX_WIDE_FORMATTER(kvx::board_option_set_t);
KVX_NARROW_FORMATTER(kvx::config_db_id_t);
KVX_WIDE_FORMATTER(kvx::config_db_id_t);
KVX_NARROW_FORMATTER(kvx::channel_t);
KVX_WIDE_FORMATTER(kvx::channel_t);
KVX_NARROW_FORMATTER(kvx::coupling_t);
KVX_WIDE_FORMATTER(kvx::coupling_t);
