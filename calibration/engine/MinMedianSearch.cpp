/*
 * Finds the code with the lowest median figure by scanning coarsely and then ever finer, and
 * separately counts samples away from a signal's two main levels. The search keeps no position
 * between calls: it replays its passes from the stored figures until it meets a code with too few.
 */
#include "calibration/engine/MinMedianSearch.h"

#include <algorithm>
#include <limits>

MinMedianStep ScanMinMedianCode(const MinMedianSearchState& state, std::int32_t start, std::int32_t span,
                                std::int32_t step, std::size_t needed)
{
    MinMedianStep best{1, start};
    double lowest = std::numeric_limits<double>::infinity();
    const std::int64_t end = std::int64_t{start} + span;
    // The 64-bit counter cannot overflow near the top of the 32-bit range, and the minimum
    // increment of 1 guarantees progress.
    for (std::int64_t c = start; c < end; c += std::max(step, 1)) {
        const auto code = static_cast<std::int32_t>(c);
        const auto found = state.figures.find(code);
        if (found == state.figures.end() || found->second.size() < needed)
            return {0, code};
        std::vector<double> sorted = found->second;
        std::sort(sorted.begin(), sorted.end());
        // For an even number of figures this is the upper middle one, index 2 of 4.
        const double median = sorted[sorted.size() / 2];
        // Being strict, this keeps the lowest code on equal medians.
        if (median < lowest) {
            lowest = median;
            best.code = code;
        }
    }
    return best;
}

MinMedianStep SearchMinMedianCode(const MinMedianSearchState& state)
{
    const std::int32_t end = state.highCode; // low code + the first span
    std::int32_t step = std::max(state.firstStep, 1);
    std::int32_t start = state.lowCode;
    std::int32_t span = state.highCode - state.lowCode;
    for (;;) {
        const MinMedianStep pass = ScanMinMedianCode(state, start, span, step, state.figuresNeeded);
        if (pass.done == 0 || step == 1)
            return pass;
        const std::int32_t best = pass.code;
        // With a step of 100 and best code 400, the next pass covers 300 to 490 in tens.
        start = step < best ? best - step : best;
        if (start + 2 * step > end)
            start -= step;
        span = 2 * step;
        step = std::max(step / 10, 1);
    }
}

std::uint32_t CountOutsideLevels(const std::vector<std::uint16_t>& samples, std::int32_t width)
{
    std::vector<std::uint32_t> counts(0x10000, 0);
    for (const std::uint16_t s : samples)
        ++counts[s];
    for (int level = 0; level < 2; ++level) {
        const auto most = std::max_element(counts.begin(), counts.end()); // the lowest code on ties
        const auto code = static_cast<std::int32_t>(most - counts.begin());
        *most = 0;
        // Clearing the neighbours makes the second round find the other level instead of a code
        // beside the first.
        for (std::int32_t k = code - 1; k >= code - width && k > 0; --k)
            counts[static_cast<std::size_t>(k)] = 0;
        for (std::int32_t k = code + 1; k <= code + width && k <= 0xFFFF; ++k)
            counts[static_cast<std::size_t>(k)] = 0;
    }
    std::uint64_t outside = 0;
    for (const std::uint32_t c : counts)
        outside += c;
    return static_cast<std::uint32_t>(outside);
}
