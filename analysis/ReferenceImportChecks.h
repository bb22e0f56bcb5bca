#pragma once

#include "analysis/IReferenceReaderHost.h"

#include <cstdint>

// What every reference reader checks of the acquisition parameters it takes from the import
// dialog or the stored file parameters, and how it turns volts into codes.
namespace reference_import {

// The first listed input range whose span equals volts within a double's precision.
bool RangeWithinEpsilon(double volts, std::uint32_t& range);
// A range id the board interface lists.
bool KnownRange(std::uint32_t range);
// The limits the import dialog applies, in 64 bits: a stored or returned parameter set outside
// them could shift by a negative amount or read past the record.
bool FieldsUsable(const ReferenceImportFields& f);
// The top code of bits bits, 2^bits - 1, as the clamps take it.
inline double TopCode(std::uint32_t bits)
{
    return static_cast<double>((std::uint64_t{1} << (bits & 63)) - 1);
}

// A scaled code held to 0 .. top (NaN gives 0) and truncated: an out-of-range double converted
// to an integer is undefined. Inline: readers call it per sample.
inline std::uint32_t ClampCodeTo(double code, double top)
{
    if (!(code > 0.0)) // NaN and below the range
        return 0;
    if (code >= top)
        return static_cast<std::uint32_t>(top);
    return static_cast<std::uint32_t>(code);
}

// The same for 0 .. 2^bits - 1; bits are 8..16.
inline std::uint32_t ClampCode(double code, std::uint32_t bits)
{
    return ClampCodeTo(code, TopCode(bits));
}

} // namespace reference_import
