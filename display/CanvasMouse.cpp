// Mouse interaction of the canvas: hover texts, drags that change settings, double-clicks that
// post the matching settings command, and the horizontal scroll codes. UI thread only; every
// change writes CConfig, publishes the settings and asks the engine for a redraw.
#include "display/Canvas.h"

#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "display/CanvasTip.h"
#include "display/ICanvasHost.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The one hover buffer: 80 characters, cut at a code point.
char g_HoverText[81 * 4];

// The first characters of a text, cut at a code point.
std::string CutAt(const std::string& text, int characters)
{
    // bytes grows by whole sequences, so the cut cannot fall inside one. The result holds at most
    // `characters` sequences, and a text shorter than that comes back complete.
    std::size_t bytes = 0;
    int chars = 0;
    while (bytes < text.size() && chars < characters) {
        const auto c = static_cast<unsigned char>(text[bytes]);
        // The lead byte gives the length of the sequence: 0x41 is 1 byte, 0xC3 >> 5 is 6 and means
        // 2 bytes, 0xE2 >> 4 is 14 and means 3. Everything else counts as 4.
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // A sequence that the end of the text cuts short is dropped, so substr never returns half
        // a character.
        if (bytes + len > text.size())
            break;
        bytes += len;
        ++chars;
    }
    return text.substr(0, bytes);
}

// Eighty characters of at most 4 bytes make 320 bytes, so the cut text and its terminator fit into
// the 324 bytes of g_HoverText. Raising the limit here means raising the array size as well. A new
// call overwrites the text that m_pHoverText may still point to.
void CopyHoverText(const std::string& text)
{
    const std::string cut = CutAt(text, 80);
    std::memcpy(g_HoverText, cut.data(), cut.size());
    g_HoverText[cut.size()] = '\0';
}

// Left and top belong to the rectangle, right and bottom do not, so of two rectangles that share
// an edge just one claims a point on it.
bool Contains(const CCanvas::Rect& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// A channel's position fraction in a view (0 scope, 1 spectrum, 2 meter).
double& PositionFraction(CChannelConfig& ch, int view)
{
    return view == 1   ? ch.SpectrumViewVerticalPosFraction
           : view == 2 ? ch.MeterViewVerticalPosFraction
                       : ch.VerticalPosFraction;
}

// Truncates toward zero: 400 pixels at 0.333 give 133. The drags go through this for both the old
// and the new position, so they work in whole pixels.
int Pixels(int plotHeight, double fraction)
{
    return static_cast<int>(plotHeight * fraction);
}

// The trigger commands cover the first eight boards; later boards have none.
constexpr int kTriggerCommandBoards = 8;

} // namespace

// Returns the lowest visible region at or after `from`, or -1. Where regions overlap, the lower
// number wins; a caller that cannot use a hit asks again with r + 1 to reach the regions beneath
// it.
int CCanvas::HitRegion(const std::array<HotRegion, kHotRegionCount>& hot, QPoint point, int from) const
{
    for (int i = std::max(from, 0); i < kHotRegionCount; ++i)
        if (hot[static_cast<std::size_t>(i)].visible &&
            Contains(hot[static_cast<std::size_t>(i)].rect, point))
            return i;
    return -1;
}

// The result numbers trigger engines two to a board: marker / 2 is the board and marker % 2 the
// engine, as DragTriggerLevel and the double-click split it. Marker 5 is engine 1 of board 2,
// counted from 0.
int CCanvas::HitMarker(const FrontFrame& F, QPoint point) const
{
    for (int i = 0; i < kTriggerMarkerCount; ++i) {
        const TriggerMarker& m = F.markers[static_cast<std::size_t>(i)];
        if (m.hotVisible && Contains(m.hot, point))
            return i;
    }
    return -1;
}

// Finds the trace under a point and returns its channel number, or -1. Board channels are asked
// first, then math, then reference channels, and the first group with a hit ends the search. The
// press handlers use the result to pick what to drag, the double-click to pick what to configure.
int CCanvas::TraceHit(QPoint point, const FrontFrame& F)
{
    const Layout& L = F.layout;
    // Unlike Contains, this test includes the right and bottom edges. The check on division also
    // protects the divisions by it below.
    if (point.x() < L.plotLeft || point.x() > L.plotRight || point.y() < L.plotTop ||
        point.y() > L.plotBottom || L.division <= 0)
        return -1;
    const CConfig& config = CConfig::Instance();
    // Converts the pixel column to a time. With 1 ms per division, 50 pixels per division and a
    // point 100 pixels right of plotLeft, t is 2 ms plus the horizontal position.
    const double t =
        (point.x() - L.plotLeft) * config.SecondsPerDivision / L.division + m_HorzPosition.load();
    const auto buffers = Host().GetDisplayBuffers();
    // Board and math traces answer only while the acquisition is stopped and there are buffers to
    // read; the reference channels below are tried in either state.
    if (!Host().IsAcquisitionRunning() && !buffers.empty()) {
        // Board channels: the last hit wins.
        int hit = -1;
        std::string text;
        for (std::size_t b = 0; b < buffers.size(); ++b) {
            if (!buffers[b])
                continue;
            // The lock is taken afresh for each buffer and held over all of its channels, then
            // released before the next buffer.
            const std::lock_guard rows(m_SpectrumRowsLock);
            // There is no break after a hit, so a later channel replaces an earlier one. The text
            // that comes back is not used here, just the yes or no.
            for (int c = 0; c < config.ChannelsPerBoard; ++c)
                if (buffers[b]->FormatSampleValue(static_cast<int>(b), c, F.facts.recordIndex, t, point.x(),
                                                  point.y(), L.division, text))
                    hit = static_cast<int>(b) * config.ChannelsPerBoard + c;
        }
        if (hit >= 0)
            return hit;
        // Math channels: the first hit.
        const CDisplaySettings settings = PublishedSettings();
        const int view = settings.View();
        std::string horizontal, value;
        // The clamp turns a negative configured count into no passes and keeps m below
        // kMathChannelCount when it indexes m_MathChannels.
        const int count = std::clamp(config.MathChannelCount, 0, kMathChannelCount);
        for (int m = 0; m < count; ++m) {
            const int channel = CDisplaySettings::kFirstMath + m;
            const CChannelConfig* ch = config.GetTrace(channel);
            if (!ch || ch->Disabled)
                continue;
            // The rows are counted from the top of the plot, so plotTop is added to get a canvas
            // coordinate. The reference channels below get plotTop and the bare row as two
            // arguments instead.
            const int zero =
                L.plotTop + F.facts.rows[static_cast<std::size_t>(channel)][static_cast<std::size_t>(view)];
            if (m_MathChannels[static_cast<std::size_t>(m)].GetPointText(
                    settings, zero, L.division, t, point.x(), point.y(), horizontal, value))
                return channel;
        }
    }
    // Reference channels: the first hit.
    const CDisplaySettings settings = PublishedSettings();
    const int view = settings.View();
    // Reference traces are asked by distance back from the trigger, so the sign is turned round: a
    // trigger at 5 ms and a point at 2 ms give 3 ms, and points after the trigger give negative
    // values.
    const double referenceTime = F.facts.triggerTime - t;
    std::string text;
    for (int r = 0; r < std::clamp(config.ReferenceChannelCount, 0, 8); ++r) {
        const int channel = CDisplaySettings::kFirstReference + r;
        CReferenceChannel* reference = Host().GetReferenceChannel(r);
        if (reference && reference->GetPointText(
                             settings, L.plotTop, L.division,
                             F.facts.rows[static_cast<std::size_t>(channel)][static_cast<std::size_t>(view)],
                             referenceTime, point.x(), point.y(), text))
            return channel;
    }
    return -1;
}

// Opens a drag that OnMouseMove continues and OnLButtonUp closes. What index means depends on the
// kind: a channel, one cursor of a pair, a side, a marker or a region number. It returns true in
// every case so that callers can return it directly as "a drag has started".
bool CCanvas::StartKind(int kind, int index, QPoint point, CursorShape cursor, bool redraw)
{
    m_HotKind = kind;
    m_HotIndex = index;
    m_Cursor = cursor;
    // OnMouseMove measures dx and dy from this point, so without it the first move would jump by
    // the distance from an older position.
    SetLastMousePoint(point.x(), point.y());
    if (redraw)
        Host().RequestRefresh(false);
    return true;
}

// Settings and the relayout flag are set before the refresh is requested, so a frame drawn for
// that request can find both. Pass true when a change moves channels or their vertical cursors.
void CCanvas::Changed(bool relayout)
{
    PublishSettings();
    if (relayout)
        m_RelayoutPending = 1; // the channels' pixel rows come from the published fractions
    Host().RequestRefresh(false);
}

// Stores where in the visible span the expansion point lies, 0 at the left edge and 1 at the
// right. The spectrum value is also limited and turned into a frequency by
// UpdateSpectrumExpansionFreq; the scope value is stored as given.
void CCanvas::SetExpansionFraction(bool spectrum, double fraction)
{
    CConfig& config = CConfig::Instance();
    if (!spectrum) {
        config.ScopeExpansionPosFraction = fraction;
        return;
    }
    config.SpectrumExpansionPosFraction = fraction;
    UpdateSpectrumExpansionFreq();
}

// Limits the stored spectrum fraction and derives the expansion frequency from it. It has to run
// again whenever the fraction or m_SpectrumStart changes, as SetExpansionFraction and
// SetHorizontal do; otherwise m_SpectrumExpansionFreq keeps the old place.
double CCanvas::UpdateSpectrumExpansionFreq()
{
    CConfig& config = CConfig::Instance();
    const double span = m_SpectrumSpan.load();
    const double full = TakeFront().facts.spectrumFullSpan;
    // Past the full span the expansion point may only reach the end of the spectrum.
    const double upper = !(full > 0.0) || full >= span ? 1.0 : full / span;
    // A full span of 1 MHz seen in a 4 MHz window gives an upper limit of 0.25. With no known full
    // span, or one at least as wide as the window, the limit is 1, and that test also keeps a span
    // of 0 out of the division.
    config.SpectrumExpansionPosFraction = std::clamp(config.SpectrumExpansionPosFraction, 0.0, upper);
    // A span of 1 MHz starting at 2 MHz with fraction 0.5 gives 2.5 MHz.
    const double frequency = span * config.SpectrumExpansionPosFraction + m_SpectrumStart.load();
    m_SpectrumExpansionFreq = frequency;
    return frequency;
}

// Moves the left edge of the visible span, in hertz for the spectrum and in seconds otherwise.
// Callers pass a position they have already limited; nothing is clamped here.
void CCanvas::SetHorizontal(double position)
{
    if (CConfig::Instance().ViewMode == 1) {
        // The start must be stored before UpdateSpectrumExpansionFreq runs, since that reads it to
        // compute the frequency.
        m_SpectrumStart = position;
        m_ClearPersistence = 1;
        UpdateSpectrumExpansionFreq();
    } else {
        SetHorizontalPosition(position);
    }
}

// Starts with the region's standard tip and then replaces or extends it for regions that show live
// values. The tests rely on the region constants rising in the order in which they are compared.
// An empty result makes OnMouseMove look for a trigger marker instead.
std::string CCanvas::HoverTextOf(int r) const
{
    const CConfig& config = CConfig::Instance();
    const bool spectrum = config.ViewMode == 1;
    std::string text = GetHotTip(r);
    // Region numbers below HotOverviewWindow are used directly as channel numbers. The channel's
    // label follows the tip in brackets, or stands alone if there is no tip.
    if (r < HotOverviewWindow) {
        const CChannelConfig* ch = config.GetTrace(r);
        if (ch && !ch->Label.empty())
            text = text.empty() ? ch->Label : platform::Format("%s [ %s ]", text, ch->Label);
    } else if (r >= HotChannelScale && r < HotChannelScale + 16) {
        // The first 16 board channels' scales also give the input range.
        if (const CChannelConfig* ch = config.GetTrace(r - HotChannelScale)) {
            const std::string scale =
                spectrum ? FormatSiValue(ch->DbPerDivision, "dB") : VoltageText(ch->VoltsPerDivision);
            // Half of the range goes into the text: if RangeVolts gives 2.0, VoltageText gets 1.0.
            const std::string range = VoltageText(RangeVolts(ch->InputRangeId) / 2.0);
            // Subtracting HotChannelScale - 1 numbers the channels from 1, so the first scale
            // region is shown as channel 1.
            text = FormatResString(sid::TipInputScale, r - (HotChannelScale - 1), scale, range);
        }
    } else if (spectrum && r == HotHorizontalScale) {
        text = LoadResString(sid::TipSpectrumHorizontalScale);
    } else if (spectrum && r >= HotMathScale && r < HotReferenceScale) {
        // A configured letter of 0 falls back to 'A'. The region's distance from HotMathScale is
        // added to it, so the third math scale reads 'C'.
        const char first = config.FirstChannelLetter ? config.FirstChannelLetter : 'A';
        text = FormatResString(sid::TipSpectrumMathScale, static_cast<char>(first + r - HotMathScale));
    } else if (spectrum && r >= HotReferenceScale && r < HotMathHorizontalScale) {
        const char first = config.FirstReferenceLetter ? config.FirstReferenceLetter : 'R';
        text =
            FormatResString(sid::TipSpectrumReferenceScale, static_cast<char>(first + r - HotReferenceScale));
    } else if (r == HotTriggerPositionMark || r == HotTriggerPosition) {
        // The cast cuts the fraction off, so 49.9 percent is shown as 49.
        text = platform::Format("%s = %d %%", m_LabelTriggerPosition,
                                static_cast<int>(config.GetPreTriggerPercent()));
    } else if (r == HotTriggerDelayMark || r == HotTriggerDelay) {
        text = platform::Format("%s = %s", m_LabelTriggerDelay,
                                FormatSiValue(static_cast<double>(config.TrigDelaySamples), "samples"));
    }
    return text;
}

// Names the board only when there is more than one, counted from 1: marker 5 belongs to board 3.
// The level text is cut to 64 characters before it is joined with the labels.
std::string CCanvas::MarkerHoverText(int marker) const
{
    const TriggerMarker m = GetTriggerLevelMarker(marker);
    const std::string level = CutAt(FormatSiValue(m.levelVolts, "V"), 64);
    if (CConfig::Instance().BoardCount > 1)
        return platform::Format("%s %d %s = %s (%d%%)", m_LabelBoard, marker / 2 + 1, m.label, level,
                                m.levelPercent);
    return platform::Format("%s = %s (%d%%)", m.label, level, m.levelPercent);
}

// Sets a trigger level from the pointer's absolute height rather than from the distance moved, so
// the marker stays under the pointer and no rounding adds up. Levels are codes around a middle of
// 128, reaching 127 up or down.
void CCanvas::DragTriggerLevel(const FrontFrame& F, int marker, QPoint point)
{
    CConfig& config = CConfig::Instance();
    const Layout& L = F.layout;
    const TriggerMarker m = GetTriggerLevelMarker(marker);
    const CChannelConfig* source = config.GetTrace(m.sourceChannel);
    const int board = marker / 2;
    // Without a source channel there is no scale to convert with. The negated comparison also
    // turns away a scale that is not a number, and the board test keeps the index inside
    // config.Boards.
    if (!source || !(source->VoltsPerDivision > 0.0) || board >= CConfig::kMaxBoards)
        return;
    // pixelOffset is the height of the pointer above the source's zero line. With position 200, no
    // voltage offset, plotTop 20 and the pointer at y 170, it is 200 + 20 - 170 = 50.
    const int position = Pixels(L.plotHeight, source->VerticalPosFraction);
    const int pixelOffset =
        position - static_cast<int>(L.division * source->VerticalOffset_volts / source->VoltsPerDivision) +
        L.plotTop - point.y();
    // Fifty pixels at 0.5 codes per pixel give 25, which is code 153 and a level of 25 * 100 / 127
    // = 19 percent. The clamp holds the percentage between -100 and 100.
    const int codeOffset = std::clamp(static_cast<int>(pixelOffset * m.codesPerPixel), -127, 127);
    // Moves that stay within the same code end here, so the board is not set again for nothing.
    if (codeOffset + 128 == m.levelCode)
        return;
    config.Boards[board].TriggerEngine[marker % 2].LevelPercent = codeOffset * 100 / 127;
    // Applied to the board at once, or kept for the release.
    const bool atRelease = config.UpdateTriggerLevelOnLButtonUp;
    Host().ApplyBoardSettings(board, ICanvasHost::ApplyTrigger | (atRelease ? ICanvasHost::ApplyHeld : 0));
    // Tells OnLButtonUp that the level still has to be applied without ApplyHeld.
    if (atRelease)
        m_TriggerLevelPending = 1;
    if (board < kTriggerCommandBoards)
        Host().PostCanvasUpdate(cmd::ConfigureTrigger.At(board));
}

// Without a drag this updates the hover state; during a drag it turns the distance since the last
// move into a settings change, chosen by the kind that StartKind stored. Both paths end by storing
// the point, so each move adds its own small step.
void CCanvas::OnMouseMove(int keys, QPoint point)
{
    (void)keys;
    const FrontFrame F = TakeFront();
    const Layout& L = F.layout;
    const auto& hot = F.hot;
    CConfig& config = CConfig::Instance();
    const int kind = m_HotKind.load();
    // The hover state is cleared first, so a point over nothing leaves no text and -1 in both
    // hover numbers.
    if (kind == KindNone) {
        m_pHoverText = nullptr;
        m_HoverItem = -1;
        m_HoverMarker = -1;
        const int r = HitRegion(hot, point);
        if (r >= 0) {
            const std::string text = HoverTextOf(r);
            if (!text.empty()) {
                CopyHoverText(text);
                m_pHoverText = g_HoverText;
            }
            // The region is kept even when it has no text, because OnLButtonDblClk chooses its
            // command from this number.
            m_HoverItem = r;
        }
        // Markers are tried only when no region supplied a text, so a region's tip wins over a
        // marker beneath it.
        if (!m_pHoverText) {
            const int marker = HitMarker(F, point);
            if (marker >= 0) {
                CopyHoverText(MarkerHoverText(marker));
                m_pHoverText = g_HoverText;
                m_HoverMarker = marker;
            }
        }
        SetLastMousePoint(point.x(), point.y());
        return;
    }

    const int dx = point.x() - m_LastMousePointX.load();
    const int dy = point.y() - m_LastMousePointY.load();
    const int index = m_HotIndex.load();
    // View modes other than 1 and 2 count as the scope view, so view is a valid argument for
    // PositionFraction.
    const int view = config.ViewMode == 1 || config.ViewMode == 2 ? config.ViewMode : 0;
    const bool spectrum = view == 1;
    // D is the full extent, S the visible part and P its left edge, in hertz for the spectrum and
    // in seconds otherwise. The formulas below work for both because perDivision uses the same
    // unit. The press handlers and Scroll use the same three letters.
    const double D = spectrum ? F.facts.spectrumFullSpan : F.facts.recordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double P = spectrum ? m_SpectrumStart.load() : m_HorzPosition.load();
    const double perDivision = spectrum ? config.HertzPerDivision : config.SecondsPerDivision;
    // Only x is tested, so a horizontal drag goes on while the pointer is above or below the plot.
    const bool inPlotX = point.x() - L.plotLeft >= 0 && point.x() - L.plotLeft < L.plotWidth;
    // bar is the region of the overview window, not the layout's overviewBar that kinds 2, 10 and
    // 11 measure against.
    const Rect bar = hot[HotOverviewWindow].rect;
    const Rect track = hot[HotRecordExtent].rect;
    // The clamp keeps the loops over config.Boards inside the array, whatever count is configured.
    const int boards = std::clamp(config.BoardCount, 0, static_cast<int>(CConfig::kMaxBoards));
    switch (kind) {
    // Kind 1 moves the channel's position on the screen, separately for each view; kind 20 changes
    // its offset in volts or decibels. The index is the channel number in both.
    case 1:
    case 20:
        if (CChannelConfig* ch = config.GetTrace(index); ch && L.plotHeight > 0 && L.division > 0) {
            if (kind == 1) {
                double& fraction = PositionFraction(*ch, view);
                // With a height of 400, a fraction of 0.5 and dy of 12, the position becomes 212
                // and the fraction 0.53. Position and fraction are stored together and must stay
                // in step.
                const int pos = std::clamp(Pixels(L.plotHeight, fraction) + dy, 0, L.plotHeight);
                fraction = static_cast<double>(pos) / L.plotHeight;
                (view == 1   ? ch->SpectrumViewVerticalPos
                 : view == 2 ? ch->MeterViewVerticalPos
                             : ch->VerticalPos) = pos;
            } else if (spectrum) {
                // Screen y grows downward, so the movement is subtracted: one division down at 10
                // dB per division lowers the offset by 10 dB.
                ch->VerticalOffset_db -= dy * ch->DbPerDivision / L.division;
            } else {
                ch->VerticalOffset_volts -= ch->VoltsPerDivision * dy / L.division;
            }
            m_ClearPersistence = 1;
            Changed(true);
            // The board's trigger-level markers follow its channel's offset.
            const int perBoard = std::max(config.ChannelsPerBoard, 1);
            // With two channels per board, channel 5 belongs to board 2. Math and reference
            // channels are left out because they belong to no board, and the max above prevents a
            // division by zero.
            if (kind == 20 && !spectrum && index < CDisplaySettings::kFirstMath &&
                index / perBoard < kTriggerCommandBoards)
                Host().PostCanvasUpdate(cmd::ConfigureTrigger.At(index / perBoard));
        }
        break;
    case 2:
        // When the whole extent is visible there is nothing to scroll, and D - S would leave no
        // travel.
        if (D > S && L.overviewBar.Width() > 0) {
            const double width = L.overviewBar.Width();
            const double travel = width * (D - S) / D;
            if (travel > 0.0) { // a bar of no width leaves the position alone
                // Works in bar pixels: with D 10, S 2, P 3 and a width of 500, the window starts
                // at 150 and can travel 400. A dx of 25 gives 175, which is turned back into 175 *
                // 8 / 400 = 3.5.
                const double g = std::clamp(width * P / D + dx, 0.0, travel);
                SetHorizontal(g * (D - S) / travel);
                m_ClearPersistence = 1;
                Changed(false);
            }
        }
        break;
    case 3:
    case 4:
        if (inPlotX && D > 0.0 && L.division > 0) {
            // Cursor offsets are percentages of the full extent. Fifty pixels at 50 pixels and 1
            // ms per division in a 10 ms record are 10 percent.
            const double delta = dx * perDivision / L.division * 100.0 / D;
            double* cursors = config.CursorOffsetsPercent;
            cursors[index] = std::clamp(cursors[index] + delta, 0.0, 100.0);
            // Kind 4 moves the pair. The second cursor is clamped separately, so a pair pushed
            // against an end closes up instead of stopping.
            if (kind == 4)
                cursors[(index + 1) % 2] = std::clamp(cursors[(index + 1) % 2] + delta, 0.0, 100.0);
            Changed(false);
        }
        break;
    case KindTriggerLevel:
        DragTriggerLevel(F, index, point);
        Host().RequestRefresh(false);
        break;
    case 8:
    case 9:
        // m_DragChannel carries the channel because the index is already used for which cursor of
        // the pair was taken.
        if (CChannelConfig* ch = config.GetTrace(m_DragChannel.load());
            ch && L.plotHeight > 0 && point.y() - L.plotTop >= 0 && point.y() - L.plotTop < L.plotHeight) {
            const int row = Pixels(L.plotHeight, PositionFraction(*ch, view));
            double* fractions = ch->CursorOffsetsFraction;
            const int pixels = point.y() - L.plotTop - row;
            // The old pixel distance has to be taken before the fraction is overwritten, as the
            // second cursor moves by this change. Fractions count from the channel's own row, so
            // with a height of 400 a cursor 50 pixels above the row is stored as -0.125.
            const int change = pixels - Pixels(L.plotHeight, fractions[index]);
            fractions[index] = static_cast<double>(pixels) / L.plotHeight;
            if (kind == 9) {
                double& other = fractions[(index + 1) % 2];
                other = static_cast<double>(Pixels(L.plotHeight, other) + change) / L.plotHeight;
            }
            Changed(true);
        }
        break;
    case 10:
    case 11:
        if (point.x() - L.overviewBar.left >= 0 && point.x() - L.overviewBar.left < L.overviewBar.Width() &&
            track.Width() >= 2) {
            // The record's extent stands for 100 percent here, so 5 pixels on a track 500 wide
            // move a cursor by 1 percent. The width test before this keeps the divisor from being
            // 0.
            const double delta = dx * 100.0 / track.Width();
            double* cursors = config.CursorOffsetsPercent;
            cursors[index] = std::clamp(cursors[index] + delta, 0.0, 100.0);
            if (kind == 11)
                cursors[(index + 1) % 2] = std::clamp(cursors[(index + 1) % 2] + delta, 0.0, 100.0);
            Changed(false);
        }
        break;
    case 6:
    case 12: {
        const bool ok = kind == 6 ? D != 0.0 && L.division > 0 : track.Width() >= 2;
        if (ok) {
            // Kind 6 drags in the plot and converts through time: 20 percent of 10 ms is 2 ms, a
            // drag of two divisions at 1 ms adds 2 ms, and the result is 40 percent. Kind 12 drags
            // in the overview, where pixels convert straight to percent.
            double percent =
                kind == 6
                    ? (dx * perDivision / L.division + config.GetPreTriggerPercent() / 100.0 * D) * 100.0 / D
                    : config.GetPreTriggerPercent() + dx * 100.0 / track.Width();
            percent = std::clamp(percent, 0.0, config.GetMaxPreTriggerPercent());
            config.SetPreTriggerPercent(percent);
            // Every board gets a copy of the shared value before the settings are applied,
            // otherwise the boards would be set from the old percentage. The trigger delay below
            // follows the same order.
            for (int b = 0; b < boards; ++b)
                config.Boards[b].PreTrigPercent = percent;
            Host().ApplyBoardSettings(-1, ICanvasHost::ApplyAll);
            Host().SetTriggerPosition(percent);
            m_ClearPersistence = 1;
            Changed(false);
        }
        break;
    }
    case 7:
    case 13: {
        // Stays 0 when neither scale can be used, and the test below then skips the change. A drag
        // of 50 pixels at 50 pixels and 1 ms per division with 1 MHz sampling is 1000 samples.
        double samples = 0.0;
        if (kind == 7 && L.division > 0)
            samples = dx * F.facts.sampleRate * perDivision / L.division;
        else if (kind == 13 && track.Width() >= 2)
            samples = dx * F.facts.sampleRate * D / track.Width();
        // A movement of less than one whole sample does not touch the boards.
        if (std::trunc(samples) != 0.0) {
            // Dragging right shortens the delay, never below 0.
            const double delay = std::max(0.0, std::trunc(config.TrigDelaySamples - samples));
            // The limit at 0 has to come before this cast, since converting a negative double to
            // an unsigned type is undefined.
            config.TrigDelaySamples = static_cast<std::uint32_t>(delay);
            for (int b = 0; b < boards; ++b)
                config.Boards[b].TrigDelaySamples = config.TrigDelaySamples;
            Host().ApplyBoardSettings(-1, ICanvasHost::ApplyAll);
            m_ClearPersistence = 1;
            Changed(false);
            Host().SetTriggerDelay(config.TrigDelaySamples);
        }
        break;
    }
    case 14:
        if (inPlotX && L.division > 0) {
            // The picture follows the pointer, so dragging right lowers the position: from 3 ms,
            // one division at 1 ms gives 2 ms. The limits are 0 on the left and D - S on the
            // right; the press starts this kind only while D is greater than S.
            double p = std::max(0.0, P - dx * perDivision / L.division);
            if (p + S > D)
                p = D - S;
            SetHorizontal(p);
            m_ClearPersistence = 1;
            Changed(false);
        }
        break;
    case 15:
        if (inPlotX && L.plotWidth > 0) {
            // inPlotX keeps this from 0 up to just below 1. Kind 16 sets the same fraction,
            // measured against the overview window instead of the plot.
            const double f = static_cast<double>(point.x() - L.plotLeft) / L.plotWidth;
            SetExpansionFraction(spectrum, f);
            Changed(false);
        }
        break;
    case 16: {
        const int e = point.x() - bar.left;
        if (bar.Width() >= 1 && e >= 0 && e < bar.Width()) {
            SetExpansionFraction(spectrum, static_cast<double>(e) / bar.Width());
            Changed(false);
        }
        break;
    }
    default:
        break;
    }
    // Stored even when the case changed nothing, so movement outside the permitted area is not
    // made up in one jump when the pointer returns.
    SetLastMousePoint(point.x(), point.y());
}

// Handles a press with Ctrl: on a cursor it drags the pair, on the plot or the record's extent it
// places one cursor. It returns true only if a drag began; a cursor placed by the click alone
// gives false. Just the lowest region under the point is considered.
bool CCanvas::ControlPress(const FrontFrame& F, QPoint point)
{
    CConfig& config = CConfig::Instance();
    const Layout& L = F.layout;
    const bool spectrum = config.ViewMode == 1;
    const double D = spectrum ? F.facts.spectrumFullSpan : F.facts.recordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double P = spectrum ? m_SpectrumStart.load() : m_HorzPosition.load();
    double* cursors = config.CursorOffsetsPercent;
    const int r = HitRegion(F.hot, point);
    if (r >= HotChannelCursor && r < HotExpansionMark) {
        // Cursor regions come in pairs per channel: offset 5 from HotChannelCursor is cursor 1 of
        // channel 2.
        m_DragChannel = (r - HotChannelCursor) / 2;
        return StartKind(9, (r - HotChannelCursor) % 2, point, CursorSizeNS, true);
    }
    if (r == HotPlotCursor || r == HotPlotCursor + 1)
        return StartKind(4, r - HotPlotCursor, point, CursorSizeWE, false);
    if (r == HotOverviewCursor || r == HotOverviewCursor + 1) {
        const double at = D * cursors[r - HotOverviewCursor] / 100.0;
        // The same rule as for the plain press: in a window wider than the record, a visible
        // cursor is left to the plot.
        if (!(S > D && at >= P && at <= P + S))
            return StartKind(11, r - HotOverviewCursor, point, CursorSizeWE, false);
        return false;
    }
    if (r == HotPlot) {
        // The cursor farther from the click moves there.
        if (L.plotWidth <= 0 || D <= 0.0)
            return false;
        // Converts the click to a percentage of the extent. Halfway across the plot with S 2, P 3
        // and D 10 is (1 + 3) * 100 / 10 = 40.
        const double p = std::clamp(((point.x() - L.plotLeft) * S / L.plotWidth + P) * 100.0 / D, 0.0, 100.0);
        const Rect a = F.hot[HotPlotCursor].rect;
        const Rect b = F.hot[HotPlotCursor + 1].rect;
        const int c1 = (a.left + a.right) / 2;
        const int c2 = (b.left + b.right) / 2;
        const int x = point.x();
        // With cursors at columns 100 and 300, a click at 150 moves the second one. Equal
        // distances also move the second, and nothing moves only if both cursors are already on
        // the clicked column.
        if (x != c1 && std::abs(x - c1) > std::abs(x - c2))
            cursors[0] = p;
        else if (x == c2)
            return false;
        else
            cursors[1] = p;
        Changed(false);
        return false;
    }
    if (r == HotRecordExtent) {
        const Rect track = F.hot[HotRecordExtent].rect;
        if (track.Width() <= 0)
            return false;
        const double p = std::clamp((point.x() - track.left) * 100.0 / track.Width(), 0.0, 100.0);
        // The track covers the whole extent, so distances are compared directly in percent, with
        // the same choice of cursor as in the plot.
        if (std::abs(cursors[0] - p) > std::abs(cursors[1] - p) && cursors[0] != p)
            cursors[0] = p;
        else if (cursors[1] == p)
            return false;
        else
            cursors[1] = p;
        Changed(false);
    }
    return false;
}

// Handles a press with Shift: a channel's region or its trace starts an offset drag, and a click
// on an empty part of the plot places a vertical cursor. Regions other than these are passed over.
// It returns true only when a drag began.
bool CCanvas::ShiftPress(const FrontFrame& F, QPoint point)
{
    CConfig& config = CConfig::Instance();
    const Layout& L = F.layout;
    const int view = config.ViewMode == 1 || config.ViewMode == 2 ? config.ViewMode : 0;
    for (int r = HitRegion(F.hot, point); r >= 0; r = HitRegion(F.hot, point, r + 1)) {
        // The meter view has no offset drag, so there the && ends the press before StartKind is
        // called.
        if (r < HotOverviewWindow)
            return view != 2 && StartKind(20, r, point, CursorSizeNS, true);
        if (r != HotPlot)
            continue;
        const int channel = TraceHit(point, F);
        if (channel >= 0)
            return StartKind(20, channel, point, CursorSizeNS, true);
        if (L.plotHeight <= 0)
            return false;
        // No trace under the point: the nearer channel's cursor pair moves one cursor there.
        const int y = point.y();
        // Channels are taken in number order, and the first enabled one that shows its cursors
        // receives the click. The search goes on to the next channel only if both of its cursors
        // already lie on the clicked line.
        for (int n = 0; n < CDisplaySettings::kChannelCount; ++n) {
            CChannelConfig* ch = config.GetTrace(n);
            if (!ch || ch->Disabled || !ch->ShowCursors)
                continue;
            const int row = Pixels(L.plotHeight, PositionFraction(*ch, view));
            double* fractions = ch->CursorOffsetsFraction;
            const int l1 = Pixels(L.plotHeight, fractions[0]) + row + L.plotTop;
            const int l2 = Pixels(L.plotHeight, fractions[1]) + row + L.plotTop;
            int moved;
            if (std::abs(y - l1) > std::abs(y - l2))
                moved = 0;
            else if (y != l2)
                moved = 1;
            else
                continue;
            // Reverses the sum above: y 220 with plotTop 20, row 100 and a height of 400 gives 100
            // / 400 = 0.25.
            fractions[moved] = static_cast<double>(y - row - L.plotTop) / L.plotHeight;
            Changed(true);
            return false;
        }
        return false;
    }
    return false;
}

// Decides which drag a press starts. Ctrl and Shift are dealt with first, both together before
// either one alone. A plain press walks the regions under the point from the lowest number up; a
// region that cannot act passes the press to the next, and trigger markers come last.
void CCanvas::OnLButtonDown(int keys, QPoint point)
{
    // A second press during a drag is ignored, so it cannot replace the kind and index of the drag
    // in progress.
    if (m_HotKind.load() != KindNone)
        return;
    const FrontFrame F = TakeFront();
    const Layout& L = F.layout;
    const auto& hot = F.hot;
    CConfig& config = CConfig::Instance();
    const bool spectrum = config.ViewMode == 1;
    const double D = spectrum ? F.facts.spectrumFullSpan : F.facts.recordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double P = spectrum ? m_SpectrumStart.load() : m_HorzPosition.load();
    const std::uint32_t now = platform::GetTickCount();

    if ((keys & KeyControl) && (keys & KeyShift)) {
        if (F.facts.recordDuration < m_VisibleSpan.load())
            return;
        double f;
        const Rect window = hot[HotOverviewWindow].rect;
        // The plot and the overview window show the same span, so a click at one fifth of either
        // gives the fraction 0.2.
        if (hot[HotPlot].visible && Contains(hot[HotPlot].rect, point) && L.plotWidth > 0)
            f = static_cast<double>(point.x() - L.plotLeft) / L.plotWidth;
        else if (hot[HotOverviewWindow].visible && Contains(window, point) && window.Width() > 0)
            f = static_cast<double>(point.x() - window.left) / window.Width();
        else
            return;
        SetExpansionFraction(spectrum, std::clamp(f, 0.0, 1.0));
        Changed(false);
        return;
    }
    if (keys & KeyControl) {
        ControlPress(F, point);
        return;
    }
    if (keys & KeyShift) {
        ShiftPress(F, point);
        return;
    }
    for (int r = HitRegion(hot, point); r >= 0; r = HitRegion(hot, point, r + 1)) {
        // The meter view accepts only channel positions, by region or by readout, and the two
        // record arrows. The other regions are skipped so that no hidden control reacts.
        if (config.ViewMode == 2) {
            if (r < 80 || (r >= HotMeterReadout && r < HotMeterReadout + 64)) {
                StartKind(1, r < 80 ? r : r - HotMeterReadout, point, CursorSizeNS, true);
                return;
            }
            if (r != HotNextRecord && r != HotPreviousRecord)
                continue;
        }
        if (r < 80) {
            StartKind(1, r, point, CursorSizeNS, true);
            return;
        }
        if (r == HotNextRecord || r == HotPreviousRecord) {
            // The first repeat is due 500 ticks after the press. m_Repeated is cleared so that the
            // release can tell a short click, which still owes its single step, from a held
            // button.
            m_RepeatTick = now + 500;
            m_Repeated = 0;
            StartKind(KindRecordArrow, r, point, CursorArrow, true);
            return;
        }
        if (r >= HotChannelCursor && r < HotExpansionMark) {
            m_DragChannel = (r - HotChannelCursor) / 2;
            StartKind(8, (r - HotChannelCursor) % 2, point, CursorSizeNS, true);
            return;
        }
        if (r == HotOverviewWindow) {
            StartKind(2, 0, point, CursorSizeWE, false);
            return;
        }
        if (r == HotPlotCursor || r == HotPlotCursor + 1) {
            StartKind(3, r - HotPlotCursor, point, CursorSizeWE, false);
            return;
        }
        // A press on the record's extent beside the overview window acts like the arrow on that
        // side, 0 for left and 1 for right.
        if (r == HotOverviewLeft || r == HotOverviewRight || r == HotRecordExtent) {
            int side = r - HotOverviewLeft;
            if (r == HotRecordExtent) {
                const Rect window = hot[HotOverviewWindow].rect;
                if (point.x() < window.left)
                    side = 0;
                else if (point.x() >= window.right)
                    side = 1;
                else
                    continue; // inside the window: nothing
            }
            m_RepeatTick = now + 500;
            m_Repeated = 0;
            StartKind(KindOverviewArrow, side, point, CursorArrow, true);
            return;
        }
        if (r == HotOverviewCursor || r == HotOverviewCursor + 1) {
            // A cursor inside a window wider than the record is dragged in the plot instead.
            const double at = D * config.CursorOffsetsPercent[r - HotOverviewCursor] / 100.0;
            if (S > D && at >= P && at <= P + S)
                continue;
            StartKind(10, r - HotOverviewCursor, point, CursorSizeWE, false);
            return;
        }
        // While a capture is held back, the trigger marks cannot be dragged, and the trigger
        // readouts scroll the picture instead if the record is longer than the view.
        const bool displayed = Host().IsCaptureHeldBack();
        if (r == HotTriggerPositionMark && !displayed && config.GetMaxPreTriggerSamples() != 0) {
            StartKind(12, 0, point, CursorSizeWE, true);
            return;
        }
        if (r == HotTriggerDelayMark && !displayed) {
            StartKind(13, 0, point, CursorSizeWE, true);
            return;
        }
        if (r == HotTriggerPosition || r == HotTriggerDelay) {
            if (!displayed) {
                // The position drag needs some pre-trigger samples to be possible, as a maximum of
                // 0 leaves it nowhere to go. The delay has no such condition.
                if (r == HotTriggerDelay || config.GetMaxPreTriggerSamples() != 0) {
                    StartKind(r == HotTriggerPosition ? 6 : 7, 0, point, CursorSizeWE, true);
                    return;
                }
            } else if (D > S) {
                StartKind(14, r, point, CursorSizeWE, true);
                return;
            }
            continue;
        }
        if (r == HotExpansionMark || r == HotExpansionReadout) {
            StartKind(15, 0, point, CursorSizeWE, true);
            return;
        }
        // The expansion mark in the overview can be dragged only when the view covers the whole
        // extent.
        if (r == HotOverviewExpansion && S >= D) {
            StartKind(16, 0, point, CursorSizeWE, true);
            return;
        }
        if (r == HotScalePrevious || r == HotScaleNext) {
            // m_Repeated is not cleared for this kind, because its release changes the page
            // without looking at it.
            m_RepeatTick = now + 500;
            StartKind(KindScalePageArrow, r - HotScalePrevious, point, CursorArrow, true);
            return;
        }
        // A trace under the pointer is moved vertically; an empty spot scrolls the picture if part
        // of the extent is out of view. Otherwise the search goes on with the higher regions.
        if (r == HotPlot) {
            const int channel = TraceHit(point, F);
            if (channel >= 0) {
                StartKind(1, channel, point, CursorSizeNS, true);
                return;
            }
            if (D > S) {
                StartKind(14, 0, point, CursorSizeWE, true);
                return;
            }
        }
    }
    // No region started a drag: a trigger-level marker under the point (not in the meter view).
    if (config.ViewMode != 2) {
        const int marker = HitMarker(F, point);
        if (marker >= 0)
            StartKind(KindTriggerLevel, marker, point, CursorSizeNS, true);
    }
}

// Finishes the drag according to its kind and then returns to the idle state. The release point is
// not used, so the last move decides the final value.
void CCanvas::OnLButtonUp(int /*keys*/, QPoint /*point*/)
{
    const int kind = m_HotKind.load();
    const int index = m_HotIndex.load();
    switch (kind) {
    case KindNone:
        return;
    case KindTriggerLevel:
        if (m_TriggerLevelPending) {
            // The index is a marker number, so half of it is the board. This call leaves out
            // ApplyHeld.
            Host().ApplyBoardSettings(index / 2, ICanvasHost::ApplyTrigger);
            m_TriggerLevelPending = 0;
        }
        Host().RequestRefresh(false);
        break;
    case KindOverviewArrow:
        // A button held long enough to repeat has already scrolled, so the release adds no further
        // step.
        if (!m_Repeated)
            Scroll(index == 0 ? cmd::ContextScroll.At(2) : cmd::ContextScroll.At(1));
        else
            Host().RequestRefresh(false);
        break;
    case KindScalePageArrow:
        if (index == 1)
            ++m_ScalePage;
        else if (m_ScalePage.load() > 0)
            --m_ScalePage;
        Host().RequestRefresh(false);
        break;
    case KindRecordArrow:
        if (!m_Repeated)
            StepRecordArrow();
        else
            Host().RequestRefresh(false);
        break;
    // These are the kinds that StartKind began without a redraw; they need none at the end either.
    // A new kind should be treated the same way in both places.
    case 2:
    case 3:
    case 4:
    case 10:
    case 11:
        break;
    default:
        Host().RequestRefresh(false);
        break;
    }
    // The reset must come after the switch, since StepRecordArrow reads m_HotIndex to learn which
    // arrow was pressed.
    m_HotKind = KindNone;
    m_HotIndex = 0;
    m_RepeatTick = 0;
    m_Cursor = CursorArrow;
}

// Ends a drag when the mouse capture goes elsewhere. Changes made by earlier moves stay, but the
// single step of an arrow is not carried out.
void CCanvas::OnCaptureChanged()
{
    if (m_HotKind.load() == KindNone)
        return;
    m_HotKind = KindNone;
    m_HotIndex = 0;
    m_RepeatTick = 0;
    m_Cursor = CursorArrow;
    Host().RequestRefresh(false);
}

// Chooses the command from the region or marker that the last OnMouseMove recorded, not from the
// point. The point serves only the search for a trace, which runs when the region gave no command.
void CCanvas::OnLButtonDblClk(int /*keys*/, QPoint point)
{
    const CConfig& config = CConfig::Instance();
    // A missing channel counts as disabled.
    const auto enabled = [&](int channel) {
        const CChannelConfig* ch = config.GetTrace(channel);
        return ch && !ch->Disabled;
    };
    // Board channels past the sixteenth have no configure command: nothing then.
    const auto configure = [](int channel) -> std::uint32_t {
        // Each group of channels has its own commands, counted from the start of the group:
        // channel 66 becomes math command 2. The value 0 stands for "no command" throughout this
        // method.
        if (channel >= 0 && channel < 16)
            return cmd::ConfigureInput.At(channel);
        if (channel >= 64 && channel < 72)
            return cmd::ConfigureMath.At(channel - 64);
        if (channel >= 72 && channel < 80)
            return cmd::ConfigureReference.At(channel - 72);
        return 0;
    };
    const FrontFrame F = TakeFront();
    const int r = m_HoverItem;
    std::uint32_t command = 0;
    int channel = -1;
    // A marker counts only when no region was recorded. Two markers share a board, so marker 5
    // opens the trigger command of board 2.
    if (r < 0 && m_HoverMarker >= 0) {
        // Boards past the eighth have no trigger command: nothing then.
        if (m_HoverMarker / 2 < kTriggerCommandBoards)
            command = cmd::ConfigureTrigger.At(m_HoverMarker / 2);
    } else if (r >= 0 && r < 80)
        channel = r;
    else if (r >= HotChannelCursor && r < HotExpansionMark)
        channel = (r - HotChannelCursor) / 2;
    else if (r >= HotChannelCursorReadout && r < HotChannelScale)
        channel = r - HotChannelCursorReadout;
    else if (r >= HotChannelScale && r < HotMathHorizontalScale)
        channel = r - HotChannelScale;
    // A disabled channel leaves the command at 0, so the search for a trace below still gets its
    // turn.
    if (channel >= 0) {
        if (enabled(channel))
            command = configure(channel);
    } else if (r >= HotMathHorizontalScale && r < HotScalePrevious) {
        // These regions belong to the math channels, which start at 64, so the offset from
        // HotMathHorizontalScale is added to that.
        if (enabled(64 + r - HotMathHorizontalScale))
            command = cmd::ConfigureHorizontal;
    } else {
        switch (r) {
        case 83:
        case 84:
        case 85:
        case 86:
        case 89:
        case 90:
        case 254:
        case 255:
        case 256:
        case 265:
        case 437:
            command = cmd::ConfigureHorizontal;
            break;
        case 442:
            command = F.facts.clockSourceIndex == 7 ? cmd::ViewBrowseFile : cmd::ConfigureHorizontal;
            break;
        case 257:
        case 258:
        case 262:
        case 440:
            command = cmd::ConfigureAcquire;
            break;
        case 259:
            // Browsing needs a capture that is held back and at least two records; otherwise the
            // double-click leads to the acquisition settings.
            command = Host().IsCaptureHeldBack() && F.facts.recordCount >= 2 ? cmd::ViewBrowseRecords
                                                                             : cmd::ConfigureAcquire;
            break;
        case 260:
        case 261:
            command = cmd::ViewBrowseRecords;
            break;
        case 87:
        case 251:
        case 441:
            command = cmd::ConfigureView;
            break;
        case HotPlugin:
            // The && binds tighter than the ?:, so plug-ins must be enabled and the selected one
            // configurable for its own command; any other case opens the general one.
            command = config.EnablePlugins && Host().IsSelectedPluginConfigurable()
                          ? cmd::ContextConfigureActivePlugin
                          : cmd::ConfigurePlugins;
            break;
        case HotTemperature:
            command = cmd::ToolsPowerMonitor;
            break;
        case HotMathCursorReadout:
            // The command == 0 condition ends the loop at the first enabled math channel. If none
            // is enabled, the command stays 0.
            for (int m = 0; m < std::clamp(config.MathChannelCount, 0, kMathChannelCount) && command == 0;
                 ++m)
                if (enabled(CDisplaySettings::kFirstMath + m))
                    command = cmd::ConfigureMath.At(m);
            break;
        default:
            break;
        }
    }
    // This also serves regions that have no command of their own.
    if (command == 0) {
        const int hit = TraceHit(point, F);
        if (hit >= 0)
            command = configure(hit);
    }
    if (command != 0)
        Host().PostCommand(command);
}

// Works out a new left edge p from the command and applies it only if it differs from P. The
// commands step by a whole view or a tenth of one, go to an end, centre the trigger or go to the
// last mouse point.
void CCanvas::Scroll(int command)
{
    const CConfig& config = CConfig::Instance();
    const FrontFrame F = TakeFront();
    const bool spectrum = config.ViewMode == 1;
    const double D = spectrum ? F.facts.spectrumFullSpan : F.facts.recordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double P = spectrum ? m_SpectrumStart.load() : m_HorzPosition.load();
    const double rate = F.facts.sampleRate;
    double p = P;
    switch (command) {
    case 32960:
        // Stops where the last full view begins: with D 10, S 3 and P 5 a whole step would show up
        // to 11, so p becomes 7 instead of 8.
        p = D <= (P + S) + S ? D - S : P + S;
        break;
    case 32961:
        p = P > S ? P - S : 0.0;
        break;
    case 32962:
        p = D <= P + S / 10 + S ? D - S : P + S / 10;
        break;
    case 32963:
        p = P > S / 10 ? P - S / 10 : 0.0;
        break;
    case 33005:
        // An extent that fits into the view has no later position, so it stays at 0.
        p = D > S ? D - S : 0.0;
        break;
    case 33006:
        p = 0.0;
        break;
    case 33007:
        if (!spectrum) {
            // Puts the trigger in the middle of the view: 5000 samples at 1 MHz are 5 ms, and with
            // 2 ms visible p is 4 ms. The limits keep the view inside the record.
            if (D > S && rate > 0.0)
                p = std::clamp(F.facts.preTriggerSamples / rate - S / 2, 0.0, D - S);
            break;
        }
        // The spectrum has no trigger time to centre on, so there the command acts like the
        // default.
        [[fallthrough]];
    default: {
        const Rect bar = F.layout.overviewBar;
        if (D > S && bar.Width() > 0) {
            const double f =
                spectrum ? config.SpectrumExpansionPosFraction : config.ScopeExpansionPosFraction;
            // Places the expansion point at the last mouse position in the overview bar. Halfway
            // along with D 10, S 2 and f 0.5, t is 5 and p is 4. At the right end t is held at 9,
            // so p is 8 and the view ends exactly at D.
            const double t =
                std::clamp(D * (m_LastMousePointX.load() - bar.left) / bar.Width(), 0.0, D - (1.0 - f) * S);
            p = std::max(0.0, t - f * S);
        }
        break;
    }
    }
    // Returning here when nothing moved avoids a needless redraw and leaves the persistence
    // picture alone.
    if (p == P)
        return;
    SetHorizontal(p);
    Host().RequestRefresh(false);
}

// Shows the next or previous record, depending on the arrow region that StartKind stored as the
// index, so it must run before the drag state is reset. With 5 records, index 4 is the last; at
// either end it just asks for a redraw.
void CCanvas::StepRecordArrow()
{
    const int index = m_HotIndex.load();
    const FrameFacts facts = TakeFront().facts;
    if (index == HotNextRecord && facts.recordIndex < facts.recordCount - 1)
        Host().ShowRecord(facts.recordIndex + 1);
    else if (index == HotPreviousRecord && facts.recordIndex > 0)
        Host().ShowRecord(facts.recordIndex - 1);
    else
        Host().RequestRefresh(false);
}
