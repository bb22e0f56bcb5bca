/*
 * Keeps the facts about the record on display and paints the text rows around the plot: status,
 * warnings and scales. UpdateRecordInfo takes the facts from the first capture buffer, or from the
 * settings when there is none, and the drawing methods read them from members. In the status row
 * items are placed from the hot regions of their neighbours, so PlaceStatusRow comes first and the
 * order of the calls matters. Frames fill m_HotRegions and m_Texts; the acquire state, elapsed
 * time and record counter can also be repainted directly on the front image under m_StatusLock.
 */
#include "display/Canvas.h"

#include "board/CaptureBuffer.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "display/CanvasTip.h"
#include "display/ICanvasHost.h"
#include "display/ICanvasView.h"
#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Tick.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// The signed difference keeps the test right when the 32-bit tick count wraps: now = 5 and tick =
// 0xFFFFFFF0 differ by 21, so the tick has passed. It holds while the two are less than 2^31 ms,
// about 24 days, apart.
bool Passed(std::uint32_t now, std::uint32_t tick)
{
    return static_cast<std::int32_t>(now - tick) >= 0;
}

// The states that show the time spent in them (display only for single-record captures).
bool ShowsElapsed(int state, int recordCount)
{
    switch (state) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 10:
    case 12:
        return true;
    case 7:
        return recordCount == 1;
    default:
        return false;
    }
}

// The outline takes the colour in both cases; only the inside depends on filled. The brush is
// reset at the end, so that a shape drawn later with this painter is not filled by accident. The
// pen keeps the arrow's colour.
void Arrow(QPainter& p, const QPoint (&points)[3], const QColor& colour, bool filled)
{
    p.setPen(colour);
    p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawPolygon(points, 3);
    p.setBrush(Qt::NoBrush);
}

} // namespace

// Replaces the record facts and refits the items whose text changed. A missing first buffer, or
// one without records, falls back to the settings. The span does not own the buffer pointers, so
// their array has to stay alive for as long as the drawing methods use m_pCaptureBuffers. m_Layout
// must be up to date, as items are placed from it.
void CCanvas::UpdateRecordInfo(std::span<CCaptureBuffer* const> buffers, int record)
{
    m_pCaptureBuffers = buffers;
    const CDisplaySettings& s = S();
    CCaptureBuffer* b = buffers.empty() ? nullptr : buffers[0];
    double rate;
    if (b && b->RecordsPerCapture >= 1) {
        // An index outside the buffer is logged and replaced by record 0, so m_RecordIndex stays
        // within the record count: with 10 records, 10 becomes 0.
        if (record < 0 || record >= static_cast<int>(b->RecordsPerCapture)) {
            LogPrintf("[052] Invalid record %d max %d", record, static_cast<int>(b->RecordsPerCapture));
            record = 0;
        }
        rate = b->SamplesPerSecond;
        m_SamplesPerRecord = static_cast<int>(b->SamplesPerRecord);
        // The buffer's own duration wins; without one it is worked out from the samples, 1000 at 1
        // MHz giving 0.001 s. A rate of zero gives 0 rather than a division by zero.
        m_RecordDuration = b->SecondsPerRecord > 0.0 ? b->SecondsPerRecord
                           : rate > 0.0              ? b->SamplesPerRecord / rate
                                                     : 0.0;
        m_PreTriggerSamples = static_cast<int>(b->PreTriggerSamples);
        m_TriggerDelaySamples = b->TriggerDelaySamples;
        m_TriggerTime = rate > 0.0 ? m_PreTriggerSamples / rate : 0.0;
        m_RecordCount = static_cast<int>(b->RecordsPerCapture);
        m_RecordIndex = record;
    } else {
        rate = s.SampleRateHz;
        m_SamplesPerRecord = static_cast<int>(s.SamplesPerRecord);
        m_RecordDuration = rate > 0.0 ? m_SamplesPerRecord / rate : 0.0;
        m_PreTriggerSamples = s.PreTriggerSamples;
        m_TriggerDelaySamples = s.TrigDelaySamples;
        m_TriggerTime = rate > 0.0 ? m_PreTriggerSamples / rate : 0.0;
        m_MeterFrameCount = 0;
        PublishMeter(0);
        m_Mark.active = 0;
        {
            // m_UiMark is written under m_SettingsLock, which the inner block releases before the
            // tip's Hide is posted. The tip is used on the UI thread, so it is hidden by a posted
            // call and not directly.
            const std::lock_guard lock(m_SettingsLock);
            m_UiMark.active = 0;
        }
        if (m_Tip && m_pView)
            m_pView->Post([tip = m_Tip.get()] { tip->Hide(); });
        // One record with index 0 makes the counter read 1 / 1 and keeps the record arrows hidden.
        m_RecordIndex = 0;
        m_RecordCount = 1;
    }

    const int top = m_Layout.textRow.top;
    const int h = m_Layout.textHeight;
    const int clock = s.ClockSourceId >= 0 && s.ClockSourceId < kClockSourceCount ? s.ClockSourceId : 0;
    const bool rateChanged = rate != m_SampleRate;
    if (rateChanged) {
        m_SampleRate = rate;
        CGlobal::Instance().m_plotSampleRate = rate;
        m_SampleRateText = FormatSiValue(rate, "S/s");
        const int w = TextWidth(m_SampleRateText);
        SetItem(HotSampleRate, m_Layout.plotRight - w, top, w, h);
    }
    // The clock name hangs on the left edge of the sample rate, and the time stamp on that of the
    // clock name. A new rate therefore moves all three, and the rate must be placed first. The
    // stamp keeps its width and only shifts.
    if (rateChanged || clock != m_ClockSourceIndex) {
        m_ClockSourceIndex = clock;
        const int w = TextWidth(m_ClockSourceNames[static_cast<std::size_t>(clock)]);
        const int right = m_HotRegions[HotSampleRate].rect.left - m_TextGap / 2;
        SetItem(HotClockSource, right - w, top, w, h);
        Rect& stamp = m_HotRegions[HotTimestamp].rect;
        const int width = stamp.Width();
        stamp.right = m_HotRegions[HotClockSource].rect.left - m_TextGap;
        stamp.left = stamp.right - width;
        m_CenterOnTrigger = 1;
    }
    if (m_SamplesPerRecord != m_PrevSamplesPerRecord) {
        const auto n = static_cast<std::uint32_t>(std::max(m_SamplesPerRecord, 0));
        // 9999 samples are written out in full; from 10000 on the SI form keeps the text short.
        m_SamplesText = n > 9999 ? FormatSiValue(n, "S") : platform::Format("%u S", n);
        const int w = TextWidth(m_SamplesText);
        SetItem(HotSamples, m_Layout.plotLeft, top, w, h);
        SetItem(HotTransfer, m_Layout.plotLeft + w + m_TextGap, top, TextWidth("ADMA-NPT"), h);
        m_CenterOnTrigger = 1;
    }
    CGlobal::Instance().m_plotValue = m_RecordDuration;
    // The spectrum reaches up to half the sample rate, so 1 MHz gives 500 kHz. The -1 put into
    // m_PrevSpectrumSpan equals no real span, which makes a later comparison with it see a change.
    if (rate / 2.0 != m_SpectrumFullSpan) {
        m_SpectrumFullSpan = rate / 2.0;
        m_PrevSpectrumSpan = -1.0;
    }
}

// Adds up the widths the whole row needs, widens the row beyond the plot if they do not fit, and
// then fixes the centre of the state label and the places of the right-hand items. It uses the
// largest or a sample text for items that vary, to keep the row steady.
void CCanvas::PlaceStatusRow()
{
    const Layout& L = m_Layout;
    const int g = m_TextGap;
    const int top = L.textRow.top;
    const int h = L.textHeight;
    const std::string& clock = m_ClockSourceNames[static_cast<std::size_t>(
        std::clamp(m_ClockSourceIndex, 0, kClockSourceCount - 1))];
    const int rate = TextWidth(m_SampleRateText);
    const int clockWidth = TextWidth(clock);
    const int stamp = std::max(m_HotRegions[HotTimestamp].rect.Width(), TextWidth(m_Texts[TextTimestamp]));
    // The index shown never exceeds the count, so the count written twice has the most digits the
    // counter can reach: 7 / 120 is measured as 120 / 120.
    const int counter = TextWidth(platform::Format("%d / %d", m_RecordCount, m_RecordCount));
    // The sample texts for the transfer mode and the temperature are those that DrawTransferMode
    // and DrawTemperature use for their regions. Change them together, or the sum no longer
    // matches the items drawn.
    const int left = TextWidth(m_SamplesText) + g + TextWidth("ADMA-NPT") + g + TextWidth(m_LabelPlugin) + g +
                     TextWidth(m_LabelApiLog) + g + TextWidth("000-C");
    const int right = counter + g + stamp + g + clockWidth + g / 2 + rate;
    int state = 0;
    for (const std::string& name : m_StateNames)
        state = std::max(state, TextWidth(name));
    const int elapsed = TextWidth("0:00:00");
    const int need = left + g + state + g + elapsed + g + right;

    int rowLeft = L.plotLeft;
    int rowRight = L.plotRight;
    if (need > rowRight - rowLeft) {
        // Into the margins, evenly, as far as the client area goes less a space at either edge,
        // so that no glyph meets the canvas's border.
        const int edge = std::min(TextWidth(" "), L.clientWidth / 4);
        // With a client width of 800, edge 4, centerX 480 and need 700, the left end is first 130.
        // The right end would be 830 and is cut to 796, so the left end moves back to 96 and the
        // row regains its 700 pixels.
        const int width = std::min(need, L.clientWidth - 2 * edge);
        rowLeft = std::max(edge, L.centerX - width / 2);
        rowRight = std::min(L.clientWidth - edge, rowLeft + width);
        rowLeft = std::max(edge, rowRight - width);
    }
    m_StatusLeft = rowLeft;
    m_StatusRight = rowRight;
    // The state label stays centred on the plot unless it would meet its neighbours.
    const int lowest = rowLeft + left + g + state / 2;
    const int highest = rowRight - right - g - elapsed - g - (state - state / 2);
    // The lower bound is applied last and so wins when the two conflict: centerX 400, highest 390
    // and lowest 420 give 420. The left-hand items stay uncovered, and the right-hand side has to
    // give way, as DrawRecordCounter does.
    m_StatusCenterX = std::max(std::min(L.centerX, highest), lowest);
    m_StatusStateRight = m_StatusCenterX + (state - state / 2);

    // The right-hand items from the row's right end.
    SetItem(HotSampleRate, rowRight - rate, top, rate, h);
    SetItem(HotClockSource, rowRight - rate - g / 2 - clockWidth, top, clockWidth, h);
    Rect& stampItem = m_HotRegions[HotTimestamp].rect;
    // The width is still that of the stamp placed before; DrawStatusTexts fits the left edge to
    // the new text and leaves this right edge alone.
    const int width = stampItem.Width();
    stampItem.right = m_HotRegions[HotClockSource].rect.left - g;
    stampItem.left = stampItem.right - width;
}

// The left-hand items form a chain, samples, transfer mode, plugin, API log, in which each starts
// from the right edge of the one before. On the right, the counter needs the final left edge of
// the time stamp. Moving a call ahead of its neighbour would place it from an outdated region.
void CCanvas::DrawStatusTexts(QPainter& p)
{
    PlaceStatusRow();
    const CDisplaySettings& s = S();
    const int top = m_Layout.textRow.top;
    const int h = m_Layout.textHeight;
    const platform::COLORREF cursor = s.CursorColor();
    const platform::COLORREF graticule = m_GraticuleColor.load();
    const platform::COLORREF background = m_BackgroundColor.load();
    CCaptureBuffer* first = m_pCaptureBuffers.empty() ? nullptr : m_pCaptureBuffers[0];

    // 1-4: the left-hand items, one after another.
    const int samplesWidth = DrawText(p, m_StatusLeft, top, m_SamplesText, cursor);
    m_Texts[TextSamples] = m_SamplesText;
    SetItem(HotSamples, m_StatusLeft, top, samplesWidth, h);
    DrawTransferMode(p);
    DrawPluginState(p);
    const int apiLeft = m_HotRegions[HotPlugin].rect.right + m_TextGap;
    const int apiWidth = TextWidth(m_LabelApiLog);
    p.fillRect(apiLeft, top, apiWidth, h, Colour(background));
    DrawText(p, apiLeft, top, m_LabelApiLog, graticule);
    m_Texts[TextApiTrace] = m_LabelApiLog;
    SetItem(HotApiTrace, apiLeft, top, apiWidth, h);

    // 5. Sample rate and clock source.
    DrawText(p, m_HotRegions[HotSampleRate].rect.left, top, m_SampleRateText, cursor);
    m_Texts[TextSampleRate] = m_SampleRateText;
    const std::string& clock =
        m_ClockSourceNames[static_cast<std::size_t>(std::clamp(m_ClockSourceIndex, 0, 14))];
    DrawText(p, m_HotRegions[HotClockSource].rect.left, top, clock, cursor);
    m_Texts[TextClockSource] = clock;

    // 6. Record time stamp.
    const double stampValue = first ? first->GetRecordTimestamp(m_RecordIndex) : 0.0;
    const std::string stamp = platform::Format("%.9f", stampValue);
    const int stampWidth = TextWidth(stamp);
    Rect& stampItem = m_HotRegions[HotTimestamp].rect;
    // The right end stays and the left one follows the text's width. This has to be settled before
    // the counter is drawn, which ends one gap to the left of it.
    stampItem.left = stampItem.right - stampWidth;
    DrawText(p, stampItem.left, top, stamp, first ? cursor : graticule);
    m_Texts[TextTimestamp] = stamp;
    m_HotRegions[HotTimestamp].visible = 1;

    // 7-9.
    m_Texts[TextRecordCounter] = platform::Format("%d / %d", m_RecordIndex + 1, m_RecordCount);
    // The counter goes first because the arrows are placed from its rectangle.
    DrawRecordCounter(false, p);
    DrawRecordArrows(p);
    DrawAcquireState(false);
}

// The default label in the graticule colour stands for no buffer or a plain one. PixfoldPresent is
// tested before the streaming flags and wins over them. A streaming buffer with neither layout
// flag keeps the default label, but in the cursor colour; with both flags set, ADMA-CPF is shown.
void CCanvas::DrawTransferMode(QPainter& p)
{
    CCaptureBuffer* b = m_pCaptureBuffers.empty() ? nullptr : m_pCaptureBuffers[0];
    const platform::COLORREF cursor = S().CursorColor();
    std::string text = m_LabelAutoDma;
    platform::COLORREF colour = m_GraticuleColor.load();
    if (b && b->PixfoldPresent) {
        text = m_LabelPixfold;
        colour = cursor;
    } else if (b && ((b->Flags & CCaptureBuffer::FlagStreaming) || b->StreamLayout)) {
        if (b->Flags & CCaptureBuffer::FlagNoPreTriggerGap)
            text = "ADMA-CPF";
        else if (b->Flags & CCaptureBuffer::FlagChannelMajor)
            text = "ADMA-NPT";
        colour = cursor;
    }
    const int left = m_HotRegions[HotSamples].rect.right + m_TextGap;
    const int top = m_Layout.textRow.top;
    DrawText(p, left, top, text, colour);
    m_Texts[TextTransfer] = text;
    // The region has one width whatever the text, so the plugin label and the items after it do
    // not move when the mode changes.
    SetItem(HotTransfer, left, top, TextWidth("ADMA-NPT"), m_Layout.textHeight);
}

void CCanvas::DrawPluginState(QPainter& p)
{
    const CDisplaySettings& s = S();
    const int left = m_HotRegions[HotTransfer].rect.right + m_TextGap;
    const int top = m_Layout.textRow.top;
    const int h = m_Layout.textHeight;
    const int w = TextWidth(m_LabelPlugin);
    const platform::COLORREF background = m_BackgroundColor.load();
    platform::COLORREF text = m_GraticuleColor.load();
    platform::COLORREF box = background;
    if (s.EnablePlugins) {
        text = s.CursorColor();
        // Swapping the two colours inverts the label while captures are held back. The host is
        // asked only when plugins are enabled; when they are off, the label is in the graticule
        // colour.
        if (Host().IsCaptureHeldBack())
            std::swap(text, box);
    }
    p.fillRect(left, top, w, h, Colour(box));
    DrawText(p, left, top, m_LabelPlugin, text);
    m_Texts[TextPlugin] = m_LabelPlugin;
    SetItem(HotPlugin, left, top, w, h);
}

// For a new frame, measures the counter text and places it to the left of the time stamp. With
// front set it measures nothing: it paints the stored m_FrontStatus text into the rectangle
// already in m_FrontHot, marks it visible and asks the view to repaint that area. The caller then
// supplies a painter on the front image.
void CCanvas::DrawRecordCounter(bool front, QPainter& p)
{
    auto& hot = front ? m_FrontHot : m_HotRegions;
    HotRegion& counter = hot[HotRecordCounter];
    if (front) {
        const StatusFacts& f = m_FrontStatus;
        const Rect r = counter.rect;
        p.fillRect(r.ToQRect(), Colour(f.background));
        DrawText(p, r.left, r.top, f.counterText, f.counterColor);
        counter.visible = 1;
        if (m_pView)
            m_pView->Invalidate(r.ToQRect());
        return;
    }
    const bool haveBuffer = !m_pCaptureBuffers.empty() && m_pCaptureBuffers[0];
    const std::string& text = m_Texts[TextRecordCounter];
    const int w = TextWidth(text);
    const int right = m_HotRegions[HotTimestamp].rect.left - m_TextGap;
    const int top = m_Layout.textRow.top;
    // In a row too narrow for both, the state label keeps its place and the counter yields.
    if (right - w < m_StatusStateRight + m_TextGap) {
        // The rectangle is recorded although nothing is drawn, because DrawRecordArrows still
        // takes its position from it.
        SetItem(HotRecordCounter, right - w, top, w, m_Layout.textHeight, false);
        return;
    }
    DrawText(p, right - w, top, text, haveBuffer ? S().CursorColor() : m_GraticuleColor.load());
    SetItem(HotRecordCounter, right - w, top, w, m_Layout.textHeight);
}

void CCanvas::DrawRecordArrows(QPainter& p)
{
    int state;
    {
        // The state is copied and the lock released before any painting starts.
        const std::lock_guard lock(m_StatusLock);
        state = m_AcquireState;
    }
    const Rect counter = m_HotRegions[HotRecordCounter].rect;
    const int x = counter.left - m_TextGap;
    const int stateRight = m_HotRegions[HotAcquireState].rect.right;
    // Arrows need a second record to go to, a stopped acquisition and 10 free pixels beside the
    // state label, which is their own width.
    if (m_RecordCount <= 1 || state != kStateStopped || x - stateRight < 10) {
        HideItem(HotNextRecord);
        HideItem(HotPreviousRecord);
        return;
    }
    const QColor cursor = Colour(S().CursorColor());
    const QColor graticule = Colour(m_GraticuleColor.load());
    const int kind = m_HotKind.load();
    const int index = m_HotIndex.load();
    const int t = counter.top;
    // At the first of five records only the next arrow is enabled, at the last only the previous
    // one. A disabled arrow is drawn in the graticule colour and is not filled under the mouse.
    const bool nextEnabled = m_RecordIndex < m_RecordCount - 1;
    const bool previousEnabled = m_RecordIndex > 0;
    const QPoint up[3] = {{x - 5, t}, {x - 10, t + 5}, {x, t + 5}};
    const QPoint down[3] = {{x - 5, t + 12}, {x - 10, t + 7}, {x, t + 7}};
    Arrow(p, up, nextEnabled ? cursor : graticule,
          nextEnabled && kind == KindRecordArrow && index == HotNextRecord);
    Arrow(p, down, previousEnabled ? cursor : graticule,
          previousEnabled && kind == KindRecordArrow && index == HotPreviousRecord);
    // The regions start at t and t + 7 and are 6 high, so one pixel row between them belongs to
    // neither arrow.
    SetItem(HotNextRecord, x - 10, t, 10, 6, nextEnabled);
    SetItem(HotPreviousRecord, x - 10, t + 7, 10, 6, previousEnabled);
}

// Holds m_StatusLock over the whole drawing, as DrawAcquireStateLocked reads and resets the shared
// state fields. A frame in progress is drawn with m_pFramePainter; without one nothing happens.
// The front variant paints into the image now on display, if there is one.
void CCanvas::DrawAcquireState(bool front)
{
    const std::lock_guard lock(m_StatusLock);
    if (!front) {
        if (m_pFramePainter)
            DrawAcquireStateLocked(false, *m_pFramePainter);
        return;
    }
    QImage& image = m_Images[static_cast<std::size_t>(m_FrontIndex)];
    if (image.isNull())
        return;
    QPainter p(&image);
    // A new painter on an image starts with a default font. The label is measured with this
    // painter's metrics, so the font must be set before the call.
    p.setFont(m_UiFont);
    DrawAcquireStateLocked(true, p);
}

// The caller must hold m_StatusLock. The same steps serve both images: front selects the regions,
// texts and facts to work on, and only then is anything erased or the view invalidated.
void CCanvas::DrawAcquireStateLocked(bool front, QPainter& p)
{
    auto& hot = front ? m_FrontHot : m_HotRegions;
    auto& texts = front ? m_FrontTexts : m_Texts;
    const StatusFacts facts = front ? m_FrontStatus : CurrentStatusFacts();
    const QFontMetrics metrics = p.fontMetrics();
    const int h = metrics.height();
    const int top = facts.textRow.top;
    const QColor background = Colour(facts.background);
    // The old rectangles are copied now because the entries are overwritten below, while erasing
    // and invalidating still need the former places.
    const Rect oldState = hot[HotAcquireState].rect;
    const Rect oldElapsed = hot[HotElapsed].rect;
    const Rect counter = hot[HotRecordCounter].rect;
    auto invalidate = [&](const Rect& r) {
        if (front && m_pView)
            m_pView->Invalidate(r.ToQRect());
    };

    // 1. Erase what the front image showed.
    if (front) {
        p.fillRect(QRect(oldState.left - 1, oldState.top, oldState.Width() + 2, oldState.Height()),
                   background);
        Rect e = oldElapsed;
        // Stops the erasing at a visible counter, which is not redrawn here and would otherwise
        // lose its first glyphs.
        if (hot[HotRecordCounter].visible)
            e.right = std::min(e.right, counter.left);
        if (e.right > e.left)
            p.fillRect(e.ToQRect(), background);
    }

    // 2. The state label.
    const int state = std::clamp(m_AcquireState, 0, kStateCount - 1);
    const std::string& name = m_StateNames[static_cast<std::size_t>(state)];
    const int w = metrics.horizontalAdvance(QString::fromStdString(name));
    const int x = facts.centerX - w / 2;
    p.fillRect(x, top, w, h, Colour(facts.cursor));
    DrawText(p, x, top, name, facts.background);
    texts[TextAcquireState] = name;
    hot[HotAcquireState].rect = Rect{x, top, x + w, top + h};
    hot[HotAcquireState].visible = 1;

    const std::uint32_t now = platform::GetTickCount();
    // A change of state repaints the label alone; the elapsed time waits for a later call, since
    // only one of the two branches runs. Both label rectangles are centred alike, so invalidating
    // the wider one covers the narrower.
    if (m_StateChanged) {
        // 3.
        invalidate(oldState.Width() >= w ? oldState : hot[HotAcquireState].rect);
        invalidate(oldElapsed);
        // A running clock may have hidden the counter. Once stopped, it is drawn again if it keeps
        // a gap from the new label.
        if (state == kStateStopped && !hot[HotRecordCounter].visible && front &&
            counter.left >= x + w + facts.textGap)
            DrawRecordCounter(true, p);
    } else if (m_ElapsedUpdateTick != 0 && Passed(now, m_ElapsedUpdateTick)) {
        // 4.
        if (ShowsElapsed(state, facts.recordCount)) {
            // Unsigned subtraction gives the right span even if the tick count wrapped since the
            // state began.
            std::uint32_t t = now - m_StateStartTick;
            CGlobal& global = CGlobal::Instance();
            if (state == 12) {
                // In state 12 a nonzero PauseRemaining_ms replaces the elapsed time. Adding 500
                // rounds to the nearest second: 2600 shows 3 and 2400 shows 2. Storing 0 uses the
                // value up, so the elapsed time is shown until another one is set.
                const std::int32_t pause = global.PauseRemaining_ms.load();
                if (pause != 0) {
                    t = static_cast<std::uint32_t>(pause) + 500;
                    global.PauseRemaining_ms = 0;
                }
            }
            // 3725000 ms are 3725 s, shown as 1:02:05. Hours are not wrapped at 24.
            const std::uint32_t seconds = t / 1000;
            const std::string text =
                platform::Format("%d:%02d:%02d", static_cast<int>(seconds / 3600),
                                 static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
            const int ex = x + w + facts.textGap;
            const int ew = metrics.horizontalAdvance(QString::fromStdString(text));
            // A row too narrow for it shows no time rather than covering the time stamp.
            if (ex + ew + facts.textGap > hot[HotTimestamp].rect.left) {
                hot[HotElapsed].visible = 0;
                texts[TextElapsed].clear();
                if (hot[HotRecordCounter].visible && ex + ew + facts.textGap > counter.left) {
                    hot[HotRecordCounter].visible = 0;
                    p.fillRect(counter.ToQRect(), background);
                    invalidate(counter);
                }
                m_StateChanged = 0;
                return;
            }
            p.fillRect(ex, top, ew, h, background);
            DrawText(p, ex, top, text, facts.cursor);
            texts[TextElapsed] = text;
            hot[HotElapsed].rect = Rect{ex, top, ex + ew, top + h};
            hot[HotElapsed].visible = 1;
            invalidate(hot[HotElapsed].rect);
            // A time that comes within a gap of the counter hides the counter. It returns through
            // the branch above when the state changes to stopped.
            if (hot[HotRecordCounter].visible && ex + ew + facts.textGap > counter.left) {
                hot[HotRecordCounter].visible = 0;
                p.fillRect(counter.ToQRect(), background);
                invalidate(counter);
            }
        } else {
            // A state without a clock gets an empty rectangle at the label's right end, so there
            // is nothing to erase next time. The zero tick ends the updates until another tick is
            // set.
            hot[HotElapsed].visible = 0;
            hot[HotElapsed].rect = Rect{x + w, top, x + w, top + h};
            texts[TextElapsed].clear();
            m_ElapsedUpdateTick = 0;
        }
    }
    // 5.
    m_StateChanged = 0;
}

// Shows one text by rank: out-of-range first, with the uncalibrated text joined on by a hyphen if
// both apply, then uncalibrated alone, and the active filter only when neither is present. The
// filter is no fault and takes the cursor colour.
void CCanvas::DrawWarnings(QPainter& p)
{
    std::string text;
    platform::COLORREF colour = S().WarningColor;
    // The counts come from the channel markers of this frame.
    if (m_OutOfRangeCount > 0) {
        text = m_OutOfRangeText;
        if (m_UncalibratedCount > 0)
            text += "-" + m_UncalibratedText;
    } else if (m_UncalibratedCount > 0) {
        text = m_UncalibratedText;
    } else if (m_FilterActiveCount > 0) {
        text = m_FilterActiveText;
        colour = S().CursorColor();
    }
    // Stored even when empty, so that a warning from an earlier frame does not linger in the
    // texts.
    m_Texts[TextWarning] = text;
    if (text.empty())
        return;
    const int w = TextWidth(text);
    DrawText(p, m_Layout.centerX - w / 2, m_Layout.row4.top, text, colour);
}

void CCanvas::DrawTemperature(QPainter& p)
{
    const CDisplaySettings& s = S();
    std::optional<double> temperature;
    if (!s.UseSimulator) {
        void* board = nullptr;
        // The host is asked for the board only on the UI thread; on another thread, or after an
        // exception, the query below gets a null board. A failure is logged and the frame goes on.
        // With the simulator no query is made and dashes appear.
        if (platform::IsUiThread()) {
            try {
                board = Host().GetBoardBySystemId(s.SystemId, s.BoardId);
            } catch (...) {
                LogPrintf("[359] Querying board temperature failed");
            }
        }
        temperature = QueryBoardTemperature(board);
    }
    const std::string text = temperature ? platform::Format("%.0f°C", *temperature) : std::string("--°C");
    const int left = m_HotRegions[HotApiTrace].rect.right + m_TextGap;
    const int top = m_Layout.textRow.top;
    DrawText(p, left, top, text, s.CursorColor());
    m_Texts[TextTemperature] = text;
    SetItem(HotTemperature, left, top, TextWidth("000-C"), m_Layout.textHeight);
}

// Puts the horizontal scale at the left and the channels' vertical scales at the right of the row.
// The texts are measured first, because the number of pages depends on their widths; then the
// current page is drawn from right to left, and the arrows are placed around it.
void CCanvas::DrawScaleRow(QPainter& p)
{
    const CDisplaySettings& s = S();
    const Rect row = m_Layout.row3;
    const int top = row.top;
    const int h = m_Layout.textHeight;
    const int a = TextWidth("  ");
    const int view = s.View();
    const platform::COLORREF cursor = s.CursorColor();

    // 1. Horizontal scale, and in the scope view the first math channel's own.
    int x0 = row.left;
    for (int j = 0; j < kMathChannelCount; ++j)
        HideItem(HotMathHorizontalScale + j);
    if (view != 2) {
        const std::string text =
            view == 1 ? FormatSiValue(s.HertzPerDivision, "Hz") : FormatSiValue(s.SecondsPerDivision, "s");
        const int w = DrawText(p, row.left, top, text, cursor);
        m_Texts[TextHorizontalScale] = text;
        SetItem(HotHorizontalScale, row.left, top, w, h);
        x0 = row.left + w + a;
        if (view == 0) {
            for (int j = 0; j < s.MathChannelCount && j < kMathChannelCount; ++j) {
                if (s.Channels[CDisplaySettings::kFirstMath + j].Disabled)
                    continue;
                std::string horizontal;
                std::string vertical;
                if (!m_MathChannels[static_cast<std::size_t>(j)].GetScaleTexts(s, horizontal, vertical) ||
                    horizontal.empty())
                    continue;
                const int mw =
                    DrawText(p, x0, top, horizontal, s.Channels[CDisplaySettings::kFirstMath + j].Color);
                SetItem(HotMathHorizontalScale + j, x0, top, mw, h);
                x0 += mw + a;
                // Only one math scale is shown, that of the first enabled channel that has a
                // horizontal text. Channels without one are passed over, so it need not be channel
                // 0.
                break;
            }
        }
    } else {
        HideItem(HotHorizontalScale);
        m_Texts[TextHorizontalScale].clear();
    }

    // 2. Every enabled channel's vertical scale.
    std::array<int, CDisplaySettings::kChannelCount> shown{};
    int count = 0;
    int sum = 0;
    // Two boards of 4 channels enable traces 0 to 7 at most; the cap keeps the count within the 64
    // board traces that precede the math ones.
    const int boardChannels = std::min(64, s.BoardCount * s.ChannelsPerBoard);
    for (int n = 0; n < CDisplaySettings::kChannelCount; ++n) {
        const CDisplayChannelSettings& c = s.Channels[n];
        bool enabled = !c.Disabled;
        if (n < 64)
            enabled = enabled && n < boardChannels;
        else if (n < CDisplaySettings::kFirstReference)
            enabled = enabled && n - CDisplaySettings::kFirstMath < s.MathChannelCount;
        else
            enabled = enabled && n - CDisplaySettings::kFirstReference < s.ReferenceChannelCount;
        // Done for disabled channels and those on other pages too, so that no region of an earlier
        // frame can still be hit.
        HideItem(HotChannelScale + n);
        m_ScaleWidths[static_cast<std::size_t>(n)] = 0;
        if (!enabled)
            continue;
        std::string text;
        bool haveText = false;
        if (n >= CDisplaySettings::kFirstMath && n < CDisplaySettings::kFirstReference) {
            std::string horizontal;
            std::string vertical;
            if (m_MathChannels[static_cast<std::size_t>(n - CDisplaySettings::kFirstMath)].GetScaleTexts(
                    s, horizontal, vertical)) {
                text = vertical;
                haveText = true;
            }
        }
        if (!haveText) {
            // Offsets too small to matter are left out. The sign is turned round: 10 dB per
            // division with an offset of -20 reads 10 dB @ 20 dB.
            if (view == 1)
                text = std::fabs(c.VerticalOffset_db) > 1e-12
                           ? platform::Format("%.3g dB @ %.3g dB", c.DbPerDivision, -c.VerticalOffset_db)
                           : platform::Format("%.3g dB", c.DbPerDivision);
            else
                text = std::fabs(c.VerticalOffset_volts) > 1e-6
                           ? platform::Format("%s @ %s", VoltageText(c.VoltsPerDivision),
                                              VoltageText(-c.VerticalOffset_volts))
                           : VoltageText(c.VoltsPerDivision);
        }
        m_ScaleTexts[static_cast<std::size_t>(n)] = text;
        const int w = TextWidth(text);
        m_ScaleWidths[static_cast<std::size_t>(n)] = w;
        shown[static_cast<std::size_t>(count++)] = n;
        sum += w + a;
    }
    auto width = [&](int i) {
        return m_ScaleWidths[static_cast<std::size_t>(shown[static_cast<std::size_t>(i)])] + a;
    };

    // 3. Pages. Each page takes channels while their widths fit the room; the count is that of
    // the pages so filled, so that every channel is on one of them.
    int room = row.right - 2 * a - x0;
    bool paged = room > 0 && sum > room;
    if (paged) {
        // Both arrows, 5 pixels wide each, and a gap for each come off the room. If nothing is
        // left, paging is given up and all scales are drawn.
        room -= 2 * a + 10;
        paged = room > 0;
    }
    // Returns the index after the last channel of the page that starts at from. With five channels
    // 40 wide and a room of 100, the pages start at 0, 2 and 4. Each page takes at least one
    // channel; without that the counting loop below would not end.
    auto pageEnd = [&](int from) {
        int run = 0;
        int take = from;
        while (take < count && run + width(take) <= room)
            run += width(take++);
        return std::min(std::max(take, from + 1), count); // a text wider than the room fills a page alone
    };
    int pages = 1;
    if (paged) {
        pages = 0;
        for (int from = 0; from < count; from = pageEnd(from))
            ++pages;
        pages = std::max(pages, 1);
    }
    // The UI pages with the arrows; this frame keeps the page it starts with.
    int asked = m_ScalePage.load();
    const int scalePage = std::clamp(asked, 0, pages - 1);
    if (scalePage != asked)
        m_ScalePage.compare_exchange_strong(asked, scalePage); // unless the UI paged meanwhile

    // 4. The channels of the page shown.
    int begin = 0;
    int end = count;
    if (paged) {
        // Pages hold different numbers of channels, so the start of a page is found only by
        // walking through those before it.
        for (int page = 0; page < scalePage; ++page)
            begin = pageEnd(begin);
        end = pageEnd(begin);
    }

    // 5. Right-aligned, the last one at the row's end.
    const bool later = end < count;
    // When a page follows, the last scale ends a gap and 5 pixels short of the row's end, where
    // the next arrow goes.
    int x = later ? row.right - a - 5 : row.right;
    int firstLeft = x;
    for (int i = end - 1; i >= begin; --i) {
        const int n = shown[static_cast<std::size_t>(i)];
        const int w = m_ScaleWidths[static_cast<std::size_t>(n)];
        x -= w;
        DrawText(p, x, top, m_ScaleTexts[static_cast<std::size_t>(n)], s.Channels[n].Color);
        SetItem(HotChannelScale + n, x, top, w, h);
        firstLeft = x;
        x -= a;
    }

    // 6. Page arrows.
    const QColor graticule = Colour(m_GraticuleColor.load());
    const int kind = m_HotKind.load();
    const int index = m_HotIndex.load();
    const int middle = (row.top + row.bottom) / 2;
    HideItem(HotScalePrevious);
    HideItem(HotScaleNext);
    if (begin > 0) {
        // The arrow sits half a gap before the first scale: with firstLeft 200 and a gap of 8, its
        // tip is at 191 and its base at 196.
        const int apex = firstLeft - a / 2 - 5;
        const QPoint left[3] = {{apex, middle}, {apex + 5, middle - 5}, {apex + 5, middle + 5}};
        Arrow(p, left, graticule, kind == KindScalePageArrow && index == 0);
        SetItem(HotScalePrevious, apex, middle - 5, 5, 10);
    }
    if (later) {
        const QPoint right[3] = {
            {row.right, middle}, {row.right - 5, middle - 5}, {row.right - 5, middle + 5}};
        Arrow(p, right, graticule, kind == KindScalePageArrow && index == 1);
        SetItem(HotScaleNext, row.right - 5, middle - 5, 5, 10);
    }
}
