/*
 * Computes the display's pixel geometry, keeps the visible window consistent with the record, and
 * draws the graticule and the persistence image. Relayout turns the client size and font into a
 * layout, then derives from it the plot clip, channel offsets, export headers and hot regions that
 * the drawing code reads. UpdateHorizontalPosition settles the time or frequency window and
 * requests a persistence clear when the time window changes. DrawWaveformArea consumes that
 * request, so a position update has to come first for the same frame to start from an empty image.
 */
#include "display/Canvas.h"

#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "display/ICanvasHost.h"
#include "display/ICanvasView.h"
#include "platform/Format.h"
#include "platform/Tick.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// The signed difference keeps the test right when the 32-bit tick wraps: with tick 0xFFFFFFF0 and
// now 0x10 the difference is 0x20, so the time has passed. It holds while the two are less than
// 2^31 ms apart, about 24 days.
bool Passed(std::uint32_t now, std::uint32_t tick)
{
    return static_cast<std::int32_t>(now - tick) >= 0;
}

} // namespace

// Works from its arguments alone. Vertically it fits eight divisions, six text rows with their
// spacing and 10 spare pixels; horizontally ten divisions in eleven parts of the width, which
// leaves a margin on both sides.
CCanvas::Layout CCanvas::ComputeLayout(int clientWidth, int clientHeight, int textHeight, int screenHeight,
                                       bool fullScreen)
{
    Layout L;
    const int h = textHeight;
    const int e = h / 5;
    L.clientWidth = clientWidth;
    L.clientHeight = clientHeight;
    L.textHeight = h;
    L.textSpacing = e;
    const int W = clientWidth;
    const int H = fullScreen && screenHeight > 0 ? screenHeight : clientHeight;
    // Rounding down to a multiple of 5 makes the minor tick, a fifth of a division, a whole number
    // of pixels. For a 1100 x 900 client and text height 15, e is 3, the height allows 782 / 8 =
    // 97 and the width 100, so d becomes 95.
    int d = 5 * (std::min((H - 6 * (h + e) - 10) / 8, W / 11) / 5);
    // The graticule steps by the division; a client too small for one keeps the smallest.
    d = std::max(d, 5);
    L.division = d;
    L.plotWidth = 10 * d;
    L.plotLeft = (W - 10 * d) / 2;
    L.plotRight = L.plotLeft + 10 * d;
    L.centerX = L.plotLeft + 5 * d;
    L.plotHeight = 8 * d;
    // Half of the height left over goes above the text row. In the example that is (900 - 760 -
    // 108 - 10) / 2 = 11. It turns negative when the minimum division needs more room than the
    // client has.
    const int m = (H - 8 * d - 6 * (h + e) - 10) / 2;
    L.textRow = Rect{L.plotLeft, m, L.plotRight, m + h};
    // The extra text height and 10 pixels below the text row hold the trigger marks and their
    // labels, which are drawn just above the plot.
    L.plotTop = m + 2 * h + 10;
    L.plotBottom = L.plotTop + 8 * d;
    L.centerY = L.plotTop + 4 * d;
    L.minorTick = d / 5;
    const int o = L.plotBottom;
    L.row1 = Rect{L.plotLeft, o + e + 5, L.plotRight, o + h + e + 5};
    L.overviewWidth = 8 * L.plotWidth / 10;
    const int barLeft = L.centerX - L.overviewWidth / 2;
    L.overviewBar = Rect{barLeft, o + h + 2 * e + 5, barLeft + L.overviewWidth, o + 2 * h + 2 * e + 5};
    L.row3 = Rect{L.plotLeft, o + 2 * h + 3 * e + 5, L.plotRight, o + 3 * h + 3 * e + 5};
    L.row4 = Rect{L.plotLeft, o + 3 * h + 4 * e + 5, L.plotRight, o + 4 * h + 4 * e + 5};
    return L;
}

// Has to run again after a change of client size, font or full-screen mode, because the pixel
// values stored here are not recomputed by the drawing methods.
void CCanvas::Relayout()
{
    const QFontMetrics metrics(m_Font);
    const int h = metrics.height();
    const int W = m_ClientWidth.load();
    const int clientH = m_ClientHeight.load();
    m_ClientRect = Rect{0, 0, W, clientH};
    Layout L = ComputeLayout(W, clientH, h, m_ScreenRect.Height(), S().FullScreen);
    L.textGap = TextWidth("   ");
    m_TextGap = L.textGap;
    m_Layout = L;

    // The outer graticule lines lie on plotRight and plotBottom themselves, so the clip reaches
    // one pixel further to include them.
    m_PlotClip = Rect{L.plotLeft, L.plotTop, L.plotRight + 1, L.plotBottom + 1};
    m_HaveClip = L.plotWidth > 0 && L.plotHeight > 0;
    if (!m_HaveClip)
        LogPrintf("[047] CreateClipRegion failed -- %d", 0);

    CGlobal& global = CGlobal::Instance();
    global.m_plotRect = CGlobal::PlotRect(L.plotLeft, L.plotTop, L.plotRight, L.plotBottom);
    global.m_plotScale = L.division;

    // The channels' rows and cursors in pixels from the plot top.
    for (int i = 0; i < CDisplaySettings::kChannelCount; ++i) {
        // Positions are kept as fractions of the plot height, so markers and cursors hold their
        // relative place when the window is resized: 0.5 of 760 pixels gives 380.
        const CDisplayChannelSettings& c = S().Channels[i];
        for (int v = 0; v < 3; ++v)
            m_ViewOffsets[static_cast<std::size_t>(i)][static_cast<std::size_t>(v)] =
                static_cast<std::int32_t>(L.plotHeight * c.VerticalPosFraction[v]);
        for (int k = 0; k < 2; ++k)
            m_CursorOffsets[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] =
                static_cast<std::int32_t>(L.plotHeight * c.CursorOffsetsFraction[k]);
        // Views 0 and 1 also have offset arrays of their own; the trigger level markers and the
        // sample read-out use the scope one whatever the current view is.
        m_ScopeOffsets[static_cast<std::size_t>(i)] = m_ViewOffsets[static_cast<std::size_t>(i)][0];
        m_SpectrumOffsets[static_cast<std::size_t>(i)] = m_ViewOffsets[static_cast<std::size_t>(i)][1];
    }

    // Image export covers the client area, its width a multiple of 16.
    BitmapInfo info;
    // Rounds up to the next multiple of 16: 1100 becomes 1104, while 1104 stays as it is.
    info.width = (W + 15) & ~15;
    info.height = clientH;
    info.bitsPerPixel = m_Images[0].depth();
    info.rowBytes = info.width * info.bitsPerPixel / 8;
    platform::BitmapInfoHeader dib;
    dib.biWidth = info.width;
    dib.biHeight = clientH;
    dib.biBitCount = 24;
    // Rows of a 24-bit DIB are padded to four bytes: a width of 1104 gives (26496 + 31) / 8 =
    // 3315, masked to 3312. Limiting the height to zero keeps a negative value from becoming a
    // huge unsigned size.
    dib.biSizeImage = (((static_cast<std::uint32_t>(dib.biWidth) * 24 + 31) / 8) & ~3u) *
                      static_cast<std::uint32_t>(std::max(clientH, 0));
    {
        // Both headers are replaced under one lock, so a reader holding it gets a matching pair.
        const std::lock_guard lock(m_StatusLock);
        m_BitmapInfo = info;
        m_DibHeader = dib;
    }

    // Status items; the left-hand ones are lined up again by every frame.
    const int top = L.textRow.top;
    SetItem(HotPlot, L.plotLeft, L.plotTop, L.plotWidth + 1, L.plotHeight + 1);
    SetItem(HotAcquireState, L.centerX, top, 0, h, false);
    SetItem(HotElapsed, L.centerX, top, 0, h, false);
    SetItem(HotTemperature, L.centerX, top, TextWidth("000-C"), QFontMetrics(m_Font).height(), true);
    const int quarter = L.plotLeft + 3 * L.plotWidth / 4;
    const int counterWidth = TextWidth("1 / 1");
    SetItem(HotRecordCounter, quarter - L.textGap - counterWidth, top, counterWidth, h);
    // Read back after SetItem so that the two record arrows sit against the counter's left edge.
    const Rect counter = m_HotRegions[HotRecordCounter].rect;
    SetItem(HotNextRecord, counter.left - 10, top, 10, h / 2, false);
    SetItem(HotPreviousRecord, counter.left - 10, top + h / 2 + 1, 10, 6, false);
    SetItem(HotTimestamp, quarter, top, TextWidth(platform::Format("%.9lf", 0.0)), h);
    SetItem(HotSamples, L.plotLeft, top, 0, h);
    SetItem(HotTransfer, L.plotLeft, top, TextWidth("ADMA-NPT"), h);
    const int pluginWidth = TextWidth(m_LabelPlugin);
    SetItem(HotPlugin, L.plotLeft + L.plotWidth / 4 - pluginWidth / 2, top, pluginWidth, h);
    SetItem(HotApiTrace, L.plotLeft + L.plotWidth / 8, top, pluginWidth, h);
    SetItem(HotSampleRate, L.plotRight, top, 0, h);
    SetItem(HotClockSource, L.plotRight, top, 0, h);
    SetItem(HotExpansionReadout, L.row1.left, L.row1.top, 0, h, false);
    SetItem(HotHorizontalScale, L.row3.left, L.row3.top, 0, h, false);
    const int middle3 = (L.row3.top + L.row3.bottom) / 2;
    SetItem(HotScalePrevious, L.row3.left, middle3 - 5, 5, 10, false);
    SetItem(HotScaleNext, L.row3.right - 5, middle3 - 5, 5, 10, false);
    const Rect& bar = L.overviewBar;
    SetItem(HotOverviewLeft, bar.left - 6, bar.top, 5, bar.Height(), false);
    SetItem(HotOverviewRight, bar.right + 1, bar.top, 5, bar.Height(), false);
    SetItem(HotTriggerPositionMark, bar.left, bar.top, 0, bar.Height() / 2, false);
    SetItem(HotTriggerDelayMark, bar.left, bar.top, 0, bar.Height() / 2, false);
    SetItem(HotExpansionMark, L.centerX, L.plotBottom + 1, 0, 6, false);
    const int barMiddle = (bar.top + bar.bottom) / 2;
    SetItem(HotOverviewExpansion, L.centerX, barMiddle + 1, 0, bar.bottom - barMiddle - 1, false);
    for (int i = 0; i < 64; ++i)
        SetItem(HotMeterReadout + i, L.plotLeft, L.plotTop, L.plotWidth, 0, false);

    // The next record information recomputes its texts.
    m_SampleRate = 0.0;
    m_ClockSourceIndex = -1;
    m_PrevSamplesPerRecord = -1;
}

// Compares the span, duration and position with those of the previous call to tell a new record, a
// pan and a zoom apart. A zoom holds the time under the expansion point: from position 10 and span
// 4 with fraction 0.25 that time is 11, so a span of 2 starts at 10.5. The return value is the
// record's sample count in both views.
int CCanvas::UpdateHorizontalPosition()
{
    const CDisplaySettings& s = S();
    if (s.View() == 1) {
        const double span = m_SpectrumSpan.load();
        // The start is recomputed just when the span changes, so a start set while the span stays
        // the same is kept.
        if (span != m_PrevSpectrumSpan) {
            double fraction = s.ExpansionPosFractions[1];
            double frequency = m_SpectrumExpansionFreq.load();
            if (span < m_SpectrumFullSpan) {
                // The expansion frequency stays at its fraction of the plot unless the window
                // would begin below zero. At 3 MHz, span 10 MHz and fraction 0.5 the start would
                // be -2 MHz, so it becomes 0 and the fraction moves to 0.3.
                double start = frequency - span * fraction;
                if (start < 0.0) {
                    start = 0.0;
                    fraction = span > 0.0 ? frequency / span : 0.0;
                }
                m_SpectrumStart = start;
            } else {
                // The window covers the full spectrum, so it starts at zero and the fraction is
                // what follows the frequency.
                m_SpectrumStart = 0.0;
                frequency = std::min(frequency, m_SpectrumFullSpan);
                m_SpectrumExpansionFreq = frequency;
                fraction = span > 0.0 ? frequency / span : 0.0;
            }
            if (fraction != s.ExpansionPosFractions[1]) {
                // The setting is the UI thread's to write; this frame and the next ones use it now.
                m_Settings.ExpansionPosFractions[1] = fraction;
                {
                    const std::lock_guard lock(m_SettingsLock);
                    m_Published.ExpansionPosFractions[1] = fraction;
                }
                if (m_pView)
                    m_pView->Post(
                        [fraction] { CConfig::Instance().SpectrumExpansionPosFraction = fraction; });
            }
            m_PrevSpectrumSpan = span;
        }
        return m_SamplesPerRecord;
    }

    const double span = m_VisibleSpan.load();
    const double duration = m_RecordDuration;
    const double fraction = s.ExpansionPosFractions[0];
    double position = m_HorzPosition.load();
    const bool haveBuffers = !m_pCaptureBuffers.empty() && m_pCaptureBuffers[0];
    bool changed = false;
    bool limit = true;
    if (haveBuffers) {
        // A record shorter than the window is centred, which makes the position negative: 1 ms in
        // a 2 ms window starts at -0.5 ms. The limit is switched off because it would push that
        // back to zero.
        if (span > duration) {
            position = (duration - span) / 2.0;
            limit = false;
            changed = duration != m_PrevDuration || span != m_PrevSpan;
        } else if (duration != m_PrevDuration || m_SamplesPerRecord != m_PrevSamplesPerRecord) {
            // A record of another length keeps the expansion point at the same relative place.
            // With position 2, span 1, fraction 0.5 and duration 10 the point lies at a quarter;
            // at duration 20 the new position is 4.5, which puts it at 5. The duration test also
            // avoids a division by zero on the first record.
            if (!m_PositionSetExplicitly.load() && m_PrevDuration > 0.0)
                position =
                    (fraction * m_PrevSpan + m_PrevPosition) / m_PrevDuration * duration - span * fraction;
        } else if (span == m_PrevSpan) {
            // A pan: the position is taken as it was set and counts as a change if it differs from
            // the last one.
            limit = false;
            changed = position != m_PrevPosition;
        } else if (!m_PositionSetExplicitly.load()) {
            // A zoom; a position the caller set with the new span is kept as it is.
            position = (m_PrevSpan - span) * fraction + m_PrevPosition;
        }
    } else {
        changed = true;
        if (span > duration) {
            position = (duration - span) / 2.0;
            limit = false;
        } else if (m_CenterOnTrigger) {
            // Centring is a one-time request, cleared here so that later calls leave the position
            // alone.
            position = m_TriggerTime - span / 2.0;
            m_CenterOnTrigger = 0;
        }
    }
    if (limit) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        position = std::clamp(position, 0.0, std::max(duration - span, 0.0));
        changed = true;
    }
    m_HorzPosition = position;
    m_PrevSpan = span;
    m_PrevPosition = position;
    m_PrevDuration = duration;
    CGlobal::Instance().m_plotZoomStart = position;
    if (changed) {
        // Traces accumulated for the old window no longer line up with the new one, so the
        // persistence image has to start over.
        m_ClearPersistence = 1;
        ICanvasHost& host = Host();
        host.ComputePixfoldParameters(false);
        bool allPixfold = haveBuffers;
        // One missing buffer, or one without Pixfold data, is enough to rule out the reread below.
        for (CCaptureBuffer* b : m_pCaptureBuffers)
            allPixfold = allPixfold && b && b->PixfoldPresent;
        // Boards are read again for the new window just while no acquisition runs. The display
        // buffers are fetched after a successful read, so the record information comes from the
        // new data.
        if (allPixfold && !host.IsAcquisitionRunning() && host.ReadBoardData(false))
            UpdateRecordInfo(host.GetDisplayBuffers(), m_RecordIndex);
    }
    // An explicit position counts for one call; afterwards zooms and new records move the window
    // by the expansion point again.
    m_PositionSetExplicitly = 0;
    m_PrevSamplesPerRecord = m_SamplesPerRecord;
    return m_SamplesPerRecord;
}

// With persistence, new traces are added to a kept image that is then copied to the back buffer;
// without it the area is drawn afresh.
void CCanvas::DrawWaveformArea(QPainter& back)
{
    if (S().DisplayStyle == 0 || m_PersistImage.isNull()) {
        DrawGraticule(back);
        DrawWaveforms(back);
        return;
    }
    const std::uint32_t now = platform::GetTickCount();
    // Reading and clearing in one atomic step means a request made after this point is kept for
    // the next frame.
    const bool requested = m_ClearPersistence.exchange(0) != 0;
    const bool expired = !S().PersistForever && S().PersistTime_ms != 0 && Passed(now, m_PersistRefreshTick);
    const bool empty = m_pCaptureBuffers.empty() || !m_pCaptureBuffers[0];
    QPainter persist(&m_PersistImage);
    persist.setFont(m_Font);
    // Drawing the graticule fills the background first, and this is what erases the old traces.
    // When it is skipped, new waveforms land on top of the earlier ones.
    if (empty || expired || requested) {
        DrawGraticule(persist);
        m_PersistRefreshTick = now + S().PersistTime_ms;
    }
    DrawWaveforms(persist);
    // The painter has to finish with the image before the image serves as a source.
    persist.end();
    back.drawImage(QPoint(0, 0), m_PersistImage, m_ClientRect.ToQRect());
}

void CCanvas::DrawGraticule(QPainter& p)
{
    const Layout& L = m_Layout;
    p.fillRect(m_ClientRect.ToQRect(), Colour(m_BackgroundColor.load()));
    const int d = L.division;
    const int minor = std::max(L.minorTick, 1);
    // The loops below step by d and would not end with a step of zero; minor is held at 1 or more
    // for the same reason.
    if (d <= 0)
        return;
    p.setPen(QPen(Colour(m_GraticuleColor.load()), 1));
    p.setBrush(Qt::NoBrush);
    // Borrows the trace point buffer to save an allocation. It is cleared before use and by flush,
    // so no dots are left behind for the next user.
    std::vector<QPoint>& dots = m_TracePoints;
    dots.clear();
    auto flush = [&] {
        if (!dots.empty())
            p.drawPoints(dots.data(), static_cast<int>(dots.size()));
        dots.clear();
    };
    const int left = L.plotLeft;
    const int right = L.plotRight;
    const int top = L.plotTop;
    const int bottom = L.plotBottom;
    const int cx = L.centerX;
    const int cy = L.centerY;
    const int style = S().GraticuleStyles[S().View() == 1 ? 1 : 0];
    switch (style) {
    case 1: // grid solid
        for (int x = left; x <= right; x += d)
            p.drawLine(x, top, x, bottom);
        for (int y = top; y <= bottom; y += d)
            p.drawLine(left, y, right, y);
        break;
    case 2: // grid dotted
        for (int x = left; x <= right; x += d)
            for (int y = top; y <= bottom; y += minor)
                dots.emplace_back(x, y);
        // The left and right edges are left out because the column loop has already dotted them.
        for (int y = top; y <= bottom; y += d)
            for (int x = left + minor; x < right; x += minor)
                dots.emplace_back(x, y);
        flush();
        break;
    case 3: { // cross hairs
        p.save();
        // Keeps the crosses on the border from reaching outside the plot.
        p.setClipRect(m_PlotClip.ToQRect());
        const int from = L.tickHalfSize / 2 + 1;
        for (int x = left; x <= right; x += d) {
            for (int y = top; y <= bottom; y += d) {
                p.drawLine(x - from, y, x + L.tickHalfSize - 1, y);
                p.drawLine(x, y - from, x, y + L.tickHalfSize - 1);
            }
        }
        p.restore();
        break;
    }
    default: { // full
        p.drawRect(left, top, right - left, bottom - top);
        for (int k = 1; k < L.horzDivisions; ++k) {
            const int x = left + k * d;
            // The centre column is a solid line, the other inner columns are dotted at minor
            // steps; the rows below follow the same rule.
            if (x == cx) {
                p.drawLine(x, top, x, bottom);
                continue;
            }
            for (int y = top; y <= bottom; y += minor)
                dots.emplace_back(x, y);
        }
        for (int k = 1; k < L.vertDivisions; ++k) {
            const int y = top + k * d;
            if (y == cy) {
                p.drawLine(left, y, right, y);
                continue;
            }
            for (int x = left; x <= right; x += minor)
                dots.emplace_back(x, y);
        }
        // One dot beside the border and centre lines at each minor step forms the small ticks. The
        // loops for offset 2 add a second dot at whole divisions, which makes those ticks longer.
        // On the border the dots go inwards only.
        for (const int x : {left + 1, cx - 1, cx + 1, right - 1})
            for (int y = top; y <= bottom; y += minor)
                dots.emplace_back(x, y);
        for (const int y : {top + 1, cy - 1, cy + 1, bottom - 1})
            for (int x = left; x <= right; x += minor)
                dots.emplace_back(x, y);
        for (const int x : {left + 2, cx - 2, cx + 2, right - 2})
            for (int y = top; y <= bottom; y += d)
                dots.emplace_back(x, y);
        for (const int y : {top + 2, cy - 2, cy + 2, bottom - 2})
            for (int x = left; x <= right; x += d)
                dots.emplace_back(x, y);
        flush();
        break;
    }
    }
}
