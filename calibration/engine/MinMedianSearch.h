#pragma once

#include <cstdint>
#include <map>
#include <vector>

// The search for the code whose measured figures have the lowest median: passes over the code
// range in steps of first step, then a tenth of it, down to single codes, each pass over a
// window of twice the last step around the best code so far. The caller measures the code a
// call asks for, appends its figure and calls again; figures measured once are kept.
struct MinMedianSearchState
{
    std::int32_t lowCode = 0;
    std::int32_t highCode = 1023;
    std::int32_t firstStep = 100;
    std::size_t figuresNeeded = 1;
    std::map<std::int32_t, std::vector<double>> figures;
};

// done 1: code is the best; done 0: code needs a measurement.
struct MinMedianStep
{
    std::int32_t done = 0;
    std::int32_t code = 0;
};

MinMedianStep SearchMinMedianCode(const MinMedianSearchState& state);
// One pass over start, start + step, ... below start + span.
MinMedianStep ScanMinMedianCode(const MinMedianSearchState& state, std::int32_t start, std::int32_t span,
                                std::int32_t step, std::size_t needed);

// The samples further than width codes from both of the two most frequent codes: the edges and
// ringing of a square wave, nothing of its two flat levels.
std::uint32_t CountOutsideLevels(const std::vector<std::uint16_t>& samples, std::int32_t width);
