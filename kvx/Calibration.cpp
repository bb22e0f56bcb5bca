/*
 * Converts calibration database records between the driver's C layout and the program's types, and
 * prints their ids, types and values. Reading a record checks its type and id, decodes both limits
 * by that type and expands the masks into sets; writing does the same steps backwards. The two
 * directions treat unknown input differently: a mask bit without a listed value is dropped on
 * reading, while an unlisted set member is refused on writing. The valid lists steer both
 * directions.
 */
#include "kvx/Calibration.h"

#include "kvx/KvxError.h"

namespace kvx {

namespace {

// Walks the valid list, not the mask, which is why unknown bits vanish without an error. With ac,
// dc and gnd listed, the mask 0xD gives ac and gnd, as bit 3 belongs to no coupling.
template <typename E, typename Mask> std::set<E> set_from_bits(const std::vector<E>& valid, Mask mask)
{
    std::set<E> members;
    for (E e : valid) {
        // Going through 32 unsigned bits keeps a negative enumerator from filling the upper half
        // of a 64-bit mask. Listed values must fit Mask: one with bits only above 15 would become
        // 0 for a 16-bit mask and then match every mask.
        const auto bits = static_cast<Mask>(static_cast<std::uint32_t>(e));
        if ((mask & bits) == bits)
            members.insert(e);
    }
    return members;
}

// ORs the members together: ac and gnd give 1 | 4 = 5, an empty set gives 0. The caller supplies
// the message pattern, so the error names its own family.
template <typename E, typename Mask>
Mask set_to_bits(const std::vector<E>& valid, const std::set<E>& set, const char* pattern)
{
    Mask mask = 0;
    for (E e : set) {
        // An enumeration can hold any number of its underlying type through a cast. Unchecked, a
        // stray 3 among the couplings would be read back as ac and dc.
        if (!detail::is_listed(valid, static_cast<std::int32_t>(e)))
            detail::throw_invalid(pattern, "operator ()", static_cast<std::uint32_t>(e));
        mask |= static_cast<Mask>(static_cast<std::uint32_t>(e));
    }
    return mask;
}

struct raw_visitor : boost::static_visitor<std::uint64_t>
{
    template <typename T> std::uint64_t operator()(T v) const
    {
        // Unsigned at its own width first, then widened, so the upper bits are zeros: an s8 of -1
        // becomes 0xFF. Widening first would copy the sign into all 64 bits.
        return static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v));
    }
};

// Holds only a reference to the stream, so it must not outlive the output call that creates it.
struct print_visitor : boost::static_visitor<>
{
    std::ostream& os;
    explicit print_visitor(std::ostream& s) : os(s) {}
    template <typename T> void operator()(T v) const
    {
        // Widened so that the 8-bit types print as numbers, not characters.
        if constexpr (std::is_signed_v<T>)
            os << static_cast<std::int64_t>(v);
        else
            os << static_cast<std::uint64_t>(v);
    }
};

} // namespace

bool operator==(const calibration_info_t& a, const calibration_info_t& b)
{
    // Records that differ only in their limits count as equal, so code looking for changed limits
    // must compare those fields itself.
    return a.id == b.id && a.channels == b.channels && a.impedances == b.impedances &&
           a.couplings == b.couplings && a.input_ranges == b.input_ranges;
}

const std::vector<enum_name_t>& calibration_db_id_names()
{
    // Built on the first call, which the language makes safe between threads, and shared by all
    // callers afterwards. A new id needs a row here, an enumerator and an entry in
    // valid_calibration_db_ids.
    static const std::vector<enum_name_t> table{
        {1, {"Gain", "gain"}, {}},           {2, {"Position", "position"}, {}},
        {3, {"Offset", "offset"}, {}},       {4, {"Null offset", "null_offset"}, {}},
        {5, {"Varicap", "varicap"}, {}},     {6, {"Amplitude(uV)", "amplitude(uV)"}, {}},
        {7, {"Gain(DES)", "gain(des)"}, {}},
    };
    return table;
}

const std::vector<calibration_db_id_t>& valid_calibration_db_ids()
{
    static const std::vector<calibration_db_id_t> valid =
        detail::make_list<calibration_db_id_t>({1, 2, 3, 4, 5, 6, 7});
    return valid;
}

const std::vector<enum_name_t>& calibration_db_type_names()
{
    static const std::vector<enum_name_t> table{
        {0, {"s8"}, {}},  {1, {"u8"}, {}},  {2, {"s16"}, {}}, {3, {"u16"}, {}},
        {4, {"s32"}, {}}, {5, {"u32"}, {}}, {6, {"s64"}, {}}, {7, {"u64"}, {}},
    };
    return table;
}

const std::vector<calibration_db_type_t>& valid_calibration_db_types()
{
    // Starts at 0, unlike the ids and locations, because the numbers are also alternative indexes
    // of calibration_value_t.
    static const std::vector<calibration_db_type_t> valid =
        detail::make_list<calibration_db_type_t>({0, 1, 2, 3, 4, 5, 6, 7});
    return valid;
}

const std::vector<calibration_db_location_t>& valid_calibration_db_locations()
{
    static const std::vector<calibration_db_location_t> valid =
        detail::make_list<calibration_db_location_t>({1, 2, 3, 4, 5, 6, 7, 8});
    return valid;
}

template <> calibration_db_type_t from_c<calibration_db_type_t>(std::int32_t value)
{
    return detail::checked_from_c(valid_calibration_db_types(), value,
                                  "[{}] Error: invalid calibration database type {}");
}

std::uint32_t to_c(calibration_db_location_t value)
{
    return detail::checked_to_c(valid_calibration_db_locations(), value,
                                "[{}] Error: invalid calibration database location {}");
}

// Each case cuts the word to the type's width and returns exactly that C++ type, which selects the
// variant's alternative. Returning a wider type would store another alternative than `type` says.
template <> calibration_value_t from_c<calibration_value_t>(std::uint64_t raw, calibration_db_type_t type)
{
    switch (type) {
    case calibration_db_type_t::s8:
        // Bits above the lowest eight are ignored: 0xFF and 0x1FF both give -1.
        return static_cast<std::int8_t>(static_cast<std::uint8_t>(raw));
    case calibration_db_type_t::u8:
        return static_cast<std::uint8_t>(raw);
    case calibration_db_type_t::s16:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(raw));
    case calibration_db_type_t::u16:
        return static_cast<std::uint16_t>(raw);
    case calibration_db_type_t::s32:
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(raw));
    case calibration_db_type_t::u32:
        return static_cast<std::uint32_t>(raw);
    case calibration_db_type_t::s64:
        return static_cast<std::int64_t>(raw);
    case calibration_db_type_t::u64:
        return raw;
    }
    // Reached only by a type cast from a number outside 0 to 7. No return follows, so
    // throw_invalid must not come back.
    detail::throw_invalid("[{}] Error: invalid calibration database type when parsing value {}", "from_c",
                          static_cast<std::int32_t>(type));
}

// The word does not tell its type: an s8 of -1 and a u8 of 255 both give 0xFF. The type has to
// travel beside it, as in c_calibration_info.
std::uint64_t to_c(const calibration_value_t& value)
{
    const raw_visitor visitor;
    return boost::apply_visitor(visitor, value);
}

template <> calibration_info_t from_c<calibration_info_t>(const c_calibration_info& c)
{
    // Comes first because decoding min and max depends on it.
    const auto type = from_c<calibration_db_type_t>(c.type);
    // A record of all zeros stops here: type 0 is s8 and passes, but ids begin at 1.
    if (!detail::is_listed(valid_calibration_db_ids(), c.id))
        detail::throw_invalid("[{}] Error: invalid calibration database ID {}", "from_c", c.id);

    calibration_info_t info;
    info.id = static_cast<calibration_db_id_t>(c.id);
    info.type = type;
    info.min = from_c<calibration_value_t>(c.min, type);
    info.max = from_c<calibration_value_t>(c.max, type);
    info.channels = channels_from_bits(c.channel_mask);
    info.impedances = impedances_from_bits(c.impedance_mask);
    info.couplings = couplings_from_bits(c.coupling_mask);
    info.input_ranges = input_ranges_from_bits(c.input_range_mask);
    return info;
}

c_calibration_info to_c(const calibration_info_t& info)
{
    // Zeroes the whole record, including the padding field, which nothing below sets.
    c_calibration_info c{};
    c.id = static_cast<std::int32_t>(detail::checked_to_c(valid_calibration_db_ids(), info.id,
                                                          "[{}] Error: invalid calibration database ID {}"));
    c.type = static_cast<std::int32_t>(detail::checked_to_c(
        valid_calibration_db_types(), info.type, "[{}] Error: invalid calibration database type {}"));
    // info.type must name the alternative that min and max hold, as the two are not compared here.
    // With type s16, an s8 of -1 goes out as 0xFF and reads back as 255.
    c.min = to_c(info.min);
    c.max = to_c(info.max);
    // The mask type appears only in the return type and cannot be deduced, so it is spelt out to
    // match the field's width.
    c.channel_mask = set_to_bits<channel_t, std::uint64_t>(
        valid_channels(), info.channels, "[{}] Error: invalid channel when parsing calibration channels {}");
    c.impedance_mask = set_to_bits<impedance_t, std::uint16_t>(
        valid_impedances(), info.impedances,
        "[{}] Error: invalid impedance when persing calibration impedances {}");
    c.coupling_mask = set_to_bits<coupling_t, std::uint16_t>(
        valid_couplings(), info.couplings,
        "[{}] Error: invalid coupling when parsing calibration couplings {}");
    c.input_range_mask = input_ranges_to_bits(info.input_ranges);
    return c;
}

std::set<channel_t> channels_from_bits(std::uint64_t mask)
{
    return set_from_bits(valid_channels(), mask);
}

std::set<impedance_t> impedances_from_bits(std::uint16_t mask)
{
    return set_from_bits(valid_impedances(), mask);
}

std::set<coupling_t> couplings_from_bits(std::uint16_t mask)
{
    return set_from_bits(valid_couplings(), mask);
}

std::set<input_range_t> input_ranges_from_bits(const input_range_mask_t& mask)
{
    std::set<input_range_t> ranges;
    for (input_range_t range : valid_input_ranges()) {
        const auto n = static_cast<std::uint32_t>(range);
        // The bound is tested first, since a larger number would index past the two words; a
        // negative one turns into a huge unsigned number and fails too. Range 64 is bit 0 of word
        // 1.
        if (n < 128 && (mask[n / 64] >> (n % 64)) & 1)
            ranges.insert(range);
    }
    return ranges;
}

input_range_mask_t input_ranges_to_bits(const std::set<input_range_t>& ranges)
{
    // The braces zero both words, which the |= below relies on.
    input_range_mask_t mask{};
    for (input_range_t range : ranges) {
        const auto n = static_cast<std::int32_t>(range);
        if (!detail::is_listed(valid_input_ranges(), n))
            detail::throw_invalid("[{}] Error: invalid input range when parsing calibration ranges {}",
                                  "operator ()", static_cast<std::uint32_t>(n));
        // Range 70 sets bit 6 of word 1, as 70 / 64 = 1 and 70 % 64 = 6. The one is 64 bits wide
        // because an int cannot be shifted by up to 63 places.
        mask[n / 64] |= std::uint64_t{1} << (n % 64);
    }
    return mask;
}

std::ostream& operator<<(std::ostream& os, calibration_db_id_t value)
{
    return write_name(os, calibration_db_id_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, calibration_db_type_t value)
{
    return write_name(os, calibration_db_type_names(), static_cast<std::int32_t>(value));
}

std::ostream& operator<<(std::ostream& os, const calibration_value_t& value)
{
    // The alternative held picks the output: a u8 of 65 prints 65, an s8 of -5 prints -5.
    boost::apply_visitor(print_visitor{os}, value);
    return os;
}

} // namespace kvx
