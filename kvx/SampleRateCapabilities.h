#pragma once

// Internal sample rates, calibration rates and external clock windows of each board model.

#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Versions.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kvu {

struct external_clock_entry_t
{
    std::int32_t clock_source = 0; // a kvx::clock_source_t value
    double min_hz = 0.0;
    double max_hz = 0.0;

    bool operator==(const external_clock_entry_t&) const = default;
};

struct frequency_range_t
{
    double min_hz = 0.0;
    double max_hz = 0.0;

    bool operator==(const frequency_range_t&) const = default;
};

// The model's internal rates for the number of active channels, its options and revision.
// A given maximum (the ADC limit) drops every faster rate; the limit counts double when one
// channel runs dual-edge sampling. Throws std::runtime_error for the models without internal
// rates (has_internal_sample_rates false) and for types outside 1..58.
std::vector<kvx::sample_rate_id_t>
supported_internal_sample_rates(kvx::board_type_t type, int active_channels, kvx::board_option_set_t options,
                                version_pair_t revision, std::optional<double> max_hz = std::nullopt);

// The rate at which calibration acquires; above a given maximum, the rate of the maximum
// itself, which throws std::runtime_error "Invalid frequency" when it is no listed rate.
kvx::sample_rate_id_t calibration_sample_rate_id(kvx::board_type_t type,
                                                 std::optional<double> max_hz = std::nullopt);

// Throws std::runtime_error "Board type ... not present in supported_external_clock_frequencies"
// for the models without external clock entries (4, 5, 6, 10, 12, 23, 39) and outside 1..58.
std::vector<external_clock_entry_t> supported_external_clock_frequencies(kvx::board_type_t type);

// The first entry of the clock source, or empty when the model's list has none. Passes on the
// exception of supported_external_clock_frequencies for a model without any entries.
std::optional<frequency_range_t> external_clock_range(kvx::board_type_t type, std::int32_t clock_source);

} // namespace kvu
