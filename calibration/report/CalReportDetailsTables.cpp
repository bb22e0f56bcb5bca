/*
 * Writes the per-point result tables of the report as HTML. WriteDetailsTables walks the task
 * kinds, passes two of them to their own writers and groups the series of the others into tables,
 * opening each with WriteDetailsHeader and filling it through WriteDetailsRow. Header and row code
 * both ask LayoutOf which optional columns a kind has, so a column added to one must be added to
 * the other at the same place. LayoutOf reads the configuration and the first board on each call,
 * so neither may change while a table is being written.
 */
#include "calibration/report/CalReportWriter.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Global.h"
#include "core/HtmlEscape.h"
#include "core/NumberFormat.h"
#include "core/StdioFileUTF8.h"

#include <fmt/format.h>

// The result tables of every task kind that left results, in ascending kind order: one row per
// point with its settings, readings, limits and verdict.

namespace {

// Folds kind numbers into a mask with one bit per kind, so Bits({2, 26, 27}) gives 0x0C000004.
// Kinds must lie in 0 to 31, because a larger one would shift past the 32-bit mask.
constexpr std::uint32_t Bits(std::initializer_list<int> kinds)
{
    std::uint32_t mask = 0;
    for (const int kind : kinds)
        mask |= 1u << kind;
    return mask;
}

// These sets hold the kinds as plain numbers, so renumbering the task kinds means updating them as
// well.
constexpr std::uint32_t kFrequencyKinds = Bits({2, 7, 9, 10, 11, 12, 15, 16, 17, 18, 25, 26, 27, 28, 30});
constexpr std::uint32_t kLimitKinds =
    Bits({0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 15, 16, 17, 18, 21, 22, 23, 24});
constexpr std::uint32_t kDacKinds = Bits({0, 1, 5, 6, 21, 22, 23, 24});
// Each of these is also a frequency kind and none is a limit kind, so their rows carry a frequency
// but no minimum or maximum.
constexpr std::uint32_t kDynamicKinds = Bits({7, 25, 28});
constexpr std::uint32_t kFrequencyResponseKinds = Bits({2, 26, 27});
constexpr std::uint32_t kClockKinds = Bits({9, 10, 11, 12, 15, 16, 17, 18});

// The shift binds tighter than the &, so this tests bit number kind of the set. The kind must lie
// in 0 to 31 here too.
bool Is(std::uint32_t set, std::int32_t kind)
{
    return (set >> kind & 1u) != 0;
}

// The dynamic-response columns a DynShowChartMask bit adds, in column order, with the point's
// value slot and its cell form.
struct DynamicColumn
{
    // A bit number, not a mask value: a mask of 0x18 has bits 3 and 4 set and shows Worst spur and
    // SFDR.
    int bit;
    const char* header;
    // Index into the point's values. Slots do not follow column order: SNR is the fourth column
    // but reads slot 2.
    int slot;
    // A whole table cell with one placeholder for a floating-point value. It is picked at run
    // time, so its format is not checked at compile time.
    const char* cell;
};
constexpr DynamicColumn kDynamicColumns[] = {
    {3, "Worst spur", 4, "<td>{:.1f} dBc</td>"}, {4, "SFDR", 5, "<td>{:.4g} dBc</td>"},
    {5, "THD", 6, "<td>{:.4g} dBc</td>"},        {6, "SNR", 2, "<td>{:.4g} dB</td>"},
    {7, "SNRFS", 7, "<td>{:.4g} dBfs</td>"},     {8, "SINAD", 8, "<td>{:.4g} dB</td>"},
    {9, "ENOB", 9, "<td>{:.2f}</td>"},           {10, "Noise floor", 10, "<td>{:.4g} dBfs</td>"},
};

// What a kind's table shows.
struct Layout
{
    std::int32_t kind = 0;
    bool frequency = false;
    bool impedance = true;
    bool limits = false;
    bool dac = false;
    bool offsetColumn = false;
    bool nullOffsetColumn = false;
    bool dynamic = false;
    std::uint32_t dynamicMask = 0;
    bool perChannel = false;
};

// Works out the columns from the kind, the configuration and the first board. It is called anew
// for the header and for each row, which keeps the two in step without passing the layout along.
Layout LayoutOf(std::int32_t kind)
{
    const CCalConfig& config = CCalConfig::Instance();
    Layout l;
    l.kind = kind;
    l.frequency = Is(kFrequencyKinds, kind);
    l.impedance = kind != CAL_TASK_IMPEDANCE;
    l.limits = Is(kLimitKinds, kind);
    l.dac = Is(kDacKinds, kind) && config.ShowDacValues;
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // Board 0 decides about the Offset column for the whole table, whichever board a channel
    // belongs to. With no board system or no first board the column is left out.
    const CBoard* first = system ? system->GetBoard(0) : nullptr;
    l.offsetColumn = l.dac && first && first->HasOffsetCalibration();
    // The boards have no null-offset property: the column stays out.
    l.nullOffsetColumn = false;
    l.dynamic = Is(kDynamicKinds, kind);
    l.dynamicMask = config.DynShowChartMask;
    // The frequency response and dynamic kinds each have their own table-per-channel setting,
    // cross-talk is split by channel whatever the settings say, and the remaining kinds share the
    // general setting.
    if (Is(kFrequencyResponseKinds, kind))
        l.perChannel = config.FreqCreateOneTablePerChannel != 0;
    else if (l.dynamic)
        l.perChannel = config.DynCreateOneTablePerChannel != 0;
    else if (kind == CAL_TASK_CROSS_TALK)
        l.perChannel = true;
    else
        l.perChannel = config.CreateOneTablePerChannel != 0;
    return l;
}

// The unit of the setting, limit and reading cells.
std::string ValueUnit(std::int32_t kind, const CCalDataSeries& series)
{
    // The returned text may be HTML, such as an entity or a subscript, so it must not be escaped
    // again. The tests run from the single kinds to the clock set, and what is left is a voltage.
    if (kind == CAL_TASK_IMPEDANCE)
        return "&#937;";
    if (kind == CAL_TASK_CAPACITANCE)
        return "F";
    if (Is(kClockKinds, kind))
        return "Sa/cycle";
    return series.m_acMethod ? "V<sub>RMS</sub>" : "V";
}

} // namespace

void CCalReportWriter::WriteDetailsTables(CStdioFileUTF8& file)
{
    const CCalRunContext& c = *m_context;
    for (std::int32_t kind = 0; kind < kCalTaskCount; ++kind) {
        // A null slot means the kind left no results and gets no table.
        const CCalDataSeriesArray* array = c.results.Slot(kind);
        if (!array)
            continue;
        // These two kinds branch off before the check for an empty array, so their own writers are
        // called even when the array has no series.
        if (kind == CAL_TASK_AUX_IO) {
            WriteAuxIoTable(file);
            continue;
        }
        if (kind == CAL_TASK_EXT_TRIGGER_LEVEL) {
            WriteExtTriggerTable(file);
            continue;
        }
        if (array->empty())
            continue;
        const Layout l = LayoutOf(kind);
        bool open = false;
        int item = 0;
        // The starting value equals a real channel number, so open, not channel, is what makes the
        // first series start a table.
        std::int32_t channel = 0;
        for (std::size_t s = 0; s < array->size(); ++s) {
            const CCalDataSeries& series = (*array)[s];
            // Only a change from the previous series starts a new table, so the series of a
            // channel must be adjacent to share one: channels 0, 0, 1, 0 give three tables. A
            // series without points still gets its header.
            if (!open || (l.perChannel && series.m_channel != channel)) {
                if (open)
                    EndTable(file);
                WriteDetailsHeader(file, kind, series.m_channel, l.perChannel);
                open = true;
                item = 0;
            }
            channel = series.m_channel;
            // The item number runs on across series within one table and counts skipped points
            // too.
            for (const CCalDataPoint& point : series.m_points)
                WriteDetailsRow(file, kind, series, point, ++item);
        }
        if (open)
            EndTable(file);
    }
}

void CCalReportWriter::WriteDetailsHeader(CStdioFileUTF8& file, std::int32_t kind, std::int32_t channel,
                                          bool perChannel)
{
    const Layout l = LayoutOf(kind);
    BeginResultTable(file, kind, channel, false, perChannel);
    std::string row = "<tr align=\"center\">\n";
    const auto th = [&row](std::string_view text) { row += fmt::format("<th>{}</th>", text); };
    th("Item");
    th("Channel");
    th("Coupling");
    if (l.impedance)
        th("Impedance");
    th("Range");
    if (l.frequency)
        th("Frequency");
    if (l.dac) {
        th("Gain");
        if (l.offsetColumn)
            th("Offset");
        if (l.nullOffsetColumn)
            th("Null Offset");
        th("Position");
    }
    if (kind != CAL_TASK_CROSS_TALK)
        th("Setting");
    if (l.limits)
        th("Minimum");
    // The reading heading links to the impedance correction footnote only when that note has a
    // number above zero. With number 2 the anchor is id2 and the link goes to ftn.id2, so the
    // footnote list has to use the same names.
    if (kind == CAL_TASK_IMPEDANCE && FootnoteNumber(FootnoteImpedanceCorrection) > 0) {
        const int n = FootnoteNumber(FootnoteImpedanceCorrection);
        row += fmt::format("<th>{}<sup>[<a name=\"id{}\" href=\"#ftn.id{}\">{}</a>]</sup></th>", "Reading", n,
                           n, n);
    } else if (kind != CAL_TASK_CROSS_TALK) {
        th("Reading");
    }
    if (l.limits)
        th("Maximum");
    if (l.dynamic) {
        th("Fundamental");
        for (const DynamicColumn& column : kDynamicColumns)
            if (l.dynamicMask >> column.bit & 1u)
                th(column.header);
    } else if (kind == CAL_TASK_UNIPOLAR_POSITION) {
        th("Position");
        th("Minimum");
    } else if (kind == CAL_TASK_CROSS_TALK) {
        row += "<th>Victim</th>";
        th("Cross-talk");
    } else {
        th("Error");
    }
    th("Result");
    row += "</tr>\n";
    file.WriteString(row);
}

// Writes one point as a row, adding the cells in the order in which the header adds its columns.
// Skipped points take a short path that returns early; measured ones go on to the codes, limits,
// reading and verdict.
void CCalReportWriter::WriteDetailsRow(CStdioFileUTF8& file, std::int32_t kind, const CCalDataSeries& series,
                                       const CCalDataPoint& point, int item)
{
    const Layout l = LayoutOf(kind);
    const std::string unit = ValueUnit(kind, series);
    const auto value = [&unit](double v) { return fmt::format("<td>{}</td>", FormatSiValue(v, unit)); };
    std::string row = "<tr align=\"center\">";
    const auto td = [&row](std::string_view text) { row += fmt::format("<td>{}</td>", text); };
    td(fmt::format("{}", item));
    td(HtmlEscape(ChannelName(series.m_channel)));
    td(HtmlEscape(CouplingName(series.m_coupling)));
    if (l.impedance)
        td(HtmlEscape(ImpedanceName(series.m_impedance)));
    td(HtmlEscape(InputRangeName(series.m_inputRange)));
    if (l.frequency)
        row += fmt::format("<td>{}Hz</td>", FormatSiPrefixed(point.frequency, 1));

    if (point.IsSkipped()) {
        constexpr const char* kEmpty = "<td>&nbsp;</td>";
        // The frequency response kinds still show the intended setting of a skipped point; the
        // other kinds leave that cell blank.
        if (Is(kFrequencyResponseKinds, kind))
            row += fmt::format("<td>{}</td>",
                               FormatSiValue(point.expected, series.m_acMethod ? "V<sub>RMS</sub>" : "V"));
        else
            row += kEmpty;
        row += kEmpty;
        row += kEmpty;
        // The blanks below are identical, so only their number matters, not their order relative
        // to the header.
        if (l.dac) {
            row += kEmpty;
            if (l.offsetColumn)
                row += kEmpty;
            if (l.nullOffsetColumn)
                row += kEmpty;
            row += kEmpty;
        }
        if (l.limits) {
            row += kEmpty;
            row += kEmpty;
        }
        if (l.dynamic)
            for (const DynamicColumn& column : kDynamicColumns)
                if (l.dynamicMask >> column.bit & 1u)
                    row += kEmpty;
        // The bandwidth mark picks the footnote; a point skipped without it is marked as not
        // supported.
        const Footnote note =
            point.status & CCalDataPoint::kMarkOutOfBandwidth ? FootnoteOutOfBandwidth : FootnoteNotSupported;
        row += fmt::format("<td>{}{}</td>", m_skipText, FootnoteMark(note));
        row += "</tr>\n";
        file.WriteString(row);
        return;
    }

    if (l.dac) {
        // Colours a DAC code by its status bits. The fail bit is tested first, so a code with both
        // bits set gets the fail colour.
        const auto code = [&](std::int32_t v, std::uint32_t failBit, std::uint32_t warningBit) {
            if (point.status & failBit)
                row += ColouredCell(m_failColour, fmt::format("{}", v));
            else if (point.status & warningBit)
                row += ColouredCell(m_warningColour, fmt::format("{}", v));
            else
                row += fmt::format("<td>{}</td>", v);
        };
        code(point.gainCode, CCalDataPoint::kMarkGainCorrection, CCalDataPoint::kMarkGainCodeNearEnd);
        if (l.offsetColumn)
            code(point.offsetCode, CCalDataPoint::kMarkOffsetCorrection,
                 CCalDataPoint::kMarkOffsetCodeNearEnd);
        if (l.nullOffsetColumn)
            code(point.offsetCode, CCalDataPoint::kMarkNullOffsetCorrection,
                 CCalDataPoint::kMarkNullOffsetCodeNearEnd);
        code(point.positionCode, CCalDataPoint::kMarkPositionCorrection,
             CCalDataPoint::kMarkPositionCodeNearEnd);
    }
    // The unipolar position setting is a percentage, while its reading below still uses the unit
    // from ValueUnit.
    if (kind == CAL_TASK_UNIPOLAR_POSITION)
        row += fmt::format("<td>{}</td>", FormatSiValue(point.expected, "%"));
    else if (kind != CAL_TASK_CROSS_TALK)
        row += value(point.expected);
    if (l.limits)
        row += value(point.lowerLimit);
    // For cross-talk the point carries a second channel in taskIntegerA, and its name takes the
    // place of the reading.
    if (kind == CAL_TASK_CROSS_TALK)
        td(HtmlEscape(ChannelName(point.taskIntegerA)));
    else
        row += ColouredCell(m_readingColour, FormatSiValue(point.measured, unit));
    if (l.limits)
        row += value(point.upperLimit);
    // The same error field is shown as dB for frequency response and cross-talk and as percent for
    // the other non-dynamic kinds, with the sign always printed. Dynamic kinds show no error but
    // the fundamental from slot 1 and the columns chosen by the mask.
    if (Is(kFrequencyResponseKinds, kind) || kind == CAL_TASK_CROSS_TALK) {
        row += fmt::format("<td>{:+.1f} dB</td>", point.error);
    } else if (l.dynamic) {
        row += fmt::format("<td>{:.4g} dBfs</td>", point.values[1]);
        for (const DynamicColumn& column : kDynamicColumns)
            if (l.dynamicMask >> column.bit & 1u)
                row += fmt::format(fmt::runtime(column.cell), point.values[column.slot]);
    } else {
        row += fmt::format("<td>{:+.1f} %</td>", point.error);
        if (kind == CAL_TASK_UNIPOLAR_POSITION)
            row += fmt::format("<td>{:+.1f} %</td>", CCalConfig::Instance().UnipolarPassRange_percent);
    }
    row += ResultCell(point.status);
    row += "</tr>\n";
    file.WriteString(row);
}
