/*
 * Splits the series array into runs in one pass, so matching series that are not adjacent land in
 * separate groups.
 */
#include "calibration/report/ResponseChartGroups.h"

#include "calibration/engine/CalDataSeries.h"

std::vector<ResponseChartGroup> GroupResponseCharts(std::span<CCalDataSeries* const> series, bool onePerRange)
{
    std::vector<ResponseChartGroup> groups;
    for (std::size_t i = 0; i < series.size(); ++i) {
        if (!groups.empty() && !onePerRange) {
            // The last group always ends at i - 1, and a non-empty list means i is at least 1.
            const CCalDataSeries& last = *series[i - 1];
            const CCalDataSeries& next = *series[i];
            if (last.m_channel == next.m_channel && last.m_coupling == next.m_coupling &&
                last.m_impedance == next.m_impedance) {
                ++groups.back().count;
                continue;
            }
        }
        groups.push_back({i, 1});
    }
    return groups;
}
