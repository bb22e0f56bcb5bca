#pragma once

#include <cstddef>
#include <span>
#include <vector>

class CCalDataSeries;

// The series one chart of a response figure section shows: first and count in the section's
// series array.
struct ResponseChartGroup
{
    std::size_t first = 0;
    std::size_t count = 0;
};

// Consecutive series of one channel, coupling and impedance share a chart (one curve per input
// range), unless onePerRange gives every series a chart of its own. In array order.
std::vector<ResponseChartGroup> GroupResponseCharts(std::span<CCalDataSeries* const> series,
                                                    bool onePerRange);
