#pragma once

// Values and entries of a board's configuration database.

#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "kvx/EnumName.h"

#include <boost/variant.hpp>
#include <cstdint>
#include <ostream>
#include <string>

namespace kvx {

// Taken as stored: no calendar check.
struct date_t
{
    std::int16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;

    bool operator==(const date_t&) const = default;
};

// Alternatives in index order: board type, memory size, option set, number, date, bus type, text.
using board_config_value_t = boost::variant<board_type_t, memory_size_t, board_option_set_t, std::uint32_t,
                                            date_t, bus_type_t, std::string>;

struct board_config_entry_t
{
    config_db_id_t id = config_db_id_t::none;
    board_config_value_t value;

    bool operator==(const board_config_entry_t&) const = default;
};

// Index of the alternative that the item's value holds; -1 for item 0 and unknown items.
int board_config_value_index(config_db_id_t item) noexcept;

// c_value is the driver's 8-byte word; its meaning depends on the item (1..12).
template <typename T> T from_c(std::uint64_t c_value, std::int32_t item);
template <> board_config_value_t from_c<board_config_value_t>(std::uint64_t c_value, std::int32_t item);

// A text becomes the address of one process-wide buffer, valid only until the next text is
// converted: hand each C value to the driver before converting another text.
std::uint64_t to_c(const board_config_value_t& value);

// "2000-01-01": four-digit year, two-digit month and day.
std::ostream& operator<<(std::ostream& os, const date_t& date);
// Writes what the held alternative writes; names for enumerations, decimal for numbers.
std::ostream& operator<<(std::ostream& os, const board_config_value_t& value);

} // namespace kvx

KVX_NARROW_FORMATTER(kvx::date_t);
KVX_NARROW_FORMATTER(kvx::board_config_value_t);
