// The canvas's point read-out: the values of every trace under a point of the plot, with the
// point's time or frequency and sample number, or the time or frequency of a point of the
// overview track. UI thread only.
#include "display/Canvas.h"

#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "display/CanvasTip.h"
#include "display/ICanvasHost.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>

namespace {

bool Contains(const CCanvas::Rect& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// The tip's lines for board channels; later board channels would overwrite the math and
// reference lines, so they are left out.
constexpr int kBoardLines = 16;
constexpr int kMathLine = 16;
constexpr int kReferenceLine = 24;
constexpr int kTimeLine = 32;
constexpr int kSecondaryLine = 33;
constexpr int kSampleLine = 35;

} // namespace

// Returns true only when m_pHoverText supplies the text. Otherwise text comes back empty and the
// answer is false, because the read-out goes to m_Tip instead: ShowPointTip fills it in the plot
// views, the loop here in view mode 2.
bool CCanvas::OnToolTipNeedText(QPoint point, std::string& text)
{
    if (m_pHoverText) {
        text = m_pHoverText;
        return true;
    }
    text.clear();
    const CConfig& config = CConfig::Instance();
    if (config.ViewMode != 2) {
        ShowPointTip(point);
        return false;
    }
    const FrontFrame F = TakeFront();
    // The clamp bounds the search to 64 rows after HotMeterReadout. A negative count searches
    // none.
    const int rows = std::clamp(config.ChannelCount, 0, 64);
    for (int i = 0; i < rows; ++i) {
        const HotRegion& row = F.hot[static_cast<std::size_t>(HotMeterReadout + i)];
        if (Contains(row.rect, point)) {
            m_Tip->SetLine(kTimeLine, GetHotTip(HotMeterReadout + i).c_str());
            m_Tip->Show(nullptr);
            break;
        }
    }
    return false;
}

// Tests the plot first and the overview track second; a point in neither shows nothing. Lines are
// stored one by one with SetLine and the closing Show comes after them, so a new line has to be
// set before it.
void CCanvas::ShowPointTip(QPoint q)
{
    const CConfig& config = CConfig::Instance();
    const FrontFrame F = TakeFront();
    const Layout& L = F.layout;
    const bool spectrum = config.ViewMode == 1;

    // Colours of the value lines on the view's background.
    std::array<platform::COLORREF, CCanvasTip::kValueLines> colours{};
    const int perBoard = std::max(config.ChannelsPerBoard, 1);
    for (int i = 0; i < kBoardLines; ++i)
        if (const CChannelConfig* ch = config.GetTrace(i))
            colours[static_cast<std::size_t>(i)] = ch->Color;
    for (int i = 0; i < 16; ++i)
        if (const CChannelConfig* ch = config.GetTrace(CDisplaySettings::kFirstMath + i))
            colours[static_cast<std::size_t>(kMathLine + i)] = ch->Color;
    const CChannelConfig* math0 = config.GetTrace(CDisplaySettings::kFirstMath);
    m_Tip->SetColors(colours, math0 ? math0->Color : 0, m_BackgroundColor.load());

    if (q.x() >= L.plotLeft && q.x() <= L.plotRight && q.y() >= L.plotTop && q.y() <= L.plotBottom &&
        L.division > 0) {
        // Seconds from the record's start: pixels from the plot's left edge, scaled, plus the
        // scroll position, less the trigger offset. With 50 pixels and 0.001 s per division, a
        // point 100 pixels in adds 0.002 s.
        const double t = (q.x() - L.plotLeft) * config.SecondsPerDivision / L.division +
                         m_HorzPosition.load() - F.facts.triggerOffsetTime;
        bool boardHit = false;
        bool plainHit = false;     // a hit that asks for the time line
        bool secondaryHit = false; // a math hit that gave a secondary text outside the spectrum view
        const auto buffers = Host().GetDisplayBuffers();
        // Board and math values are read only while no acquisition runs. The reference traces and
        // the time line below do not depend on this, so they still answer during a run.
        if (!Host().IsAcquisitionRunning() && !buffers.empty()) {
            std::string text;
            for (std::size_t j = 0; j < buffers.size(); ++j) {
                if (!buffers[j])
                    continue;
                const std::lock_guard rows(m_SpectrumRowsLock);
                for (int k = 0; k < config.ChannelsPerBoard; ++k) {
                    const int line = k + static_cast<int>(j) * perBoard;
                    if (buffers[j]->FormatSampleValue(static_cast<int>(j), k, F.facts.recordIndex, t, q.x(),
                                                      q.y(), L.division, text)) {
                        boardHit = true;
                        if (line < kBoardLines)
                            m_Tip->SetLine(line, text.c_str());
                    }
                }
            }
            const CDisplaySettings settings = PublishedSettings();
            const int view = settings.View();
            const int count = std::clamp(config.MathChannelCount, 0, kMathChannelCount);
            std::string horizontal, value;
            for (int i = 0; i < count; ++i) {
                const int channel = CDisplaySettings::kFirstMath + i;
                const CChannelConfig* ch = config.GetTrace(channel);
                if (!ch || ch->Disabled)
                    continue;
                const int zero =
                    L.plotTop +
                    F.facts.rows[static_cast<std::size_t>(channel)][static_cast<std::size_t>(view)];
                // The string outlives one pass of the loop, so a text left by the channel before
                // must not count as this one's.
                horizontal.clear();
                if (!m_MathChannels[static_cast<std::size_t>(i)].GetPointText(
                        settings, zero, L.division, t, q.x(), q.y(), horizontal, value))
                    continue;
                m_Tip->SetLine(kMathLine + i, value.c_str());
                // A math trace with a horizontal text of its own shows that in place of the plain
                // time. If several do, the last one stays, since they share the line.
                if (!horizontal.empty() && !spectrum) {
                    m_Tip->SetLine(kSecondaryLine, horizontal.c_str());
                    secondaryHit = true;
                } else {
                    plainHit = true;
                }
            }
        }
        {
            const CDisplaySettings settings = PublishedSettings();
            const int view = settings.View();
            // Adding triggerOffsetTime back cancels its subtraction in t. The sign is opposite to
            // the displayed time: triggerTime 0.002 and a t of 0.005 with no offset give -0.003,
            // where the time line shows 0.003.
            const double referenceTime = F.facts.triggerTime - (t + F.facts.triggerOffsetTime);
            std::string value;
            for (int i = 0; i < std::clamp(config.ReferenceChannelCount, 0, 8); ++i) {
                const int channel = CDisplaySettings::kFirstReference + i;
                CReferenceChannel* reference = Host().GetReferenceChannel(i);
                if (!reference ||
                    !reference->GetPointText(
                        settings, L.plotTop, L.division,
                        F.facts.rows[static_cast<std::size_t>(channel)][static_cast<std::size_t>(view)],
                        referenceTime, q.x(), q.y(), value))
                    continue;
                m_Tip->SetLine(kReferenceLine + i, value.c_str());
                plainHit = true;
            }
        }
        // The time line is left out only when every hit was a math trace with its own horizontal
        // text. With no hit at all it is shown, so an empty part of the plot still gives its time.
        if (boardHit || plainHit || !secondaryHit) {
            std::string time;
            if (spectrum) {
                const double start = m_SpectrumStart.load();
                const double f = (q.x() - F.facts.traceOriginX) * config.HertzPerDivision / L.division +
                                 (start >= 0.0 ? start : 0.0);
                time = FormatSiValue(f, "Hz");
            } else {
                time = FormatSiValue(t - F.facts.triggerTime, "s", true);
            }
            m_Tip->SetLine(kTimeLine, time.c_str());
        }
        const double rate = F.facts.sampleRate;
        if (boardHit && config.ShowTooltipInSamples && config.ViewMode == 0 &&
            config.SecondsPerDivision > 0.0) {
            // At 1 MHz and t = 0.002 s, n is 2000; with 500 pre-trigger samples the line reads
            // 2000 +1500. At 50 pixels per 0.001 s a pixel covers 20 samples, and this third
            // number is added only when it is above 1.
            const auto n = static_cast<long long>(std::llround(rate * t));
            const double perPixel = rate / (L.division / config.SecondsPerDivision);
            const long long fromTrigger = n - F.facts.preTriggerSamples;
            const std::string samples = perPixel <= 1.0
                                            ? platform::Format("%I64d %+I64d", n, fromTrigger)
                                            : platform::Format("%I64d %+I64d %.3g", n, fromTrigger, perPixel);
            m_Tip->SetLine(kSampleLine, samples.c_str());
        }
        m_Tip->Show(nullptr);
        return;
    }

    const HotRegion& track = F.hot[HotRecordExtent];
    if (track.rect.Width() > 0 && Contains(track.rect, q)) {
        // Position along the track as a fraction of the whole. A quarter of the way in, with a
        // 0.01 s record and the trigger at 0.002 s, gives 0.0025 - 0.002 = 0.0005 s.
        const double a = static_cast<double>(q.x() - track.rect.left) / track.rect.Width();
        const std::string text =
            spectrum ? FormatSiValue(a * F.facts.spectrumFullSpan, "Hz")
                     : FormatSiValue(a * F.facts.recordDuration - F.facts.triggerTime, "s", true);
        m_Tip->SetLine(kTimeLine, text.c_str());
        m_Tip->Show(nullptr);
    }
}
