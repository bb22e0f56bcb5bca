#pragma once

#include "core/ArrayIdValue.h"

// The settings the calibration tasks put in place before they ask for an acquisition.

// The position of the first entry of the scale table (ascending values per division) whose
// value is not below wanted; -1 when none is.
int FirstScaleNotBelow(const CArrayIdValue<double>& table, double wanted);

// Picks the first time per division not below secondsPerDivision (HorzScaleListItem with its
// value) and has the canvas recompute its horizontal span. Throws Tchar_exception "No fitting
// horizontal scale detected." when the table has none; the settings stay.
void SetHorizontalScale(double secondsPerDivision);
