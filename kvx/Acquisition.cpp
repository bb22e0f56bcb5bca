/*
 * Converts the driver's raw integers for clocking, triggering and streaming to typed enumerations
 * and back, and maps sample rate identifiers to frequencies. One list of accepted values per
 * family drives the conversions: to_c and from_c hand the list, the value and a message to the
 * shared checked helpers, so extending a list widens the conversions that use it. The AutoDMA word
 * is the exception, since it mixes one mode with several flags and is taken apart bit by bit.
 * Frequencies live in a separate table, and the search from a frequency back to an identifier
 * walks the list and looks up each rate there.
 */
#include "kvx/Acquisition.h"

#include "kvx/KvxError.h"
#include "kvx/ReturnCode.h"

#include <stdexcept>

namespace kvx {

namespace {

struct rate_row
{
    std::int32_t id;
    double hz;
};

// Sorted by identifier, not by rate: 300 MHz has identifier 144 and stands after 4.8 GHz. A new
// identifier needs a row here as well as an entry in valid_sample_rate_ids, or it converts but has
// no frequency.
const rate_row rate_table[] = {
    {1, 1000.0},         {2, 2000.0},         {4, 5000.0},         {8, 10000.0},         {10, 20000.0},
    {12, 50000.0},       {14, 100000.0},      {16, 200000.0},      {18, 500000.0},       {20, 1000000.0},
    {24, 2000000.0},     {26, 5000000.0},     {28, 10000000.0},    {30, 20000000.0},     {33, 25000000.0},
    {34, 50000000.0},    {36, 100000000.0},   {37, 125000000.0},   {38, 160000000.0},    {39, 180000000.0},
    {40, 200000000.0},   {43, 250000000.0},   {45, 400000000.0},   {48, 500000000.0},    {49, 750000000.0},
    {50, 800000000.0},   {53, 1000000000.0},  {55, 1200000000.0},  {58, 1500000000.0},   {59, 1600000000.0},
    {61, 1800000000.0},  {63, 2000000000.0},  {106, 2400000000.0}, {117, 3000000000.0},  {120, 3200000000.0},
    {123, 3600000000.0}, {128, 4000000000.0}, {140, 4800000000.0}, {144, 300000000.0},   {148, 350000000.0},
    {150, 370000000.0},  {160, 5000000000.0}, {162, 5200000000.0}, {168, 6000000000.0},  {169, 6400000000.0},
    {171, 7200000000.0}, {173, 8000000000.0}, {175, 9600000000.0}, {176, 10000000000.0}, {178, 10400000000.0},
    {192, 4e9 / 3.0},    {193, 8e9 / 3.0},    {194, 16e9 / 3.0},
};

} // namespace

const std::vector<sample_rate_id_t>& valid_sample_rate_ids()
{
    // Built once on the first call and kept until the program ends, so callers may hold on to the
    // returned reference. The lists below work the same way.
    static const std::vector<sample_rate_id_t> valid = detail::make_list<sample_rate_id_t>(
        {1,   2,   4,   8,   10,  12,  14,  16,  18,  20,  24,  26,  28,  30,  33,  34,  36,  37,  38,  39,
         40,  43,  45,  48,  49,  50,  53,  53,  55,  58,  59,  61,  63,  63,  106, 117, 117, 120, 123, 128,
         128, 140, 144, 148, 150, 160, 160, 162, 168, 169, 171, 173, 175, 176, 176, 178, 192, 193, 194});
    return valid;
}

const std::vector<clock_source_t>& valid_clock_sources()
{
    static const std::vector<clock_source_t> valid =
        detail::make_list<clock_source_t>({1, 2, 3, 4, 5, 6, 7, 8, 10, 15, 16, 17, 18});
    return valid;
}

const std::vector<external_trigger_range_t>& valid_external_trigger_ranges()
{
    static const std::vector<external_trigger_range_t> valid =
        detail::make_list<external_trigger_range_t>({0, 1, 2, 3, 4});
    return valid;
}

const std::vector<trigger_source_t>& valid_trigger_sources()
{
    static const std::vector<trigger_source_t> valid =
        detail::make_list<trigger_source_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    return valid;
}

const std::vector<autodma_mode_t>& valid_autodma_modes()
{
    static const std::vector<autodma_mode_t> valid =
        detail::make_list<autodma_mode_t>({0, 0x100, 0x200, 0x400});
    return valid;
}

const std::vector<autodma_flag_t>& valid_autodma_flags()
{
    static const std::vector<autodma_flag_t> valid = detail::make_list<autodma_flag_t>(
        {0x1, 0x8, 0x10, 0x20, 0x800, 0x1000, 0x2000, 0x4000, 0x10000, 0x20000});
    return valid;
}

std::uint32_t to_c(sample_rate_id_t value)
{
    return detail::checked_to_c(valid_sample_rate_ids(), value, "[{}] Error: invalid sample rate ID {}");
}

std::uint32_t to_c(trigger_source_t value)
{
    return detail::checked_to_c(valid_trigger_sources(), value, "[{}] Error: invalid trigger source {}");
}

std::uint32_t to_c(autodma_mode_t value)
{
    return detail::checked_to_c(valid_autodma_modes(), value, "[{}] Error: invalid AutoDMA mode {}");
}

std::uint32_t to_c(autodma_flag_t value)
{
    return detail::checked_to_c(valid_autodma_flags(), value, "[{}] Error: invalid AutoDMA flag {}");
}

template <> sample_rate_id_t from_c<sample_rate_id_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_sample_rate_ids(), value, "[{}] Error: invalid sample rate ID {}");
}

template <> clock_source_t from_c<clock_source_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_clock_sources(), value, "[{}] Error: invalid clock source {}");
}

template <> external_trigger_range_t from_c<external_trigger_range_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_external_trigger_ranges(), value,
                                  "[{}] Error: invalid external trigger range {}");
}

template <> autodma_mode_t from_c<autodma_mode_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_autodma_modes(), value, "[{}] Error: invalid AutoDMA mode {}");
}

// Splits the word in two passes, flags first and then the mode. For example 0x2201 gives the flags
// bit_0 and bit_13 and the mode npt, because 0x200 is the only mode bit set.
template <> autodma_settings_t from_c<autodma_settings_t>(std::int32_t word)
{
    // The bit tests run on an unsigned copy, so a word with the top bit set needs no special care.
    const auto w = static_cast<std::uint32_t>(word);
    autodma_settings_t settings;
    for (autodma_flag_t flag : valid_autodma_flags()) {
        const std::uint32_t c = to_c(flag);
        if ((w & c) == c)
            settings.flags.insert(flag);
    }

    // The mask comes to 0x700, the union of the listed modes. Traditional is 0 and adds nothing to
    // it, so it can't be detected by a bit and is recognised by the absence of the others.
    std::uint32_t mode_mask = 0;
    for (autodma_mode_t mode : valid_autodma_modes())
        mode_mask |= to_c(mode);
    // No mode bit means traditional, which is already the default in settings.
    if ((w & mode_mask) == 0)
        return settings;

    std::optional<autodma_mode_t> found;
    for (autodma_mode_t mode : valid_autodma_modes()) {
        const std::uint32_t c = to_c(mode);
        // Without the test for 0, traditional would match every word and clash with the real mode.
        if (c == 0 || (w & c) != c)
            continue;
        // A second match means two modes at once: 0x300 first finds continuous, then npt, and
        // throws.
        if (found)
            throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                            "Invalid AutoDMA mode and flags in from_c");
        found = mode;
    }
    if (!found)
        throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                        "Invalid AutoDMA mode and flags in from_c");
    settings.mode = *found;
    return settings;
}

std::optional<double> sample_rate_frequency(sample_rate_id_t id) noexcept
{
    for (const auto& row : rate_table)
        if (row.id == static_cast<std::int32_t>(id))
            return row.hz;
    return std::nullopt;
}

// The tolerance lets a rounded value find a fractional rate: 1333333333 matches 4e9 / 3 and gives
// identifier 192. Listed rates lie at least 1000 Hz apart, so no two different identifiers can
// match, and a NaN fails both comparisons and ends in the exception.
sample_rate_id_t sample_rate_id_from_frequency(double hz)
{
    for (sample_rate_id_t id : valid_sample_rate_ids()) {
        const auto rate = sample_rate_frequency(id);
        // The test of rate covers an identifier that is listed but has no row in rate_table.
        if (rate && hz - 1.0 <= *rate && *rate <= hz + 1.0)
            return id;
    }
    throw std::runtime_error("Invalid frequency");
}

} // namespace kvx
