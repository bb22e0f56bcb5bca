#pragma once

#include <cstdint>

// The dynamic response's search for a test level just below where the input clips, in percent
// of the input range's half span, one reading at a time. It rises by one point until a reading
// is over range, falls by 0.2 until six readings in a row stay within range, backs off to the
// minimum amplitude percentage of that level and ends after six more readings there.
struct AmplitudeSearch
{
    enum class Phase : std::int32_t
    {
        Rising,
        Falling,
        Settling,
    };

    Phase phase = Phase::Rising;
    double percent = 0.0;
    std::int32_t cleanCount = 0;
    bool finished = false; // the last reading is the point's
};

// The search after one reading (overRange: the reading's over-range flag). minPercent is
// DynMinAmplitude_percent. A finished search stays as it is.
AmplitudeSearch NextAmplitudeSearch(const AmplitudeSearch& search, bool overRange, double minPercent);
