/*
 * Draws the markers, cursors, overview bar and read-outs that lie over the waveforms, and records
 * the hot region of what it draws. Values in volts, seconds or hertz become pixels through the
 * layout and the display settings, with Trunc guarding the conversions. DrawOverview stores the
 * record extent and window that the horizontal cursors, expansion marker and trigger marks read
 * back, so it has to run before them in a frame. The hot kind and index of the item under the
 * mouse decide which guide lines and filled arrows appear.
 */
#include "display/Canvas.h"

#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "display/CanvasTip.h"
#include "display/ICanvasView.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kBoardChannels = 64;
constexpr int kMathFft = 3; // the math function id of the spectrum

// Converting a double outside the int range is undefined, so values are held to plus or minus 1e9
// first. Two such results plus a screen coordinate still fit in 32 bits, which the sums in the
// level code rely on.
int Trunc(double v)
{
    // Written as a negated comparison because NaN fails it too and so takes this branch.
    if (!(v > -1e9)) // also NaN
        return -1000000000;
    return v < 1e9 ? static_cast<int>(v) : 1000000000;
}

QPen LinePen(const QColor& colour, bool dotted)
{
    QPen pen(colour, 1);
    if (dotted)
        pen.setStyle(Qt::DotLine);
    return pen;
}

// The zero defaults stand for a range that could not be looked up; its level lines then fall
// together on the offset line.
struct RangeFacts
{
    double peakToPeak = 0.0;
    double offset = 0.0;
    bool uncalibrated = false;
};

// Looks up volts and calibration separately, so a range id that the conversion rejects still has
// its names searched.
RangeFacts InputRange(int rangeId)
{
    RangeFacts f;
    // An exception here ends the volt lookup and leaves the remaining fields at zero; drawing goes
    // on without a range size.
    try {
        const auto range = kvx::from_c<kvx::input_range_t>(rangeId);
        f.peakToPeak = kvx::input_range_pkpk_volts(range);
        f.offset = kvx::input_range_offset_volts(range);
    } catch (...) {
    }
    for (const kvx::enum_name_t& name : kvx::input_range_names()) {
        if (name.value != rangeId)
            continue;
        // A range may have several names; one that contains "uncalibrated" is enough.
        for (const std::string& text : name.names)
            if (text.find("uncalibrated") != std::string::npos)
                f.uncalibrated = true;
    }
    return f;
}

} // namespace

// The point (x, y) is the tip, and the base lies 5 pixels behind it and 10 pixels across. Style 0
// points up, 1 down, 2 left and 3 right, with ArrowFilled added as a flag: style 0 at (100, 200)
// has its base corners at (95, 205) and (105, 205). An unknown style is logged and nothing is
// drawn.
void CCanvas::DrawArrow(QPainter& p, int style, int x, int y, platform::COLORREF colour)
{
    QPoint points[3];
    switch (style & ~ArrowFilled) {
    case 0:
        points[0] = {x, y}, points[1] = {x - 5, y + 5}, points[2] = {x + 5, y + 5};
        break;
    case 1:
        points[0] = {x, y}, points[1] = {x - 5, y - 5}, points[2] = {x + 5, y - 5};
        break;
    case 2:
        points[0] = {x, y}, points[1] = {x + 5, y - 5}, points[2] = {x + 5, y + 5};
        break;
    case 3:
        points[0] = {x, y}, points[1] = {x - 5, y - 5}, points[2] = {x - 5, y + 5};
        break;
    default:
        LogPrintf("[056] DrawArrow invalid argument %d\n", style);
        return;
    }
    // Saving and restoring keeps the caller's pen and brush, as several callers go on drawing
    // lines after an arrow.
    p.save();
    p.setPen(QPen(Colour(colour), 1));
    if (style & ArrowFilled)
        p.setBrush(Colour(colour));
    else
        p.setBrush(Qt::NoBrush);
    p.drawPolygon(points, 3);
    p.restore();
}

// Marks the zero row of the channels left of the plot and counts the board channels that are out
// of range, uncalibrated or filtered. The counts start from zero on each call.
void CCanvas::DrawChannelMarkers(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const int view = s.View();
    const int count = view == 2 ? kBoardChannels : CDisplaySettings::kChannelCount;
    // At least 1, since the channel number is divided by it below.
    const int perBoard = std::max(s.ChannelsPerBoard, 1);
    const int h = QFontMetrics(m_Font).height();
    const int kind = m_HotKind.load();
    const int hotIndex = m_HotIndex.load();
    // One bit serves every 32nd channel, so a change on channel index 1 also shows the lines of
    // index 33.
    const std::uint32_t recent = m_RecentVerticalChange.load();
    m_OutOfRangeCount = 0;
    m_UncalibratedCount = 0;
    m_FilterActiveCount = 0;
    // The labels drawn so far: their tops and channels, for moving overlapping ones apart.
    std::array<int, CDisplaySettings::kChannelCount> labelTops{};
    std::array<int, CDisplaySettings::kChannelCount> labelChannels{};
    int labels = 0;
    for (int n = 0; n < CDisplaySettings::kChannelCount; ++n) {
        const CDisplayChannelSettings& c = s.Channels[n];
        // Board, math and reference channels share one index space, and each group is checked
        // against its own count after its first index is subtracted.
        const bool exists = n < kBoardChannels ? n < s.ChannelCount
                            : n < CDisplaySettings::kFirstReference
                                ? n - CDisplaySettings::kFirstMath < s.MathChannelCount
                                : n - CDisplaySettings::kFirstReference < s.ReferenceChannelCount;
        // Hiding the item also removes the region that an earlier frame may have left for this
        // channel.
        if (n >= count || c.Disabled || !exists) {
            HideItem(HotChannelMarker + n);
            continue;
        }
        const int x = L.plotLeft - 2;
        const int y = L.plotTop + ViewOffset(n);
        platform::COLORREF colour = c.Color;
        bool filled = c.ShowCursors;
        // Signal state of a board channel.
        const auto board = static_cast<std::size_t>(n / perBoard);
        if (s.DetectSignalOutOfRange && n < kBoardChannels && board < m_pCaptureBuffers.size() &&
            m_pCaptureBuffers[board]) {
            const CCaptureBuffer& b = *m_pCaptureBuffers[board];
            // With four channels per board, index 6 is channel 2 of board 1; flags and masks in
            // the capture buffer are numbered per board.
            const int channel = n % perBoard;
            const bool outOfRange = (b.Flags & (CCaptureBuffer::FlagOverRange0 << channel)) != 0;
            const bool filter = (b.FilteredChannelMask & (1u << channel)) != 0;
            const bool uncalibrated = InputRange(c.InputRangeId).uncalibrated;
            // The three states are counted independently, so one channel can raise more than one
            // count.
            m_OutOfRangeCount += outOfRange;
            m_UncalibratedCount += uncalibrated;
            m_FilterActiveCount += filter;
            // A range warning takes precedence over an active filter when both apply, since the
            // marker has a single colour.
            if (outOfRange || uncalibrated) {
                filled = true;
                colour = s.WarningColor;
            } else if (filter) {
                filled = true;
                colour = s.CursorColor();
            }
        }
        DrawArrow(p, 3 | (filled ? ArrowFilled : 0), x, y, colour);

        // Level lines of a selected or just changed channel.
        if (((kind == 1 || kind == 20) && hotIndex == n) || (recent & (1u << (n % 32)))) {
            if (view == 0) {
                DrawChannelLevelLines(p, n);
            } else if (view == 1 && c.DbPerDivision > 0.0) {
                // The offset in dB becomes pixels: 95 pixels per division with 10 dB at 20 dB per
                // division gives 47. It is subtracted from y because screen rows grow downwards.
                const int o = Trunc(L.division * c.VerticalOffset_db / c.DbPerDivision);
                const int at = y - o;
                if (o != 0 && at >= L.plotTop && at <= L.plotBottom) {
                    p.setPen(QPen(Colour(c.Color), 1));
                    p.drawLine(L.plotLeft, at, L.plotRight, at);
                }
            }
        }

        // Label, moved left past every earlier label at about the same height.
        std::string label;
        // Board channels are numbered from 1; math and reference channels count up from their
        // first letter.
        if (n < CDisplaySettings::kFirstMath)
            label = platform::Format("%d", n + 1);
        else if (n < CDisplaySettings::kFirstReference)
            label = platform::Format("%c", s.FirstMathLetter + (n - CDisplaySettings::kFirstMath));
        else
            label = platform::Format("%c", s.FirstReferenceLetter + (n - CDisplaySettings::kFirstReference));
        const int top = y - h / 2;
        int left = x - 8 - TextWidth(label);
        // Labels within 10 pixels of height would overlap, so each earlier one of these moves the
        // new label left by the width of a blank and its channel number. Two neighbours therefore
        // move it twice.
        for (int k = 0; k < labels; ++k)
            if (std::abs(labelTops[static_cast<std::size_t>(k)] - top) <= 10)
                left -= TextWidth(platform::Format(" %d", labelChannels[static_cast<std::size_t>(k)] + 1));
        DrawText(p, left, top, label, c.Color);
        labelTops[static_cast<std::size_t>(labels)] = top;
        labelChannels[static_cast<std::size_t>(labels)] = n;
        ++labels;
        // The region runs from the label to the plot edge, so the arrow between them can be
        // grabbed as well.
        SetRegion(HotChannelMarker + n, Rect{left, top, L.plotLeft, top + h});
    }
}

// Shows where a channel's zero, its offset and the two ends of its input range lie on the plot.
// Zero is dotted and the others are solid; a range end outside the plot is replaced by an arrow at
// the edge that points towards it.
void CCanvas::DrawChannelLevelLines(QPainter& p, int n)
{
    const CDisplayChannelSettings& c = S().Channels[n];
    const Layout& L = m_Layout;
    // Also refuses NaN, and returns before the painter state is saved, so save and restore stay
    // paired.
    if (!(c.VoltsPerDivision > 0.0))
        return;
    const QColor colour = Colour(c.Color);
    const int d = L.division;
    const int z = L.plotTop + ViewOffset(n);
    const RangeFacts range = InputRange(c.InputRangeId);
    p.save();
    p.setPen(LinePen(colour, true));
    p.drawLine(L.plotLeft, z, L.plotRight, z);
    p.setPen(LinePen(colour, false));
    // Pixels by which the offset lifts the centre of the range: 0.5 V at 1 V per division and 95
    // pixels per division gives 47. A zero result is skipped below because the dotted zero line is
    // already there.
    const int o = Trunc((range.offset + c.VerticalOffset_volts) * d / c.VoltsPerDivision);
    if (o != 0 && z - o >= L.plotTop && z - o <= L.plotBottom)
        p.drawLine(L.plotLeft, z - o, L.plotRight, z - o);
    // Half the input range in pixels, scaled by the probe: a 2 V range at 0.5 V per division with
    // 95 pixels per division gives 190, two divisions on either side of the offset.
    const int r = Trunc(d * c.ProbeAttenuation * range.peakToPeak / (c.VoltsPerDivision * 2.0));
    const int ax = L.plotLeft - 10;
    const int u = z - o - r;
    // The upper end of the range. Above the plot only an arrow at the top edge remains, and
    // exactly on the edge the arrow does without a line. Inside the plot the arrow's base rests on
    // the line and its tip points down into the range.
    if (u < L.plotTop) {
        DrawArrow(p, 0, ax, L.plotTop - 5, c.Color);
    } else if (u == L.plotTop) {
        DrawArrow(p, 1, ax, u + 5, c.Color);
    } else if (u <= L.plotBottom) {
        p.setPen(LinePen(colour, false));
        p.drawLine(L.plotLeft, u, L.plotRight, u);
        DrawArrow(p, 1, ax, u + 5, c.Color);
    } else {
        DrawArrow(p, 1, ax, L.plotBottom + 5, c.Color);
    }
    const int w = z - o + r;
    // The lower end mirrors the upper one: its arrow rests on the line and points up into the
    // range, or down from the bottom edge when the end lies below the plot.
    if (w > L.plotTop && w < L.plotBottom) {
        p.setPen(LinePen(colour, false));
        p.drawLine(L.plotLeft, w, L.plotRight, w);
        DrawArrow(p, 0, ax, w - 5, c.Color);
    } else if (w == L.plotBottom) {
        DrawArrow(p, 0, ax, L.plotBottom - 5, c.Color);
    } else if (w > L.plotBottom) {
        DrawArrow(p, 1, ax, L.plotBottom + 5, c.Color);
    } else {
        DrawArrow(p, 0, ax, L.plotTop - 5, c.Color);
    }
    p.restore();
}

// Clears both read-out texts first, so cursors that are switched off leave no old text. The
// painter state is saved once here because the two cursor methods change pens freely.
void CCanvas::DrawCursors(QPainter& p)
{
    const Layout& L = m_Layout;
    m_Texts[TextCursorReadout].clear();
    m_Texts[TextVerticalCursorReadout].clear();
    p.save();
    DrawHorizontalCursors(p);
    DrawVerticalCursors(p);
    if (m_HotKind.load() == 14 && m_HotIndex.load() == 0) {
        // The guide line follows the mouse but stops at the plot edges when the mouse leaves the
        // plot.
        const int x = std::clamp(m_LastMousePointX.load(), L.plotLeft, L.plotRight);
        p.setPen(LinePen(Colour(S().CursorColor()), S().CursorLineStyle != 1));
        p.drawLine(x, L.plotTop, x, L.plotBottom);
    }
    p.restore();
}

// Draws the two cursors that mark times, or frequencies in the spectrum view, with their ticks on
// the overview bar and the read-out in row 4. Cursors are stored as percentages of the whole
// record, so they keep their relative place when the record length changes.
void CCanvas::DrawHorizontalCursors(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    if (!s.ShowCursors) {
        for (const int index : {int{HotPlotCursor}, HotPlotCursor + 1, int{HotCursorReadout},
                                int{HotMathCursorReadout}, int{HotOverviewCursor}, HotOverviewCursor + 1})
            HideItem(index);
        return;
    }
    const bool spectrum = s.View() == 1;
    const platform::COLORREF cursor = s.CursorColor();
    const QPen pen = LinePen(Colour(cursor), s.CursorLineStyle != 1);
    // The spectrum ends at half the sample rate, which takes the place of the record's duration.
    const double duration = spectrum ? m_SampleRate / 2.0 : m_RecordDuration;
    const double start = spectrum ? m_SpectrumStart.load() : m_HorzPosition.load();
    const double span = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double perDivision = spectrum ? s.HertzPerDivision : s.SecondsPerDivision;
    // Set by DrawOverview; the ticks below are placed within this extent, not the full bar, so
    // they stay on the record when it is shorter than the window.
    const Rect extent = m_HotRegions[HotRecordExtent].rect;
    const Rect& bar = L.overviewBar;
    double values[2];
    int firstX = INT32_MIN;
    for (int i = 0; i < 2; ++i) {
        const double percent = s.CursorOffsetsPercent[i];
        // 25 percent of a 4 ms record is 1 ms. With a window start of 0.5 ms, 0.1 ms per division
        // and 95 pixels per division, the line below lands 475 pixels right of the plot's left
        // edge.
        values[i] = percent / 100.0 * duration;
        if (values[i] >= start && values[i] <= start + span && perDivision > 0.0) {
            const int x = L.plotLeft + Trunc((values[i] - start) * L.division / perDivision);
            // Two cursors in the same column are drawn once. If the first is outside the window,
            // firstX keeps its starting value and the second is drawn normally.
            if (x != firstX) {
                p.setPen(pen);
                p.drawLine(x, L.plotTop, x, L.plotBottom);
            }
            if (i == 0)
                firstX = x;
            // The region reaches 4 pixels to either side, as a line one pixel wide is hard to
            // grab.
            SetRegion(HotPlotCursor + i, Rect{x - 4, L.plotTop, x + 4, L.plotBottom});
        } else {
            HideItem(HotPlotCursor + i);
        }
        // The tick on the overview bar stays whether or not the cursor is in the window.
        const int tick = extent.left + Trunc(percent / 100.0 * extent.Width());
        p.setPen(QPen(Colour(cursor), 1));
        p.drawLine(tick, bar.top, tick, bar.bottom - 1);
        SetRegion(HotOverviewCursor + i, Rect{tick - 4, bar.top, tick + 4, bar.bottom});
    }

    // Read-out: b - a = d.
    const double pixel = L.division > 0 ? perDivision / L.division : 0.0;
    double a = values[0];
    double b = values[1];
    if (!spectrum) {
        // Times are read relative to the trigger, frequencies as they are.
        a -= m_TriggerTime;
        b -= m_TriggerTime;
    }
    if (std::fabs(a) < pixel)
        a = 0.0;
    if (std::fabs(b) < pixel)
        b = 0.0;
    // Puts the larger value first so that the difference is not negative: cursors at 1 ms and 3 ms
    // with the trigger at 2 ms give b = 1 ms, a = -1 ms and a difference of 2 ms.
    if (b < a)
        std::swap(a, b);
    const char* unit = spectrum ? "Hz" : "s";
    const std::string text = FormatSiValue(b, unit, !spectrum) + " - " + FormatSiValue(a, unit, !spectrum) +
                             " = " + FormatSiValue(b - a, unit);
    const int h = QFontMetrics(m_Font).height();
    m_Texts[TextCursorReadout] = text;
    const int w = DrawText(p, L.row4.left, L.row4.top, text, cursor);
    SetRegion(HotCursorReadout, Rect{L.row4.left, L.row4.top, L.row4.left + w, L.row4.top + h});

    // Hidden first because the loop may find no text. The first enabled math channel that returns
    // one is shown and ends the loop.
    HideItem(HotMathCursorReadout);
    for (int j = 0; j < s.MathChannelCount && j < kMathChannelCount; ++j) {
        const CDisplayChannelSettings& m = s.Channels[CDisplaySettings::kFirstMath + j];
        if (m.Disabled)
            continue;
        const std::string mathText = m_MathChannels[static_cast<std::size_t>(j)].GetHorizontalCursorText(s);
        if (mathText.empty())
            continue;
        const int x = L.row4.left + w + TextWidth("   ");
        const int mw = DrawText(p, x, L.row4.top, mathText, m.Color);
        SetRegion(HotMathCursorReadout, Rect{x, L.row4.top, x + mw, L.row4.top + h});
        break;
    }
}

// Draws the level cursors of each channel that shows them. Their offsets are pixels from the
// channel's zero row, so the cursors move along with the channel.
void CCanvas::DrawVerticalCursors(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const bool spectrum = s.View() == 1;
    const QPen pen = LinePen(Colour(s.CursorColor()), s.CursorLineStyle != 1);
    const int h = QFontMetrics(m_Font).height();
    const int kind = m_HotKind.load();
    for (int n = 0; n < CDisplaySettings::kChannelCount; ++n) {
        const CDisplayChannelSettings& c = s.Channels[n];
        const int first = HotChannelCursor + 2 * n;
        const int readout = HotChannelCursorReadout + n;
        // The division is tested here because the scale below divides by it.
        if (c.Disabled || !c.ShowCursors || !(L.division > 0)) {
            HideItem(first);
            HideItem(first + 1);
            HideItem(readout);
            continue;
        }
        if ((kind == 8 || kind == 9) && m_DragChannel.load() == n)
            DrawChannelLevelLines(p, n);
        const int zero = L.plotTop + ViewOffset(n);
        const auto& offsets = m_CursorOffsets[static_cast<std::size_t>(n)];
        int firstY = INT32_MIN;
        for (int k = 0; k < 2; ++k) {
            const int y = zero + offsets[static_cast<std::size_t>(k)];
            // A cursor outside the plot, or on the same row as the first one, gets no line of its
            // own.
            if (y != firstY && y >= L.plotTop && y <= L.plotBottom) {
                p.setPen(pen);
                p.drawLine(L.plotLeft, y, L.plotRight, y);
            }
            if (k == 0)
                firstY = y;
            SetRegion(first + k, Rect{L.plotLeft, y - 4, L.plotRight, y + 4});
        }
        std::string text;
        // In the time views a math channel can supply its own text; an empty one falls through to
        // the volt read-out below.
        if (!spectrum && n >= CDisplaySettings::kFirstMath && n < CDisplaySettings::kFirstReference)
            text = m_MathChannels[static_cast<std::size_t>(n - CDisplaySettings::kFirstMath)]
                       .GetVerticalCursorText(s, offsets[0], offsets[1], L.division);
        if (text.empty()) {
            // Negative because rows grow downwards: an offset of -95 pixels at 1 V per division
            // and 95 pixels per division is +1 V. With a vertical offset of 0.2 V the read-out is
            // 0.8 V.
            const double perPixel =
                spectrum ? -c.DbPerDivision / L.division : -c.VoltsPerDivision / L.division;
            const double offset = spectrum ? c.VerticalOffset_db : c.VerticalOffset_volts;
            // The smaller pixel offset is higher on the screen and therefore the larger value, so
            // upper minus lower does not come out negative.
            const int top = std::min(offsets[0], offsets[1]);
            const int bottom = std::max(offsets[0], offsets[1]);
            const double upper = top * perPixel - offset;
            const double lower = bottom * perPixel - offset;
            const char* unit = spectrum ? "dB" : "V";
            text = FormatSiValue(upper, unit) + " - " + FormatSiValue(lower, unit) + " = " +
                   FormatSiValue(upper - lower, unit);
        }
        const int w = TextWidth(text);
        m_Texts[TextVerticalCursorReadout] = text;
        DrawText(p, L.row4.right - w, L.row4.top, text, c.Color);
        SetRegion(readout, Rect{L.row4.right - w, L.row4.top, L.row4.right, L.row4.top + h});
    }
}

// Marks the point that zooming holds in place, below the plot and on the overview bar, and writes
// its time or frequency in row 1.
void CCanvas::DrawExpansionMarker(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const int view = s.View();
    m_Texts[TextExpansionReadout].clear();
    // A record shorter than the window is shown whole and centred, so there is no expansion point
    // to mark.
    if (view == 0 && m_VisibleSpan.load() > m_RecordDuration) {
        HideItem(HotExpansionMark);
        HideItem(HotExpansionReadout);
        HideItem(HotOverviewExpansion);
        return;
    }
    const platform::COLORREF cursor = s.CursorColor();
    platform::COLORREF colour = cursor;
    // An active sample mark lends the marker its channel's colour; an index outside the channel
    // table keeps the cursor colour.
    if (view == 0 && m_Mark.active && m_Mark.channel >= 0 && m_Mark.channel < CDisplaySettings::kChannelCount)
        colour = s.Channels[m_Mark.channel].Color;
    const double fraction = s.ExpansionPosFractions[view];
    const int x = L.plotLeft + Trunc(L.plotWidth * fraction);
    DrawArrow(p, 0, x, L.plotBottom + 1, colour);
    SetRegion(HotExpansionMark, Rect{x - 5, L.plotBottom + 1, x + 5, L.plotBottom + 7});
    const int kind = m_HotKind.load();
    if (kind == 15 || kind == 16) {
        p.setPen(LinePen(Colour(colour), true));
        p.drawLine(x, L.plotTop, x, L.plotBottom);
    }

    // Read-out in row 1, centred on the point and kept inside the plot.
    std::string text;
    if (view == 1) {
        text = FormatSiValue(fraction * m_SpectrumSpan.load() + m_SpectrumStart.load(), "Hz");
    } else {
        // The plot is ten divisions wide. With a window start of 1 ms, the trigger at 2 ms, 0.1 ms
        // per division and fraction 0.5 the value is 1 - 2 + 0.5 = -0.5 ms.
        double value = m_HorzPosition.load() - m_TriggerTime + 10.0 * s.SecondsPerDivision * fraction;
        // Less than one pixel from the trigger reads as zero, as with the cursors.
        if (L.division > 0 && std::fabs(value) < s.SecondsPerDivision / L.division)
            value = 0.0;
        text = FormatSiValue(value, "s", true);
    }
    const int h = QFontMetrics(m_Font).height();
    m_Texts[TextExpansionReadout] = text;
    int total = TextWidth(text);
    // The own read-outs of the first enabled FFT math channel and of the first enabled other
    // math channel that have one follow, in that order, each in its colour.
    std::array<std::pair<std::string, platform::COLORREF>, 2> extra;
    int extras = 0;
    if (view == 0) {
        // Each pass takes at most one channel and then breaks, so the two entries of the array
        // suffice.
        for (const bool fft : {true, false}) {
            for (int j = 0; j < s.MathChannelCount && j < kMathChannelCount; ++j) {
                const CDisplayChannelSettings& m = s.Channels[CDisplaySettings::kFirstMath + j];
                if (m.Disabled || (s.Math[j].OperationId == kMathFft) != fft)
                    continue;
                std::string more = m_MathChannels[static_cast<std::size_t>(j)].GetExpansionPointText(s);
                if (more.empty())
                    continue;
                more = "  " + more;
                // The width has to be measured before the text is moved into the array on the next
                // line.
                total += TextWidth(more);
                extra[static_cast<std::size_t>(extras++)] = {std::move(more), m.Color};
                break;
            }
        }
    }
    // The upper bound is held at plotLeft or more, so text wider than the plot starts at its left
    // edge and std::clamp keeps a valid range.
    int left = std::clamp(x - total / 2, L.plotLeft, std::max(L.plotLeft, L.plotRight - total));
    const int textLeft = left;
    // DrawText's result is the width drawn, which places the next piece directly behind this one.
    left += DrawText(p, left, L.row1.top, text, cursor);
    for (int k = 0; k < extras; ++k)
        left += DrawText(p, left, L.row1.top, extra[static_cast<std::size_t>(k)].first,
                         extra[static_cast<std::size_t>(k)].second);
    SetRegion(HotExpansionReadout, Rect{textLeft - 1, L.row1.top, left + 1, L.row1.top + h});

    // On the overview bar, at the same fraction of the visible window.
    const Rect window = m_HotRegions[HotOverviewWindow].rect;
    const Rect& bar = L.overviewBar;
    const int barMiddle = (bar.top + bar.bottom) / 2;
    // The window rectangle comes from DrawOverview: if it runs from 300 to 500 and the fraction is
    // 0.25, the mark stands at 350.
    const int bx = window.left + Trunc(window.Width() * fraction);
    DrawArrow(p, 0, bx, barMiddle + 1, colour);
    SetRegion(HotOverviewExpansion, Rect{bx - 5, barMiddle + 1, bx + 5, bar.bottom});
}

void CCanvas::DrawOverviewBar(QPainter& p)
{
    DrawOverview(p, m_RecordDuration, m_VisibleSpan.load(), m_HorzPosition.load());
}

void CCanvas::DrawSpectrumOverviewBar(QPainter& p)
{
    // The spectrum's full length is half the sample rate, so the bar shows which part of it is
    // visible.
    DrawOverview(p, m_SampleRate / 2.0, m_SpectrumSpan.load(), m_SpectrumStart.load());
}

// The bar stands for the longer of the record and the visible window, and the shorter one is
// scaled inside it. Both rectangles are stored as regions, which the cursors, expansion marker and
// trigger marks use as their scale.
void CCanvas::DrawOverview(QPainter& p, double duration, double span, double position)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const Rect& bar = L.overviewBar;
    const int W = bar.Width();
    const platform::COLORREF graticule = s.GraticuleColors[s.View()];
    const bool partial = duration > span && duration > 0.0;
    Rect window = bar;
    Rect record = bar;
    if (partial) {
        // On a bar 760 pixels wide, a window of 1 ms starting at 2 ms in a 10 ms record covers
        // pixels 152 to 228.
        window.left = bar.left + Trunc(position / duration * W);
        window.right = bar.left + Trunc((position + span) / duration * W);
        // A deep zoom would shrink the window to almost nothing, so it is widened to 10 pixels
        // around its middle to stay visible and easy to grab.
        if (window.Width() <= 9) {
            const int middle = (window.left + window.right) / 2;
            window.left = middle - 5;
            window.right = middle + 5;
        }
    } else if (span > 0.0) {
        // The position is negative when the window is longer than the record, so its size is the
        // gap on the left. Position -0.5 ms, span 2 ms and duration 1 ms on 760 pixels put the
        // record at 190 with a width of 380.
        record.left = bar.left + Trunc(std::fabs(position) / span * W);
        record.right = record.left + Trunc(duration / span * W);
    }
    p.fillRect(window.ToQRect(), Colour(graticule));

    // The enabled board channels' dots along the middle row, interleaved.
    int enabled = 0;
    for (int n = 0; n < std::min(s.ChannelCount, kBoardChannels); ++n)
        enabled += !s.Channels[n].Disabled;
    const int middle = (bar.top + bar.bottom) / 2;
    if (enabled > 0) {
        // Shares the trace point buffer as scratch space; it is cleared for each channel and again
        // after the loop.
        std::vector<QPoint>& dots = m_TracePoints;
        for (int n = 0; n < std::min(s.ChannelCount, kBoardChannels); ++n) {
            if (s.Channels[n].Disabled)
                continue;
            dots.clear();
            // A record shifted past the bar's end shows only the part on the bar.
            const int end = std::min(record.right, bar.right);
            // Each channel starts at its own pixel and steps by the number enabled: with channels
            // 0 to 3 on, channel 1 colours pixels 1, 5, 9 and so on. Pixels left of the bar are
            // skipped without upsetting that pattern.
            for (int x = record.left + n; x < end; x += enabled)
                if (x >= bar.left)
                    dots.emplace_back(x, middle);
            p.setPen(QPen(Colour(s.Channels[n].Color), 1));
            if (!dots.empty())
                p.drawPoints(dots.data(), static_cast<int>(dots.size()));
        }
        dots.clear();
    }

    SetRegion(HotOverviewWindow, window, partial);
    SetRegion(HotRecordExtent, record, partial);
    if (partial) {
        const int kind = m_HotKind.load();
        const int index = m_HotIndex.load();
        // The arrows are placed from the rectangles that Relayout gave these items, so just their
        // visibility changes here.
        const int left = m_HotRegions[HotOverviewLeft].rect.left - 1;
        const int right = m_HotRegions[HotOverviewRight].rect.left + 5;
        DrawArrow(p, 2 | (kind == KindOverviewArrow && index == 0 ? ArrowFilled : 0), left, middle,
                  graticule);
        DrawArrow(p, 3 | (kind == KindOverviewArrow && index == 1 ? ArrowFilled : 0), right, middle,
                  graticule);
        m_HotRegions[HotOverviewLeft].visible = 1;
        m_HotRegions[HotOverviewRight].visible = 1;
    } else {
        HideItem(HotOverviewLeft);
        HideItem(HotOverviewRight);
    }
}

// Shows the trigger, and the delayed trigger point if there is a delay, first on the overview bar
// and then above the plot. The bar works in samples within the record, the plot in seconds within
// the window.
void CCanvas::DrawTriggerPositionMarks(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const platform::COLORREF colour = m_TriggerMarkColor.load();
    const std::uint32_t delay = m_TriggerDelaySamples;
    // With a delay the trigger's arrow is filled and the delay's is hollow, which tells the two
    // apart; without one the single arrow is hollow.
    const int filled = delay != 0 ? ArrowFilled : 0;
    const int h = QFontMetrics(m_Font).height();
    const int w = TextWidth("T");

    // On the overview bar, within the record's extent.
    const Rect extent = m_HotRegions[HotRecordExtent].rect;
    const Rect& bar = L.overviewBar;
    const int markTop = bar.top;
    const int markBottom = bar.top + bar.Height() / 2;
    if (m_SamplesPerRecord > 0) {
        // An extent of 760 pixels for 4096 samples puts a trigger after 1024 samples 190 pixels
        // into it; a delay of 512 samples puts the second mark at 95.
        const double perSample = static_cast<double>(extent.Width()) / m_SamplesPerRecord;
        const int tx = extent.left + Trunc(m_PreTriggerSamples * perSample);
        DrawArrow(p, 1 | filled, tx, markTop + 5, colour);
        SetRegion(HotTriggerPositionMark, Rect{tx - 5, markTop, tx + 5, markBottom});
        // A delay past the pre-trigger samples has no place on the record's bar.
        if (delay != 0 && delay <= static_cast<std::uint32_t>(std::max(m_PreTriggerSamples, 0))) {
            const int dx =
                extent.left + Trunc((m_PreTriggerSamples - static_cast<double>(delay)) * perSample);
            DrawArrow(p, 1, dx, markTop + 5, colour);
            SetRegion(HotTriggerDelayMark, Rect{dx - 5, markTop, dx + 5, markBottom});
        } else {
            HideItem(HotTriggerDelayMark);
        }
    } else {
        HideItem(HotTriggerPositionMark);
        HideItem(HotTriggerDelayMark);
    }

    // Above the plot.
    const double position = m_HorzPosition.load();
    const double span = m_VisibleSpan.load();
    const int outsideY = L.plotTop - (h + 10) / 2 - 2;
    const int kind = m_HotKind.load();
    const int index = m_HotIndex.load();
    const QPen line = LinePen(Colour(s.CursorColor()), true);
    // Draws one mark; returns its label's place.
    auto mark = [&](double t, int style, int beforeX, int afterX, bool dragged, int region) {
        int labelX;
        int ax;
        int ay;
        // A mark before the window becomes an arrow pointing left beside the plot, one after it an
        // arrow pointing right, and one inside a downward arrow on the plot's top edge.
        if (t < position) {
            ax = beforeX;
            ay = outsideY;
            DrawArrow(p, 2 | style, ax, ay, colour);
            labelX = L.plotLeft + 1 - w / 2;
        } else if (span > 0.0 && t > position + span) {
            ax = afterX;
            ay = outsideY;
            DrawArrow(p, 3 | style, ax, ay, colour);
            labelX = L.plotRight - w / 2;
        } else {
            // With no span there is no scale, so the mark stays at the left edge instead of
            // dividing by zero.
            ax = L.plotLeft + (span > 0.0 ? Trunc((t - position) / span * L.plotWidth) : 0);
            ay = L.plotTop - 1;
            DrawArrow(p, 1 | style, ax, ay, colour);
            if (dragged) {
                p.setPen(line);
                p.drawLine(ax, L.plotTop, ax, L.plotBottom);
            }
            labelX = ax + 1 - w / 2;
        }
        // Reaches a text height above the arrow, so the letter over it can be grabbed too.
        SetRegion(region, Rect{ax - 5, ay - h - 5, ax + 5, ay + 5});
        return labelX;
    };
    const double t = m_TriggerTime;
    // The outside places differ by 6 pixels between the two marks so that both stay visible on the
    // same side. On the left the delay is further out and on the right the trigger, which matches
    // their order in time.
    const int triggerLabel =
        mark(t, filled, L.plotLeft - w - 5, L.plotRight + w + 11,
             kind == 5 || kind == 6 || kind == 12 || (kind == 14 && index == 254), HotTriggerPosition);
    // Without a separate delay mark the labels coincide, which leads to the single-label branch
    // below.
    int delayLabel = triggerLabel;
    if (delay != 0 && m_SampleRate > 0.0) {
        // The delay counts back from the trigger: 512 samples at 1 MHz put the mark 0.512 ms
        // earlier.
        delayLabel = mark(t - delay / m_SampleRate, 0, L.plotLeft - w - 11, L.plotRight + w + 5,
                          kind == 7 || kind == 13 || (kind == 14 && index == 255), HotTriggerDelay);
    } else {
        HideItem(HotTriggerDelay);
    }
    const int labelY = L.plotTop - h - 7;
    // Labels closer than one letter would overprint, so they merge into "DT", started one letter
    // width to the left to keep the T near its own mark.
    if (std::abs(triggerLabel - delayLabel) < w) {
        if (delay != 0)
            DrawText(p, triggerLabel - w, labelY, "DT", colour);
        else
            DrawText(p, triggerLabel, labelY, "T", colour);
    } else {
        DrawText(p, triggerLabel, labelY, "T", colour);
        DrawText(p, delayLabel, labelY, "D", colour);
    }
}

// Places the trigger level markers at the right edge of the plot in the colour of their source
// channel. Markers are handled in index order, because a later one looks at the regions just set
// for the earlier ones.
void CCanvas::DrawTriggerLevelMarkers(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const QFontMetrics metrics(m_Font);
    const int kind = m_HotKind.load();
    const int index = m_HotIndex.load();
    for (int i = 0; i < kTriggerMarkerCount; ++i) {
        TriggerMarker& m = m_TriggerMarkers[static_cast<std::size_t>(i)];
        const int source = m.sourceChannel;
        if (!m.shown || source < 0 || source >= kBoardChannels || s.Channels[source].Disabled ||
            !(s.Channels[source].VoltsPerDivision > 0.0)) {
            // Clearing this also keeps a hidden marker from pushing later ones aside in the search
            // below.
            m.hotVisible = 0;
            continue;
        }
        const CDisplayChannelSettings& c = s.Channels[source];
        if (kind == KindTriggerLevel && index == i)
            DrawChannelLevelLines(p, source);
        // Starts at the channel's zero row and goes up by the level and the vertical offset. With
        // the zero at 380, 95 pixels per division and 0.5 V per division, a level of 1 V and an
        // offset of 0.25 V give 380 - 190 - 47 = 143 pixels below the plot top.
        const int level = L.plotTop + m_ScopeOffsets[static_cast<std::size_t>(source)] -
                          Trunc(L.division * m.levelVolts / c.VoltsPerDivision) -
                          Trunc(L.division * c.VerticalOffset_volts / c.VoltsPerDivision);
        int x;
        int y;
        int style;
        // A level outside the plot is shown by an arrow at the nearer edge pointing towards it,
        // set 10 pixels further right than one that points at its level.
        if (level < L.plotTop) {
            x = L.plotRight + 12, y = L.plotTop - 5, style = 0;
        } else if (level > L.plotBottom) {
            x = L.plotRight + 12, y = L.plotBottom + 5, style = 1;
        } else {
            x = L.plotRight + 2, y = level, style = 2;
        }
        // Markers at about the same height stand side by side.
        for (int j = 0; j < i; ++j) {
            // Each earlier visible marker within about 10 pixels of height moves this one 20
            // pixels to the right, so a third one at the same level ends up 40 pixels out.
            const TriggerMarker& earlier = m_TriggerMarkers[static_cast<std::size_t>(j)];
            if (earlier.shown && earlier.hotVisible && std::abs(y - (earlier.hot.top + 5)) < 10)
                x += 20;
        }
        DrawArrow(p, style, x, y, c.Color);
        if (style == 2 && kind == KindTriggerLevel && index == i) {
            p.setPen(LinePen(Colour(s.CursorColor()), true));
            p.drawLine(L.plotLeft, y, L.plotRight, y);
        }
        const std::string label = m.engine ? "K" : "J";
        const int labelWidth = DrawText(p, x + 10, y - metrics.height() / 2, label, c.Color);
        // The slope sign follows the label at the width actually drawn, so it fits either letter.
        const int g = x + labelWidth + 15;
        p.setPen(QPen(Colour(c.Color), 1));
        p.drawLine(g, y - 3, g, y + 5);
        // Slope 0 puts the arrowhead at the top of the stem, other values at the bottom.
        if (m.slope == 0) {
            const QPoint head[3] = {{g - 2, y - 1}, {g, y - 3}, {g + 3, y}};
            p.drawPolyline(head, 3);
        } else {
            const QPoint head[3] = {{g - 2, y + 2}, {g, y + 4}, {g + 3, y + 1}};
            p.drawPolyline(head, 3);
        }
        m.hot = Rect{x - 4, y - 4, x + 34, y + 4};
        m.hotVisible = 1;
    }
}

// Reads the marked sample straight from the capture buffer, draws a cross through it and shows its
// value and time in the tip. The vertical line comes before the checks, so it appears even if the
// sample cannot be read.
void CCanvas::DrawSampleReadout(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Layout& L = m_Layout;
    const int n = m_Mark.channel;
    if (!m_Mark.active || m_pCaptureBuffers.empty() || n < 0 || n >= kBoardChannels)
        return;
    const CDisplayChannelSettings& c = s.Channels[n];
    const QColor colour = Colour(c.Color);
    const int x = L.plotLeft + Trunc(L.plotWidth * s.ExpansionPosFractions[0]);
    p.setPen(QPen(colour, 1));
    p.drawLine(x, L.plotTop, x, L.plotBottom);

    const int perBoard = std::max(s.ChannelsPerBoard, 1);
    const auto board = static_cast<std::size_t>(n / perBoard);
    const int channel = n % perBoard;
    CCaptureBuffer* b = board < m_pCaptureBuffers.size() ? m_pCaptureBuffers[board] : nullptr;
    const int record = m_Mark.record;
    const int sample = m_Mark.sample;
    // The tests run left to right: the buffer and channel are proven before they are used, and the
    // record and sample must lie inside the capture. The last three refuse zero or NaN for values
    // that are divided by below.
    if (c.Disabled || !b || !b->Channels || channel >= b->ChannelCount || b->Channels[channel].Disabled ||
        record < 0 || record >= static_cast<int>(b->RecordsPerCapture) || sample < 0 ||
        static_cast<std::uint32_t>(sample) >= b->SamplesPerRecord || !(b->FullScaleCode > 0.0) ||
        !(c.VoltsPerDivision > 0.0) || !(b->SamplesPerSecond > 0.0))
        return;
    CSampleReader reader(*b);
    std::uint16_t word = 0;
    // Opens the reader for this one sample; if opening or reading fails there is no tip update.
    if (!reader.Open(record, channel, static_cast<std::uint64_t>(sample), 1) ||
        !reader.Read(static_cast<std::uint64_t>(sample), 1, &word))
        return;
    const CaptureChannel& bc = b->Channels[channel];
    // Moves a code stored in the upper bits down to its place: a shift of 4 turns 0x8000 into
    // 0x800. A shift of 16 or more would leave nothing of the word and counts as no shift.
    const std::uint32_t code = word >> (b->CodeShift < 16 ? b->CodeShift : 0);
    const double R = bc.PeakToPeakInputRangeVolts;
    // Codes run upwards from the bottom of the range. With a full scale of 4096 and a 2 V range,
    // 2048 is 0 V and 3072 is 0.5 V; a probe factor of 10 makes that 5 V. The offset is added
    // before the probe factor is applied.
    const double volts = bc.ProbeAttenuation * (code * R / b->FullScaleCode - R / 2.0 + bc.OffsetVolts);
    std::string value = FormatSiValue(volts, "V");
    std::string time = FormatSiValue(sample / b->SamplesPerSecond - m_TriggerTime, "s", true);
    if (s.ShowTooltipInSamples) {
        // Adds the raw code in hexadecimal, with two digits for one-byte samples and four
        // otherwise, then the sample number and its signed distance from the trigger: sample 1000
        // with 1024 pre-trigger samples shows -24.
        value += platform::Format(b->BytesPerSample == 1 ? "  %02X" : "  %04X", code);
        time +=
            platform::Format("  %u  %+I64d", static_cast<unsigned>(sample),
                             static_cast<long long>(sample) - static_cast<long long>(b->PreTriggerSamples));
    }
    const double pixelsPerVolt = L.division / c.VoltsPerDivision;
    // Uses the same zero row and scale as the trigger level markers, so a sample at the trigger
    // level falls on the marker's row to within rounding.
    const int y = L.plotTop + m_ScopeOffsets[static_cast<std::size_t>(n)] -
                  Trunc(pixelsPerVolt * c.VerticalOffset_volts) - Trunc(volts * pixelsPerVolt);
    if (y >= L.plotTop && y <= L.plotBottom)
        p.drawLine(L.plotLeft, y, L.plotRight, y);
    if (m_pView && m_Tip) {
        // Held inside the plot, so the tip stays there even when the value is off the scale.
        const QPoint at(std::clamp(x, L.plotLeft, L.plotRight), std::clamp(y, L.plotTop, L.plotBottom));
        // The tip is changed through the view's queue, not from this call. The texts are moved
        // into the closure, but the tip and the view are captured as plain pointers and must still
        // exist when it runs.
        m_pView->Post(
            [tip = m_Tip.get(), view = m_pView, n, value = std::move(value), time = std::move(time), at] {
                tip->SetLine(n, value.c_str());
                tip->SetLine(32, time.c_str());
                const QPoint screen = view->MapToScreen(at);
                tip->Show(&screen);
            });
    }
}

// Reads the front copy of the markers under the status lock and leaves alone the set that drawing
// changes. A marker that is hidden or out of range gives an empty rectangle.
CCanvas::Rect CCanvas::GetTriggerMarkerRect(int marker) const
{
    if (marker < 0 || marker >= kTriggerMarkerCount)
        return {};
    const std::lock_guard lock(m_StatusLock);
    const TriggerMarker& m = m_FrontMarkers[static_cast<std::size_t>(marker)];
    return m.hotVisible ? m.hot : Rect{};
}
