/*
 * Converts configuration values between the driver's 64-bit word and the typed variant, and prints
 * them. Decoding needs the item id: it selects an alternative index, and that index decides how
 * from_c reads the word. Encoding needs no id, because a visitor acts on whichever alternative the
 * variant holds. The indexes, the cases in from_c and the order of types in board_config_value_t
 * therefore have to change together.
 */
#include "kvx/BoardConfig.h"

#include "kvx/KvxError.h"
#include "kvx/ReturnCode.h"

#include <cstring>
#include <fmt/format.h>

namespace kvx {

int board_config_value_index(config_db_id_t item) noexcept
{
    switch (item) {
    case config_db_id_t::board_type:
        return 0;
    case config_db_id_t::on_board_memory:
        return 1;
    case config_db_id_t::options:
        return 2;
    case config_db_id_t::serial_number:
    case config_db_id_t::mfg_batch:
    case config_db_id_t::tested_by:
        return 3;
    case config_db_id_t::first_cal_date:
    case config_db_id_t::last_cal_date:
    case config_db_id_t::test_date:
    case config_db_id_t::next_cal_date:
        return 4;
    case config_db_id_t::bus_type:
        return 5;
    case config_db_id_t::miscellaneous:
        return 6;
    case config_db_id_t::none:
        break;
    }
    return -1;
}

template <> board_config_value_t from_c<board_config_value_t>(std::uint64_t c_value, std::int32_t item)
{
    // Keeps item 0 and unknown ids, whose index is -1, out of the default branch, which would read
    // the word as an address.
    if (item < 1 || item > 12)
        throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                        "Invalid board config value id");

    const auto word32 = static_cast<std::uint32_t>(c_value);
    switch (board_config_value_index(static_cast<config_db_id_t>(item))) {
    case 0:
        return from_c<board_type_t>(static_cast<std::int32_t>(word32));
    case 1: {
        const auto code = static_cast<std::uint8_t>(c_value);
        if (!detail::is_listed(valid_memory_sizes(), code))
            detail::throw_invalid("[{}] Error: invalid memory size {}", "from_c", code);
        return static_cast<memory_size_t>(code);
    }
    case 2:
        // Takes the whole word, not word32, because the high options occupy bits 32 to 63.
        return options_from_bits(c_value);
    case 3:
        return word32;
    case 4:
        // The year is in the upper 16 bits, then a byte each for month and day: 0x07E80305 reads
        // as 2024-03-05.
        return date_t{static_cast<std::int16_t>(word32 >> 16), static_cast<std::uint8_t>(word32 >> 8),
                      static_cast<std::uint8_t>(word32)};
    case 5: {
        const auto code = static_cast<std::uint16_t>(c_value);
        if (!detail::is_listed(valid_bus_types(), code))
            detail::throw_invalid("[{}] Error: invalid bus type {}", "from_c", code);
        return static_cast<bus_type_t>(code);
    }
    default: {
        // A null address from the driver reads as an empty text rather than a crash.
        const auto* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(c_value));
        // The characters are copied, so the value does not depend on how long the driver keeps its
        // text.
        return std::string(text ? text : "");
    }
    }
}

namespace {

struct to_c_visitor : boost::static_visitor<std::uint64_t>
{
    std::uint64_t operator()(board_type_t v) const { return to_c(v); }
    std::uint64_t operator()(memory_size_t v) const { return to_c(v); }
    std::uint64_t operator()(const board_option_set_t& v) const { return options_to_bits(v); }
    std::uint64_t operator()(std::uint32_t v) const { return v; }
    std::uint64_t operator()(const date_t& v) const
    {
        // Passing the year through uint16_t keeps a negative one within its own 16 bits, so this
        // exactly reverses the unpacking in from_c.
        return (std::uint32_t{static_cast<std::uint16_t>(v.year)} << 16) | (std::uint32_t{v.month} << 8) |
               v.day;
    }
    std::uint64_t operator()(bus_type_t v) const { return to_c(v); }
    std::uint64_t operator()(const std::string& v) const
    {
        // Static so that the returned address outlives this call.
        static std::string buffer;
        buffer = v;
        return reinterpret_cast<std::uintptr_t>(buffer.c_str());
    }
};

} // namespace

std::uint64_t to_c(const board_config_value_t& value)
{
    const to_c_visitor visitor;
    return boost::apply_visitor(visitor, value);
}

std::ostream& operator<<(std::ostream& os, const date_t& date)
{
    // fmt writes the uint8_t month and day as numbers; streaming them directly would write
    // characters.
    return os << fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::ostream& operator<<(std::ostream& os, const board_config_value_t& value)
{
    // The operator is resolved for each alternative at compile time, so a type added to the
    // variant needs its own operator<<.
    boost::apply_visitor([&os](const auto& v) { os << v; }, value);
    return os;
}

} // namespace kvx
