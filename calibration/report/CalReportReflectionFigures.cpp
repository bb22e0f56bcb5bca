/*
 * Adds three groups of figures to the HTML report: stored reflection images, charts of external
 * trigger error against level, and cross-talk charts with a curve per victim channel. The two
 * charted groups read their task's series from the run context, derive the axis ranges from finite
 * values and pass WriteFigure one callback for the caption and one for the drawing. Reflections
 * bypass WriteFigure because their images already exist in the temporary folder; they are moved or
 * embedded here and take their numbers from the same m_figureNumber. A task without a results slot
 * adds nothing to the report.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/report/CalChart.h"
#include "calibration/report/ChartAxisRanges.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Base64.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/HtmlEscape.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/StdioFileUTF8.h"
#include "kvx/BoardCapabilities.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <string>
#include <system_error>

// The reflections, external trigger and cross-talk figures.

namespace {

namespace fs = std::filesystem;

// The file moved to its new name, replacing one there; across file systems it is copied and the
// original removed. The reason when it could not be moved.
std::error_code MoveImage(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    fs::rename(from, to, error);
    // Rename cannot cross file systems, and that one error leads on to the copy below. Every other
    // outcome is returned as it is, including success, which is the zero error code.
    if (error != std::errc::cross_device_link)
        return error;
    error.clear();
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error) || error) {
        std::error_code ignored;
        // A copy that broke off may have left part of an image under the final name, so that name
        // is removed. Its own error goes into a separate variable to keep the copy's error for the
        // caller.
        fs::remove(to, ignored);
        // copy_file can return false without setting an error. Returning that zero code would read
        // as success, so a general I/O error takes its place.
        return error ? error : std::make_error_code(std::errc::io_error);
    }
    // The image is complete at its new name by now, so a failure to delete the original is not
    // reported.
    fs::remove(from, error);
    return {};
}

// Makes text harmless inside a printf-style format: a folder named "50%" becomes "50%%" and is
// logged as "50%" again. Without this a percent sign in a path would be read as a conversion and
// would ask for an argument that was not passed.
std::string PercentsDoubled(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

} // namespace

// The link between a point and its image is the count alone: the n-th point that was not skipped,
// going through the series in order and their points in order, belongs to "figure<n>.png" in the
// temporary folder. The loops must therefore keep the order in which the images were saved.
void CCalReportWriter::WriteReflectionsFigures(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray* array = m_context->results.Slot(CAL_TASK_REFLECTIONS);
    if (!array || array->empty())
        return;
    const bool inline_ = InlineFigures();
    for (std::size_t s = 0; s < array->size(); ++s) {
        const CCalDataSeries& series = (*array)[s];
        for (const CCalDataPoint& point : series.m_points) {
            // A skipped point advances neither counter. With three points of which the second was
            // skipped, the third takes image 2.
            if (point.IsSkipped())
                continue;
            const fs::path source = GetFigurePath(++m_reflectionImageNumber, true);
            // The figure number is taken before the move is tried, so a failed move leaves a gap
            // in the numbering and does not pass its number on to the next figure.
            const int n = ++m_figureNumber;
            const fs::path destination = GetFigurePath(n, false);
            // When figures are inline the image stays in the temporary folder, where the encoding
            // step below reads it.
            if (!inline_) {
                if (const std::error_code error = MoveImage(source, destination)) {
                    // The paths go into the format with their percent signs doubled.
                    const std::string line =
                        fmt::format("[1271] MoveFile {} to {} failed -- %d", PercentsDoubled(source.string()),
                                    PercentsDoubled(destination.string()));
                    // The "%d" passes through fmt::format untouched, since that replaces braces
                    // only, and is filled here with the numeric error code.
                    LogPrintf(line.c_str(), error.value());
                    // The image will not appear in the report, so what is left of it in the
                    // temporary folder is deleted, and the point gets no table.
                    std::error_code ignored;
                    if (fs::exists(source, ignored))
                        fs::remove(source, ignored);
                    continue;
                }
            }
            file.WriteString("<table width=\"100%\">\n");
            file.WriteString(fmt::format(
                "<caption>Figure {}. Measure reflections Channel {} {} {} {}</caption>\n", n,
                HtmlEscape(ChannelName(series.m_channel)), HtmlEscape(CouplingName(series.m_coupling)),
                HtmlEscape(ImpedanceName(series.m_impedance)),
                HtmlEscape(InputRangeName(series.m_inputRange))));
            file.WriteString("<tr align=\"center\">");
            if (!inline_) {
                file.WriteString(fmt::format("<td><img src=\"{}\" alt=\"Figure {}\"></td>",
                                             HtmlEscape(GetFigureUrl(n)), n));
            } else {
                std::string text;
                // The temporary image is deleted only after its content has been read into the
                // text. The row and the table are closed whether or not the encoding worked, which
                // keeps the markup balanced.
                if (Base64EncodeFile(source, text, 80)) {
                    std::error_code ignored;
                    fs::remove(source, ignored);
                    // This write opens the src attribute, the next one supplies the encoded image
                    // and the third closes the quote, so the three must stay together and in this
                    // order.
                    file.WriteString(
                        fmt::format("<td><img alt=\"Figure {}\" src=\"data:image/png;base64,\n", n));
                    file.WriteString(text);
                    file.WriteString("\"></td>");
                }
            }
            file.WriteString("</tr>\n");
            file.WriteString("</table>\n");
            file.WriteString("<p>&nbsp;</p>\n");
        }
    }
}

namespace {

// The display name and the serial number text of board number (1-based) of the open system.
struct BoardNames
{
    // Both texts stay empty when there is no board factory or the board number is below 1; callers
    // put them into titles without checking.
    std::string name;
    std::string serial;
};

BoardNames BoardNamesOf(int boardNumber)
{
    CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = global.m_boardSystem.get();
    CBoardFactory* factory = global.GetBoardFactory(CConfig::Instance().UseSimulator);
    // The open system's own id comes first; the configured id stands in when no system is open.
    const std::uint32_t systemId =
        system ? system->GetSystemId() : static_cast<std::uint32_t>(CConfig::Instance().SystemId);
    BoardNames names;
    // The number is cast to unsigned below, where -1 would turn into 4294967295, so numbers under
    // 1 are turned away first.
    if (factory && boardNumber >= 1) {
        factory->GetBoardName(systemId, static_cast<std::uint32_t>(boardNumber), names.name);
        factory->GetSerialNumberText(systemId, static_cast<std::uint32_t>(boardNumber), names.serial);
    }
    return names;
}

// The smallest and largest of the finite values seen.
struct FiniteSpan
{
    // The limits start crossed over, smallest at the top of the range and largest at the bottom,
    // so the first value added replaces both. Until then they are no usable range, and readers
    // check count before they use them.
    double smallest = std::numeric_limits<double>::max();
    double largest = std::numeric_limits<double>::lowest();
    int count = 0;
    void Add(double value)
    {
        // NaN and the infinities are dropped here, so count tells how many values really shaped
        // the span.
        if (!std::isfinite(value))
            return;
        smallest = std::min(smallest, value);
        largest = std::max(largest, value);
        ++count;
    }
};

// A linear axis of whole units around the span, at least 1 wide.
void WholeUnits(double smallest, double largest, double& minimum, double& maximum)
{
    // A span of -0.3 to 1.2 becomes -1 to 2. A single value of 2.0 gives 2 for both ends, and the
    // test below then widens the axis to 2 to 3, so that its length is never zero.
    minimum = std::floor(smallest);
    maximum = std::ceil(largest);
    if (!(maximum > minimum))
        maximum = minimum + 1.0;
}

} // namespace

// Gathers neighbouring series into groups and draws a chart per group. A series is compared only
// with the one right after it, so series meant for one chart must be adjacent in the results; the
// sequence A, A, B, A gives three charts.
void CCalReportWriter::WriteExtTriggerFigures(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray* array =
        m_context ? m_context->results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL) : nullptr;
    if (!array || array->empty())
        return;
    const CCalConfig& cal = CCalConfig::Instance();
    // One chart object serves all groups. What is set before the loop holds for every chart, while
    // ranges, legend and title must be set anew for each group.
    CCalChart chart;
    chart.m_width = cal.ChartWidth_inch;
    chart.m_height = cal.ChartHeight_inch;
    chart.m_xScale = 1.0;
    chart.m_logX = 0;
    // The x-axis runs between whole numbers and is split into ten steps, so a step is a multiple
    // of 0.1 and one decimal shows it exactly.
    chart.m_xLabelDecimals = 1;
    chart.m_xAxisTitle = LoadResString(sid::CalExtTriggerChartLevel);
    chart.m_yAxisTitle = FormatResString(sid::CalExtTriggerChartError);
    chart.m_interpolate = cal.EnableChartInterpolation;
    chart.m_showMarkers = cal.ExtTrigShowChartMarkers;

    const std::size_t count = array->size();
    std::vector<CCalDataSeries*> group;
    // Both spans collect over the current group and are reset when it closes.
    FiniteSpan levels, errors;
    for (std::size_t i = 0; i < count; ++i) {
        CCalDataSeries& series = (*array)[i];
        group.push_back(&series);
        for (const CCalDataPoint& point : series.m_points) {
            // Both coordinates are checked before either is added. The two spans thus always hold
            // the same number of values, and testing one count is enough further down.
            if (point.IsSkipped() || !std::isfinite(point.frequency) || !std::isfinite(point.error))
                continue;
            // For this task the frequency field carries the trigger level, which is the x value of
            // the chart.
            levels.Add(point.frequency);
            errors.Add(point.error);
        }
        // With the setting on there is no look ahead, and each series becomes a chart of its own.
        // Otherwise the group stays open while the next series agrees in both task words and in
        // impedance; the last series always closes it.
        if (i + 1 < count && !cal.ExtTrigCreateOneTablePerBoard) {
            const CCalDataSeries& next = (*array)[i + 1];
            if (next.m_taskWordA == series.m_taskWordA && next.m_taskWordB == series.m_taskWordB &&
                next.m_impedance == series.m_impedance)
                continue;
        }
        // The chart is complete; one without a measured point is left out.
        const std::vector<CCalDataSeries*> members = std::move(group);
        // A vector that was moved from is valid but its content is unspecified, so it is cleared
        // before the next group is collected in it.
        group.clear();
        // The spans are copied and reset before the early exit below, so a group without measured
        // points cannot pass anything on to the next one.
        const FiniteSpan x = levels, y = errors;
        levels = errors = FiniteSpan{};
        if (x.count == 0)
            continue;
        WholeUnits(x.smallest, x.largest, chart.m_xMin, chart.m_xMax);
        // Ten intervals: levels from -2.4 to 2.1 give an axis of -3 to 3 and a step of 0.6.
        chart.m_xStep = (chart.m_xMax - chart.m_xMin) / 10.0;
        const ChartAxisRange yAxis = PowerSensorYAxis(y.smallest, y.largest, {});
        chart.m_yMin = yAxis.minimum;
        chart.m_yMax = yAxis.maximum;
        chart.m_yStep = yAxis.step;
        // The chart is reused, so after a group of three series the third name would otherwise
        // still be there for a group of two.
        chart.m_legendNames.clear();
        for (std::size_t k = 0; k < members.size(); ++k)
            chart.m_legendNames[static_cast<int>(k)] = InputRangeName(members[k]->m_inputRange);
        const CCalDataSeries& last = *members.back();
        const BoardNames board = BoardNamesOf(last.m_channel + 1);
        chart.m_title = cal.ShowChartTitle
                            ? fmt::format("{} {} {} {}", board.name, board.serial,
                                          CouplingName(last.m_coupling), InputRangeName(last.m_inputRange))
                            : std::string();
        // The callbacks hold references to this iteration's group and chart. That works because
        // WriteFigure calls them before it returns; they must not be stored for later.
        WriteFigure(
            file,
            [&](int n) {
                const std::string channel = HtmlEscape(ChannelName(last.m_channel));
                const std::string coupling = HtmlEscape(CouplingName(last.m_coupling));
                // A chart of several series carries no voltage in its caption, since the legend
                // tells the curves apart.
                if (members.size() > 1)
                    return fmt::format("<caption>Figure {}. External trigger level Channel {} {}</caption>\n",
                                       n, channel, coupling);
                // The caption shows half of the range that the task word selects: 5 V is printed
                // as 2.5 V. A word without a known range gives 0 V.
                const double volts = GetExternalTriggerRangeVolts(last.m_taskWordA).value_or(0.0) * 0.5;
                return fmt::format("<caption>Figure {}. External trigger level Channel {} {} {}</caption>\n",
                                   n, channel, coupling, HtmlEscape(FormatSiValue(volts, "V")));
            },
            [&](const std::filesystem::path& path) { return chart.Draw(path, members) == 1; });
    }
}

// Goes through the combinations the board supports, not through the results, so figures come in
// the order of channel, coupling, impedance and input range however the series are stored. A
// combination without a series is passed over. All charts share the axis limits worked out
// beforehand, which makes them comparable with each other.
void CCalReportWriter::WriteCrossTalkFigures(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray* array = m_context ? m_context->results.Slot(CAL_TASK_CROSS_TALK) : nullptr;
    if (!array)
        return;
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // The first board stands for the whole system: channels, couplings, input ranges and the
    // channel count are taken from it.
    CBoard* board = system && system->GetBoardCount() > 0 ? system->GetBoard(0) : nullptr;
    if (!board)
        return;
    const auto type = kvx::from_c<kvx::board_type_t>(static_cast<std::int32_t>(board->GetBoardType()));
    const kvu::version_pair_t revision = board->GetBoardRevision();
    // At least 1, because a channel number is divided by this further down.
    const int perBoard = std::max(1, board->GetChannelCount());
    std::vector<int> channels;
    // The library names a channel by a single set bit, while the series store an index. Counting
    // the trailing zeros converts it: the value 4 becomes index 2. ChannelName goes the opposite
    // way.
    for (const kvx::channel_t c : kvu::supported_channels(type))
        channels.push_back(std::countr_zero(static_cast<std::uint32_t>(kvx::to_c(c))));

    // Over every point of the kind: the cross-talk that is a number and the frequencies.
    FiniteSpan errors, frequencies;
    for (std::size_t i = 0; i < array->size(); ++i)
        for (const CCalDataPoint& point : (*array)[i].m_points) {
            // The frequency is added even when the cross-talk is not a number, so the x-axis
            // covers the whole measured span and not just the part with usable readings.
            if (std::isfinite(point.error))
                errors.Add(point.error);
            frequencies.Add(point.frequency);
        }
    if (frequencies.count == 0)
        return;
    // Without a usable reading the limits are still crossed over. Setting both to 0 gives a margin
    // of 0 and in the end an axis from 0 to 1.
    if (errors.count == 0)
        errors.smallest = errors.largest = 0.0;
    // A tenth of the span is left free above and below: readings from -80 to -50 give a margin of
    // 3 and an axis from -83 to -47.
    const double d = (errors.largest - errors.smallest) / 10.0;
    double yMin = 0.0, yMax = 0.0;
    WholeUnits(errors.smallest - d, errors.largest + d, yMin, yMax);
    const ChartAxisRange xAxis = FrequencyAxisMHz(frequencies.smallest, frequencies.largest);
    const CCalConfig& cal = CCalConfig::Instance();

    for (const int c : channels) {
        for (const kvx::coupling_t coupling : kvu::supported_couplings(type, revision)) {
            const auto k = static_cast<std::int32_t>(kvx::to_c(coupling));
            for (const kvx::impedance_t impedance : {kvx::impedance_t::ohm_50, kvx::impedance_t::ohm_1M}) {
                const auto z = static_cast<std::int32_t>(kvx::to_c(impedance));
                for (const kvx::input_range_t range :
                     kvu::supported_input_ranges(type, impedance, true, revision)) {
                    const auto r = static_cast<std::int32_t>(kvx::to_c(range));
                    const CCalDataSeries* s = nullptr;
                    // Stops at the first series that agrees in all four settings; a later
                    // duplicate would not be drawn.
                    for (std::size_t i = 0; i < array->size() && !s; ++i) {
                        const CCalDataSeries& series = (*array)[i];
                        if (series.m_channel == c && series.m_coupling == k && series.m_impedance == z &&
                            series.m_inputRange == r)
                            s = &series;
                    }
                    if (!s)
                        continue;
                    CCalChart chart;
                    chart.m_width = 6.5;
                    chart.m_height = 4.5;
                    // The points hold hertz and are scaled to megahertz for drawing, so 250e6
                    // lands at 250. The limits from FrequencyAxisMHz are in megahertz already.
                    chart.m_xScale = 1e-6;
                    chart.m_logX = 1;
                    chart.m_interpolate = 1;
                    chart.m_showMarkers = 1;
                    chart.m_xMin = xAxis.minimum;
                    chart.m_xMax = xAxis.maximum;
                    chart.m_yMin = yMin;
                    chart.m_yMax = yMax;
                    chart.m_yStep = 3.0;
                    chart.m_xAxisTitle = "Input signal frequency (MHz)";
                    chart.m_yAxisTitle = "Cross-talk (dB)";
                    if (cal.ShowChartTitle) {
                        // Turns a channel of the system into a 1-based board number: with four
                        // channels per board, channel 5 gives 5 / 4 + 1 = 2.
                        const BoardNames names = BoardNamesOf(s->m_channel / perBoard + 1);
                        chart.m_title =
                            fmt::format("{} {} Channel {} {} {} {}", names.name, names.serial, ChannelName(c),
                                        CouplingName(k), ImpedanceName(z), InputRangeName(r));
                    }
                    // One curve per victim, of its points that are numbers.
                    std::vector<std::unique_ptr<CCalDataSeries>> victims;
                    // These pointers borrow from the victims vector, which owns the series and has
                    // to outlive the drawing. The series are allocated one by one, so they keep
                    // their addresses when the vector grows.
                    std::vector<CCalDataSeries*> drawn;
                    for (const int v : channels) {
                        if (v == c)
                            continue;
                        auto victim = std::make_unique<CCalDataSeries>();
                        victim->m_channel = s->m_channel;
                        victim->m_coupling = s->m_coupling;
                        victim->m_impedance = s->m_impedance;
                        victim->m_inputRange = s->m_inputRange;
                        // Every point names its victim channel in taskIntegerA, so one series
                        // splits into several curves. On a board with channels 0 to 3, driving
                        // channel 0 gives up to three.
                        for (const CCalDataPoint& point : s->m_points)
                            if (point.taskIntegerA == v && std::isfinite(point.error))
                                victim->Add(point);
                        if (victim->m_points.empty())
                            continue;
                        // The position among the drawn curves, not the channel number: a victim
                        // without usable points is left out, and the legend must still line up
                        // with the curves. The colour follows the channel, so a victim looks the
                        // same in every chart.
                        const int index = static_cast<int>(drawn.size());
                        chart.m_colorIndexes[index] = v;
                        chart.m_legendNames[index] = fmt::format("Victim Channel {}", ChannelName(v));
                        // The raw pointer has to be taken before the next line moves the ownership
                        // away and leaves victim empty.
                        drawn.push_back(victim.get());
                        victims.push_back(std::move(victim));
                    }
                    WriteFigure(
                        file,
                        [&](int n) {
                            return fmt::format(
                                "<caption>Figure {}. Cross-talk results Channel {} {} {} {}</caption>\n", n,
                                HtmlEscape(ChannelName(s->m_channel)),
                                HtmlEscape(CouplingName(s->m_coupling)),
                                HtmlEscape(ImpedanceName(s->m_impedance)),
                                HtmlEscape(InputRangeName(s->m_inputRange)));
                        },
                        [&](const std::filesystem::path& path) { return chart.Draw(path, drawn) == 1; });
                }
            }
        }
    }
}
