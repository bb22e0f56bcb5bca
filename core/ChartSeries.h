#pragma once

#include "core/ChartPoint.h"

#include <string>
#include <vector>

// One named series of a chart; the caller owns it and keeps it alive while the chart draws.
class CChartSeries
{
public:
    std::string m_name;
    std::vector<CChartPoint> m_points;
};
