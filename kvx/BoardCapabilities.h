#pragma once

// What a board model can do, answered from tables keyed by the board type (1..58, model
// KV(100 + type)) and, where a model changed over its life, a version read from the board.
// Nothing here asks the driver; every function may be called from any thread.

#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "kvx/Versions.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kvu {

using input_range_table_t = std::map<kvx::impedance_t, std::vector<kvx::input_range_t>>;

// Acquisition architecture 0..4. Throws std::runtime_error for a type outside 1..58.
int get_generation(kvx::board_type_t type, version_pair_t fpga);
bool is_early_generation(kvx::board_type_t type, version_pair_t fpga);

kvx::bus_type_t get_bus_type(kvx::board_type_t type);
// ADC resolution; 0 for the models without one of their own and outside 1..58.
int bits_per_sample(kvx::board_type_t type);
std::set<kvx::channel_t> supported_channels(kvx::board_type_t type);
int channel_count(kvx::board_type_t type);
std::set<kvx::coupling_t> supported_couplings(kvx::board_type_t type, version_pair_t revision);
bool coupling_supported(kvx::board_type_t type, kvx::coupling_t coupling, version_pair_t revision);

// alternate_ranges: the board has the option "Alternate input ranges".
std::vector<kvx::input_range_t> supported_input_ranges(kvx::board_type_t type, kvx::impedance_t impedance,
                                                       bool alternate_ranges, version_pair_t revision);
input_range_table_t input_range_table(kvx::board_type_t type, bool alternate_ranges, version_pair_t revision);
// False for the two uncalibrated ranges, which calibration skips.
bool is_calibrated_input_range(kvx::input_range_t range);

// Throws std::runtime_error for a type outside 1..58.
std::set<kvx::external_trigger_range_t>
supported_external_trigger_ranges(kvx::board_type_t type, version_pair_t fpga, version_pair_t cpld);

// Throw std::runtime_error for a mode outside the four modes and, through get_generation,
// for a type outside 1..58.
bool acquisition_mode_supported(kvx::board_type_t type, version_pair_t fpga, kvx::autodma_mode_t mode);
bool acquisition_mode_supported(kvx::board_type_t type, version_pair_t fpga,
                                kvx::autodma_settings_t settings);

// Sign of the calibration DACs: +1, -1, or 0 for the models that have none to speak of.
int offset_dac_polarity(kvx::board_type_t type, version_pair_t revision);
int position_dac_polarity(kvx::board_type_t type, version_pair_t revision, kvx::channel_t channel);
int offset_dac_bits(kvx::board_type_t type);

// Added to the four-digit EEPROM serial of a board without a driver-reported serial.
std::uint32_t serial_number_base(kvx::board_type_t type);
// Pre-trigger samples per record in NPT mode, shared by the enabled channels.
std::uint32_t max_pretrigger_samples(kvx::board_type_t type, version_pair_t fpga);

bool has_coprocessor(kvx::board_type_t type);
bool has_ecc(kvx::board_type_t type);
bool has_internal_sample_rates(kvx::board_type_t type);
bool supports_board_revision(kvx::board_type_t type);
bool has_bw_limit(kvx::board_type_t type);
bool has_external_clock_level(kvx::board_type_t type);
bool supports_sample_interleave(kvx::board_type_t type);
bool supports_oct_ignore_bad_clock(kvx::board_type_t type);
bool supports_record_headers(kvx::board_type_t type);
bool supports_triggered_streaming(kvx::board_type_t type);
bool supports_dual_edge_sampling(kvx::board_type_t type, kvx::board_option_set_t options,
                                 version_pair_t revision);
bool has_des_parameter(kvx::board_type_t type, version_triple_t api_version);
bool has_calibration_database(kvx::board_type_t type, version_triple_t driver_version);
bool supports_sample_packing(kvx::board_type_t type, version_pair_t fpga);
bool supports_pack_mode_2(kvx::board_type_t type, version_pair_t fpga);
bool supports_dual_port_memory(kvx::board_type_t type, version_pair_t fpga,
                               std::uint64_t max_samples_per_channel);
bool supports_footers(kvx::board_type_t type, version_pair_t fpga);
bool has_capability_10000072(kvx::board_type_t type, version_pair_t fpga);
bool supports_data_format_selection(kvx::board_type_t type, version_pair_t fpga);

} // namespace kvu
