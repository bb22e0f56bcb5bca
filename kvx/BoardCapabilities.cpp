/*
 * Answers what a given board type can do: its generation, bus, sample width, channels, input and
 * trigger ranges, DAC polarity and optional features. The knowledge sits in constant tables and
 * type sets keyed by board type, and the public functions are thin lookups into them. Where an
 * answer changes with the hardware or software, the entry carries a version threshold or a rule,
 * and the query applies the FPGA, CPLD, board revision, driver or API version it was given. The
 * generation feeds further decisions, such as which acquisition modes are allowed. The tables are
 * constant, so queries can come in any order.
 */
#include "kvx/BoardCapabilities.h"

#include "kvx/BoardTypeTable.h"

#include <stdexcept>

namespace kvu {

namespace {

using detail::always;
using detail::from_version;
using detail::group;
using detail::make_full_table;
using detail::make_table;
using detail::never;
using detail::span;
using detail::stepped;
using detail::type_set;
using kvx::board_type_t;

// Major and minor are separate whole numbers, not a decimal fraction: v(4, 15) has minor fifteen
// and v(4, 5) has minor five.
constexpr version_pair_t v(std::int32_t major, std::int32_t minor)
{
    return {major, minor};
}

// 4 from the version given, else the base generation.
constexpr stepped<int> gen(int base, version_pair_t gen4_from = never)
{
    return {base, gen4_from, 4};
}

constexpr auto generation_table = make_full_table<stepped<int>>(
    {
        {gen(0), span(1, 6)},
        {gen(1), span(7, 24) | type_set{26, 28}},
        {gen(2), type_set{25, 27, 29, 30, 33, 36, 38, 39, 42, 43, 46, 49}},
        {gen(3), type_set{32, 34}},
        {gen(4), type_set{35, 37, 44, 45, 47, 48, 57, 58} | span(51, 54)},
        {gen(2, v(7, 0)), type_set{31, 40, 41}},
        {gen(2, v(5, 0)), type_set{50}},
        {gen(2, v(10, 0)), type_set{55, 56}},
    },
    gen(-1));

constexpr auto bus_table = make_table<kvx::bus_type_t>(
    {
        {kvx::bus_type_t::pci, span(1, 10)},
        {kvx::bus_type_t::usb, type_set{28}},
        {kvx::bus_type_t::thunderbolt, type_set{39}},
        {kvx::bus_type_t::oculink, type_set{43}},
    },
    kvx::bus_type_t::pcie, kvx::bus_type_t::pcie);

// The row with 0 holds types for which no sample width is given, so a caller that divides by the
// width must rule out 0 first.
constexpr auto bits_table = make_table<int>(
    {
        {8, type_set{1, 8, 13, 21, 26, 28, 45, 48, 52}},
        {10, type_set{17, 20, 50}},
        {14, type_set{7, 12, 16, 30, 36, 37, 40, 46, 49, 54, 57}},
        {16, type_set{9, 11, 22, 24, 31, 41, 47}},
        {0, span(4, 6) | type_set{10, 23, 39}},
    },
    12, 0);

// The count is used as a number of leading entries of kvx::valid_channels(), so no value here may
// exceed the length of that list. The 0 for type 23 yields an empty channel set.
constexpr auto channel_count_table = make_table<int>(
    {
        {4, type_set{16, 17, 46, 49, 50, 54}},
        {16, type_set{30}},
        {8, type_set{31, 40, 41}},
        {1, type_set{51}},
        {0, type_set{23}},
    },
    2, 0);

// The choice of couplings is kept as a rule rather than a set because one case depends on the
// board revision; supported_couplings turns the rule into the set.
enum class coupling_rule
{
    ac_dc,
    dc_only,
    ac_only,
    ac_at_1_7_else_dc,
    ac_dc_gnd,
};

constexpr auto coupling_table = make_table<coupling_rule>(
    {
        {coupling_rule::dc_only,
         type_set{15, 18, 19, 24, 25, 27, 30, 31, 33, 36, 47, 50, 53} | span(38, 44) | span(55, 58)},
        {coupling_rule::ac_only, type_set{22, 46, 49, 51}},
        {coupling_rule::ac_at_1_7_else_dc, type_set{29}},
        {coupling_rule::ac_dc_gnd, type_set{35}},
    },
    coupling_rule::ac_dc, coupling_rule::ac_dc);

// Input-range groups: the models that share one set of range lists.
enum class range_group
{
    none,
    kv101,
    kv102,
    kv107,
    kv137,
    kv109,
    kv113,
    kv126,
    kv114,
    kv116,
    kv135,
    kv118,
    kv122,
    kv130,
    kv131,
    kv148,
    kv146,
    kv151,
};

// A group covers more types than its name suggests: kv118 serves fifteen of them. Types in the
// group none get an empty range table. Moving a type to another group changes its ranges for every
// impedance at once.
constexpr auto range_group_table = make_table<range_group>(
    {
        {range_group::kv101, type_set{1}},
        {range_group::kv102, type_set{2, 3, 32, 34}},
        {range_group::kv107, type_set{7, 8, 28, 52}},
        {range_group::kv137, type_set{37}},
        {range_group::kv109, type_set{9, 11, 20}},
        {range_group::kv113, type_set{13, 21}},
        {range_group::kv126, type_set{26}},
        {range_group::kv114, type_set{14, 19}},
        {range_group::kv116, type_set{16, 17, 54}},
        {range_group::kv135, type_set{35, 38, 45}},
        {range_group::kv118, type_set{18, 25, 27, 29, 33, 36, 39, 42, 43, 44, 50, 53, 55, 56, 58}},
        {range_group::kv122, type_set{22, 24, 47, 57}},
        {range_group::kv130, type_set{30}},
        {range_group::kv131, type_set{31, 40, 41}},
        {range_group::kv148, type_set{48}},
        {range_group::kv146, type_set{46, 49}},
        {range_group::kv151, type_set{51}},
        {range_group::none, span(4, 6) | type_set{10, 12, 15, 23}},
    },
    range_group::none, range_group::none);

// External trigger ranges as a mask of range values, changing at an FPGA or CPLD version.
struct trigger_rule
{
    // Bit r stands for the range with the value r, so a mask of 5 means ranges 0 and 2.
    stepped<std::uint8_t> ranges;
    // Selects which of the caller's two versions is compared with the threshold in ranges: the
    // CPLD version when true, the FPGA version when false.
    bool by_cpld = false;
};

// Builds the mask at compile time: trig({0, 4}) sets bits 0 and 4 and gives 0x11. Eight bits hold
// values 0 to 7; a larger one would be lost in the cast.
constexpr std::uint8_t trig(std::initializer_list<int> ranges)
{
    std::uint8_t mask = 0;
    for (int r : ranges)
        mask |= static_cast<std::uint8_t>(1u << r);
    return mask;
}

constexpr trigger_rule fixed_trig(std::initializer_list<int> ranges)
{
    return {{trig(ranges)}, false};
}

// A step can add or remove a range. Type 14 has range 0 and gains range 2 from CPLD 14.8, while
// type 22 has ranges 0 and 2 and keeps only 2 from FPGA 1.2.
constexpr auto trigger_table = make_full_table<trigger_rule>(
    {
        {fixed_trig({0, 1}), span(1, 12) | type_set{20, 28}},
        {fixed_trig({0, 4}), type_set{13}},
        {{{trig({0}), v(14, 8), trig({0, 2})}, true}, type_set{14, 15, 18, 19}},
        {{{trig({0}), v(1, 2), trig({0, 2})}, false}, type_set{16, 17}},
        {fixed_trig({0}), type_set{21, 26}},
        {{{trig({0, 2}), v(1, 2), trig({2})}, false}, type_set{22, 24}},
        {fixed_trig({}), type_set{23, 39}},
        {fixed_trig({2, 3}), type_set{25, 27, 29, 51, 52} | span(31, 34) | span(36, 38) | span(40, 43)},
        {fixed_trig({2}), type_set{30, 46, 49, 50, 53, 55, 56, 58}},
        {fixed_trig({0, 2}), type_set{35, 44, 45, 47, 48, 54, 57}},
    },
    trigger_rule{});

// The sign rule for a DAC, shared by the offset and the position table. The first three are
// constants; the last two need the board revision and, for the position DAC, the channel, and are
// worked out in polarity.
enum class polarity_rule
{
    plus,
    minus,
    zero,
    kv129, // 0 at revision exactly 1.7, else as KV133
    kv133,
};

// Kept apart from the position table because the two differ for several types: 18 is minus here
// and plus there, and 30 is plus here and minus there.
constexpr auto offset_polarity_table = make_table<polarity_rule>(
    {
        {polarity_rule::minus, type_set{7, 8, 9, 11, 18, 20, 24, 25, 27, 42}},
        {polarity_rule::zero, span(13, 17) | type_set{19, 21, 22, 26}},
        {polarity_rule::kv129, type_set{29}},
        {polarity_rule::kv133, type_set{33, 43}},
    },
    polarity_rule::plus, polarity_rule::plus);

constexpr auto position_polarity_table = make_table<polarity_rule>(
    {
        {polarity_rule::minus, type_set{7, 8, 9, 11, 20, 30}},
        {polarity_rule::kv129, type_set{29}},
        {polarity_rule::kv133, type_set{33, 43}},
    },
    polarity_rule::plus, polarity_rule::plus);

constexpr auto offset_dac_bits_table =
    make_table<int>({{8, span(1, 3) | span(6, 11) | type_set{20, 28, 32, 34, 37, 52}}}, 16, 16);

// Some types share a base, such as 31 and 41 with 830000, so a base doesn't identify one type. The
// last row gives 0 to types for which no base is recorded.
constexpr auto serial_base_table = make_full_table<std::uint32_t>(
    {
        {100000, type_set{1}},
        {110000, type_set{43}},
        {120000, type_set{51}},
        {200000, type_set{2}},
        {300000, type_set{3}},
        {340000, type_set{55}},
        {380000, type_set{56}},
        {500000, type_set{46}},
        {530000, type_set{49}},
        {600000, type_set{7}},
        {610000, type_set{45}},
        {620000, type_set{48}},
        {820000, type_set{30}},
        {630000, type_set{47}},
        {640000, type_set{54}},
        {680000, type_set{57}},
        {690000, type_set{44}},
        {700000, type_set{8}},
        {710000, type_set{52}},
        {750000, type_set{58}},
        {760000, type_set{53}},
        {780000, type_set{28}},
        {790000, type_set{40}},
        {800000, type_set{9}},
        {810000, type_set{26}},
        {830000, type_set{31, 41}},
        {840000, type_set{37}},
        {850000, type_set{32}},
        {860000, type_set{33, 39}},
        {870000, type_set{34}},
        {880000, type_set{35, 38}},
        {890000, type_set{36}},
        {900000, type_set{11, 20}},
        {910000, type_set{13, 21}},
        {920000, type_set{14, 15, 19}},
        {930000, type_set{18}},
        {940000, type_set{16, 17}},
        {950000, type_set{22}},
        {960000, type_set{24}},
        {970000, type_set{25, 42}},
        {980000, type_set{27, 29}},
        {990000, type_set{12}},
        {0, span(4, 6) | type_set{10, 23, 50}},
    },
    0);

// The largest pretrigger count per type, by FPGA version. An entry may hold two steps: type 27
// gives 0 below 26.2, 8176 from 26.2 and 16352 from 35.5.
constexpr auto pretrigger_table = make_full_table<stepped<std::uint32_t>>(
    {
        {{0}, span(1, 10) | type_set{12, 13, 16, 17, 21, 23, 26, 28}},
        {{0, v(15, 0), 2032}, type_set{11, 20}},
        {{0, v(18, 4), 4080}, type_set{14, 15, 18, 19}},
        {{0, v(4, 5), 4080}, type_set{22, 24}},
        {{0, v(18, 4), 8176}, type_set{25, 42}},
        {{0, v(26, 2), 8176, v(35, 5), 16352}, type_set{27, 29, 33, 39}},
        {{0, v(2, 9), 8176}, type_set{30}},
        {{0, v(26, 2), 8176}, type_set{43}},
        {{8176}, type_set{51, 53, 58}},
        {{8160}, type_set{45, 48, 52}},
        {{4080}, type_set{31, 32, 40, 41, 44, 46, 47, 49, 50} | span(34, 38) | span(54, 57)},
    },
    {0});

constexpr type_set coprocessor_types{22, 24};
constexpr type_set ecc_types = span(13, 15) | type_set{18, 19, 21, 22, 24, 26};
// The sets whose names begin with no_ list exceptions and are negated by their queries. A new type
// therefore counts as having the feature until it is added to the set, the opposite of the
// positive sets around them.
constexpr type_set no_internal_rate_types = span(4, 6) | type_set{10, 23, 39};
constexpr type_set no_revision_types = span(1, 10) | type_set{28};
constexpr type_set bw_limit_types = span(7, 11) | type_set{20, 28};
constexpr type_set clock_level_types{7, 8, 9, 11, 13, 14, 22, 24};
constexpr type_set no_interleave_types = span(1, 3) | span(7, 9) | type_set{11, 12, 20, 28, 37, 52};
constexpr type_set oct_types =
    type_set{13, 14, 18, 25, 27, 29, 33, 35, 39, 47, 48, 50, 53, 54, 57, 58} | span(42, 45);
constexpr type_set no_header_types = type_set{32, 34, 35, 37, 38, 44, 45, 47, 48, 57, 58} | span(50, 53);
constexpr type_set no_triggered_streaming_types{8, 28};
constexpr type_set des_types{29, 33, 50, 55, 56};
constexpr type_set des_option_types{35, 44, 53, 58};
// This is not the list of types that can sample on both edges: 25, 27 and 42 stand here but in
// neither list above, while 50, 55 and 56 are in des_types and missing here.
constexpr type_set des_parameter_types{25, 27, 29, 33, 35, 42, 44, 51, 53, 58};
// Shared by the calibration database table and has_capability_10000072, so a change to this set
// affects both.
constexpr type_set kv129_family_types{29, 33, 39, 43};

enum class cal_db_rule
{
    yes,
    no,
    from_driver_7_2_0,
};

// Types in neither row, such as 12 and 31, have the database with any driver version.
constexpr auto cal_db_table = make_table<cal_db_rule>(
    {
        {cal_db_rule::no, span(1, 11) | span(13, 28) | type_set{30, 32, 34, 42}},
        {cal_db_rule::from_driver_7_2_0, kv129_family_types},
    },
    cal_db_rule::yes, cal_db_rule::yes);

// Used by both packing tables below, which keeps their 16.5 threshold rows on the same types.
constexpr type_set packing_family_types{25, 27, 29, 30, 33, 39, 42, 43};

constexpr auto sample_packing_table = make_table<stepped<bool>>(
    {
        {from_version(always), type_set{50, 51, 53, 58}},
        {from_version(v(4, 15)), type_set{16, 17}},
        {from_version(v(16, 5)), packing_family_types},
    },
    {}, {});

// Narrower than sample_packing_table: types 16, 17 and 50 have a row there but none here, so the
// two must be queried separately.
constexpr auto pack_mode_2_table = make_table<stepped<bool>>(
    {
        {from_version(always), type_set{51, 53, 58}},
        {from_version(v(16, 5)), packing_family_types},
    },
    {}, {});

enum class dual_port_rule
{
    no,
    by_memory,
    by_fpga,
};

// The version in from matters only for by_fpga. Rows with by_memory leave it at never, since the
// query then looks at the memory size alone.
struct dual_port_row
{
    dual_port_rule rule = dual_port_rule::no;
    version_pair_t from = never;
};

constexpr auto dual_port_table = make_table<dual_port_row>(
    {
        {{dual_port_rule::by_memory}, span(1, 3) | span(6, 10) | type_set{28}},
        {{dual_port_rule::by_fpga, v(33, 1)}, type_set{11, 20}},
        {{dual_port_rule::by_fpga, v(34, 13)}, type_set{13, 21, 26}},
        {{dual_port_rule::by_fpga, v(13, 6)}, type_set{14, 15, 18, 19}},
        {{dual_port_rule::by_fpga, always}, type_set{22, 24}},
    },
    {}, {});

constexpr auto footers_table = make_table<stepped<bool>>(
    {
        {from_version(always), type_set{35, 47, 48, 57, 58} | span(43, 45) | span(50, 54)},
        {from_version(v(43, 12)), type_set{13, 21, 26}},
        {from_version(v(21, 1)), type_set{14, 15, 18, 19}},
        {from_version(v(19, 0)), type_set{25, 42}},
        {from_version(v(25, 3)), type_set{27, 29, 33, 39}},
        {from_version(v(18, 0)), type_set{46, 49}},
        {from_version(v(5, 0)), type_set{37}},
        {from_version(v(3, 14)), type_set{30}},
        {from_version(v(6, 2)), type_set{32, 34}},
    },
    {}, {});

// The fallback is true here, unlike in the tables above, so the rows list only the restrictions:
// types 1 to 6 and 23 never have the feature, 7 has it from FPGA 40.0, and 9 and 10 from 42.0.
// Type 8 has no row and so has it at any version.
constexpr auto data_format_table = make_table<stepped<bool>>(
    {
        {from_version(never), span(1, 6) | type_set{23}},
        {from_version(v(40, 0)), type_set{7}},
        {from_version(v(42, 0)), type_set{9, 10}},
    },
    {true}, {true});

constexpr version_pair_t revision_1_7 = v(1, 7);

// Turns a rule into the factor -1, 0 or 1; 0 means that no direction applies, so callers must not
// divide by it. The channel counts only for the position DAC under the two revision-dependent
// rules.
int polarity(polarity_rule rule, version_pair_t revision, bool position, kvx::channel_t channel)
{
    switch (rule) {
    case polarity_rule::plus:
        return 1;
    case polarity_rule::minus:
        return -1;
    case polarity_rule::zero:
        return 0;
    case polarity_rule::kv129:
        // Only revision 1.7 exactly gives 0; other revisions fall through to the next rule. Type
        // 29 at 1.7 therefore gives 0 where type 33 at 1.7 gives offset 1.
        if (revision == revision_1_7)
            return 0;
        [[fallthrough]];
    case polarity_rule::kv133:
        // The position sign flips at revision 1.6 in the opposite direction to the offset sign,
        // and only on channel a. At 1.5 the position gives 1 and the offset -1; at 1.8 channel a
        // gives -1, channel b gives 1 and the offset gives 1.
        if (position)
            return channel == kvx::channel_t::a && revision >= v(1, 6) ? -1 : 1;
        return revision < v(1, 6) ? -1 : 1;
    }
    return 1;
}

std::vector<kvx::input_range_t> ranges(std::initializer_list<int> values)
{
    std::vector<kvx::input_range_t> list;
    list.reserve(values.size());
    for (int r : values)
        list.push_back(static_cast<kvx::input_range_t>(r));
    return list;
}

// Both ends are included: range_span(1, 13) yields thirteen ranges. If a is greater than b the
// list is empty.
std::vector<kvx::input_range_t> range_span(int a, int b)
{
    std::vector<kvx::input_range_t> list;
    for (int r = a; r <= b; ++r)
        list.push_back(static_cast<kvx::input_range_t>(r));
    return list;
}

// Works on its own copy of the list and appends at the end, so an added range comes last whatever
// its value.
std::vector<kvx::input_range_t> with(std::vector<kvx::input_range_t> list, bool add, int range)
{
    if (add)
        list.push_back(static_cast<kvx::input_range_t>(range));
    return list;
}

} // namespace

int get_generation(board_type_t type, version_pair_t fpga)
{
    // The type is checked before it is used as an index. Functions that pass their type straight
    // on, such as is_early_generation, throw the same exception for a value out of range.
    const int t = static_cast<int>(type);
    if (t < detail::first_type || t > detail::last_type)
        throw std::runtime_error("Invalid board type in kvu::get_generation");
    return generation_table[type].at(fpga);
}

bool is_early_generation(board_type_t type, version_pair_t fpga)
{
    const int g = get_generation(type, fpga);
    return g == 0 || g == 1;
}

kvx::bus_type_t get_bus_type(board_type_t type)
{
    return bus_table[type];
}

int bits_per_sample(board_type_t type)
{
    return bits_table[type];
}

std::set<kvx::channel_t> supported_channels(board_type_t type)
{
    // Takes the first count entries, so the order of valid_channels() decides which channels a
    // board with fewer channels has.
    const auto& all = kvx::valid_channels();
    const auto count = static_cast<std::size_t>(channel_count_table[type]);
    return std::set<kvx::channel_t>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
}

int channel_count(board_type_t type)
{
    return static_cast<int>(supported_channels(type).size());
}

std::set<kvx::coupling_t> supported_couplings(board_type_t type, version_pair_t revision)
{
    using kvx::coupling_t;
    switch (coupling_table[type]) {
    case coupling_rule::dc_only:
        return {coupling_t::dc};
    case coupling_rule::ac_only:
        return {coupling_t::ac};
    case coupling_rule::ac_at_1_7_else_dc:
        // An exact match, not a threshold: type 29 is AC coupled at revision 1.7 and DC coupled at
        // 1.6 and at 1.8.
        return {revision == revision_1_7 ? coupling_t::ac : coupling_t::dc};
    case coupling_rule::ac_dc_gnd:
        return {coupling_t::ac, coupling_t::dc, coupling_t::gnd};
    case coupling_rule::ac_dc:
        break;
    }
    return {coupling_t::ac, coupling_t::dc};
}

bool coupling_supported(board_type_t type, kvx::coupling_t coupling, version_pair_t revision)
{
    return supported_couplings(type, revision).count(coupling) != 0;
}

// Maps each impedance the board offers to its ranges. An impedance the board lacks has no key at
// all, and a type in the group none gives an empty map, so look a key up with find rather than
// assume it. The alt flag picks the second set in the groups that have one and is ignored by the
// others; revision matters only for kv137 and kv130.
input_range_table_t input_range_table(board_type_t type, bool alt, version_pair_t revision)
{
    using kvx::impedance_t;
    constexpr auto ohm_50 = impedance_t::ohm_50;
    constexpr auto ohm_1M = impedance_t::ohm_1M;
    // Shared by the groups kv113, kv126 and kv114, so an edit here changes all three.
    const std::vector<kvx::input_range_t> kv113_50 = ranges({2, 5, 6, 7, 10, 11, 12});

    switch (range_group_table[type]) {
    case range_group::kv101:
        return {{ohm_50, range_span(1, 13)}, {ohm_1M, range_span(1, 16)}};
    case range_group::kv102:
        return {{ohm_50, range_span(2, 12)}, {ohm_1M, range_span(2, 16)}};
    case range_group::kv107:
        return {{ohm_50, range_span(1, 12)}, {ohm_1M, range_span(1, 15)}};
    case range_group::kv137: {
        const bool uncalibrated = revision >= v(1, 3);
        return {{ohm_50, with(range_span(1, 12), uncalibrated, 97)},
                {ohm_1M, with(range_span(1, 15), uncalibrated, 97)}};
    }
    case range_group::kv109:
        return {{ohm_50, ranges({6, 7, 9, 11, 12})}, {ohm_1M, ranges({6, 7, 9, 11, 12, 14, 18})}};
    case range_group::kv113:
        return {{ohm_50, alt ? ranges({8}) : kv113_50}};
    case range_group::kv126:
        // With alt set the 1 MOhm entry disappears entirely, not just its ranges.
        if (alt)
            return {{ohm_50, ranges({8})}};
        return {{ohm_50, kv113_50}, {ohm_1M, ranges({2, 5, 6, 7, 10, 11, 12, 15})}};
    case range_group::kv114:
        return {{ohm_50, kv113_50}};
    case range_group::kv116:
        // The order of the list is part of the result: range 48 stands between 6 and 7 rather than
        // at the end, which is why the list is written out instead of built with the helper.
        return {{ohm_50, alt ? ranges({5, 6, 48, 7, 10, 11, 12}) : ranges({5, 6, 7, 10, 11, 12})}};
    case range_group::kv135:
        return {{ohm_50, ranges({5, 6, 7, 10, 11, 12})}};
    case range_group::kv118:
        return {{ohm_50, ranges({7})}};
    case range_group::kv122:
        return {{ohm_50, alt ? ranges({6}) : ranges({33})}};
    case range_group::kv130: {
        const bool unipolar = revision >= v(1, 4);
        // From revision 1.4 one more range joins whichever list alt selects: 8 gains 58, and 10
        // gains 60.
        return {{ohm_50, alt ? with(ranges({8}), unipolar, 58) : with(ranges({10}), unipolar, 60)}};
    }
    case range_group::kv131:
        return {{ohm_50, ranges({10})}};
    case range_group::kv148:
        return {{ohm_50, ranges({8})}};
    case range_group::kv146:
        return {{ohm_50, ranges({98})}};
    case range_group::kv151:
        return {{impedance_t::ohm_100, ranges({10})}};
    case range_group::none:
        break;
    }
    return {};
}

std::vector<kvx::input_range_t> supported_input_ranges(board_type_t type, kvx::impedance_t impedance,
                                                       bool alt, version_pair_t revision)
{
    auto table = input_range_table(type, alt, revision);
    const auto found = table.find(impedance);
    // An impedance the board doesn't offer is not an error; the caller gets an empty list.
    if (found == table.end())
        return {};
    // The map is a local about to be destroyed, so its list can be moved out instead of copied.
    return std::move(found->second);
}

bool is_calibrated_input_range(kvx::input_range_t range)
{
    return range != kvx::input_range_t::uncalibrated && range != kvx::input_range_t::uncalibrated_pm_750mV;
}

std::set<kvx::external_trigger_range_t>
supported_external_trigger_ranges(board_type_t type, version_pair_t fpga, version_pair_t cpld)
{
    const int t = static_cast<int>(type);
    if (t < detail::first_type || t > detail::last_type)
        throw std::runtime_error("Invalid board type in kvu::supported_external_trigger_ranges");
    const auto& rule = trigger_table[type];
    const std::uint8_t mask = rule.ranges.at(rule.by_cpld ? cpld : fpga);
    std::set<kvx::external_trigger_range_t> result;
    // Scans the five range values 0 to 4. A new range with a higher value needs a wider loop as
    // well as a bit in the table, or it would be dropped from the result.
    for (int r = 0; r <= 4; ++r)
        if (mask & (1u << r))
            result.insert(static_cast<kvx::external_trigger_range_t>(r));
    return result;
}

// Judges the mode by generation alone: traditional needs generation 1, 3 or 4, and the other modes
// need anything but 0. Type 31 thus gains traditional mode at FPGA 7.0, when it moves from
// generation 2 to 4. A mode outside the four values throws instead of returning false.
bool acquisition_mode_supported(board_type_t type, version_pair_t fpga, kvx::autodma_mode_t mode)
{
    using kvx::autodma_mode_t;
    if (mode != autodma_mode_t::traditional && mode != autodma_mode_t::continuous &&
        mode != autodma_mode_t::npt && mode != autodma_mode_t::triggered_streaming)
        throw std::runtime_error("acquisition_mode_supported called with invalid mode");
    const int g = get_generation(type, fpga);
    if (mode == autodma_mode_t::traditional)
        return g == 1 || g == 3 || g == 4;
    return g != 0;
}

// Adds the check of bit_11 to the mode check. For traditional mode the flag is refused on
// generation 4; for continuous and triggered streaming it is required on generation 3; for npt it
// is required on generations 2 and 3. So on generation 2 npt without the flag fails while
// continuous without it passes. Other flags don't affect the answer.
bool acquisition_mode_supported(board_type_t type, version_pair_t fpga, kvx::autodma_settings_t settings)
{
    using kvx::autodma_mode_t;
    if (!acquisition_mode_supported(type, fpga, settings.mode))
        return false;
    const int g = get_generation(type, fpga);
    const bool flag = settings.flags.count(kvx::autodma_flag_t::bit_11) != 0;
    switch (settings.mode) {
    case autodma_mode_t::traditional:
        return g == 4 ? !flag : true;
    case autodma_mode_t::continuous:
    case autodma_mode_t::triggered_streaming:
        return g == 3 ? flag : true;
    case autodma_mode_t::npt:
        return g == 2 || g == 3 ? flag : true;
    }
    return true;
}

int offset_dac_polarity(board_type_t type, version_pair_t revision)
{
    // The channel is only a filler argument here: polarity ignores it when position is false.
    return polarity(offset_polarity_table[type], revision, false, kvx::channel_t::a);
}

int position_dac_polarity(board_type_t type, version_pair_t revision, kvx::channel_t channel)
{
    return polarity(position_polarity_table[type], revision, true, channel);
}

int offset_dac_bits(board_type_t type)
{
    return offset_dac_bits_table[type];
}

std::uint32_t serial_number_base(board_type_t type)
{
    return serial_base_table[type];
}

std::uint32_t max_pretrigger_samples(board_type_t type, version_pair_t fpga)
{
    return pretrigger_table[type].at(fpga);
}

bool has_coprocessor(board_type_t type)
{
    return coprocessor_types.has(type);
}

bool has_ecc(board_type_t type)
{
    return ecc_types.has(type);
}

bool has_internal_sample_rates(board_type_t type)
{
    // Asking every_type first keeps a value that is no board type from passing merely because it
    // is absent from the exception list.
    return detail::every_type.has(type) && !no_internal_rate_types.has(type);
}

bool supports_board_revision(board_type_t type)
{
    return !no_revision_types.has(type);
}

bool has_bw_limit(board_type_t type)
{
    return bw_limit_types.has(type);
}

bool has_external_clock_level(board_type_t type)
{
    return clock_level_types.has(type);
}

bool supports_sample_interleave(board_type_t type)
{
    return !no_interleave_types.has(type);
}

bool supports_oct_ignore_bad_clock(board_type_t type)
{
    return oct_types.has(type);
}

bool supports_record_headers(board_type_t type)
{
    return !no_header_types.has(type);
}

bool supports_triggered_streaming(board_type_t type)
{
    return !no_triggered_streaming_types.has(type);
}

// Tries three sources in order: types that have the feature unconditionally, types that have it
// only when the option is present in options, and kv151, which has it from revision 1.2. Type 35
// without the option returns false whatever its revision.
bool supports_dual_edge_sampling(board_type_t type, kvx::board_option_set_t options, version_pair_t revision)
{
    if (des_types.has(type))
        return true;
    if (des_option_types.has(type))
        return options.count(kvx::low_option_t::dual_edge_sampling) != 0;
    if (type == board_type_t::kv151)
        return revision >= v(1, 2);
    return false;
}

bool has_des_parameter(board_type_t type, version_triple_t api_version)
{
    // Both conditions must hold, so a listed type still gives false with an API older than 5.9.20.
    return des_parameter_types.has(type) && api_version >= version_triple_t{5, 9, 20};
}

bool has_calibration_database(board_type_t type, version_triple_t driver_version)
{
    switch (cal_db_table[type]) {
    case cal_db_rule::no:
        return false;
    case cal_db_rule::from_driver_7_2_0:
        return driver_version >= version_triple_t{7, 2, 0};
    case cal_db_rule::yes:
        break;
    }
    return true;
}

bool supports_sample_packing(board_type_t type, version_pair_t fpga)
{
    return sample_packing_table[type].at(fpga);
}

bool supports_pack_mode_2(board_type_t type, version_pair_t fpga)
{
    return pack_mode_2_table[type].at(fpga);
}

bool supports_dual_port_memory(board_type_t type, version_pair_t fpga, std::uint64_t max_samples_per_channel)
{
    const auto& row = dual_port_table[type];
    switch (row.rule) {
    case dual_port_rule::by_memory:
        // The comparison is strict: exactly 1048576 samples per channel gives false, one more
        // gives true.
        return max_samples_per_channel > 1048576;
    case dual_port_rule::by_fpga:
        return fpga >= row.from;
    case dual_port_rule::no:
        break;
    }
    return false;
}

bool supports_footers(board_type_t type, version_pair_t fpga)
{
    return footers_table[type].at(fpga);
}

bool has_capability_10000072(board_type_t type, version_pair_t fpga)
{
    // Types 55 and 56 reach generation 4 at FPGA 10.0 and lose the capability there, while 46 and
    // 49 stay at generation 2 and keep it at any version. The types in kv129_family_types work the
    // other way round and gain it from FPGA 28.0.
    if (type_set{46, 49, 55, 56}.has(type))
        return get_generation(type, fpga) == 2;
    return kv129_family_types.has(type) && fpga >= v(28, 0);
}

bool supports_data_format_selection(board_type_t type, version_pair_t fpga)
{
    return data_format_table[type].at(fpga);
}

} // namespace kvu
