#pragma once

#include "calibration/engine/PsuSensorDataPoint.h"

#include <vector>

// The power-supply verification's results of one board, a point per sensor channel in channel
// order. The run context owns it.
struct CPsuSensorDataSeries
{
    int board = 0; // board index in the system
    std::vector<CPsuSensorDataPoint> points;
};
