#pragma once

#include <cmath>
#include <cstdint>

// The screen row of a spectrum power: baseLine less the decades above the reference, in
// pixels. Rows are kept in 16 bits for the column tables; a power of 0 (or a reference of 0)
// gives -inf or NaN, which lies below the plot.
inline std::int16_t SpectrumRow(int baseLine, double power, double reference, double pixelsPerDecade)
{
    const double y = baseLine - std::trunc(std::log10(power / reference) * pixelsPerDecade);
    if (!(y < 32767.0))
        return 32767;
    if (!(y > -32768.0))
        return -32768;
    return static_cast<std::int16_t>(y);
}
