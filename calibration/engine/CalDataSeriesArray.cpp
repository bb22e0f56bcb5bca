/*
 * Keeps series as raw pointers and deletes them itself.
 */
#include "calibration/engine/CalDataSeriesArray.h"

CCalDataSeriesArray::~CCalDataSeriesArray()
{
    RemoveAll();
}

int CCalDataSeriesArray::Add(std::unique_ptr<CCalDataSeries> series)
{
    // Growing first means a failed allocation throws while the unique_ptr still owns the series.
    m_series.reserve(m_series.size() + 1);
    m_series.push_back(series.release());
    return static_cast<int>(m_series.size()) - 1;
}

void CCalDataSeriesArray::RemoveAll()
{
    for (CCalDataSeries* series : m_series) {
        delete series;
    }
    m_series.clear();
}
