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
// A scaled code held to 0 .. 2^bits - 1 (NaN gives 0) and truncated: an out-of-range double
// converted to an integer is undefined.
std::uint32_t ClampCode(double code, std::uint32_t bits);

} // namespace reference_import
