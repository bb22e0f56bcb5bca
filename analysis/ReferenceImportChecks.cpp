/*
 * Tests acquisition parameters against the listed input ranges and fixed numeric limits, and finds
 * the range id for a span in volts.
 */
#include "analysis/ReferenceImportChecks.h"

#include "analysis/ReferenceChannel.h"
#include "kvx/Electrical.h"

#include <cmath>

namespace reference_import {

bool RangeWithinEpsilon(double volts, std::uint32_t& range)
{
    for (const kvx::input_range_t r : kvx::valid_input_ranges()) {
        const double p = kvx::input_range_pkpk_volts(r);
        // The tolerance scales with the two values; the second test accepts a pair of zeros, where
        // the first would compare 0 < 0.
        if (std::fabs(p - volts) < std::fabs(p + volts) * 2.220446049250313e-16 ||
            std::fabs(p - volts) < 2.2250738585072014e-308) {
            range = static_cast<std::uint32_t>(r);
            return true;
        }
    }
    return false;
}

bool KnownRange(std::uint32_t range)
{
    for (const kvx::input_range_t r : kvx::valid_input_ranges())
        if (static_cast<std::uint32_t>(r) == range)
            return true;
    return false;
}

bool FieldsUsable(const ReferenceImportFields& f)
{
    // Whole bytes per sample: 8 bits need 1, 12 bits need (12 + 7) / 8 = 2.
    if (f.bits < 8 || f.bits > 16 || f.bytes != (f.bits + 7) / 8)
        return false;
    if (f.samplesPerRecord < 16 || f.samplesPerRecord > CReferenceChannel::kMaxRecordLength)
        return false;
    // The negated comparison also rejects NaN.
    if (!(f.samplesPerSecond > 0.0) || !std::isfinite(f.samplesPerSecond))
        return false;
    // Widened so that a large first plus count cannot wrap below the record length.
    if (f.preTrigger > f.samplesPerRecord || f.count < 1 ||
        std::uint64_t{f.first} + f.count > f.samplesPerRecord)
        return false;
    if (!KnownRange(f.inputRange) || !(f.probe > 0.0) || !std::isfinite(f.probe))
        return false;
    // A file size of 0 skips the size check.
    return f.fileSize == 0 || std::uint64_t{f.bytes} * f.count <= f.fileSize;
}

} // namespace reference_import
