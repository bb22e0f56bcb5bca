#pragma once

// One point of a chart series, in axis units.
class CChartPoint
{
public:
    double x = 0.0;
    double y = 0.0;
};
