/*
 * Writes two HTML result tables, one for auxiliary IO and one for external trigger levels, from
 * the series that the run context holds for each task. Both walk the series in stored order, open
 * a table at the first one and, when configured, a new one whenever the board changes, then write
 * a row per point. A missing or empty result array writes nothing, not even a heading. Each
 * point's row must fill as many cells as its header has, whether the point was measured or
 * skipped.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/BoardTypes.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/HtmlEscape.h"
#include "core/NumberFormat.h"
#include "core/StdioFileUTF8.h"

#include <fmt/format.h>
#include <initializer_list>
#include <optional>

// The auxiliary IO and external trigger level tables: a series per board, a row per point.

namespace {

constexpr const char* kEmptyCell = "<td>&nbsp;</td>";
// Status bit of an AUX input found not connected.
constexpr std::uint32_t kInputNotConnected = 1u << 26;

// Zero and negative values count as low.
const char* Level(double volts)
{
    return volts > 0.0 ? "High" : "Low";
}

void WriteHeader(CStdioFileUTF8& file, std::initializer_list<const char*> headers)
{
    std::string row = "<tr align=\"center\">\n";
    for (const char* text : headers)
        row += fmt::format("<th>{}</th>", text);
    file.WriteString(row + "</tr>\n");
}

} // namespace

void CCalReportWriter::WriteAuxIoTable(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray* array = m_context->results.Slot(CAL_TASK_AUX_IO);
    if (!array || array->empty())
        return;
    // With one table per board, a board's series must stand next to each other in the array, since
    // only a change from the previous series is noticed. Returning to an earlier board would open
    // another table for it.
    const bool perBoard = CCalConfig::Instance().CreateOneTablePerBoard != 0;
    int board = 0;
    int item = 0;
    for (std::size_t s = 0; s < array->size(); ++s) {
        const CCalDataSeries& series = (*array)[s];
        // The task labels its series with the board's first selected channel.
        const int seriesBoard = BoardIndexOfChannel(series.m_channel);
        if (s == 0 || (perBoard && seriesBoard != board)) {
            // The previous table is closed before the next begins. The array is not empty here, so
            // a table is open when the final EndTable runs.
            if (s != 0)
                EndTable(file);
            BeginResultTable(file, CAL_TASK_AUX_IO, seriesBoard, perBoard, false);
            WriteHeader(file,
                        {"Item", "Board", "Direction", "Setting", "Minimum", "Reading", "Maximum", "Result"});
            // Numbering restarts with each table but runs on across the series within it.
            item = 0;
        }
        board = seriesBoard;
        for (const CCalDataPoint& point : series.m_points) {
            // Selects how the point's values are read. For an input the setting is a voltage and
            // the reading a level; for an output it is the other way round. An input set to 5 V
            // shows the voltage as its setting and High as both minimum and maximum, while an
            // output compares a measured voltage with its limits.
            const bool input = point.taskIntegerB != 0;
            std::string row = "<tr align=\"center\">";
            row += fmt::format("<td>{}</td>", ++item);
            // Boards are indexed from 0 but shown from 1.
            row += fmt::format("<td>{}</td>", seriesBoard + 1);
            row += fmt::format("<td>{}</td>", input ? "Input" : "Output");
            row += fmt::format("<td>{}</td>",
                               input ? FormatSiValue(point.expected, "V") : Level(point.expected));
            // Three blanks and the skip text stand in for minimum, reading, maximum and result,
            // completing the eight columns.
            if (point.IsSkipped()) {
                row += kEmptyCell;
                row += kEmptyCell;
                row += kEmptyCell;
                row += fmt::format("<td>{}</td>", m_skipText);
            } else {
                if (input) {
                    row += fmt::format("<td>{}</td>", Level(point.expected));
                    row += ColouredCell(m_readingColour, Level(point.measured));
                    row += fmt::format("<td>{}</td>", Level(point.expected));
                } else {
                    row += fmt::format("<td>{}</td>", FormatSiValue(point.lowerLimit, "V"));
                    row += ColouredCell(m_readingColour, FormatSiValue(point.measured, "V"));
                    row += fmt::format("<td>{}</td>", FormatSiValue(point.upperLimit, "V"));
                }
                // The footnote mark is added only when the status carries the not-connected bit.
                row += ResultCell(point.status, point.status & kInputNotConnected
                                                    ? FootnoteMark(FootnoteInputNotConnected)
                                                    : "");
            }
            file.WriteString(row + "</tr>\n");
        }
    }
    EndTable(file);
}

void CCalReportWriter::WriteExtTriggerTable(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray* array = m_context->results.Slot(CAL_TASK_EXT_TRIGGER_LEVEL);
    if (!array || array->empty())
        return;
    // This table has its own setting, separate from the one for the auxiliary IO table.
    const bool perBoard = CCalConfig::Instance().ExtTrigCreateOneTablePerBoard != 0;
    std::int32_t board = 0;
    int item = 0;
    for (std::size_t s = 0; s < array->size(); ++s) {
        const CCalDataSeries& series = (*array)[s];
        // Here the series' channel field is used directly as the board index, without the
        // conversion that the auxiliary IO table makes.
        if (s == 0 || (perBoard && series.m_channel != board)) {
            if (s != 0)
                EndTable(file);
            BeginResultTable(file, CAL_TASK_EXT_TRIGGER_LEVEL, series.m_channel, perBoard, false);
            WriteHeader(file, {"Item", "Board", "Impedance", "Range", "Slope", "Setting", "Reading", "Error",
                               "Result"});
            item = 0;
        }
        board = series.m_channel;
        // A range code without a known voltage leaves the cell's text empty, and the row is still
        // written.
        const std::optional<double> rangeVolts = GetExternalTriggerRangeVolts(series.m_taskWordA);
        // These four cells are the same for each point of the series, so they are built once. A
        // slope word of 1 means rising; other values show as falling.
        const std::string labels =
            fmt::format("<td>{}</td><td>{}</td><td>{}</td><td>{}</td>", series.m_channel + 1,
                        HtmlEscape(ImpedanceName(series.m_impedance)),
                        rangeVolts ? fmt::format("{}V", *rangeVolts) : std::string(),
                        series.m_taskWordC == 1 ? "Rising" : "Falling");
        for (const CCalDataPoint& point : series.m_points) {
            std::string row = "<tr align=\"center\">";
            row += fmt::format("<td>{}</td>", ++item);
            row += labels;
            row += fmt::format("<td>{}</td>", FormatSiValue(point.expected, "V"));
            // Two blanks and the skip text fill the last three of nine columns. A skipped point
            // here also gets the not-supported footnote.
            if (point.IsSkipped()) {
                row += kEmptyCell;
                row += kEmptyCell;
                row += fmt::format("<td>{}{}</td>", m_skipText, FootnoteMark(FootnoteNotSupported));
            } else {
                // Adding 0.5 before the cast rounds a non-negative reading to the nearest code:
                // 127.6 gives 128 and 127.4 gives 127.
                row += ColouredCell(m_readingColour,
                                    fmt::format("{} lsb", static_cast<long long>(point.measured + 0.5)));
                // The sign is shown for positive errors too: 1.25 percent or so appears with a
                // leading plus and one decimal.
                row += fmt::format("<td>{:+.1f} %</td>", point.error);
                row += ResultCell(point.status, "");
            }
            file.WriteString(row + "</tr>\n");
        }
    }
    EndTable(file);
}
