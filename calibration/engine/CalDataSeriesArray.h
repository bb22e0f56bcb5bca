#pragma once

#include "calibration/engine/CalDataSeries.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

// The series of one task kind (or the run's extra series), in the order the task appended
// them. It owns them: destroying or emptying the array deletes each series once.
class CCalDataSeriesArray
{
public:
    CCalDataSeriesArray() = default;
    ~CCalDataSeriesArray();
    CCalDataSeriesArray(const CCalDataSeriesArray&) = delete;
    CCalDataSeriesArray& operator=(const CCalDataSeriesArray&) = delete;

    // Takes the series over; its index.
    int Add(std::unique_ptr<CCalDataSeries> series);
    // Deletes every series.
    void RemoveAll();

    std::size_t size() const { return m_series.size(); }
    bool empty() const { return m_series.empty(); }
    CCalDataSeries& operator[](std::size_t i) const { return *m_series[i]; }
    // The series as the charts take them.
    std::span<CCalDataSeries* const> Items() const { return m_series; }

private:
    std::vector<CCalDataSeries*> m_series;
};
