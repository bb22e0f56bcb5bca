/*
 * Answers three questions about a board model from fixed tables: which internal sample rates it
 * offers, at which rate it calibrates, and which external clock frequencies it accepts. The rate
 * rules and the clock entries are built on first use inside function-local statics and are
 * read-only afterwards; the calibration table is a compile-time constant. An internal rate query
 * picks one of the model's two lists by its condition, then filters a copy by the given maximum.
 * Queries for internal rates or clock entries throw when the model has none.
 */
#include "kvx/SampleRateCapabilities.h"

#include "kvx/BoardCapabilities.h"
#include "kvx/BoardTypeTable.h"

#include <array>
#include <fmt/format.h>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kvu {

namespace {

using detail::group;
using detail::make_full_table;
using detail::span;
using detail::type_set;
using kvx::board_type_t;
using kvx::sample_rate_id_t;
using rate_list = std::vector<sample_rate_id_t>;

// What decides between a model's two lists.
enum class rate_condition
{
    // The extended list is not consulted, so a rule with this condition can leave it empty.
    none,
    one_channel,
    // Both must hold: one active channel without the option, or the option with two channels,
    // still gives the normal list.
    one_channel_with_des_option,
    revision_1_2,
};

// One model's rates: two complete lists and the condition that chooses between them.
struct rate_rule
{
    // Left non-explicit, with defaults for the last two arguments, so that a table row can be
    // written as a braced list holding just the normal rates.
    rate_rule(rate_list n, rate_list e = {}, rate_condition c = rate_condition::none)
        : normal(std::move(n)), extended(std::move(e)), condition(c)
    {
    }

    rate_list normal;
    // Replaces the normal list instead of adding to it, so rates common to both have to be
    // repeated. Model 55, for example, loses id 117 when one channel is active.
    rate_list extended; // used when the condition holds
    rate_condition condition;
};

// Joins the parts in the order given, without sorting or removing duplicates. Callers of the
// public query therefore see the rates in the order the table rows spell them.
rate_list rates(std::initializer_list<rate_list> parts)
{
    rate_list list;
    for (const auto& part : parts)
        list.insert(list.end(), part.begin(), part.end());
    return list;
}

// The cast is unchecked: a mistyped number compiles and surfaces later, for instance as the
// exception in frequency_of.
rate_list ids(std::initializer_list<int> values)
{
    rate_list list;
    for (int v : values)
        list.push_back(static_cast<sample_rate_id_t>(v));
    return list;
}

// 1 kHz to 10 MHz in 1-2-5 steps, and the same from 10 kHz.
const rate_list& ladder_l()
{
    static const rate_list l = ids({1, 2, 4, 8, 10, 12, 14, 16, 18, 20, 24, 26, 28});
    return l;
}

// The same ids as ladder_l without its first three, 1, 2 and 4.
const rate_list& ladder_m()
{
    static const rate_list m = ids({8, 10, 12, 14, 16, 18, 20, 24, 26, 28});
    return m;
}

// Indexed directly by model number, hence 59 slots for the numbers up to 58. An empty slot marks a
// model without internal rates, which supported_internal_sample_rates refuses; models 4, 5, 6, 10,
// 23 and 39 are left empty this way.
const std::array<std::optional<rate_rule>, 59>& rate_rules()
{
    // The lambda runs once, on the first call, and the language makes that initialisation
    // thread-safe. Later calls return the same array.
    static const auto table = [] {
        std::array<std::optional<rate_rule>, 59> t{};
        const auto& L = ladder_l();
        const auto& M = ladder_m();
        // Copies the rule into the slot of each model in the set. Naming a model in two rows would
        // let the later row silently overwrite the earlier one.
        auto set = [&t](type_set types, rate_rule rule) {
            for (int n = detail::first_type; n <= detail::last_type; ++n)
                if (types.has(n))
                    t[static_cast<std::size_t>(n)] = rule;
        };
        set({1, 3, 34}, {rates({M, ids({33, 34})})});
        set({2, 32}, {rates({M, ids({30})})});
        set({7, 9, 16, 17, 37}, {rates({L, ids({30, 34, 36, 37})})});
        set({8, 28}, {rates({L, ids({33, 34, 37, 43})})});
        set({11, 20}, {rates({L, ids({30, 34, 36, 37, 38, 39})})});
        set({12, 15, 52}, {rates({L, ids({30, 34, 36, 37, 43})})});
        set({13, 26, 45, 48, 50}, {rates({L, ids({30, 34, 36, 43, 48, 53})})});
        set({14, 18, 38, 44}, {rates({L, ids({30, 34, 36, 37, 43, 48})})});
        set({19, 30}, {rates({L, ids({30, 34, 36})})});
        set({21}, {rates({L, ids({30, 34, 36, 43, 48})})});
        set({22, 24, 47, 57}, {rates({L, ids({30, 34, 36, 37, 40, 43})})});
        set({31, 40}, {rates({L, ids({30, 34, 36, 40, 43, 150})})});
        set({33, 43}, {rates({L, ids({30, 34, 36, 40, 48, 50, 53})})});
        set({36}, {rates({L, ids({30, 34, 36, 40, 48, 58, 63, 106, 117})})});
        set({41}, {rates({L, ids({30, 34, 36, 39})})});
        set({46}, {ids({55, 192, 58})});
        set({49}, {ids({55, 192, 58, 106, 193, 117})});
        set({54}, {ids({14, 16, 18, 20, 24, 26, 28, 30, 34, 36, 37})});

        // The shared base keeps the two lists in step: the normal list has these 23 ids, and the
        // extended one has the same 23 plus 106, 117 and 123.
        const rate_list kv125 = rates({L, ids({30, 34, 36, 40, 48, 50, 53, 55, 58, 61})});
        set({25, 27, 42},
            {kv125, rates({kv125, ids({106, 117, 123})}), rate_condition::one_channel_with_des_option});
        // One active channel is enough to extend this model's list, without the option that the
        // models above also need.
        const rate_list kv129 = rates({L, ids({30, 34, 36, 40, 48, 50, 53, 55, 58, 61, 63})});
        set({29}, {kv129, rates({kv129, ids({106, 117, 123, 128})}), rate_condition::one_channel});
        const rate_list kv135 = rates({L, ids({30, 34, 36, 37, 43, 48})});
        set({35}, {kv135, rates({kv135, ids({53})}), rate_condition::one_channel_with_des_option});
        set({51}, {ids({36, 40, 48, 53}), ids({36, 40, 48, 49, 53, 58}), rate_condition::revision_1_2});
        const rate_list kv153 = ids({20, 24, 26, 28, 30, 34, 36, 40, 48, 50, 53});
        set({53}, {kv153, rates({kv153, ids({59, 63})}), rate_condition::one_channel_with_des_option});
        const rate_list kv158 = ids({20, 24, 26, 28, 30, 34, 36, 40, 48, 49});
        set({58}, {kv158, rates({kv158, ids({53, 58})}), rate_condition::one_channel_with_des_option});
        set({55}, {ids({20, 24, 26, 28, 30, 34, 36, 43, 48, 53, 63, 106, 117, 120}),
                   ids({20, 24, 26, 28, 30, 34, 36, 43, 48, 53, 63, 106, 120, 128, 140, 169}),
                   rate_condition::one_channel});
        // Ids 192 and 193 belong to both lists but stay out of the base, because the extended list
        // places them between 178 and 194.
        const rate_list kv156 =
            ids({20, 24, 26, 28, 30, 34, 36, 43, 48, 50, 53, 63, 117, 120, 128, 140, 160, 162});
        set({56}, {rates({kv156, ids({192, 193})}),
                   rates({kv156, ids({168, 169, 173, 175, 176, 178, 192, 193, 194})}),
                   rate_condition::one_channel});
        return t;
    }();
    return table;
}

// Rows run from rate id to models, the reverse of the lookup. Together they name each model from 1
// to 58 exactly once, including those without internal rates, so a new model needs a place in one
// row.
constexpr auto calibration_rate_table = make_full_table<int>(
    {
        {34, type_set{1, 3, 4, 34}},
        {37, type_set{7, 9, 10, 16, 17, 37, 54}},
        {43, type_set{8, 12, 15, 22, 24, 28, 47, 52, 57}},
        {39, type_set{11, 20, 41}},
        {53, type_set{13, 26, 27, 33, 39, 42, 43, 45, 48, 50, 53}},
        {48, type_set{14, 18, 21, 23, 35, 38, 44}},
        {36, type_set{19, 30}},
        {61, type_set{25}},
        {63, type_set{29}},
        {117, type_set{36, 49}},
        {150, type_set{31, 40}},
        {58, type_set{46}},
        {49, type_set{51, 58}},
        {120, type_set{55}},
        {162, type_set{56}},
        {30, type_set{2, 5, 6, 32}},
    },
    30);

using clock_table = std::unordered_map<board_type_t, std::vector<external_clock_entry_t>>;

// Entries read {clock source, lowest Hz, highest Hz}. Their order within a model matters, since
// external_clock_range returns the first one that matches the source.
const clock_table& external_clocks()
{
    static const clock_table table = [] {
        clock_table t;
        // emplace leaves an existing key alone, so a model named twice would keep its first row,
        // the opposite of the set helper in rate_rules.
        auto set = [&t](std::initializer_list<int> types, std::vector<external_clock_entry_t> entries) {
            for (int n : types)
                t.emplace(static_cast<board_type_t>(n), entries);
        };
        constexpr double k = 1e3, M = 1e6, G = 1e9;
        set({1}, {{2, 10 * k, 50 * M}});
        set({2}, {{2, 1 * M, 20 * M}});
        set({3}, {{2, 1 * M, 50 * M}});
        set({7}, {{2, 80 * M, 125 * M}, {3, 10 * M, 80 * M}, {4, 0, 10 * M}});
        set({8, 28}, {{2, 20 * M, 250 * M}, {4, 0, 250 * M}});
        set({9}, {{5, 1 * k, 125 * M}, {6, 1 * k, 125 * M}, {4, 0, 10 * M}, {7, 100 * M, 130 * M}});
        set({11, 20}, {{5, 1 * M, 180 * M}, {6, 1 * M, 180 * M}, {4, 0, 10 * M}, {7, 150 * M, 180 * M}});
        set({13, 45, 48}, {{5, 200 * M, 1 * G}, {4, 0, 60 * M}, {7, 200 * M, 1 * G}});
        set({14, 18, 38}, {{5, 2 * M, 500 * M}, {4, 0, 60 * M}, {7, 10 * M, 500 * M}});
        set({15}, {{5, 2 * M, 250 * M}, {4, 0, 60 * M}, {7, 10 * M, 500 * M}});
        set({16, 17, 54}, {{2, 1 * M, 125 * M}, {4, 0, 10 * M}, {7, 10 * M, 125 * M}});
        set({19}, {{5, 2 * M, 100 * M}, {7, 10 * M, 100 * M}});
        set({21}, {{5, 200 * M, 500 * M}, {7, 200 * M, 500 * M}});
        set({22, 24, 47, 57}, {{5, 50 * M, 250 * M}, {7, 50 * M, 250 * M}});
        set({25}, {{5, 300 * M, 1.8e9}, {7, 300 * M, 1.8e9}});
        set({26}, {{5, 200 * M, 1 * G}, {4, 0, 60 * M}, {10, 200 * M, 1 * G}});
        set({27, 29}, {{5, 300 * M, 2 * G}, {7, 300 * M, 2 * G}});
        set({30}, {{2, 1 * M, 100 * M}, {4, 0, 10 * M}, {7, 10 * M, 100 * M}});
        set({31, 40}, {{7, 100 * M, 370 * M}, {2, 100 * M, 370 * M}});
        set({32}, {{5, 2 * M, 20 * M}, {4, 0, 20 * M}, {7, 20 * M, 20 * M}});
        set({33, 42, 43, 53}, {{5, 300 * M, 1 * G}, {7, 300 * M, 1 * G}});
        set({34}, {{5, 2 * M, 50 * M}, {4, 0, 50 * M}, {7, 50 * M, 50 * M}});
        set({35, 44}, {{5, 30 * M, 500 * M}, {7, 30 * M, 500 * M}});
        set({36}, {{7, 1 * G, 3 * G}, {2, 1 * G, 3 * G}});
        set({37}, {{2, 0, 125 * M}, {4, 0, 10 * M}, {7, 10 * M, 125 * M}});
        set({41}, {{7, 100 * M, 180 * M}, {2, 100 * M, 180 * M}});
        set({46}, {{7, 1.2e9, 1.5e9}});
        set({49}, {{7, 2.4e9, 3 * G}});
        set({50}, {{5, 400 * M, 2 * G}, {7, 400 * M, 2 * G}});
        set({51}, {{5, 200 * M, 750 * M}, {7, 200 * M, 750 * M}});
        set({52}, {{2, 20 * M, 250 * M}, {7, 20 * M, 250 * M}});
        set({55}, {{5, 800 * M, 3.2e9}, {7, 2.4e9, 3.2e9}});
        set({56}, {{7, 4.8e9, 5.2e9}});
        set({58}, {{5, 300 * M, 750 * M}, {7, 300 * M, 750 * M}});
        return t;
    }();
    return table;
}

// The model's name, or its number when it has none (a type outside 1..58), so that the
// refusal's text never fails to build.
std::string type_text(board_type_t type)
{
    std::ostringstream os;
    os << type;
    return os ? os.str() : std::to_string(static_cast<int>(type));
}

// Turns a missing frequency into an exception. While filtering, a single id without a frequency
// therefore aborts the whole query instead of being dropped.
double frequency_of(sample_rate_id_t id)
{
    const auto hz = kvx::sample_rate_frequency(id);
    if (!hz)
        throw std::runtime_error("Invalid frequency");
    return *hz;
}

} // namespace

std::vector<sample_rate_id_t> supported_internal_sample_rates(board_type_t type, int active_channels,
                                                              kvx::board_option_set_t options,
                                                              version_pair_t revision,
                                                              std::optional<double> max_hz)
{
    // The range test comes before the index, because a negative type cast to size_t would reach
    // far outside the array. The pointer refers to the static table and stays valid.
    const int t = static_cast<int>(type);
    const auto* rule =
        t >= detail::first_type && t <= detail::last_type && rate_rules()[static_cast<std::size_t>(t)]
            ? &*rate_rules()[static_cast<std::size_t>(t)]
            : nullptr;
    if (!rule)
        throw std::runtime_error(fmt::format("Invalid board type in {}: {}",
                                             "kvu::supported_internal_sample_rates", type_text(type)));

    const bool one_channel = active_channels == 1;
    // Read here because options may be moved from further down.
    const bool des_option = options.count(kvx::low_option_t::dual_edge_sampling) != 0;
    bool extended = false;
    switch (rule->condition) {
    case rate_condition::one_channel:
        extended = one_channel;
        break;
    case rate_condition::one_channel_with_des_option:
        extended = one_channel && des_option;
        break;
    case rate_condition::revision_1_2:
        // Compares major first, then minor: {1, 10} and {2, 0} qualify, {1, 1} does not.
        extended = revision >= version_pair_t{1, 2};
        break;
    case rate_condition::none:
        break;
    }
    // A copy, since the caller receives the list by value and the table is shared by later calls.
    std::vector<sample_rate_id_t> list = extended ? rule->extended : rule->normal;
    if (!max_hz)
        return list;

    double limit = *max_hz;
    // The move is the last use of options. With a maximum of 500 MHz and dual-edge sampling on one
    // channel, the limit becomes 1 GHz.
    if (one_channel && supports_dual_edge_sampling(type, std::move(options), revision))
        limit *= 2;
    std::vector<sample_rate_id_t> kept;
    kept.reserve(list.size());
    // A rate equal to the limit is kept, and the table's order is preserved. The result is empty
    // when each rate lies above the limit.
    for (sample_rate_id_t id : list)
        if (frequency_of(id) <= limit)
            kept.push_back(id);
    return kept;
}

// Takes the model's table rate unless it is faster than the maximum; a rate exactly at the maximum
// stands. Without a maximum no frequency is looked up.
sample_rate_id_t calibration_sample_rate_id(board_type_t type, std::optional<double> max_hz)
{
    const auto id = static_cast<sample_rate_id_t>(calibration_rate_table[type]);
    if (max_hz && frequency_of(id) > *max_hz)
        return kvx::sample_rate_id_from_frequency(*max_hz);
    return id;
}

std::vector<external_clock_entry_t> supported_external_clock_frequencies(board_type_t type)
{
    const auto& table = external_clocks();
    const auto found = table.find(type);
    if (found == table.end())
        throw std::runtime_error(fmt::format("Board type {} not present in {}", type_text(type),
                                             "supported_external_clock_frequencies"));
    return found->second;
}

// Scans the model's entries for the source. For model 1, source 2 gives 10 kHz to 50 MHz, while
// source 4 gives an empty result. The bounds are copied out, so nothing refers to the temporary
// list after the return.
std::optional<frequency_range_t> external_clock_range(board_type_t type, std::int32_t clock_source)
{
    for (const auto& entry : supported_external_clock_frequencies(type))
        if (entry.clock_source == clock_source)
            return frequency_range_t{entry.min_hz, entry.max_hz};
    return std::nullopt;
}

} // namespace kvu
