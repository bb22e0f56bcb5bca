/*
 * Answers questions about a board model by comparing its numeric type with literal lists, so no
 * state is kept between calls. Where several lists are tested, the first match decides and the
 * final return covers the types not named. SampleRateTable fills a vector of the caller instead of
 * returning a value, and GetExtClockLimits combines the type with several selectors. Only
 * ExtClockRangeByType takes its figures from the kvu library rather than from literals here.
 */
#include "board/BoardTypeRules.h"

#include "kvx/SampleRateCapabilities.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace board_rules {

namespace {

// The cast keeps the comparison in int. A type too large for int turns negative and matches none
// of the lists, which hold positive ids.
bool In(std::uint32_t type, std::initializer_list<int> types)
{
    return std::find(types.begin(), types.end(), static_cast<int>(type)) != types.end();
}

bool Between(std::uint32_t type, std::uint32_t first, std::uint32_t last)
{
    return type >= first && type <= last;
}

} // namespace

// A returned 0 is a known count, while an empty result means that no fixed count is listed, so
// callers have to tell the two apart. Type 0, type 12 and types above 42 come out empty.
std::optional<std::int32_t> FixedPsuSensorDeviceCount(std::uint32_t type)
{
    if (Between(type, 1, 10))
        return 0;
    if (In(type, {11, 20}))
        return 2;
    if (Between(type, 13, 19) || In(type, {21, 22, 24, 25, 26, 27, 29, 30, 33, 42}))
        return 3;
    return std::nullopt;
}

std::uint32_t MinSamplesPerRecord(std::uint32_t type)
{
    return In(type, {7, 9, 37}) ? 128 : 256;
}

std::uint32_t RecordSizeAlignment(std::uint32_t type, bool flag)
{
    // Without this case type 8 would fall through to the final 32 and ignore the flag.
    if (type == 8)
        return flag ? 64 : 32;
    // The flag counts only up to here. The negated range also brings in types 0 to 7 and those
    // above 58, so type 7 gives 32 with the flag and 16 without, whereas type 13 gives 64 either
    // way.
    if (In(type, {9, 10, 12, 23, 28, 39, 56}) || !Between(type, 8, 58))
        return flag ? 32 : 16;
    if (In(type, {13, 21, 26, 45, 48, 52}))
        return 64;
    if (In(type, {25, 27, 29, 30, 31, 33, 36, 40, 41, 42, 46, 49, 50, 55}))
        return 128;
    return 32;
}

std::uint32_t MaxDecimation(std::uint32_t type, std::int32_t clockSource)
{
    // With clock source 4, types 1 to 3 keep the limit of 100000 and other types cannot decimate
    // at all.
    return clockSource == 4 && !Between(type, 1, 3) ? 1 : 100000;
}

bool IsDecimationSupported(std::uint32_t type, std::int32_t clockSource, std::uint32_t decimation)
{
    // Just clock sources 7 and 10 restrict decimation; with another source even an unknown type
    // accepts the value.
    if (clockSource != 7 && clockSource != 10)
        return true;
    // These three are allowed beside the multiples. On type 13 a decimation of 20 passes and 5
    // does not; on type 14 both 5 and 15 pass and 8 does not.
    const bool small = decimation == 1 || decimation == 2 || decimation == 4;
    if (In(type, {13, 21, 25, 26, 27, 29, 33, 42}))
        return small || decimation % 10 == 0;
    if (In(type, {14, 15, 18, 19, 22, 24}))
        return small || decimation % 5 == 0;
    return true;
}

bool HasSelectableExternalClockTypes(std::uint32_t type)
{
    return Between(type, 7, 58) && !In(type, {10, 12, 23, 39, 43, 50, 56});
}

bool SupportsAcCoupling(std::uint32_t type)
{
    // The list names the types without AC coupling, so an unknown type counts as supporting it
    // until it is added here.
    return !(In(type, {13, 16, 17, 21, 25, 26, 27, 29, 30, 31, 33, 36,
                       40, 41, 42, 43, 46, 49, 50, 51, 53, 54, 55, 58}));
}

bool AllowsImpedance(std::uint32_t type, std::int32_t impedanceId)
{
    return !(impedanceId == 2 && In(type, {1, 2, 3, 32, 34}));
}

bool HasOffsetCalibration(std::uint32_t type)
{
    // Types 36, 46, 49 and 50 are in this list but not in the one of CalTriggerFrequency, so the
    // two lists cannot be merged.
    return type < 13 || type > 58 || In(type, {20, 23, 28, 32, 34, 36, 37, 38, 39, 46, 49, 50, 52, 56});
}

double CalTriggerFrequency(std::uint32_t type)
{
    if (type < 13 || type > 58 || In(type, {20, 23, 28, 32, 34, 37, 38, 39, 52, 56}))
        return 1e6;
    return type == 50 ? 6000 : 1000;
}

Capacitance InputCapacitance(std::int32_t rangeId)
{
    if (rangeId <= 10)
        return {55e-12, 0, 60e-12};
    return {35e-12, 0, 40e-12};
}

// Settles the excluded types first, then the types with literal rates, and finally searches for a
// multiplier that brings the rate into a fixed window. A zero or negative rate fails on every
// path.
bool IsPllSampleRateSupported(std::uint32_t type, std::int32_t f)
{
    if (type < 9 || type > 58 || In(type, {10, 12, 20, 23, 28, 32, 34, 38, 39, 56}))
        return false;
    switch (type) {
    case 9:
        return f == 100 || f == 130;
    case 11:
        return f >= 150 && f <= 180;
    case 31:
    case 40:
        return f == 100 || f == 200 || f == 250 || f == 370;
    case 36:
        return f >= 1000 && f <= 3000 && f % 100 == 0;
    case 41:
        return f == 100 || f == 180;
    case 46:
        // 1333 is 4000 / 3 cut to an integer; SampleRateTable holds the same rate for this type as
        // 4e9 / 3 Hz. The 2666 of type 49 relates to 8e9 / 3 in the same way.
        return f == 1200 || f == 1333 || f == 1500;
    case 49:
        return f == 2400 || f == 2666 || f == 3000;
    case 50:
        return f == 200 || f == 500 || f == 1000;
    default:
        break;
    }
    // The searches multiply the rate by up to 192, which could overflow 32 bits for a large
    // argument.
    const std::int64_t mhz = f;
    if (In(type, {25, 27, 29, 33, 42, 55})) {
        // The window spans exactly one doubling, so each rate from 138 to 4400 finds a power of
        // two: 138 * 16 = 2208 fits, while 137 * 16 = 2192 falls short.
        for (const std::int64_t b : {1, 2, 4, 8, 16})
            if (mhz * b >= 2200 && mhz * b <= 4400)
                return true;
        return false;
    }
    const std::int64_t low = type == 58 ? 1450 : 1800;
    const std::int64_t high = type == 58 ? 1800 : 2200;
    for (std::int64_t n = 6; n >= 1; --n)
        for (std::int64_t i = 1; i <= 32; ++i) {
            // The product must lie in the window and be a multiple of 10, and c / n, which is
            // exactly the rate times i, may not exceed 1600. For 125 the search succeeds at n = 4,
            // i = 4 with 2000. With the 1800 to 2200 window n = 1 can never pass, so 1800 itself
            // is refused.
            const std::int64_t c = mhz * n * i;
            if (c >= low && c <= high && c / n <= 1600 && c % 10 == 0)
                return true;
        }
    return false;
}

bool SampleRateTable(std::uint32_t type, const kvx::board_option_set_t& options, kvu::version_pair_t fpga,
                     std::vector<std::pair<std::int32_t, double>>& table)
{
    using List = std::initializer_list<std::pair<std::int32_t, double>>;
    // Assigning drops whatever the caller's vector held, and leaves the one row that an unknown
    // type returns with false.
    table.assign({{20, 1e6}});
    const auto add = [&](List rows) { table.insert(table.end(), rows.begin(), rows.end()); };
    // Unlike add, this discards the 1 MHz starting row, so a type that still needs it, such as 50,
    // has to list it again.
    const auto replace = [&](List rows) { table.assign(rows.begin(), rows.end()); };
    // The named list keeps its backing array alive until the function returns, which lets types 27
    // and 29 share it.
    const List type27 = {{36, 1e8}, {53, 1e9}, {61, 1.8e9}, {63, 2e9}, {123, 3.6e9}};

    if (In(type, {1, 3, 34}))
        add({{34, 5e7}});
    else if (In(type, {2, 32}))
        add({{30, 2e7}});
    else if (In(type, {7, 9, 16, 54}))
        add({{36, 1e8}, {37, 1.25e8}});
    else if (type == 8)
        add({{37, 1.25e8}, {43, 2.5e8}});
    else if (type == 11)
        add({{36, 1e8}, {37, 1.25e8}, {38, 1.6e8}, {39, 1.8e8}});
    else if (In(type, {13, 26, 48}))
        add({{36, 1e8}, {53, 1e9}});
    else if (In(type, {14, 18, 35, 44}))
        add({{36, 1e8}, {48, 5e8}});
    else if (type == 38)
        add({{48, 5e8}});
    else if (In(type, {22, 24, 47, 57}))
        add({{36, 1e8}, {40, 2e8}, {43, 2.5e8}});
    else if (In(type, {25, 42}))
        add({{36, 1e8}, {53, 1e9}, {61, 1.8e9}});
    else if (type == 27)
        add(type27);
    else if (type == 29) {
        if (options.count(kvx::high_option_t::high_option_12)) {
            add({{36, 1e8}, {53, 1e9}, {58, 1.5e9}});
        } else {
            add(type27);
            add({{128, 4e9}});
        }
    } else if (type == 30)
        add({{36, 1e8}});
    else if (In(type, {31, 40}))
        add({{36, 1e8}, {40, 2e8}, {43, 2.5e8}, {150, 3.7e8}});
    else if (type == 36)
        add({{36, 1e8}, {40, 2e8}, {48, 5e8}, {58, 1.5e9}, {106, 2.4e9}, {117, 3e9}});
    else if (type == 41)
        add({{36, 1e8}, {39, 1.8e8}});
    else if (type == 45) {
        // The comparison is strict: version 3.13 itself does not get the 100 MHz row.
        if (fpga > kvu::version_pair_t{3, 13})
            add({{36, 1e8}});
        add({{53, 1e9}});
    } else if (In(type, {33, 43, 51, 53}))
        replace({{36, 1e8}, {53, 1e9}});
    else if (type == 46)
        replace({{55, 1.2e9}, {192, 4e9 / 3}, {58, 1.5e9}});
    else if (type == 49)
        replace({{106, 2.4e9}, {193, 8e9 / 3}, {117, 3e9}});
    else if (type == 50)
        replace({{20, 1e6},
                 {24, 2e6},
                 {26, 5e6},
                 {28, 1e7},
                 {30, 2e7},
                 {34, 5e7},
                 {36, 1e8},
                 {40, 2e8},
                 {48, 5e8},
                 {53, 1e9}});
    else if (type == 55)
        replace({{36, 1e8}, {120, 3.2e9}});
    else if (type == 58)
        replace({{36, 1e8}, {49, 7.5e8}});
    else
        return false;
    return true;
}

// Each branch answers with one of three kinds of result: limits, supported without limits (none),
// or not supported (refused). Callers must check supported before the numbers, because none and
// refused both carry -1/-1.
ExtClockLimits GetExtClockLimits(std::uint32_t type, std::int32_t s, std::int32_t t, std::int32_t k, bool f,
                                 bool o, std::int32_t v, kvu::version_pair_t revision)
{
    // A t of 2 removes the minimum; otherwise s picks it. m(100000, 10) gives 0 for t = 2, else
    // 100 kHz for s = 2 and 10 Hz for other clocks.
    const auto m = [&](double x, double y) { return t == 2 ? 0.0 : s == 2 ? x : y; };
    const ExtClockLimits none{true, -1, -1};
    const ExtClockLimits refused{false, -1, -1};
    const ExtClockLimits generic{true, m(200000, 50), 10e6};
    const auto limits = [](double minimum, double maximum) { return ExtClockLimits{true, minimum, maximum}; };
    const double fastMinimum = t == 2 ? 0 : 100000;
    const bool bothFast = t == 2 && s == 2;

    if (In(type, {1, 3, 34}))
        return f ? generic : limits(m(100000, 10), 25e6);
    if (In(type, {2, 32}))
        return f ? generic : limits(m(100000, 10), 10e6);
    if (In(type, {7, 9, 37}))
        return f ? generic : limits(m(100000, 10), 65e6);
    if (In(type, {8, 28})) {
        if (f)
            return generic;
        if (t == 2)
            return limits(0, s == 2 ? 100e6 : 65e6);
        return s == 2 ? limits(100000, 100e6) : limits(10, 65e6);
    }
    if (In(type, {11, 20})) {
        if (f)
            return o ? none : generic;
        // The option o outranks k: with it the maximum is 120 MHz even when k is 12, and without
        // it k = 12 lowers 65 MHz to 50 MHz.
        return limits(m(100000, 10), o ? 120e6 : k == 12 ? 50e6 : 65e6);
    }
    if (In(type, {13, 21, 26, 45, 48})) {
        // Testing f before s matters: with f set, a clock other than 2 is still answered as
        // supported.
        if (f)
            return none;
        if (s != 2)
            return refused;
        // This starting value survives only for a k without a case below. A k of 2 gives 120 MHz
        // on type 21 as on the others.
        double maximum = type == 21 ? 250e6 : 450e6;
        switch (k) {
        case 2:
            maximum = 120e6;
            break;
        case 5:
        case 6:
            maximum = 400e6;
            break;
        case 7:
            maximum = 450e6;
            break;
        case 10:
            maximum = 350e6;
            break;
        case 11:
            maximum = 325e6;
            break;
        default:
            break;
        }
        return limits(fastMinimum, maximum);
    }
    if (In(type, {14, 18, 35, 44})) {
        if (f)
            return none;
        if (s != 2)
            return refused;
        const double maximum = (k == 2 || k == 11 || k == 12)  ? 150e6
                               : (k == 5 || k == 6 || k == 10) ? 200e6
                                                               : 250e6;
        return limits(fastMinimum, maximum);
    }
    if (type == 15 || type == 19) {
        if (f)
            return none;
        if (s != 2)
            return refused;
        return limits(fastMinimum, type == 15 ? 125e6 : 50e6);
    }
    if (In(type, {16, 17}))
        return f ? none : limits(m(100000, 10), o ? 110e6 : 65e6);
    // This type and the 24, 47, 57 group ignore f, and they need opposite values of t: 1 here, 2
    // there.
    if (type == 22)
        return t != 1 || s != 2 ? refused : limits(1e6, o ? 330e6 : 150e6);
    if (In(type, {24, 47, 57}))
        return t != 2 || s != 2 ? refused : limits(1e6, k == 6 ? 100e6 : 120e6);
    if (type == 30)
        return limits(0, o ? 100e6 : 50e6);
    if (type == 27 || type == 29) {
        if (f)
            return none;
        // Only type 29 at exactly revision 1.7 expects t = 1; other revisions and type 27 expect
        // 2.
        const std::int32_t wantedT = type == 29 && revision == kvu::version_pair_t{1, 7} ? 1 : 2;
        if (s != 2 || t != wantedT)
            return refused;
        // v matters only with the option: 1 GHz without it, 1.7 GHz with it and a nonzero v, 1.9
        // GHz with it and v = 0.
        return limits(0, !o ? 1e9 : v != 0 ? 1.7e9 : 1.9e9);
    }
    if (In(type, {46, 49})) {
        if (f)
            return none;
        return t != 1 ? refused : limits(10e6, type == 46 ? 750e6 : 1.5e9);
    }
    if (type == 54)
        return f ? none : limits(m(100000, 10), o ? 120e6 : 65e6);

    // The remaining types differ only in their maximum. It is looked up before f is tested, so
    // that an unlisted type is refused even when f is set.
    double maximum = 0;
    if (In(type, {25, 42}))
        maximum = 800e6;
    else if (In(type, {31, 40}))
        maximum = 185e6;
    else if (In(type, {33, 43, 50, 51, 53}))
        maximum = 500e6;
    else if (type == 36)
        maximum = 1.5e9;
    else if (type == 41)
        maximum = 90e6;
    else if (type == 55)
        maximum = 1e9;
    else if (type == 58)
        maximum = 375e6;
    else
        return refused; // 4-6, 10, 12, 23, 38, 39, 52, 56 and unknown types
    if (f)
        return none;
    return bothFast ? limits(0, maximum) : refused;
}

std::optional<ExtClockRange> ExtClockRangeByType(std::uint32_t type, std::int32_t clockType)
{
    std::optional<kvu::frequency_range_t> range;
    try {
        // The call can throw for a type without entries, and only std::runtime_error is turned
        // into an empty result.
        range = kvu::external_clock_range(static_cast<kvx::board_type_t>(type), clockType);
    } catch (const std::runtime_error&) {
        // The models without any external clock entry: no range, like a clock type they lack.
        return std::nullopt;
    }
    if (!range)
        return std::nullopt;
    // The library reports Hz and this struct holds MHz, so 500e6 becomes 500. Clock type 7 is the
    // one limited to whole numbers.
    return ExtClockRange{range->min_hz / 1e6, range->max_hz / 1e6, clockType == 7};
}

} // namespace board_rules
