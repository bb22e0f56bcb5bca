/*
 * Turns board configuration and calibration records into JSON and reads them back. Writing sends
 * the leaves through stream_string, so their text is whatever operator<< prints for the value.
 * Reading looks names up in the name tables or parses numbers, option lists and dates by hand. The
 * text of a value does not tell its kind, so the record readers first read the id or type and let
 * it choose the parser. They hand over to the caller's record only after the parsing has
 * succeeded, so a refused text leaves that record as it was.
 */
#include "kvx/JsonForms.h"

#include "kvx/KvxError.h"
#include "kvx/ReturnCode.h"

#include <charconv>
#include <limits>
#include <sstream>

namespace kvx {

namespace {

using nlohmann::json;

template <typename T> json stream_string(const T& value)
{
    std::ostringstream os;
    // With this mask, an operator<< that sets failbit for a nameless value throws at the
    // insertion; otherwise an empty or partial string would pass into the JSON.
    os.exceptions(std::ios_base::failbit);
    os << value;
    return os.str();
}

template <typename E> json set_array(const std::set<E>& members)
{
    json j; // stays null for an empty set
    // The first push_back turns the null into an array. Elements follow the set's sort order, so
    // equal sets give equal arrays.
    for (E e : members)
        j.push_back(stream_string(e));
    return j;
}

// The match is exact, case included, and the refusal message quotes the text as it was given.
template <typename E>
E enum_from_name(const std::vector<enum_name_t>& table, std::string_view text, const char* pattern)
{
    std::int32_t value = 0;
    if (!value_from_name(table, text, value))
        detail::throw_invalid_text(pattern, "from_json", text);
    return static_cast<E>(value);
}

template <typename E>
E enum_from_json(const json& j, const std::vector<enum_name_t>& table, const char* pattern)
{
    // get_ref borrows the string held by j without a copy and throws the library's type_error for
    // any other kind, a bare number included.
    return enum_from_name<E>(table, j.get_ref<const std::string&>(), pattern);
}

template <typename E>
std::set<E> set_from_json(const json& j, const std::vector<enum_name_t>& table, const char* pattern)
{
    std::set<E> members;
    // Null is what set_array writes for an empty set; an empty array reads the same.
    if (j.is_null())
        return members;
    // Repeated names collapse into one member, and a single refused name drops the whole set.
    for (const auto& element : j.get_ref<const json::array_t&>())
        members.insert(enum_from_json<E>(element, table, pattern));
    return members;
}

// Succeeds only when from_chars uses up the whole text and the number fits T. "12x" stops before
// end, "300" is out of range for uint8_t, and "+5" or " 5" fail because from_chars takes neither a
// plus sign nor leading blanks.
template <typename T> bool parse_integer(std::string_view text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// T sets the accepted range: as int8_t "127" is read and "128" throws.
template <typename T> T integer_or_throw(std::string_view text, const char* pattern)
{
    T value{};
    if (!parse_integer(text, value))
        detail::throw_invalid_text(pattern, "from_json", text);
    return value;
}

// Reads names between braces, separated by a comma and one blank. For "{A, B}" rest is "A, B", the
// comma is at 1, "A" is looked up and rest becomes "B"; the next search finds no separator, so "B"
// is the last name. "{}" skips the loop and gives an empty set.
board_option_set_t parse_options(std::string_view text)
{
    constexpr const char* pattern = "[{}] Error: invalid board options {}";
    // The size test has to come first, since front() and back() of an empty view are undefined.
    if (text.size() < 2 || text.front() != '{' || text.back() != '}')
        detail::throw_invalid_text(pattern, "from_json", text);
    board_option_set_t options;
    std::string_view rest = text.substr(1, text.size() - 2);
    while (!rest.empty()) {
        const auto comma = rest.find(", ");
        // When no separator is left, comma is npos and substr takes all that remains.
        const std::string_view name = rest.substr(0, comma);
        std::int32_t bit = 0;
        // The low table is asked first, so a name found in both would count as a low option. A
        // name in neither refuses the entire text, which the message quotes whole.
        if (value_from_name(low_option_names(), name, bit))
            options.insert(static_cast<low_option_t>(static_cast<std::uint32_t>(bit)));
        else if (value_from_name(high_option_names(), name, bit))
            options.insert(static_cast<high_option_t>(static_cast<std::uint32_t>(bit)));
        else
            detail::throw_invalid_text(pattern, "from_json", text);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 2);
        if (rest.empty()) // a trailing separator
            detail::throw_invalid_text(pattern, "from_json", text);
    }
    return options;
}

// Splits at the last two dashes, so a leading minus stays with the year: "-5-3-7" has last at 4
// and middle at 2, giving year -5, month 3, day 7.
date_t parse_date(std::string_view text)
{
    constexpr const char* pattern = "[{}] Error: invalid date {}";
    const auto last = text.rfind('-');
    // With last at 0, last - 1 would wrap round and rfind would return the same dash again.
    const auto middle =
        last == std::string_view::npos || last == 0 ? std::string_view::npos : text.rfind('-', last - 1);
    if (middle == std::string_view::npos)
        detail::throw_invalid_text(pattern, "from_json", text);
    std::int16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    // Each part must be a complete number that fits its field: "2021--7" fails on the empty month,
    // and a day of "256" does not fit uint8_t.
    if (!parse_integer(text.substr(0, middle), year) ||
        !parse_integer(text.substr(middle + 1, last - middle - 1), month) ||
        !parse_integer(text.substr(last + 1), day))
        detail::throw_invalid_text(pattern, "from_json", text);
    return date_t{year, month, day};
}

bus_type_t parse_bus_type(std::string_view text)
{
    // Prints each valid bus type and compares, so the accepted texts follow operator<< without a
    // second list.
    for (bus_type_t bus : valid_bus_types()) {
        std::ostringstream os;
        os << bus;
        if (os.str() == text)
            return bus;
    }
    detail::throw_invalid_text("[{}] Error: invalid bus type {}", "from_json", text);
}

} // namespace

// The JSON library finds these overloads by argument-dependent lookup; without one it would write
// an enumeration as its number.
void to_json(json& j, channel_t value)
{
    j = stream_string(value);
}

void to_json(json& j, coupling_t value)
{
    j = stream_string(value);
}

void to_json(json& j, impedance_t value)
{
    j = stream_string(value);
}

void to_json(json& j, input_range_t value)
{
    j = stream_string(value);
}

void to_json(json& j, config_db_id_t value)
{
    j = stream_string(value);
}

void to_json(json& j, calibration_db_id_t value)
{
    j = stream_string(value);
}

void to_json(json& j, calibration_db_type_t value)
{
    j = stream_string(value);
}

void to_json(json& j, const board_config_value_t& value)
{
    j = stream_string(value);
}

void to_json(json& j, const calibration_value_t& value)
{
    j = stream_string(value);
}

void to_json(json& j, const board_config_entry_t& entry)
{
    j = json::object({{"id", stream_string(entry.id)}, {"value", stream_string(entry.value)}});
}

void to_json(json& j, const calibration_info_t& info)
{
    // The order of the pairs here does not show in the output, because nlohmann::json keeps object
    // keys sorted.
    j = json::object({
        {"id", stream_string(info.id)},
        {"type", stream_string(info.type)},
        {"min", stream_string(info.min)},
        {"max", stream_string(info.max)},
        {"channels", set_array(info.channels)},
        {"impedances", set_array(info.impedances)},
        {"couplings", set_array(info.couplings)},
        {"input_ranges", set_array(info.input_ranges)},
    });
}

void to_json(json& j, const calibration_entry_t& entry)
{
    json info;
    to_json(info, entry.info);
    j = json::object({{"info", std::move(info)}, {"value", stream_string(entry.value)}});
}

void from_json(const json& j, channel_t& value)
{
    value = enum_from_json<channel_t>(j, channel_names(), "[{}] Error: invalid channel {}");
}

void from_json(const json& j, coupling_t& value)
{
    value = enum_from_json<coupling_t>(j, coupling_names(), "[{}] Error: invalid coupling {}");
}

void from_json(const json& j, impedance_t& value)
{
    value = enum_from_json<impedance_t>(j, impedance_names(), "[{}] Error: invalid impedance {}");
}

void from_json(const json& j, input_range_t& value)
{
    value = enum_from_json<input_range_t>(j, input_range_names(), "[{}] Error: invalid input range {}");
}

void from_json(const json& j, config_db_id_t& value)
{
    value =
        enum_from_json<config_db_id_t>(j, config_db_id_names(), "[{}] Error: invalid config database ID {}");
}

void from_json(const json& j, calibration_db_id_t& value)
{
    value = enum_from_json<calibration_db_id_t>(j, calibration_db_id_names(),
                                                "[{}] Error: invalid calibration database ID {}");
}

void from_json(const json& j, calibration_db_type_t& value)
{
    value = enum_from_json<calibration_db_type_t>(j, calibration_db_type_names(),
                                                  "[{}] Error: invalid calibration database type {}");
}

void from_json(const json& j, board_config_entry_t& entry)
{
    // The id picks the parser for "value", so it has to be known first. entry.id is set last,
    // after the value was accepted.
    const auto id = j.at("id").get<config_db_id_t>();
    entry.value = parse_board_config_value(id, j.at("value").get_ref<const std::string&>());
    entry.id = id;
}

void from_json(const json& j, calibration_info_t& info)
{
    calibration_info_t read;
    read.id = j.at("id").get<calibration_db_id_t>();
    // Must precede min and max: "-1" is accepted for s8 but refused for u8.
    read.type = j.at("type").get<calibration_db_type_t>();
    read.min = parse_calibration_value(read.type, j.at("min").get_ref<const std::string&>());
    read.max = parse_calibration_value(read.type, j.at("max").get_ref<const std::string&>());
    read.channels =
        set_from_json<channel_t>(j.at("channels"), channel_names(), "[{}] Error: invalid channel {}");
    read.impedances =
        set_from_json<impedance_t>(j.at("impedances"), impedance_names(), "[{}] Error: invalid impedance {}");
    read.couplings =
        set_from_json<coupling_t>(j.at("couplings"), coupling_names(), "[{}] Error: invalid coupling {}");
    read.input_ranges = set_from_json<input_range_t>(j.at("input_ranges"), input_range_names(),
                                                     "[{}] Error: invalid input range {}");
    info = std::move(read);
}

void from_json(const json& j, calibration_entry_t& entry)
{
    calibration_entry_t read;
    from_json(j.at("info"), read.info);
    // Relies on info having been read just above, since its type decides how the value is parsed.
    read.value = parse_calibration_value(read.info.type, j.at("value").get_ref<const std::string&>());
    entry = std::move(read);
}

board_config_value_t parse_board_config_value(config_db_id_t item, std::string_view text)
{
    // The case numbers are those board_config_value_index returns, so a change to its numbering
    // must be made here too.
    switch (board_config_value_index(item)) {
    case 0:
        return enum_from_name<board_type_t>(board_type_names(), text, "[{}] Error: invalid board type {}");
    case 1:
        return enum_from_name<memory_size_t>(memory_size_names(), text, "[{}] Error: invalid memory size {}");
    case 2:
        return parse_options(text);
    case 3:
        return integer_or_throw<std::uint32_t>(text, "[{}] Error: invalid number {}");
    case 4:
        return parse_date(text);
    case 5:
        return parse_bus_type(text);
    case 6:
        return std::string(text);
    default:
        throw kvx_error(static_cast<std::int32_t>(return_code_t::invalid_data),
                        "Invalid board config value id");
    }
}

calibration_value_t parse_calibration_value(calibration_db_type_t type, std::string_view text)
{
    constexpr const char* pattern = "[{}] Error: invalid calibration value {}";
    // Each case gives the variant the integer type of its own width. A number that matches no case
    // leaves the switch and is refused below.
    switch (type) {
    case calibration_db_type_t::s8:
        return integer_or_throw<std::int8_t>(text, pattern);
    case calibration_db_type_t::u8:
        return integer_or_throw<std::uint8_t>(text, pattern);
    case calibration_db_type_t::s16:
        return integer_or_throw<std::int16_t>(text, pattern);
    case calibration_db_type_t::u16:
        return integer_or_throw<std::uint16_t>(text, pattern);
    case calibration_db_type_t::s32:
        return integer_or_throw<std::int32_t>(text, pattern);
    case calibration_db_type_t::u32:
        return integer_or_throw<std::uint32_t>(text, pattern);
    case calibration_db_type_t::s64:
        return integer_or_throw<std::int64_t>(text, pattern);
    case calibration_db_type_t::u64:
        return integer_or_throw<std::uint64_t>(text, pattern);
    }
    detail::throw_invalid("[{}] Error: invalid calibration database type when parsing value {}", "from_json",
                          static_cast<std::int32_t>(type));
}

} // namespace kvx
