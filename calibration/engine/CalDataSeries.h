#pragma once

#include "calibration/engine/CalDataPoint.h"

#include <cstdint>
#include <vector>

// The results of one group of a task (a channel, coupling, impedance and input range, or the
// grouping the task chooses), in measurement order. Made with new by the task and owned by
// the kind's CCalDataSeriesArray once appended.
class CCalDataSeries
{
public:
    CCalDataSeries() = default;
    virtual ~CCalDataSeries();
    CCalDataSeries(const CCalDataSeries&) = delete;
    CCalDataSeries& operator=(const CCalDataSeries&) = delete;

    // Appends a copy of the point; the new element's index.
    int Add(const CCalDataPoint& point);

    std::int32_t m_channel = 0;    // system-wide channel index
    std::int32_t m_coupling = 0;   // driver value
    std::int32_t m_impedance = 0;  // driver value
    std::int32_t m_inputRange = 0; // driver value
    std::vector<CCalDataPoint> m_points;
    std::int32_t m_acMethod = 0; // 1: channel calibration used the AC method for this group
    std::int32_t m_taskWordA = 0;
    std::int32_t m_taskWordB = 0;
    std::int32_t m_taskWordC = 0;
};
