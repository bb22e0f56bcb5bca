/*
 * Turns a measured series of times and rates into a text table and a PNG chart. WriteRateLog
 * derives both file names from one base name and runs the two writers; the chart writer builds its
 * titles and hands over to RenderChart, which lets ComputeRanges choose units, limits and steps
 * before it fills a CChart. The functions share no state, and failures come back as false.
 */
#include "acquisition/RateLog.h"

#include "board/SafeFileName.h"
#include "core/Chart.h"
#include "core/ChartSeries.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/NumericHelpers.h"
#include "core/ResString.h"
#include "core/StdioFileUTF8.h"
#include "platform/Format.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>

CRateLog::Ranges CRateLog::ComputeRanges(const CChartSeries& series)
{
    // DBL_MIN is the smallest positive normal double, not the most negative one, so both maxima
    // start just above zero, which suits times and rates that are not negative. The series needs
    // at least one point, or yMin stays at DBL_MAX; WriteRateLog returns early for an empty one.
    double xMax = DBL_MIN, yMax = DBL_MIN, yMin = DBL_MAX;
    for (const CChartPoint& point : series.m_points) {
        xMax = std::max(xMax, point.x);
        yMax = std::max(yMax, point.y);
        yMin = std::min(yMin, point.y);
    }
    Ranges r;
    // The limits are exclusive: a peak of exactly 1e6 is still shown as 1000 in the kilobyte unit.
    if (yMax > 1e9) {
        r.yUnitId = sid::RateUnitGigabytes;
        r.yFactor = 1e-9;
    } else if (yMax > 1e6) {
        r.yUnitId = sid::RateUnitMegabytes;
        r.yFactor = 1e-6;
    } else if (yMax > 1e3) {
        r.yUnitId = sid::RateUnitKilobytes;
        r.yFactor = 1e-3;
    } else {
        r.yUnitId = sid::RateUnitBytes;
        r.yFactor = 1.0;
    }
    // Rates from 125e6 to 180e6 have a margin of 5.5e6; in megabytes 119.5 goes down to 119 and
    // 185.5 up to 186, so the step is 6.7. The lower limit stops at 0, since the margin could push
    // it below.
    const double margin = (yMax - yMin) * 0.1;
    const double h = std::floor(std::max(0.0, (yMin - margin) * r.yFactor));
    double l = std::ceil((yMax + margin) * r.yFactor);
    // Equal rates on a whole unit give h = l: the axis would have no height and no step.
    if (!(l > h))
        l = h + 1;
    r.yMin = h / r.yFactor;
    r.yMax = l / r.yFactor;
    r.yStep = (r.yMax - r.yMin) / 10;

    // Rounding up to whole seconds gives a series whose only time is 0 an axis of 1 s instead of
    // none.
    double m = std::ceil(xMax);
    if (m >= 3600) {
        r.xTitleId = sid::RateTimeHours;
        r.xFactor = 1.0 / 3600;
    } else if (m >= 60) {
        r.xTitleId = sid::RateTimeMinutes;
        r.xFactor = 1.0 / 60;
    } else {
        r.xTitleId = sid::RateTimeSeconds;
        r.xFactor = 1.0;
    }
    m *= r.xFactor;
    double s;
    // Up to 1.1 units the step is fixed, because rounding up first would double it: 61 s is 1.017
    // minutes, and ceil would make that 2 and the step 0.2. With 0.1 the axis ends at 1.1.
    if (m < 1.1)
        s = 0.1;
    else if (m <= 10)
        s = RoundUpTo125(std::ceil(m) / 10);
    else
        s = RoundUpTo125(std::ceil(m / 10));
    // The step's own rounding (0.2 is not exact) must not add a tick.
    const double u = std::ceil(m / s - 1e-9);
    r.xStep = s;
    r.xMax = std::max(u, 1.0) * s;
    return r;
}

std::filesystem::path CRateLog::BaseName(const std::filesystem::path& folder, const std::string& systemName,
                                         const std::vector<std::string>& serials, const std::string& stamp)
{
    std::string name = SafeFileName(systemName);
    for (const std::string& serial : serials)
        name += "_" + SafeFileName(serial);
    name += "_" + SafeFileName(stamp);
    return folder / name;
}

bool CRateLog::WriteRateLog(const std::filesystem::path& base, const CChartSeries& series,
                            std::int64_t bytesPerTransfer, const std::string& systemName, bool interpolate,
                            bool markers)
{
    if (series.m_points.empty())
        return true;
    std::filesystem::path text = base, chart = base;
    // Appended rather than set with replace_extension, which would cut the base name at a dot
    // inside it.
    text += ".txt";
    chart += ".png";
    // Both results are taken before they are combined; joining the calls with && would skip the
    // chart whenever the table failed.
    const bool table = WriteRateTable(text, series);
    const bool picture = WriteRateChart(chart, series, bytesPerTransfer, systemName, interpolate, markers);
    return table && picture;
}

bool CRateLog::WriteRateTable(const std::filesystem::path& path, const CChartSeries& series)
{
    try {
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite |
                                      CStdioFileUTF8::typeText);
        file.WriteString(platform::Format("%-*s \t%s\n", 18, LoadResString(sid::RateTimeColumn),
                                          LoadResString(sid::RateBytesColumn)));
        file.WriteString(platform::Format("%-*s \t%s\n", 18, "--------", "-------------"));
        for (const CChartPoint& point : series.m_points)
            file.WriteString(platform::Format("%-*.3lf \t%.4lg\n", 18, point.x, point.y));
        file.WriteString("\n\n");
        // Closed inside the try, so that an exception from closing also ends as a logged false.
        file.Close();
        return true;
    } catch (const std::exception& e) {
        LogPrintf("[1423] Write text report failed - %s", std::string(e.what()).substr(0, 260));
        return false;
    }
}

bool CRateLog::WriteRateChart(const std::filesystem::path& path, const CChartSeries& series,
                              std::int64_t bytesPerTransfer, const std::string& systemName, bool interpolate,
                              bool markers)
{
    return RenderChart(path, series,
                       FormatResMessage(sid::RateChartTitle, systemName, FormatByteCount(bytesPerTransfer)),
                       LoadResString(sid::RateAxisTitle), interpolate, markers);
}

bool CRateLog::RenderChart(const std::filesystem::path& path, const CChartSeries& series,
                           const std::string& title, const std::string& yTitle, bool interpolate, bool markers)
{
    const Ranges r = ComputeRanges(series);
    CChart chart;
    chart.m_title = title;
    chart.m_xAxisTitle = LoadResString(r.xTitleId);
    chart.m_xDataFactor = r.xFactor;
    // The x limits are in the chosen time unit while the y limits stay in bytes per second, so
    // each factor has to go along with its own axis.
    chart.m_xMin = 0;
    chart.m_xMax = r.xMax;
    chart.m_xStep = r.xStep;
    chart.m_yAxisTitle = yTitle + " (" + LoadResString(r.yUnitId) + ")";
    chart.m_yLabelFactor = r.yFactor;
    chart.m_yMin = r.yMin;
    chart.m_yMax = r.yMax;
    chart.m_yStep = r.yStep;
    chart.m_smooth = interpolate ? 1 : 0;
    chart.m_markers = markers ? 1 : 0;
    // The chart takes pointers to non-const series; the copy keeps the caller's points out of its
    // reach.
    CChartSeries copy = series;
    CChartSeries* const all[] = {&copy};
    return chart.RenderToPng(path, all) != 0;
}
