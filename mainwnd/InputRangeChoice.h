#pragma once

#include "kvx/Electrical.h"

#include <functional>
#include <optional>

// Zero in the sense the range tables need: equal within the double epsilon relative to the
// larger magnitude, or closer than the smallest normal double.
bool NearlyEqualVolts(double a, double b);

// The input range for a wanted peak-to-peak span among the ranges supported answers true for:
// the smallest symmetric one that spans it, else the largest symmetric one, else the largest.
// Empty when none is supported.
std::optional<kvx::input_range_t> ChooseInputRange(double wantedPkPkVolts,
                                                   const std::function<bool(kvx::input_range_t)>& supported);

// The first symmetric range of the driver support library's list spanning 16 divisions of
// voltsPerDivision exactly (math and reference traces); empty when there is none.
std::optional<kvx::input_range_t> FindSymmetricRange(double voltsPerDivision);
