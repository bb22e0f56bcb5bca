/*
 * Draws the gain and signal quality charts of the report against frequency: power sensor data,
 * normalized frequency response and the dynamic measures. Each of the three methods sets up one
 * chart object, divides its series into groups, and for every group sets the title and legend
 * before WriteFigure draws and numbers the result. Groups are index ranges into a span over the
 * stored series, so the points are not copied. The sections differ mainly in the y-axis, which
 * comes from the data for power sensor and dynamic charts and from the configuration for the
 * frequency response.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/BoardFactory.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/report/CalChart.h"
#include "calibration/report/ChartAxisRanges.h"
#include "calibration/report/ResponseChartGroups.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/HtmlEscape.h"
#include "core/ResString.h"
#include "core/StdioFileUTF8.h"
#include "resources/StringIds.h"

#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <span>

// The frequency response, power sensor and dynamic response figures: a chart per channel,
// coupling and impedance (or per series), a curve per input range.

namespace {

using SeriesSpan = std::span<CCalDataSeries* const>;

// " DES" and " DES wideband" for the dual-edge kinds.
std::string KindSuffix(std::int32_t kind)
{
    switch (kind) {
    case CAL_TASK_FREQUENCY_RESPONSE_DES:
    case CAL_TASK_DYNAMIC_RESPONSE_DES:
        return " DES";
    case CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND:
    case CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND:
        return " DES wideband";
    // The plain kinds need no suffix, so their captions end with the name itself.
    default:
        return {};
    }
}

// The section's chart: its size, the frequency axis in MHz over the span in Hz, the curves' style.
void SetUpChart(CCalChart& chart, double width, double height, std::int32_t interpolate, std::int32_t markers,
                double lowestHz, double highestHz)
{
    // Sets what stays the same for a whole section. The y range, the title and the legend are left
    // to the caller, which has to fill them in before drawing.
    chart.m_width = width;
    chart.m_height = height;
    // The curves are stored in hertz; with this factor 1e9 is drawn at 1000 on the megahertz axis.
    chart.m_xScale = 1e-6;
    chart.m_logX = 1;
    const ChartAxisRange x = FrequencyAxisMHz(lowestHz, highestHz);
    chart.m_xMin = x.minimum;
    chart.m_xMax = x.maximum;
    chart.m_xAxisTitle = LoadResString(sid::CalFrequencyAxis);
    // A gain axis by default. The dynamic section replaces this title for each of its measures.
    chart.m_yAxisTitle = LoadResString(sid::FilterGainAxis);
    chart.m_interpolate = interpolate;
    chart.m_showMarkers = markers;
}

void SetYAxis(CCalChart& chart, const ChartAxisRange& y)
{
    // Kept apart from SetUpChart because two of the sections work out a new range for every group.
    chart.m_yMin = y.minimum;
    chart.m_yMax = y.maximum;
    chart.m_yStep = y.step;
}

// "{board} {serial} Channel {channel} {coupling} {impedance}" of the board holding the series'
// channel.
std::string BoardChartTitle(const CCalDataSeries& series)
{
    CGlobal& global = CGlobal::Instance();
    // Board numbers start at 1 while the index starts at 0, hence the added 1.
    const auto boardId =
        static_cast<std::uint32_t>(CCalReportWriter::BoardIndexOfChannel(series.m_channel) + 1);
    // Without a factory both texts stay empty, and the title then shows just the channel, coupling
    // and impedance.
    std::string name, serial;
    if (CBoardFactory* factory = global.GetBoardFactory(CConfig::Instance().UseSimulator)) {
        const auto systemId = static_cast<std::uint32_t>(CConfig::Instance().SystemId);
        factory->GetBoardName(systemId, boardId, name);
        factory->GetSerialNumberText(systemId, boardId, serial);
    }
    return fmt::format("{} {} Channel {} {} {}", name, serial,
                       CCalReportWriter::ChannelName(series.m_channel),
                       CCalReportWriter::CouplingName(series.m_coupling),
                       CCalReportWriter::ImpedanceName(series.m_impedance));
}

// The legend: each series' input range, by its place in the chart.
void SetRangeLegend(CCalChart& chart, SeriesSpan series)
{
    // The chart is reused from group to group, so names left over from a larger group have to go
    // first. The keys are positions in this span, and the same span must be handed to Draw for
    // names and curves to match.
    chart.m_legendNames.clear();
    for (std::size_t i = 0; i < series.size(); ++i)
        chart.m_legendNames[static_cast<int>(i)] = CCalReportWriter::InputRangeName(series[i]->m_inputRange);
}

// "<caption>Figure N. {name} Channel {channel}[ {coupling}] {impedance}[ {range}]</caption>\n":
// the range only for a chart of one series.
std::string ResponseCaption(int number, const std::string& name, SeriesSpan series, bool withCoupling)
{
    // The first series speaks for the whole group, so the group must not be empty.
    const CCalDataSeries& first = *series.front();
    std::string text =
        fmt::format("Figure {}. {} Channel {}", number, name, CCalReportWriter::ChannelName(first.m_channel));
    if (withCoupling)
        text += " " + CCalReportWriter::CouplingName(first.m_coupling);
    text += " " + CCalReportWriter::ImpedanceName(first.m_impedance);
    // With several series the legend lists the ranges; with a single one the caption names it.
    if (series.size() == 1)
        text += " " + CCalReportWriter::InputRangeName(first.m_inputRange);
    // The text is escaped once, after it has been put together, and the tags are added afterwards.
    // Callers therefore pass the name unescaped, or it would be escaped twice.
    return "<caption>" + HtmlEscape(text) + "</caption>\n";
}

// The dynamic measures with a chart each, in the order of their charts: the mask bit, the
// y-axis title (after the string when there is one), the caption name and the point's value.
struct DynamicMeasure
{
    // Position in DynShowChartMask that switches this chart on.
    int bit;
    // 0 means that there is no resource string and axisTitle is the complete title.
    std::uint32_t axisString;
    const char* axisTitle;
    const char* caption;
    // Index into the values of a point, independent of the mask bit.
    int value;
};

// The rows are in the order in which the charts appear. Bit and value index do not run in step:
// bit 6 reads value 2, while bit 10 reads value 10. A new measure needs both numbers looked up,
// not counted on from its neighbour.
constexpr DynamicMeasure kDynamicMeasures[] = {
    {3, sid::CalChartWorstSpur, " (dBc)", "Worst Spur", 4},
    {4, 0, "SFDR (dBc)", "Spurious Free Dynamic Range", 5},
    {5, 0, "THD (dBc)", "Total Harmonic Distortion", 6},
    {6, 0, "SNR (dB)", "Signal to Noise Ratio", 2},
    {7, 0, "SNRFS (dBfs)", "Signal to Noise Ration Full Scale", 7},
    {8, 0, "SINAD (dB)", "Signal to Noise and Distortion", 8},
    {9, 0, "ENOB", "Effective Number of Bits", 9},
    {10, sid::CalChartNoiseFloor, " (dBfs)", "Noise Floor", 10},
};

} // namespace

// Uses the context's extra series in place of a task's result slot. The caller decides whether
// there is power data to show, so nothing is checked here.
void CCalReportWriter::WritePowerSensorFigures(CStdioFileUTF8& file)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const SeriesSpan all = m_context->extraSeries.Items();
    // The bounds are pairs of lowest and highest frequency: 0 and 1 for the frequency response, 2
    // and 3 for the dynamic response, 4 and 5 for the power sensor.
    const auto& bounds = m_context->reportFrequencyBounds;
    CCalChart chart;
    SetUpChart(chart, cal.ChartWidth_inch, cal.ChartHeight_inch, cal.EnableChartInterpolation,
               cal.ShowChartMarkers, bounds[4], bounds[5]);
    // A chart without points keeps the report page's range.
    const ChartAxisRange fallback{cal.ChartMinValueY, cal.ChartMaxValueY, cal.ChartMajorValueY};
    // Null when the readings come from a data file; the title then gives the file's name in place
    // of the instrument.
    const CCalPlugin* sensor = m_context->powerSensorDevice;
    for (const ResponseChartGroup& group : GroupResponseCharts(all, cal.CreateOneChartPerInputRange != 0)) {
        // A view of the group's part of the list. The indexes are valid only for the same list
        // that was passed to GroupResponseCharts.
        const SeriesSpan series = all.subspan(group.first, group.count);
        // Skipped points count too; a reading of 0 (an infinite gain) does not.
        double smallest = std::numeric_limits<double>::max();
        // Starts at the opposite extreme, like smallest, so the first finite gain sets both.
        double largest = std::numeric_limits<double>::lowest();
        for (const CCalDataSeries* s : series)
            for (const CCalDataPoint& p : s->m_points)
                if (std::isfinite(p.error)) {
                    smallest = std::min(smallest, p.error);
                    largest = std::max(largest, p.error);
                }
        SetYAxis(chart, PowerSensorYAxis(smallest, largest, fallback));
        const CCalDataSeries& first = *series.front();
        chart.m_title.clear();
        if (cal.ShowChartTitle) {
            if (sensor)
                chart.m_title = fmt::format("{} {} {} Channel {} {}", sensor->GetManufacturer(),
                                            sensor->GetModel(), sensor->GetSerialNumber(),
                                            ChannelName(first.m_channel), ImpedanceName(first.m_impedance));
            else
                chart.m_title = fmt::format("{} Channel {} {}", PowerDataFileName(),
                                            ChannelName(first.m_channel), ImpedanceName(first.m_impedance));
        }
        SetRangeLegend(chart, series);
        WriteFigure(
            file, [&](int number) { return ResponseCaption(number, "Power sensor", series, false); },
            [&](const std::filesystem::path& path) { return chart.Draw(path, series) == 1; });
    }
}

// Every chart here uses the configured y range, set once before the loop, so curves of different
// channels can be compared directly.
void CCalReportWriter::WriteFrequencyResponseFigures(CStdioFileUTF8& file, std::int32_t kind)
{
    const CCalDataSeriesArray* array = m_context->results.Slot(kind);
    if (!array)
        return;
    const CCalConfig& cal = CCalConfig::Instance();
    const SeriesSpan all = array->Items();
    const auto& bounds = m_context->reportFrequencyBounds;
    CCalChart chart;
    SetUpChart(chart, cal.ChartWidth_inch, cal.ChartHeight_inch, cal.EnableChartInterpolation,
               cal.ShowChartMarkers, bounds[0], bounds[1]);
    SetYAxis(chart, {cal.ChartMinValueY, cal.ChartMaxValueY, cal.ChartMajorValueY});
    const std::string name = "Normalized frequency response" + KindSuffix(kind);
    for (const ResponseChartGroup& group : GroupResponseCharts(all, cal.CreateOneChartPerInputRange != 0)) {
        const SeriesSpan series = all.subspan(group.first, group.count);
        chart.m_title = cal.ShowChartTitle ? BoardChartTitle(*series.front()) : std::string();
        SetRangeLegend(chart, series);
        WriteFigure(
            file, [&](int number) { return ResponseCaption(number, name, series, true); },
            [&](const std::filesystem::path& path) { return chart.Draw(path, series) == 1; });
    }
}

// Draws a set of charts for each enabled measure. On the way it overwrites the error field of the
// stored results with the measure being drawn, so whatever needs the earlier errors must run
// before this method. WriteDocument writes the detail tables first.
void CCalReportWriter::WriteDynamicResponseFigures(CStdioFileUTF8& file, std::int32_t kind)
{
    const CCalDataSeriesArray* array = m_context->results.Slot(kind);
    if (!array || array->empty())
        return;
    const CCalConfig& cal = CCalConfig::Instance();
    const SeriesSpan all = array->Items();
    const auto& bounds = m_context->reportFrequencyBounds;
    CCalChart chart;
    SetUpChart(chart, cal.DynChartWidth_inch, cal.DynChartHeight_inch, cal.DynEnableChartInterpolation,
               cal.DynShowChartMarkers, bounds[2], bounds[3]);
    const ChartAxisRange fallback{cal.ChartMinValueY, cal.ChartMaxValueY, cal.ChartMajorValueY};
    for (const DynamicMeasure& measure : kDynamicMeasures) {
        // The shift binds tighter than the bitwise and, so this tests a single bit. A mask of 0x48
        // has bits 3 and 6 set and draws Worst Spur and SNR.
        if (!(cal.DynShowChartMask >> measure.bit & 1u))
            continue;
        // With a resource string the table's text is only the unit added behind it; without one it
        // is the whole title.
        chart.m_yAxisTitle =
            measure.axisString ? LoadResString(measure.axisString) + measure.axisTitle : measure.axisTitle;
        // The chart plots the error field: the measure goes there, in every point.
        for (CCalDataSeries* s : all)
            for (CCalDataPoint& p : s->m_points)
                p.error = p.values[measure.value];
        // Gives, for example, "Noise Floor DES wideband" for the wideband kind.
        const std::string name = measure.caption + KindSuffix(kind);
        for (const ResponseChartGroup& group :
             GroupResponseCharts(all, cal.DynCreateOneChartPerInputRange != 0)) {
            const SeriesSpan series = all.subspan(group.first, group.count);
            // Values of 1e9 or more in magnitude leave the range alone.
            double smallest = 1e9;
            // Crossed over with smallest on purpose: if no value qualifies, both keep these
            // starting values when the axis is chosen.
            double largest = -1e9;
            for (const CCalDataSeries* s : series)
                for (const CCalDataPoint& p : s->m_points) {
                    // Unlike in the power sensor charts, skipped points have no say in the range.
                    if (p.IsSkipped())
                        continue;
                    // Both comparisons are false for NaN, so it is passed over without a separate
                    // test. A value of 2e9 fails the upper limit here and cannot be the smallest
                    // either.
                    if (largest < p.error && p.error < 1e9)
                        largest = p.error;
                    if (-1e9 < p.error && p.error < smallest)
                        smallest = p.error;
                }
            SetYAxis(chart, DynamicYAxis(smallest, largest, fallback));
            chart.m_title = cal.DynShowChartTitle ? BoardChartTitle(*series.front()) : std::string();
            SetRangeLegend(chart, series);
            WriteFigure(
                file, [&](int number) { return ResponseCaption(number, name, series, true); },
                [&](const std::filesystem::path& path) { return chart.Draw(path, series) == 1; });
        }
    }
}
