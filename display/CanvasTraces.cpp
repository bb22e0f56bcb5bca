/*
 * Draws the curves of the plot, against time or as spectra, after working out which samples or
 * frequencies are in view. DrawWaveforms sets the clip and picks the mode; DrawTraces or
 * DrawSpectrumTraces then derives the range, the scale and the x origin and hands them to the
 * capture buffers and math channels. The results stay in members, and the reference spectra are
 * drawn from them, so they come last. In a magnified time view GetTriggerInterpolation supplies a
 * shift that is a fraction of a sample.
 */
#include "display/Canvas.h"

#include "analysis/ReferenceChannel.h"
#include "board/CaptureBuffer.h"
#include "display/ColumnPool.h"
#include "display/ICanvasHost.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

// The target's pointers lead to the painter and into the canvas, so it must not outlive them; the
// layout numbers and the horizontal position are copies taken now.
TraceTarget CCanvas::MakeTraceTarget(QPainter& p)
{
    TraceTarget t;
    t.Painter = &p;
    t.Settings = &m_Settings;
    t.PlotLeft = m_Layout.plotLeft;
    t.PlotTop = m_Layout.plotTop;
    t.PlotRight = m_Layout.plotRight;
    t.PlotBottom = m_Layout.plotBottom;
    t.PlotWidth = m_Layout.plotWidth;
    t.DivisionSize = m_Layout.division;
    t.HorizontalPosition = m_HorzPosition.load();
    t.ScopeOffsets = m_ScopeOffsets.data();
    t.SpectrumOffsets = m_SpectrumOffsets.data();
    // The lambda captures nothing, so the host travels separately in FftContext. That pointer is
    // stored as exactly an ICanvasHost pointer, which makes the cast back valid.
    t.ChannelFft = [](void* context, int board, int channel) {
        return static_cast<const ICanvasHost*>(context)->GetChannelFft(board, channel);
    };
    t.FftContext = const_cast<ICanvasHost*>(&Host());
    t.Points = &m_TracePoints;
    t.Workers = m_ColumnPool.get();
    return t;
}

void CCanvas::DrawWaveforms(QPainter& p)
{
    p.save();
    if (m_HaveClip)
        p.setClipRect(m_PlotClip.ToQRect());
    if (S().View() == 1) {
        DrawSpectrumTraces(p);
        TraceTarget target = MakeTraceTarget(p);
        const double pixelsPerHz =
            S().HertzPerDivision > 0.0 ? m_Layout.division / S().HertzPerDivision : 0.0;
        for (int i = 0; i < S().ReferenceChannelCount; ++i)
            if (CReferenceChannel* reference = Host().GetReferenceChannel(i))
                reference->DrawSpectrum(target, m_SpectrumDrawStart, m_SpectrumDrawEnd, m_TraceOriginX,
                                        pixelsPerHz);
    } else {
        DrawTraces(p);
        TraceTarget target = MakeTraceTarget(p);
        for (int i = 0; i < S().ReferenceChannelCount; ++i)
            if (CReferenceChannel* reference = Host().GetReferenceChannel(i))
                reference->Draw(target, i, m_TriggerTime - m_HorzPosition.load());
    }
    p.restore();
}

void CCanvas::DrawTraces(QPainter& p)
{
    if (m_pCaptureBuffers.empty() || !m_pCaptureBuffers[0])
        return;
    const CDisplaySettings& s = S();
    const double rate = m_SampleRate;
    if (!(rate > 0.0) || !(s.SecondsPerDivision > 0.0) || m_SamplesPerRecord <= 0 || m_Layout.division <= 0)
        return;
    const double pixelsPerSecond = m_Layout.division / s.SecondsPerDivision;
    // Pixels per sample: 100 pixels and 10 ns per division at 1 GS/s give 10. Above 1, fractions
    // of a sample become visible.
    const double g = pixelsPerSecond / rate;
    const double position = m_HorzPosition.load();
    const std::int64_t samples = m_SamplesPerRecord;

    std::int64_t h = 0;
    // The first sample is the one at or before the left edge. The 9.0e18 limit comes before the
    // cast because converting a double beyond the int64 range is undefined.
    if (position >= 0.0)
        h = std::min<std::int64_t>(static_cast<std::int64_t>(std::min(std::trunc(rate * position), 9.0e18)),
                                   samples - 1);
    // Exclusive end, with 4 samples to spare: a plot 1000 pixels wide with g = 10 and h = 25 gives
    // 100 + 4 + 25 = 129.
    const double lastWanted = std::trunc(m_Layout.plotWidth / g + 4.0 + static_cast<double>(h));
    std::int64_t m =
        lastWanted < static_cast<double>(samples) ? static_cast<std::int64_t>(lastWanted) : samples;
    double origin = m_Layout.plotLeft;
    const bool align = position >= 0.0 && g > 1.0 && s.InterpolateTriggerPosition;
    // The trigger shift below can move the trace either way, so one more sample is taken at each
    // end where the record has it. Starting a sample earlier moves the origin left by g, which
    // keeps the other samples in place.
    if (align) {
        if (m < samples)
            ++m;
        if (h >= 2) {
            --h;
            origin -= g;
        }
    }
    // A negative position leaves blank space before the record. Otherwise the fraction cut off by
    // the truncation moves the origin left: 25.3 ns at 1 GS/s is index 25.3, so with g = 10 the
    // origin goes back 3 pixels.
    if (position < 0.0) {
        origin += -position * pixelsPerSecond;
    } else if (g > 1.0) {
        const double exact = rate * position;
        origin -= (exact - std::trunc(exact)) * g;
    }
    double offset = 0.0;
    // The offset is in seconds, so rate and g turn it into pixels: 0.25 ns at 1 GS/s and g = 10
    // moves the trace 2.5 pixels right.
    if (align && GetTriggerInterpolation(&offset)) {
        m_TriggerOffsetTime = offset;
        origin += offset * rate * g;
    } else {
        m_TriggerOffsetTime = 0.0;
    }
    m_FirstSample = static_cast<int>(h);
    m_LastSample = static_cast<int>(m);
    m_TraceOriginX = origin;

    TraceTarget target = MakeTraceTarget(p);
    for (std::size_t i = 0; i < m_pCaptureBuffers.size(); ++i) {
        CCaptureBuffer* b = m_pCaptureBuffers[i];
        // A board whose capture is shorter than the master's is drawn as far as it goes.
        if (!b || m_RecordIndex >= static_cast<int>(b->RecordsPerCapture) ||
            m_FirstSample >= static_cast<int>(b->SamplesPerRecord))
            continue;
        const int last = std::min<std::int64_t>(m_LastSample, b->SamplesPerRecord);
        b->DrawTraces(target, static_cast<int>(i), m_RecordIndex, m_FirstSample, last, origin, g);
    }
    for (int j = 0; j < s.MathChannelCount && j < kMathChannelCount; ++j)
        if (!s.Channels[CDisplaySettings::kFirstMath + j].Disabled)
            m_MathChannels[static_cast<std::size_t>(j)].Draw(target, m_pCaptureBuffers, m_RecordIndex,
                                                             m_FirstSample, m_LastSample, origin, g);
}

// Finds the time from the trigger level's crossing to the trigger sample with a straight line
// through two neighbouring samples. Returns 1 with *offset in seconds, or 0 with *offset
// untouched. The first shown marker gives the channel and the level.
int CCanvas::GetTriggerInterpolation(double* offset)
{
    const TriggerMarker* marker = nullptr;
    for (const TriggerMarker& m : m_TriggerMarkers) {
        if (m.shown) {
            marker = &m;
            break;
        }
    }
    if (!marker || !offset)
        return 0;
    // The samples of the marker's source channel, converted as the traces convert them.
    const CDisplaySettings& s = S();
    const int source = marker->sourceChannel;
    if (source < 0 || source >= 64)
        return 0;
    const auto board = static_cast<std::size_t>(source / s.ChannelsPerBoard);
    const int channel = source % s.ChannelsPerBoard;
    if (board >= m_pCaptureBuffers.size() || !m_pCaptureBuffers[board])
        return 0;
    CCaptureBuffer& b = *m_pCaptureBuffers[board];
    const int record = m_RecordIndex;
    if (record < 0 || record >= static_cast<int>(b.RecordsPerCapture) || !b.Channels ||
        channel >= b.ChannelCount)
        return 0;
    const std::int64_t T = b.PreTriggerSamples;
    const std::int64_t N = b.SamplesPerRecord;
    const double rate = b.SamplesPerSecond;
    if (T > N || N < 2 || !(rate > 0.0) || !(b.FullScaleCode > 0.0))
        return 0;
    bool failed = false;
    // A sample that cannot be read sets failed, which is tested once after the last read. memcpy
    // takes the two bytes without needing an aligned pointer.
    auto code = [&](std::int64_t k) -> double {
        const std::uint8_t* p = b.GetSamples(record, channel, static_cast<std::uint32_t>(k), 1);
        if (!p) {
            failed = true;
            return 0.0;
        }
        std::uint32_t word = *p;
        if (b.BytesPerSample == 2) {
            std::uint16_t w;
            std::memcpy(&w, p, sizeof w);
            word = w;
        }
        return static_cast<double>(word >> (b.CodeShift < 16 ? b.CodeShift : 0));
    };
    std::int64_t earlier;
    std::int64_t later;
    std::int64_t reference;
    // Picks the pair for the line and the sample to measure from. Inside the record the steeper
    // side of T wins: codes 100, 110, 150 differ by 10 and 40, so T and T + 1 are used; a tie
    // takes the earlier pair. T = N falls back on the last sample.
    if (T == 0) {
        earlier = 0;
        later = 1;
        reference = 0;
    } else if (T < N - 1) {
        const double before = code(T - 1);
        const double at = code(T);
        const double after = code(T + 1);
        if (std::fabs(before - at) < std::fabs(after - at)) {
            earlier = T;
            later = T + 1;
        } else {
            earlier = T - 1;
            later = T;
        }
        reference = T;
    } else {
        earlier = N - 2;
        later = N - 1;
        reference = N - 1;
    }
    const CaptureChannel& c = b.Channels[channel];
    const double R = c.PeakToPeakInputRangeVolts;
    // Code 0 maps to -R/2 and FullScaleCode to +R/2 before offset and probe factor: with R = 2 and
    // full scale 256, code 192 gives 0.5 V.
    auto volts = [&](double k) {
        return c.ProbeAttenuation * (k * R / b.FullScaleCode - R / 2.0 + c.OffsetVolts);
    };
    const double vEarlier = volts(code(earlier));
    const double vLater = volts(code(later));
    const double vReference = volts(code(reference));
    if (failed)
        return 0;
    // Positive when the crossing comes before the reference sample. Rising from 0.2 V to a
    // reference of 0.6 V with the level at 0.5 V and 1 GS/s gives 0.1 / (1e9 * 0.4) = 0.25 ns. A
    // flat pair would divide by zero.
    const double t =
        vLater == vEarlier ? 0.0 : (vReference - marker->levelVolts) / (rate * (vLater - vEarlier));
    // Beyond two sample periods the line is extended too far past its samples to locate the
    // crossing.
    if (std::fabs(t) > 2.0 / rate)
        return 0;
    *offset = t;
    return 1;
}

void CCanvas::DrawSpectrumTraces(QPainter& p)
{
    if (m_pCaptureBuffers.empty() || !m_pCaptureBuffers[0])
        return;
    const CDisplaySettings& s = S();
    if (!(s.HertzPerDivision > 0.0) || m_Layout.division <= 0)
        return;
    const double a = m_Layout.division / s.HertzPerDivision;
    const double spectrumStart = m_SpectrumStart.load(); // the UI may move it meanwhile
    const double start = std::max(spectrumStart, 0.0);
    const double end = std::min(m_SampleRate / 2.0, m_Layout.plotWidth / a + start);
    double origin = m_Layout.plotLeft;
    // The spectrum begins at 0 Hz, so a negative start becomes blank space: at 100 pixels per MHz,
    // -2 MHz moves the origin 200 pixels right.
    if (spectrumStart < 0.0)
        origin += -spectrumStart * a;
    m_TraceOriginX = origin;
    m_SpectrumDrawStart = start;
    m_SpectrumDrawEnd = end;

    TraceTarget target = MakeTraceTarget(p);
    for (std::size_t i = 0; i < m_pCaptureBuffers.size(); ++i) {
        CCaptureBuffer* b = m_pCaptureBuffers[i];
        // A board without the displayed record has no spectrum to show (and no failure to log).
        if (!b || m_RecordIndex >= static_cast<int>(b->RecordsPerCapture) || b->SamplesPerRecord < 2)
            continue;
        const std::lock_guard rows(m_SpectrumRowsLock);
        b->DrawSpectrum(target, static_cast<int>(i), m_RecordIndex, start, end, origin, a);
    }
    for (int j = 0; j < s.MathChannelCount && j < kMathChannelCount; ++j)
        if (!s.Channels[CDisplaySettings::kFirstMath + j].Disabled)
            m_MathChannels[static_cast<std::size_t>(j)].DrawSpectrum(target, m_pCaptureBuffers, m_RecordIndex,
                                                                     start, end, origin, a);
}
