// Mouse interaction of the canvas: hover texts, drags that change settings, double-clicks that
// post the matching settings command, and the horizontal scroll codes. UI thread only; every
// change writes CConfig, publishes the settings and asks the engine for a redraw.
#include "display/Canvas.h"

#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/NumberFormat.h"
#include "display/CanvasTip.h"
#include "display/ICanvasHost.h"
#include "platform/Tick.h"
#include "resources/CommandIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The one hover buffer: 80 characters, cut at a code point.
char g_HoverText[81 * 4];

void CopyHoverText(const std::string& text)
{
    std::size_t bytes = 0;
    int chars = 0;
    while (bytes < text.size() && chars < 80) {
        const auto c = static_cast<unsigned char>(text[bytes]);
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (bytes + len > text.size())
            break;
        bytes += len;
        ++chars;
    }
    std::memcpy(g_HoverText, text.data(), bytes);
    g_HoverText[bytes] = '\0';
}

bool Contains(const CCanvas::Rect& r, QPoint p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

} // namespace

int CCanvas::HitRegion(const std::array<HotRegion, kHotRegionCount>& hot, QPoint point, int from) const
{
    for (int i = std::max(from, 0); i < kHotRegionCount; ++i)
        if (hot[static_cast<std::size_t>(i)].visible &&
            Contains(hot[static_cast<std::size_t>(i)].rect, point))
            return i;
    return -1;
}

int CCanvas::TraceHit(QPoint point, const Layout& L) const
{
    if (point.x() < L.plotLeft || point.x() > L.plotRight || point.y() < L.plotTop ||
        point.y() > L.plotBottom)
        return -1;
    const CConfig& config = CConfig::Instance();
    if (Host().IsAcquisitionRunning() || L.division <= 0)
        return -1;
    const double t =
        (point.x() - L.plotLeft) * config.SecondsPerDivision / L.division + m_HorzPosition.load();
    int hit = -1;
    const auto buffers = Host().GetDisplayBuffers();
    std::string text;
    for (std::size_t b = 0; b < buffers.size(); ++b) {
        if (!buffers[b])
            continue;
        for (int c = 0; c < config.ChannelsPerBoard; ++c)
            if (buffers[b]->FormatSampleValue(static_cast<int>(b), c, m_RecordIndex, t, point.x(), point.y(),
                                              L.division, text))
                hit = static_cast<int>(b) * config.ChannelsPerBoard + c;
    }
    return hit;
}

bool CCanvas::StartKind(int kind, int index, QPoint point, CursorShape cursor, bool redraw)
{
    m_HotKind = kind;
    m_HotIndex = index;
    m_Cursor = cursor;
    SetLastMousePoint(point.x(), point.y());
    if (redraw)
        Host().RequestRefresh(false);
    return true;
}

void CCanvas::Changed(bool relayout)
{
    PublishSettings();
    if (relayout)
        m_RelayoutPending = 1; // the channels' pixel rows come from the published fractions
    Host().RequestRefresh(false);
}

void CCanvas::SetHorizontal(double position)
{
    if (CConfig::Instance().ViewMode == 1) {
        m_SpectrumStart = position;
        m_ClearPersistence = 1;
    } else {
        SetHorizontalPosition(position);
    }
}

void CCanvas::OnMouseMove(int keys, QPoint point)
{
    (void)keys;
    const Layout L = GetLayout();
    std::array<HotRegion, kHotRegionCount> hot;
    {
        const std::lock_guard lock(m_StatusLock);
        hot = m_FrontHot;
    }
    CConfig& config = CConfig::Instance();
    const int kind = m_HotKind.load();
    if (kind == KindNone) {
        m_pHoverText = nullptr;
        m_HoverItem = -1;
        m_HoverMarker = -1;
        const int r = HitRegion(hot, point);
        if (r >= 0) {
            std::string text = GetHotTip(r);
            if (r < 80) {
                const CChannelConfig* ch = config.GetTrace(r);
                if (ch && !ch->Label.empty())
                    text = text.empty() ? ch->Label : text + " [ " + ch->Label + " ]";
            } else if (r == HotTriggerPositionMark || r == HotTriggerPosition) {
                text = m_LabelTriggerPosition + " = " +
                       std::to_string(static_cast<int>(config.GetPreTriggerPercent())) + " %";
            } else if (r == HotTriggerDelayMark || r == HotTriggerDelay) {
                text = m_LabelTriggerDelay + " = " +
                       FormatSiValue(static_cast<double>(config.TrigDelaySamples), "samples");
            }
            if (!text.empty()) {
                CopyHoverText(text);
                m_pHoverText = g_HoverText;
            }
            m_HoverItem = r;
        }
        SetLastMousePoint(point.x(), point.y());
        return;
    }

    const int dx = point.x() - m_LastMousePointX.load();
    const int dy = point.y() - m_LastMousePointY.load();
    const int index = m_HotIndex.load();
    const bool spectrum = config.ViewMode == 1;
    const double D = spectrum ? m_SpectrumFullSpan : m_RecordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double P = spectrum ? m_SpectrumStart : m_HorzPosition.load();
    const double perDivision = spectrum ? config.HertzPerDivision : config.SecondsPerDivision;
    const bool inPlotX = point.x() - L.plotLeft >= 0 && point.x() - L.plotLeft < L.plotWidth;
    const Rect bar = hot[HotOverviewWindow].rect;
    const Rect track = hot[HotRecordExtent].rect;
    switch (kind) {
    case 1:
    case 20:
        if (CChannelConfig* ch = config.GetTrace(index); ch && L.plotHeight > 0) {
            if (kind == 1) {
                double& fraction = config.ViewMode == 1   ? ch->SpectrumViewVerticalPosFraction
                                   : config.ViewMode == 2 ? ch->MeterViewVerticalPosFraction
                                                          : ch->VerticalPosFraction;
                const int pos = std::clamp(static_cast<int>(L.plotHeight * fraction) + dy, 0, L.plotHeight);
                fraction = static_cast<double>(pos) / L.plotHeight;
            } else if (spectrum) {
                ch->VerticalOffset_db -= dy * ch->DbPerDivision / L.division;
            } else {
                ch->VerticalOffset_volts -= ch->VoltsPerDivision * dy / L.division;
            }
            m_ClearPersistence = 1;
            Changed(true);
        }
        break;
    case 2:
        if (D > S && L.overviewBar.Width() > 0) {
            const double width = L.overviewBar.Width();
            const double travel = width * (D - S) / D;
            if (travel > 0.0) { // a bar of no width leaves the position alone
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
            const double delta = dx * perDivision / L.division * 100.0 / D;
            double* cursors = config.CursorOffsetsPercent;
            cursors[index] = std::clamp(cursors[index] + delta, 0.0, 100.0);
            if (kind == 4)
                cursors[(index + 1) % 2] = std::clamp(cursors[(index + 1) % 2] + delta, 0.0, 100.0);
            Changed(false);
        }
        break;
    case 10:
    case 11:
        if (point.x() - L.overviewBar.left >= 0 && point.x() - L.overviewBar.left < L.overviewBar.Width() &&
            track.Width() >= 2) {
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
            double percent =
                kind == 6
                    ? (dx * perDivision / L.division + config.GetPreTriggerPercent() / 100.0 * D) * 100.0 / D
                    : config.GetPreTriggerPercent() + dx * 100.0 / track.Width();
            percent = std::clamp(percent, 0.0, config.GetMaxPreTriggerPercent());
            config.SetPreTriggerPercent(percent);
            Host().SetTriggerPosition(percent);
            m_ClearPersistence = 1;
            Changed(false);
        }
        break;
    }
    case 7:
    case 13: {
        double samples = 0.0;
        if (kind == 7 && L.division > 0)
            samples = dx * m_SampleRate * perDivision / L.division;
        else if (kind == 13 && track.Width() >= 2)
            samples = dx * m_SampleRate * D / track.Width();
        if (std::trunc(samples) != 0.0) {
            // Dragging right shortens the delay, never below 0.
            const double delay = std::max(0.0, std::trunc(config.TrigDelaySamples - samples));
            config.TrigDelaySamples = static_cast<std::uint32_t>(delay);
            m_ClearPersistence = 1;
            Changed(false);
            Host().SetTriggerDelay(config.TrigDelaySamples);
        }
        break;
    }
    case 14:
        if (inPlotX && L.division > 0) {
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
            const double f = static_cast<double>(point.x() - L.plotLeft) / L.plotWidth;
            (spectrum ? config.SpectrumExpansionPosFraction : config.ScopeExpansionPosFraction) = f;
            Changed(false);
        }
        break;
    case 16: {
        const int e = point.x() - bar.left;
        if (bar.Width() >= 1 && e >= 0 && e < bar.Width()) {
            (spectrum ? config.SpectrumExpansionPosFraction : config.ScopeExpansionPosFraction) =
                static_cast<double>(e) / bar.Width();
            Changed(false);
        }
        break;
    }
    default:
        break;
    }
    SetLastMousePoint(point.x(), point.y());
}

void CCanvas::OnLButtonDown(int keys, QPoint point)
{
    if (m_HotKind.load() != KindNone)
        return;
    const Layout L = GetLayout();
    std::array<HotRegion, kHotRegionCount> hot;
    {
        const std::lock_guard lock(m_StatusLock);
        hot = m_FrontHot;
    }
    CConfig& config = CConfig::Instance();
    const bool spectrum = config.ViewMode == 1;
    const double D = spectrum ? m_SpectrumFullSpan : m_RecordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const std::uint32_t now = platform::GetTickCount();

    if ((keys & KeyControl) && (keys & KeyShift)) {
        if (m_RecordDuration < m_VisibleSpan.load())
            return;
        double f;
        const Rect window = hot[HotOverviewWindow].rect;
        if (hot[HotPlot].visible && Contains(hot[HotPlot].rect, point) && L.plotWidth > 0)
            f = static_cast<double>(point.x() - L.plotLeft) / L.plotWidth;
        else if (hot[HotOverviewWindow].visible && Contains(window, point) && window.Width() > 0)
            f = static_cast<double>(point.x() - window.left) / window.Width();
        else
            return;
        (spectrum ? config.SpectrumExpansionPosFraction : config.ScopeExpansionPosFraction) =
            std::clamp(f, 0.0, 1.0);
        Changed(false);
        return;
    }
    if (keys & KeyControl) {
        const int r = HitRegion(hot, point);
        if (r == HotPlotCursor || r == HotPlotCursor + 1)
            StartKind(4, r - HotPlotCursor, point, CursorSizeWE, false);
        return;
    }
    if (keys & KeyShift) {
        for (int r = HitRegion(hot, point); r >= 0; r = HitRegion(hot, point, r + 1)) {
            if (r < 80) {
                if (config.ViewMode != 2)
                    StartKind(20, r, point, CursorSizeNS, true);
                return;
            }
            if (r == HotPlot) {
                const int channel = TraceHit(point, L);
                if (channel >= 0)
                    StartKind(20, channel, point, CursorSizeNS, true);
                return;
            }
        }
        return;
    }
    for (int r = HitRegion(hot, point); r >= 0; r = HitRegion(hot, point, r + 1)) {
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
            m_RepeatTick = now + 500;
            m_Repeated = 0;
            StartKind(KindRecordArrow, r, point, CursorArrow, true);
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
        if (r == HotOverviewExpansion && S >= D) {
            StartKind(16, 0, point, CursorSizeWE, true);
            return;
        }
        if (r == HotScalePrevious || r == HotScaleNext) {
            m_RepeatTick = now + 500;
            StartKind(KindScalePageArrow, r - HotScalePrevious, point, CursorArrow, true);
            return;
        }
        if (r == HotPlot) {
            const int channel = TraceHit(point, L);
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
}

void CCanvas::OnLButtonUp(int /*keys*/, QPoint /*point*/)
{
    const int kind = m_HotKind.load();
    const int index = m_HotIndex.load();
    switch (kind) {
    case KindNone:
        return;
    case KindOverviewArrow:
        if (!m_Repeated)
            Scroll(index == 0 ? cmd::ContextScroll.At(2) : cmd::ContextScroll.At(1));
        else
            Host().RequestRefresh(false);
        break;
    case KindScalePageArrow:
        if (index == 1)
            m_ScalePage = m_ScalePage + 1;
        else if (m_ScalePage > 0)
            m_ScalePage = m_ScalePage - 1;
        Host().RequestRefresh(false);
        break;
    case KindRecordArrow:
        if (!m_Repeated)
            StepRecordArrow();
        else
            Host().RequestRefresh(false);
        break;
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
    m_HotKind = KindNone;
    m_HotIndex = 0;
    m_RepeatTick = 0;
    m_Cursor = CursorArrow;
}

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

void CCanvas::OnLButtonDblClk(int /*keys*/, QPoint point)
{
    const CConfig& config = CConfig::Instance();
    const auto enabled = [&](int channel) {
        const CChannelConfig* ch = config.GetTrace(channel);
        return ch && !ch->Disabled;
    };
    // Board channels past the sixteenth have no configure command: nothing then.
    const auto configure = [](int channel) -> std::uint32_t {
        if (channel >= 0 && channel < 16)
            return cmd::ConfigureInput.At(channel);
        if (channel >= 64 && channel < 72)
            return cmd::ConfigureMath.At(channel - 64);
        if (channel >= 72 && channel < 80)
            return cmd::ConfigureReference.At(channel - 72);
        return 0;
    };
    const int r = m_HoverItem;
    std::uint32_t command = 0;
    int channel = -1;
    if (r >= 0 && r < 80)
        channel = r;
    else if (r >= HotChannelCursor && r < HotExpansionMark)
        channel = (r - HotChannelCursor) / 2;
    else if (r >= HotChannelCursorReadout && r < HotChannelScale)
        channel = r - HotChannelCursorReadout;
    else if (r >= HotChannelScale && r < HotMathHorizontalScale)
        channel = r - HotChannelScale;
    if (channel >= 0) {
        if (enabled(channel))
            command = configure(channel);
    } else if (r >= HotMathHorizontalScale && r < HotScalePrevious) {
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
            command = m_ClockSourceIndex == 7 ? cmd::ViewBrowseFile : cmd::ConfigureHorizontal;
            break;
        case 257:
        case 258:
        case 262:
        case 440:
            command = cmd::ConfigureAcquire;
            break;
        case 259:
            command = Host().IsCaptureHeldBack() && m_RecordCount >= 2 ? cmd::ViewBrowseRecords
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
        default:
            break;
        }
    }
    if (command == 0) {
        const int hit = TraceHit(point, GetLayout());
        if (hit >= 0)
            command = configure(hit);
    }
    if (command != 0)
        Host().PostCommand(command);
}

void CCanvas::Scroll(int command)
{
    const CConfig& config = CConfig::Instance();
    const bool spectrum = config.ViewMode == 1;
    const double D = spectrum ? m_SpectrumFullSpan : m_RecordDuration;
    const double S = spectrum ? m_SpectrumSpan.load() : m_VisibleSpan.load();
    const double P = spectrum ? m_SpectrumStart : m_HorzPosition.load();
    double p = P;
    switch (command) {
    case 32960:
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
        p = D > S ? D - S : 0.0;
        break;
    case 33006:
        p = 0.0;
        break;
    case 33007:
        if (!spectrum) {
            if (D > S && m_SampleRate > 0.0)
                p = std::clamp(m_PreTriggerSamples / m_SampleRate - S / 2, 0.0, D - S);
            break;
        }
        [[fallthrough]];
    default: {
        const Rect bar = GetLayout().overviewBar;
        if (D > S && bar.Width() > 0) {
            const double f =
                spectrum ? config.SpectrumExpansionPosFraction : config.ScopeExpansionPosFraction;
            const double t =
                std::clamp(D * (m_LastMousePointX.load() - bar.left) / bar.Width(), 0.0, D - (1.0 - f) * S);
            p = std::max(0.0, t - f * S);
        }
        break;
    }
    }
    if (p == P)
        return;
    SetHorizontal(p);
    Host().RequestRefresh(false);
}

void CCanvas::StepRecordArrow()
{
    const int index = m_HotIndex.load();
    if (index == HotNextRecord && m_RecordIndex < m_RecordCount - 1)
        Host().ShowRecord(m_RecordIndex + 1);
    else if (index == HotPreviousRecord && m_RecordIndex > 0)
        Host().ShowRecord(m_RecordIndex - 1);
    else
        Host().RequestRefresh(false);
}
