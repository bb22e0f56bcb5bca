/*
 * Writes the power supply readings and the power sensor points as HTML tables. Both methods walk
 * their series in stored order, open a new table when the board or channel changes and splitting
 * is switched on, and restart the item numbers with it. Skipped points keep their row but have
 * blank value cells, whose number must match the headings so that the result stays in the last
 * column.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/PsuSensorChannelInfo.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/HtmlEscape.h"
#include "core/NumberFormat.h"
#include "core/StdioFileUTF8.h"

#include <fmt/format.h>

// The power-supply verification's readings, a row per named sensor channel, and the power
// sensor calibration's points, a row per frequency.

namespace {

// A non-breaking space keeps the cell from being truly empty.
constexpr const char* kEmptyCell = "<td>&nbsp;</td>";

struct SensorUnit
{
    const char* unit;
    int decimals;
};

// Gives the unit and the number of decimals for a sensor type: 1.234 shows as 1.23 A for a
// current. A type not listed here is treated as a voltage.
SensorUnit UnitOf(std::int32_t type)
{
    switch (type) {
    case CPsuSensorChannelInfo::TypeInternalTemperature:
    case CPsuSensorChannelInfo::TypeDiodeTemperature:
        return {"°C", 1};
    case CPsuSensorChannelInfo::TypeCurrent:
        return {"A", 2};
    default:
        return {"V", 2};
    }
}

} // namespace

void CCalReportWriter::WritePowerSupplyTable(CStdioFileUTF8& file)
{
    const CCalRunContext& c = *m_context;
    // This return also guarantees that the loop opens a table, which is why the closing EndTable
    // needs no check.
    if (c.psuSeries.empty())
        return;
    const bool perBoard = CCalConfig::Instance().CreateOneTablePerBoard != 0;
    bool open = false;
    int board = 0;
    int item = 0;
    for (const auto& series : c.psuSeries) {
        // Series of one board must be adjacent to share a table, because only the previous board
        // number is compared. The open flag covers the first series, whose board may equal the
        // starting 0.
        if (!open || (perBoard && series->board != board)) {
            if (open)
                EndTable(file);
            BeginResultTable(file, CAL_TASK_POWER_SUPPLY, series->board, perBoard, false);
            std::string head = "<tr align=\"center\">\n";
            // Minimum and Maximum appear twice: the first pair are the limits around the typical
            // value, the second pair the extremes measured around the reading.
            for (const char* text : {"Item", "Board", "Device", "Channel", "Parameter", "Minimum", "Typical",
                                     "Maximum", "Minimum", "Reading", "Maximum", "Error", "Result"})
                head += fmt::format("<th>{}</th>", text);
            file.WriteString(head + "</tr>\n");
            open = true;
            item = 0;
        }
        board = series->board;
        for (const CPsuSensorDataPoint& point : series->points) {
            // Unnamed channels are dropped before the item number goes up, so the numbering has no
            // gaps.
            if (point.name.empty())
                continue;
            std::string row = "<tr align=\"center\">";
            row += fmt::format("<td>{}</td>", ++item);
            row += fmt::format("<td>{}</td>", series->board + 1);
            // Ten channel numbers belong to one device: 0 to 9 give device 1, and 23 gives device
            // 3.
            row += fmt::format("<td>{}</td>", point.channel / 10 + 1);
            row += fmt::format("<td>{}</td>", HtmlEscape(point.name));
            row += fmt::format("<td>{}</td>", HtmlEscape(point.description));
            const std::uint32_t status = static_cast<std::uint32_t>(point.status);
            // The skip code is compared in the low 16 bits alone, so flags in the upper half do
            // not hide it. This test comes before the not-connected one and wins when both apply.
            if ((status & 0xFFFFu) == CCalDataPoint::kSkip) {
                // Seven blanks stand for the columns from the first Minimum to Error; with the
                // five label cells and the result that makes the 13 headings.
                for (int i = 0; i < 7; ++i)
                    row += kEmptyCell;
                row += fmt::format("<td>{}</td>", m_skipText);
            } else if (status & static_cast<std::uint32_t>(CPsuSensorDataPoint::kNotConnected)) {
                for (int i = 0; i < 7; ++i)
                    row += kEmptyCell;
                row += ResultCell(status, FootnoteMark(FootnoteInputNotConnected));
            } else {
                const SensorUnit u = UnitOf(point.type);
                const auto number = [&u](double value) {
                    return fmt::format("{:.{}f} {}", value, u.decimals, u.unit);
                };
                // Limits count only when the low one lies below the high one. Equal limits, such
                // as 0 and 0, or reversed ones show as None in both cells.
                const bool limited = point.limitLow < point.limitHigh;
                row += fmt::format("<td>{}</td>", limited ? number(point.limitLow) : "None");
                row += fmt::format("<td>{}</td>", number(point.ideal));
                row += fmt::format("<td>{}</td>", limited ? number(point.limitHigh) : "None");
                row += ColouredCell(m_readingColour, number(point.minimum));
                row += ColouredCell(m_readingColour, number(point.mean));
                row += ColouredCell(m_readingColour, number(point.maximum));
                // The Error cell holds the spread of the readings, not their distance from the
                // typical value: a minimum of 4.95 V and a maximum of 5.02 V give 0.07 V.
                row += fmt::format("<td>{}</td>", number(point.maximum - point.minimum));
                row += ResultCell(status, {});
            }
            file.WriteString(row + "</tr>\n");
        }
    }
    EndTable(file);
}

// Writes the points in extraSeries, one row each. Splitting by channel follows the frequency
// response setting, not the general one.
void CCalReportWriter::WritePowerSensorTable(CStdioFileUTF8& file)
{
    const CCalDataSeriesArray& array = m_context->extraSeries;
    const bool perChannel = CCalConfig::Instance().FreqCreateOneTablePerChannel != 0;
    bool open = false;
    std::int32_t channel = 0;
    int item = 0;
    for (std::size_t s = 0; s < array.size(); ++s) {
        const CCalDataSeries& series = array[s];
        if (!open || (perChannel && series.m_channel != channel)) {
            if (open)
                EndTable(file);
            // The caption is written by hand here, so the shared table counter has to be advanced
            // here too, before it is printed. After table 4 this one becomes Table 5.
            ++m_tableNumber;
            file.WriteString("<table width=\"100%\">\n");
            file.WriteString(perChannel
                                 ? fmt::format("<caption>Table {}. Power sensor Ch {}</caption>\n",
                                               m_tableNumber, series.m_channel + 1)
                                 : fmt::format("<caption>Table {}. Power sensor</caption>\n", m_tableNumber));
            std::string head = "<tr align=\"center\">\n";
            for (const char* text : {"Item", "Channel", "Impedance", "Range", "Frequency", "Setting",
                                     "Reading", "Error", "Result"})
                head += fmt::format("<th>{}</th>", text);
            file.WriteString(head + "</tr>\n");
            open = true;
            item = 0;
        }
        channel = series.m_channel;
        // These three cells are the same for all points of a series, so they are built once,
        // outside the point loop.
        const std::string labels = fmt::format(
            "<td>{}</td><td>{}</td><td>{}</td>", HtmlEscape(ChannelName(series.m_channel)),
            HtmlEscape(ImpedanceName(series.m_impedance)), HtmlEscape(InputRangeName(series.m_inputRange)));
        for (const CCalDataPoint& point : series.m_points) {
            std::string row = "<tr align=\"center\">";
            row += fmt::format("<td>{}</td>", ++item);
            row += labels;
            row += fmt::format("<td>{}Hz</td>", FormatSiPrefixed(point.frequency, 1));
            // Three blanks cover Setting, Reading and Error. A skipped point gets the
            // not-supported footnote here whatever the reason for skipping.
            if (point.IsSkipped()) {
                row += kEmptyCell;
                row += kEmptyCell;
                row += kEmptyCell;
                row += fmt::format("<td>{}{}</td>", m_skipText, FootnoteMark(FootnoteNotSupported));
            } else {
                row += fmt::format("<td>{}</td>", FormatSiValue(point.expected, "W"));
                row += ColouredCell(m_readingColour, FormatSiValue(point.measured, "W"));
                row += fmt::format("<td>{:+.1f} dB</td>", point.error);
                // The marks are independent of each other, so one result can carry up to three
                // footnotes, in this order.
                std::string marks;
                if (point.status & CCalDataPoint::kMarkSettingChanged)
                    marks += FootnoteMark(FootnoteSettingChanged);
                if (point.status & CCalDataPoint::kMarkReadingOutOfRange)
                    marks += FootnoteMark(FootnoteReadingOutOfRange);
                if (point.status & CCalDataPoint::kMarkMovedFromNyquist)
                    marks += FootnoteMark(FootnoteMovedFromNyquist);
                row += ResultCell(point.status, marks);
            }
            file.WriteString(row + "</tr>\n");
        }
    }
    // Without series no table was opened, so nothing may be closed.
    if (open)
        EndTable(file);
}
