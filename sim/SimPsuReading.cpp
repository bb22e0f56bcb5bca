/*
 * Spreads the ideal value by the draw, subtracts the offset and encodes the result by input type.
 */
#include "sim/SimPsuReading.h"

#include <algorithm>
#include <cmath>

std::int32_t SimulatedPsuCode(const SimPsuInput& in, int draw)
{
    const double u = draw / static_cast<double>(kSimPsuDrawMax);
    double value = ((1.0 - 2.0 * u) * (in.limitFraction * 1.05) + 1.0) * in.ideal - in.offset;
    double result;
    if (in.type == 3) {
        // A value of -10 gives 1024 - 40 = 984; -0.1 gives 1024, clamped to 1023.
        result = value >= 0.0 ? std::min(std::trunc(value * 4.0), 511.0)
                              : std::clamp(1024.0 + std::trunc(value * 4.0), 512.0, 1023.0);
    } else {
        if (in.type == 4)
            value = in.gain != 0.0 ? value / in.gain + in.diodeOffset : 0.0;
        if (!(in.fullScale > 0.0))
            return 0;
        result = std::trunc(value * 1023.0 / in.fullScale);
    }
    // NaN would pass through the clamp and make the cast undefined, so it becomes 0 first.
    return static_cast<std::int32_t>(std::clamp(std::isnan(result) ? 0.0 : result, 0.0, 1023.0));
}
