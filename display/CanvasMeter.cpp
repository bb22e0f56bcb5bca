/*
 * Turns per-frame channel statistics into a voltmeter-style display. Each draw folds one frame
 * into running accumulators; when the publish tick is due or acquisition is stopped, these become
 * the displayed min, max, average and RMS, and accumulation restarts. The published numbers
 * therefore hold still between publishes while drawing repeats. The same pass paints one band per
 * enabled channel and records where its texts landed, for later queries by channel.
 */
#include "display/Canvas.h"

#include "board/CaptureBuffer.h"
#include "core/NumberFormat.h"
#include "platform/Tick.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMeterChannels = 64;

// A tick of 0 means due at once. Otherwise the signed difference survives the 32-bit counter
// wrapping: now = 5 and tick = 0xFFFFFFF0 give 21, so it is due. This holds while the two are less
// than 2^31 apart.
bool Due(std::uint32_t now, std::uint32_t tick)
{
    return tick == 0 || static_cast<std::int32_t>(now - tick) >= 0;
}

} // namespace

// Closes the current window. With no counted frames all values become zero, which also avoids
// dividing by zero.
void CCanvas::PublishMeter(std::uint32_t nextTick)
{
    const int frames = m_MeterFrameCount;
    for (std::size_t i = 0; i < kMeterChannels; ++i) {
        if (frames <= 0) {
            m_MeterMin[i] = m_MeterMax[i] = m_MeterAvg[i] = m_MeterRms[i] = 0.0;
        } else {
            m_MeterMin[i] = m_MeterAccMin[i];
            m_MeterMax[i] = m_MeterAccMax[i];
            m_MeterAvg[i] = m_MeterAccSum[i] / frames;
            // RMS values combine through their squares, not directly: frames of 3 V and 4 V give
            // sqrt((9 + 16) / 2), about 3.54.
            m_MeterRms[i] = std::sqrt(m_MeterAccSumSq[i] / frames);
        }
    }
    // Extreme start values let the first frame's min and max replace them.
    m_MeterAccMin.fill(1e9);
    m_MeterAccMax.fill(-1e9);
    m_MeterAccSum.fill(0.0);
    m_MeterAccSumSq.fill(0.0);
    m_MeterPublishTick = nextTick;
    m_MeterFrameCount = 0;
}

std::array<double, 4> CCanvas::GetMeterValues(int channel) const
{
    if (channel < 0 || channel >= kMeterChannels)
        return {};
    const auto i = static_cast<std::size_t>(channel);
    return {m_MeterMin[i], m_MeterMax[i], m_MeterAvg[i], m_MeterRms[i]};
}

void CCanvas::DrawMeter(QPainter& p)
{
    const CDisplaySettings& s = S();
    const int channels = std::min(s.ChannelCount, kMeterChannels);
    const int perBoard = std::max(s.ChannelsPerBoard, 1);

    // Accumulation: a frame counts, and adds to the sums, only when every channel was read.
    if (!m_pCaptureBuffers.empty()) {
        // Left uninitialised: an entry is read only if its channel is enabled and the whole frame
        // was read.
        std::array<std::array<double, 4>, kMeterChannels> frame;
        bool complete = true;
        for (int i = 0; i < channels && complete; ++i) {
            if (s.Channels[i].Disabled)
                continue;
            // Channels are numbered across boards: with 2 per board, channel 5 is input 1 of board
            // 2.
            const auto board = static_cast<std::size_t>(i / perBoard);
            CCaptureBuffer* b = board < m_pCaptureBuffers.size() ? m_pCaptureBuffers[board] : nullptr;
            auto& v = frame[static_cast<std::size_t>(i)];
            complete = b && b->GetStatistics(i % perBoard, m_RecordIndex, v[0], v[1], v[2], v[3], 0, 0);
        }
        if (complete) {
            for (int i = 0; i < channels; ++i) {
                if (s.Channels[i].Disabled)
                    continue;
                const auto k = static_cast<std::size_t>(i);
                const auto& v = frame[k];
                m_MeterAccMin[k] = std::min(m_MeterAccMin[k], v[0]);
                m_MeterAccMax[k] = std::max(m_MeterAccMax[k], v[1]);
                m_MeterAccSum[k] += v[2];
                m_MeterAccSumSq[k] += v[3] * v[3];
            }
            ++m_MeterFrameCount;
        }
        const std::uint32_t now = platform::GetTickCount();
        // When stopped, every draw publishes, so the display follows the record without waiting
        // for the interval.
        if (GetAcquireState() == kStateStopped || Due(now, m_MeterPublishTick))
            PublishMeter(now + s.MeterUpdateTime_ms);
    } else {
        // Zeroing the count first makes the publish write zeros; tick 0 makes the next draw with
        // buffers publish at once.
        m_MeterFrameCount = 0;
        PublishMeter(0);
    }

    // Drawing.
    const Layout& L = m_Layout;
    p.fillRect(m_ClientRect.ToQRect(), Colour(m_BackgroundColor.load()));
    int labelColumn = 0;
    for (const std::string& label : m_MeterLabels)
        labelColumn = std::max(labelColumn, TextWidth(label));
    labelColumn += m_TextGap;
    const QColor graticule = Colour(s.GraticuleColors[2]);
    const int textHeight = QFontMetrics(m_Font).height();
    // Indexes both the values and the labels, in the order min, max, average, RMS.
    const int type = std::clamp(s.MeterType, 0, 3);
    std::array<std::array<Rect, kMeterTexts>, kMeterChannels> texts{};
    // Runs over all 64 slots, not just the channels in use, so that readouts left from a larger
    // channel count are hidden.
    for (int i = 0; i < kMeterChannels; ++i) {
        if (i >= channels || s.Channels[i].Disabled) {
            HideItem(HotMeterReadout + i);
            continue;
        }
        const auto k = static_cast<std::size_t>(i);
        const double values[4] = {m_MeterMin[k], m_MeterMax[k], m_MeterAvg[k], m_MeterRms[k]};
        const platform::COLORREF colour = s.Channels[i].Color;
        const int offset = m_ViewOffsets[k][2];

        // The small rows at the left, the highlighted label at the right and the big value
        // between them: the big font shrinks from its full size until the value fits there.
        int rowsRight = L.plotLeft + m_TextGap + labelColumn;
        for (int n = 0; n < 4; ++n)
            if (n != type)
                rowsRight = std::max(rowsRight, L.plotLeft + m_TextGap + labelColumn +
                                                    TextWidth(FormatSiValue(values[n], "V")));
        const std::string& highlighted = m_MeterLabels[static_cast<std::size_t>(type)];
        const int labelX = L.plotRight - TextWidth(highlighted) - m_TextGap;
        const QString value = QString::fromStdString(FormatSiValue(values[type], "V"));
        // The room leaves a gap on both sides: labelX 500, rowsRight 120 and gap 4 give 500 - 4 -
        // 124 = 372.
        const QFont& font = FitMeterFont(value, labelX - m_TextGap - (rowsRight + m_TextGap));
        const QFontMetrics big(font);
        const int w = big.horizontalAdvance(value);
        const int h = big.height();
        const int t = L.plotTop + offset - h / 2;
        p.setPen(QPen(graticule, 1));
        p.setBrush(graticule);
        // The one-pixel outline adds a pixel each way, so the reduced size covers exactly the hot
        // item's rectangle.
        p.drawRect(L.plotLeft, t, L.plotRight - L.plotLeft - 1, h - 1);
        SetItem(HotMeterReadout + i, L.plotLeft, t, L.plotRight - L.plotLeft, h);

        const int valueX = labelX - w - m_TextGap;
        p.setFont(font);
        p.setPen(Colour(colour));
        p.drawText(valueX, t + big.ascent(), value);
        p.setFont(m_Font);
        auto& placed = texts[k];
        // Slot 0 is the big value, slots 1 to 3 the small rows, and the last slot the highlighted
        // label.
        placed[0] = Rect{valueX, t, valueX + w, t + h};

        // Centres three rows on the channel's offset: with a text height of 16 they span 24 pixels
        // above to 24 below.
        int y = L.plotTop + offset - 3 * textHeight / 2;
        int row = 1;
        for (int n = 0; n < 4; ++n) {
            if (n == type)
                continue;
            const std::string text = FormatSiValue(values[n], "V");
            const int lw =
                DrawText(p, L.plotLeft + m_TextGap, y, m_MeterLabels[static_cast<std::size_t>(n)], colour);
            const int x = L.plotLeft + m_TextGap + labelColumn;
            const int vw = DrawText(p, x, y, text, colour);
            placed[static_cast<std::size_t>(row++)] = Rect{
                L.plotLeft + m_TextGap, y, std::max(L.plotLeft + m_TextGap + lw, x + vw), y + textHeight};
            y += textHeight;
        }
        // After the loop y lies below the last row, so this puts the label level with that row,
        // one pixel higher.
        const int lw = DrawText(p, labelX, y - textHeight - 1, highlighted, colour);
        placed[kMeterTexts - 1] = Rect{labelX, y - textHeight - 1, labelX + lw, y - 1};
    }
    p.setBrush(Qt::NoBrush);
    // The lock covers only the copy; readers get the rectangles of one whole draw, empty for
    // hidden channels.
    const std::lock_guard lock(m_StatusLock);
    m_MeterTextRects = texts;
}

// Returns a reference to the shared m_MeterFont, which the next call may change, so use it before
// fitting another value.
const QFont& CCanvas::FitMeterFont(const QString& value, int room)
{
    int size = kMeterFontPixels;
    for (;;) {
        if (m_MeterFont.pixelSize() != size) {
            m_MeterFont = m_BigFont;
            m_MeterFont.setPixelSize(size);
        }
        const int w = QFontMetrics(m_MeterFont).horizontalAdvance(value);
        if (w <= room || size <= kMeterFontLeast)
            return m_MeterFont;
        // Text widths scale with the pixel size, nearly: shrink by the ratio, at least a pixel.
        size = std::max(kMeterFontLeast, std::min(size - 1, size * std::max(room, 0) / std::max(w, 1)));
    }
}

std::array<CCanvas::Rect, CCanvas::kMeterTexts> CCanvas::GetMeterTextRects(int channel) const
{
    if (channel < 0 || channel >= kMeterChannels)
        return {};
    const std::lock_guard lock(m_StatusLock);
    return m_MeterTextRects[static_cast<std::size_t>(channel)];
}
