/*
 * Picks a board input range by its volts. One search takes the narrowest symmetric range that
 * covers a wanted span and falls back when none does; the other needs an exact match to a scale
 * and ignores board support.
 */
#include "mainwnd/InputRangeChoice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

struct Candidate
{
    kvx::input_range_t range;
    double pkpk;
    double offset;
};

// A throw from either lookup becomes false, so one unconvertible range is skipped without ending
// the search; pkpk may already be overwritten by then.
bool Physical(kvx::input_range_t range, double& pkpk, double& offset)
{
    try {
        pkpk = kvx::input_range_pkpk_volts(range);
        offset = kvx::input_range_offset_volts(range);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool NearlyEqualVolts(double a, double b)
{
    const double diff = std::fabs(a - b);
    // Against 0.0 only this test can succeed, since the relative tolerance below is always smaller
    // than the value itself.
    if (diff < std::numeric_limits<double>::min())
        return true;
    return diff <= std::numeric_limits<double>::epsilon() * std::max(std::fabs(a), std::fabs(b));
}

std::optional<kvx::input_range_t> ChooseInputRange(double wantedPkPkVolts,
                                                   const std::function<bool(kvx::input_range_t)>& supported)
{
    std::vector<Candidate> candidates;
    for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
        Candidate c{range, 0.0, 0.0};
        if (supported(range) && Physical(range, c.pkpk, c.offset))
            candidates.push_back(c);
    }
    if (candidates.empty())
        return std::nullopt;
    // The first fit below is the narrowest only because of this ascending order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.pkpk < b.pkpk; });
    const Candidate* largestSymmetric = nullptr;
    for (const Candidate& c : candidates) {
        if (!NearlyEqualVolts(c.offset, 0.0))
            continue;
        if (c.pkpk >= wantedPkPkVolts)
            return c.range;
        largestSymmetric = &c;
    }
    // Both fallbacks may span less than wanted; the second, with no symmetric candidate, is the
    // widest offset range.
    return largestSymmetric ? largestSymmetric->range : candidates.back().range;
}

std::optional<kvx::input_range_t> FindSymmetricRange(double voltsPerDivision)
{
    // 0.05 V per division looks for 0.8 V peak to peak.
    const double wanted = 16.0 * voltsPerDivision;
    for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
        double pkpk = 0.0;
        double offset = 0.0;
        if (Physical(range, pkpk, offset) && NearlyEqualVolts(offset, 0.0) && NearlyEqualVolts(pkpk, wanted))
            return range;
    }
    return std::nullopt;
}
