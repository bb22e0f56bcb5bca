/*
 * Computes a filter's response from its taps, renders it as a PNG into a uniquely named temporary
 * file and hands that file to a modal dialog, deleting it once the dialog returns.
 */
#include "analysis/ui/FilterResponseChart.h"

#include "dsp/FilterResponse.h"
#include "analysis/ui/FilterChartDlg.h"
#include "core/Chart.h"
#include "core/ChartSeries.h"
#include "core/ResString.h"
#include "platform/File.h"
#include "platform/Paths.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <system_error>

namespace {

// Removes the chart file however the chart ends.
struct RemoveOnExit
{
    std::filesystem::path path;
    ~RemoveOnExit()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove(path, ec);
    }
};

} // namespace

bool ShowFilterResponseChart(const double* taps, int count, const std::string& title, QWidget* parent)
{
    CChartSeries series;
    ComputeFilterResponse(taps, count, series.m_points);
    double largestX = 0.0;
    for (const CChartPoint& p : series.m_points)
        largestX = std::max(largestX, p.x);

    platform::File file;
    if (!file.CreateUnique(platform::TempFolder(), "KVX", ".tmp"))
        return false;
    // From here on each return removes the file, so the guard is set up before anything else can
    // fail.
    RemoveOnExit chartFile{file.Path()};
    file.Close();

    CChart chart;
    chart.m_title = title;
    chart.m_xAxisTitle = FormatResString(sid::FilterFrequencyAxis);
    chart.m_yAxisTitle = LoadResString(sid::FilterGainAxis);
    const FilterChartAxis axis = FilterResponseAxis(largestX);
    chart.m_xMin = 0.0;
    // The axis ends on a whole number of steps: a count of 5 with a step of 10 ends it at 50.
    chart.m_xMax = axis.count * axis.step;
    chart.m_xStep = axis.step;
    chart.m_xDecimals = 0;
    chart.m_yMin = -120.0;
    chart.m_yMax = 10.0;
    chart.m_yStep = 10.0;
    chart.m_yDecimals = 0;
    chart.m_markers = 0;
    chart.m_width = 4.5;
    chart.m_height = 3.5;
    CChartSeries* const all[] = {&series};
    if (chart.RenderToPng(chartFile.path, all) != 1)
        return false;

    CFilterChartDlg dlg(chartFile.path, taps, count, parent);
    // The call blocks until the dialog closes, so chartFile outlives its use.
    dlg.DoModal();
    return true;
}
