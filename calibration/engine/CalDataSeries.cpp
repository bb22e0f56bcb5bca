/*
 * Appends copies of measured points and returns each one's index.
 */
#include "calibration/engine/CalDataSeries.h"

CCalDataSeries::~CCalDataSeries() = default;

int CCalDataSeries::Add(const CCalDataPoint& point)
{
    m_points.push_back(point);
    return static_cast<int>(m_points.size()) - 1;
}
