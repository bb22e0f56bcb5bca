// Drawing and read-outs of a reference channel: min/max bars per column for long waveforms,
// single samples for short ones, sin(x)/x interpolation when samples lie far apart, and the
// spectrum. The scope frame and the read-outs see the same codes whatever the storage.
#include "analysis/ReferenceChannel.h"

#include "analysis/TraceColumns.h"
#include "board/IColumnWorkers.h"
#include "board/TraceTarget.h"
#include "core/DisplaySettings.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "platform/ColorRef.h"
#include "platform/Format.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// Truncates toward zero and holds the result within plus or minus 16777216. The clamp comes before
// the cast because converting a double that does not fit an int is undefined, and extreme zooms or
// offsets give such values.
int Coordinate(double v)
{
    constexpr double limit = 1 << 24; // far outside any image, well inside int
    return static_cast<int>(std::clamp(std::trunc(v), -limit, limit));
}

// The same idea for sample counts and indices: 9.0e18 lies just below 2^63, about 9.22e18, so the
// cast stays defined for huge products of rate and time.
std::int64_t Trunc64(double v)
{
    constexpr double limit = 9.0e18;
    return static_cast<std::int64_t>(std::clamp(std::trunc(v), -limit, limit));
}

// Pen width 0 is Qt's cosmetic pen, one pixel wide under any transform; the two wide styles take
// their width from the settings. The brush gets the same colour so that filled shapes match the
// line.
void SetPen(QPainter& painter, const CDisplaySettings& s, const CDisplayChannelSettings& ch)
{
    const QColor colour = platform::ColorRefToQColor(ch.Color);
    const bool wide = ch.LineStyle == CDisplaySettings::StyleWideLines ||
                      ch.LineStyle == CDisplaySettings::StyleExtraWideLines;
    QPen pen(colour, wide ? s.PenWidth(ch.LineStyle) : 0);
    painter.setPen(pen);
    painter.setBrush(colour);
}

// Relies on the numeric order of the style constants: whatever lies from StyleLines to
// StyleExtraWideLines is drawn with lines, so a new style's position among them decides how it is
// drawn.
bool LineStyle(int style)
{
    return style >= CDisplaySettings::StyleLines && style <= CDisplaySettings::StyleExtraWideLines;
}

bool MarkerStyle(int style)
{
    return style == CDisplaySettings::StyleLinesWithMarkers || style == CDisplaySettings::StyleMarkers;
}

} // namespace

// The caller must hold m_lock. Memory storage gives one span and ignores what visit returns.
// File-backed storage gives one span per chunk, so 10 samples with chunks of 4 arrive as 4, 4 and
// 2. Each chunk overwrites the last one in the heap buffer, so visit must not keep the pointer.
template <class Visit>
bool CReferenceChannel::ForEachSpan(std::uint32_t start, std::uint32_t count, Visit&& visit)
{
    if (!m_samples || start >= m_sampleCount)
        return count == 0;
    // The test above ensures start is below m_sampleCount, so this unsigned subtraction cannot
    // wrap.
    count = std::min(count, m_sampleCount - start);
    const std::uint32_t b = m_bytesPerSample;
    if (!m_fileBacked) {
        visit(m_samples + std::size_t{start} * b, start, count);
        return true;
    }
    // At least one sample per pass; with a chunk of 0 the loop would never advance.
    const std::uint32_t chunk = std::max<std::uint32_t>(m_chunkSamples, 1);
    for (std::uint32_t done = 0; done < count;) {
        const std::uint32_t n = std::min(chunk, count - done);
        // The file offset is widened to 64 bits before the multiplication, while the byte count of
        // one chunk stays in 32 bits.
        if (!ReadChunk(n * b, std::uint64_t{start + done} * b))
            return false;
        // A stop asked for by visit still counts as success; false is kept for a failed read.
        if (!visit(HeapBytes(), start + done, n))
            return true;
        done += n;
    }
    return true;
}

struct CReferenceChannel::ScopeFrame
{
    const CDisplaySettings* s = nullptr;
    const CDisplayChannelSettings* ch = nullptr;
    int plotLeft = 0;
    int plotTop = 0;
    int plotWidth = 0;
    double pixelsPerVolt = 0.0;
    double pixelsPerSecond = 0.0;
    int zero = 0; // row of 0 V
    IColumnWorkers* workers = nullptr;

    // Rows grow downwards, so positive volts are subtracted from the zero row. Both drawing paths
    // and GetPointText truncate volts to pixels in this way, which keeps the read-out on the drawn
    // trace.
    int Row(double volts) const { return zero - Coordinate(volts * pixelsPerVolt); }
};

void CReferenceChannel::Draw(TraceTarget& target, int, double timeOffset)
{
    // Held until the function returns, so the helpers called from here work on the members without
    // locking. They must not lock m_lock themselves, as std::mutex is not recursive.
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !target.Settings || !target.Painter)
        return;
    const CDisplaySettings& s = *target.Settings;
    if (!m_config || m_index < 0 || !m_samples || !m_haveFileParams)
        return;
    const int display = CDisplaySettings::kFirstReference + m_index;
    const CDisplayChannelSettings& ch = s.Channels[display];
    const double rate = m_samplesPerSecond;
    // Written as !(value > 0) so that NaN is turned away together with zero and negative values,
    // before these values are used as divisors.
    if (ch.Disabled || !(ch.VoltsPerDivision > 0.0) || !(rate > 0.0) || !(s.SecondsPerDivision > 0.0) ||
        target.DivisionSize <= 0)
        return;

    ScopeFrame f;
    f.s = &s;
    f.ch = &ch;
    f.plotLeft = target.PlotLeft;
    f.plotTop = target.PlotTop;
    f.plotWidth = target.PlotWidth;
    f.workers = target.Workers;
    f.pixelsPerVolt = target.DivisionSize / ch.VoltsPerDivision;
    f.pixelsPerSecond = target.DivisionSize / s.SecondsPerDivision;
    const int offset = target.ScopeOffsets ? target.ScopeOffsets[display] : 0;
    // The channel's vertical offset is built into the zero row: a positive offset moves the whole
    // trace up.
    f.zero = offset + target.PlotTop - Coordinate(f.pixelsPerVolt * ch.VerticalOffset_volts);

    // Pixels per sample. With 50 pixels and 1 ms per division at 1 MS/s this is 50000 / 1000000 =
    // 0.05, or 20 samples to a pixel.
    const double k = f.pixelsPerSecond / rate;
    double x0 = target.PlotLeft;
    // Whole samples between the trigger and the left edge. With 1000 pre-trigger samples and rate
    // * timeOffset = 250.4, shift is 250 and the drawing starts at record sample 750.
    const std::int64_t shift = Trunc64(rate * timeOffset);
    std::int64_t start = std::int64_t{m_preTriggerSamples} - shift;
    // The record begins right of the left edge: x0 moves right by the missing samples. A start of
    // -20 at 2 pixels per sample moves it 40 pixels.
    if (start < 0) {
        x0 -= static_cast<double>(start) * k;
        start = 0;
    }
    // Restores the fraction of a sample cut off in shift, 0.4 * k pixels in the example above. At
    // one pixel per sample or less it amounts to less than a pixel and is left out.
    if (k > 1.0)
        x0 += (rate * timeOffset - static_cast<double>(shift)) * k;
    // Ten divisions of samples, and no fewer than two so that a line can be drawn. The exclusive
    // end below goes two further, to carry the trace across the right edge.
    const std::int64_t span = std::max<std::int64_t>(Trunc64(rate * 10.0 * s.SecondsPerDivision), 2);
    const std::int64_t record = m_samplesPerRecord;
    std::int64_t end = start + span + 1 < record ? start + span + 2 : record;
    // Up to here the indices count from the start of the record; from here on they count from the
    // first stored sample, m_firstSample. If the stored part starts later than the view, x0 has to
    // move right once more.
    start -= m_firstSample;
    end -= m_firstSample;
    if (start < 0) {
        x0 -= static_cast<double>(start) * k;
        start = 0;
    }
    end = std::min<std::int64_t>(end, m_sampleCount);
    const std::int64_t n = end - start;
    if (n < 1)
        return;
    // False means too few samples, folding switched off or a failed read; the samples are then
    // drawn one by one.
    if (BuildColumnTable(f, start, n, k)) {
        DrawColumns(target, f, n, k, x0);
        return;
    }
    const bool interpolate = SetUpInterpolation(f, start, end, x0, k);
    DrawSamples(target, f, start, end, k, x0, interpolate);
}

// Folds n samples from start into (minimum, maximum) code pairs, one per column, for DrawColumns
// and later for GetPointText. The finished table is kept, so an unchanged view costs no second
// pass over the samples.
bool CReferenceChannel::BuildColumnTable(const ScopeFrame& f, std::int64_t start, std::int64_t n, double k)
{
    const CDisplaySettings& s = *f.s;
    if (!s.EnablePixfoldEmulator || n < s.MinSamplesForPixfoldEmulation || !m_columnTable)
        return false;
    // A change of view drops the cached table: n is at least 1 here, so a count of 0 can never
    // match below.
    if (s.View() != m_viewCache) {
        m_viewCache = s.View();
        m_cache.count = 0;
    }
    // The key holds only the range and the scale, not the samples. Whatever replaces the samples
    // has to clear m_cache.valid, or the old waveform would be drawn.
    if (m_cache.valid && m_cache.start == start && m_cache.count == n && m_cache.pixelsPerSample == k)
        return true;
    // Two columns fewer than the table holds, which leaves room for the extra column that may be
    // added below.
    const std::int64_t w = std::clamp<std::int64_t>(f.plotWidth, 1, m_tableColumns - 2);
    // d is the pixel width the samples cover and e the samples per column, rounded up so that
    // there are never more columns than pixels. 10000 samples at 0.05 pixels each give d = 500 and
    // e = 20; 1000 samples over 300 pixels give e = 4 and 250 columns.
    const std::int64_t d = std::clamp<std::int64_t>(Trunc64(static_cast<double>(n) * k), 1, w);
    std::int64_t e = n / d;
    if (n % d != 0 || e == 0)
        ++e;
    std::int64_t c = std::clamp<std::int64_t>(n / e, 1, w);
    // One more column when the stored samples reach beyond it. DrawColumns leaves it out, but
    // GetPointText can still read it. In either case start + e * c stays within the stored
    // samples, so the table consists of whole columns.
    if (start + e * (c + 1) < m_sampleCount)
        ++c;

    // A table rebuilt here no longer holds the rows of a spectrum drawing.
    m_spectrumColumns = 0;
    // Cleared before the first write, so that a read failing halfway leaves no half-filled table
    // marked as usable.
    m_cache.valid = false;
    std::int32_t* table = m_columnTable.get();
    const std::uint32_t b = m_bytesPerSample;
    std::int64_t column = 0;
    std::int64_t inColumn = 0;
    std::uint32_t lo = 0xFFFFFFFF;
    std::uint32_t hi = 0;
    const std::int64_t last = std::min<std::int64_t>(start + e * c, m_sampleCount);
    // The threads need no lock among themselves: each column reads its own samples and writes only
    // its own pair of the table. File-backed samples cannot go this way, because they all pass
    // through the one chunk buffer.
    if (!m_fileBacked && f.workers) {
        // Samples in memory: each column on its own, shared among the column threads.
        const std::int64_t used = (last - start + e - 1) / e;
        const std::uint8_t* samples = m_samples + static_cast<std::size_t>(start) * b;
        ForEachColumnRange(f.workers, static_cast<std::uint64_t>(used), ColumnGrain(static_cast<std::uint64_t>(e)),
                           [&](std::uint64_t j0, std::uint64_t j1) {
                               for (std::uint64_t j = j0; j < j1; ++j) {
                                   const std::int64_t from = static_cast<std::int64_t>(j) * e;
                                   const std::int64_t take = std::min(e, last - start - from);
                                   std::uint32_t l = 0xFFFFFFFF;
                                   std::uint32_t h = 0;
                                   AccumulateMinMax(samples + static_cast<std::size_t>(from) * b, b,
                                                    static_cast<std::size_t>(take), l, h);
                                   table[2 * j] = static_cast<std::int32_t>(l);
                                   table[2 * j + 1] = static_cast<std::int32_t>(h);
                               }
                           });
        column = used;
    }
    // A column count above 0 means the threads have already filled the table, and the sequential
    // pass is skipped.
    const bool ok = column > 0 || ForEachSpan(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(last - start),
                                [&](const std::uint8_t* p, std::uint32_t, std::uint32_t count) {
                                    // A span may end in the middle of a column, so lo, hi and
                                    // inColumn live outside the lambda and carry over. With 20
                                    // samples per column and chunks of 50, the first chunk
                                    // completes two columns and leaves 10 samples for the third.
                                    std::int64_t left = count;
                                    while (left > 0) {
                                        const std::int64_t take = std::min(left, e - inColumn);
                                        AccumulateMinMax(p, b, static_cast<std::size_t>(take), lo, hi);
                                        p += take * b;
                                        left -= take;
                                        inColumn += take;
                                        if (inColumn == e) {
                                            // The minimum goes to the even entry and the maximum
                                            // to the odd one, the order every reader of the table
                                            // expects.
                                            table[2 * column] = static_cast<std::int32_t>(lo);
                                            table[2 * column + 1] = static_cast<std::int32_t>(hi);
                                            ++column;
                                            inColumn = 0;
                                            lo = 0xFFFFFFFF;
                                            hi = 0;
                                        }
                                    }
                                    return true;
                                });
    if (!ok)
        return false;
    if (inColumn > 0 && column < c) {
        table[2 * column] = static_cast<std::int32_t>(lo);
        table[2 * column + 1] = static_cast<std::int32_t>(hi);
        ++column;
    }
    // The cache is described only once the table is complete; GetPointText finds the column of a
    // sample from start and perColumn.
    m_cache.start = start;
    m_cache.count = n;
    m_cache.pixelsPerSample = k;
    m_cache.perColumn = e;
    m_cache.columns = static_cast<int>(column);
    m_cache.valid = true;
    return true;
}

void CReferenceChannel::DrawColumns(TraceTarget& target, const ScopeFrame& f, std::int64_t n, double k,
                                    double x0)
{
    const std::int64_t e = m_cache.perColumn;
    std::int64_t columns = m_cache.columns;
    // Leaves out the extra column beyond the view: 1000 samples at 4 per column with 251 columns
    // in the table draw 250.
    if (n < columns * e)
        columns = n / e;
    QPainter& painter = *target.Painter;
    SetPen(painter, *f.s, *f.ch);
    const int style = f.ch->LineStyle;
    const int m = f.s->MarkerHalfSize;
    const std::int32_t* table = m_columnTable.get();
    std::vector<QPoint> scratch;
    // Borrows the frame's point buffer when there is one, so that its capacity is reused from one
    // trace to the next; it is emptied before and after use.
    std::vector<QPoint>& points = target.Points ? *target.Points : scratch;
    points.clear();
    int px = 0;
    int ptop = 0;
    int pbottom = 0;
    for (std::int64_t j = 0; j < columns; ++j) {
        const int x = Coordinate(x0 + static_cast<double>(j * e) * k);
        // The lowest code gives the lowest point on the screen and so the larger row number:
        // bottom >= top throughout the comparisons below.
        const int bottom = f.Row(CodeToVolts(table[2 * j]));
        const int top = f.Row(CodeToVolts(table[2 * j + 1]));
        if (style == CDisplaySettings::StylePoints) {
            points.emplace_back(x, top);
            points.emplace_back(x, bottom);
        } else if (LineStyle(style)) {
            // Bars of neighbouring columns that do not overlap are joined end to end: the first
            // case is a signal that rose, the second one that fell. Each line is pushed as a pair
            // of points, because drawLines takes them two at a time.
            if (j > 0) {
                if (ptop >= bottom) {
                    points.emplace_back(x, bottom);
                    points.emplace_back(px, ptop);
                } else if (top >= pbottom) {
                    points.emplace_back(px, pbottom);
                    points.emplace_back(x, top);
                } else if (x - px > 1) {
                    const bool shorter = bottom - top < pbottom - ptop;
                    const int y1 = shorter ? top : ptop;
                    const int y2 = shorter ? bottom : pbottom;
                    for (int xi = px; xi <= x; ++xi) {
                        points.emplace_back(xi, y1);
                        points.emplace_back(xi, y2);
                    }
                }
            }
            points.emplace_back(x, top);
            points.emplace_back(x, bottom);
        }
        if (MarkerStyle(style)) {
            DrawTraceMarker(painter, x, top, m);
            DrawTraceMarker(painter, x, bottom, m);
        }
        px = x;
        ptop = top;
        pbottom = bottom;
    }
    if (points.empty())
        return;
    if (style == CDisplaySettings::StylePoints)
        painter.drawPoints(points.data(), static_cast<int>(points.size()));
    else
        painter.drawLines(points.data(), static_cast<int>(points.size() / 2));
    points.clear();
}

// Prepares the filter, the buffer and a widened sample range for DrawSamples. False means plain
// drawing; start, end and x0 are always moved together, so they still fit each other when a later
// step fails.
bool CReferenceChannel::SetUpInterpolation(const ScopeFrame& f, std::int64_t& start, std::int64_t& end,
                                           double& x0, double k)
{
    const CDisplaySettings& s = *f.s;
    // The whole part of the pixels per sample becomes the upsampling factor. Interpolation needs
    // at least 4 pixels per sample, and it is left out when one sample spans two plot widths or
    // more.
    const double a = std::floor(k);
    if (!s.EnableSincInterpolation || a <= 3.0 || a >= 2.0 * f.plotWidth)
        return false;
    const int factor = static_cast<int>(a);
    const int taps = std::max(s.InterpolationFilterTapCount, 1);
    const int length = factor * taps;
    // Half the original sample rate as a fraction of the upsampled one. At k = 12.7 and 8 taps per
    // sample, a is 12, the filter has 96 taps and the cutoff is 0.5 / 12, about 0.0417.
    const double cutoff = 0.5 / a;
    // The filter is designed again only when the factor or its length changes, not for each frame.
    if (cutoff != m_filterCutoff || m_filter.GetTapCount() != length) {
        if (!m_filter.Create(CFirFilter::LowPass, length, cutoff, 0.0, 1.0, CFirFilter::WindowBlackman)) {
            LogPrintf("[1388] Create FIR filter length %d failed", length);
            // No real cutoff is negative, so the next frame tries to create the filter again.
            m_filterCutoff = -1.0;
            return false;
        }
        m_filterCutoff = cutoff;
    }
    const double rate = m_samplesPerSecond;
    // The filter's delay in seconds, half its length at the upsampled rate; p is the same delay in
    // samples. With 96 taps and a = 12 it is 95 / 24 = 3.96 samples, so start moves back by 4 and
    // then by one more, as far as samples exist. x0 follows by k each time.
    const double half = (length - 1) / (2.0 * rate * a);
    double p = rate * half;
    while (p > 0.0 && start > 0) {
        p -= 1.0;
        --start;
        x0 -= k;
    }
    if (start > 0) {
        --start;
        x0 -= k;
    }
    // Widened no further than the stored samples.
    if (std::int64_t{m_sampleCount} - end > taps)
        end += taps;
    else
        end = m_sampleCount;
    const std::size_t points = static_cast<std::size_t>(end - start) * static_cast<std::size_t>(factor);
    if (!m_config || f.ch->Disabled || !m_samples || !m_haveFileParams)
        return false;
    // The buffer only grows, so later frames of the same or a smaller size allocate nothing.
    if (m_interpolation.size() < points) {
        try {
            m_interpolation.resize(points);
        } catch (const std::bad_alloc&) {
            LogPrintf("[1392] Allocate interpolation buffer %d points failed", static_cast<int>(points));
            return false;
        }
    }
    // An output point belongs to the middle of its tap window, so the trace is moved right by the
    // delay. The step is slightly over one pixel: 12.7 / 12 = 1.06 in the example.
    x0 += half * f.pixelsPerSecond;
    m_interpolationStep = f.pixelsPerSecond / (rate * a);
    m_interpolationFactor = factor;
    return true;
}

void CReferenceChannel::DrawSamples(TraceTarget& target, const ScopeFrame& f, std::int64_t start,
                                    std::int64_t end, double k, double x0, bool interpolate)
{
    if (end <= start)
        return;
    QPainter& painter = *target.Painter;
    SetPen(painter, *f.s, *f.ch);
    const int style = f.ch->LineStyle;
    const int m = f.s->MarkerHalfSize;
    std::vector<QPoint> scratch;
    std::vector<QPoint>& points = target.Points ? *target.Points : scratch;
    points.clear();
    const std::uint32_t b = m_bytesPerSample;
    // Codes of more than one byte are put together from two bytes, low byte first, which depends
    // on neither the alignment of the data nor the byte order of the machine.
    auto code = [b](const std::uint8_t* p, std::uint32_t i) -> std::uint32_t {
        if (b == 1)
            return p[i];
        return static_cast<std::uint32_t>(p[2 * i]) | (static_cast<std::uint32_t>(p[2 * i + 1]) << 8);
    };
    // Markers are painted at once, while line points are collected until flush, so the line is
    // drawn over the markers. With markers alone nothing is collected.
    auto add = [&](int x, int y, bool marker) {
        if (marker && MarkerStyle(style))
            DrawTraceMarker(painter, x, y, m);
        if (style != CDisplaySettings::StyleMarkers)
            points.emplace_back(x, y);
    };
    auto flush = [&] {
        if (points.empty())
            return;
        if (style == CDisplaySettings::StylePoints)
            painter.drawPoints(points.data(), static_cast<int>(points.size()));
        else
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        points.clear();
    };

    if (!interpolate) {
        ForEachSpan(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                    [&](const std::uint8_t* p, std::uint32_t first, std::uint32_t count) {
                        for (std::uint32_t i = 0; i < count; ++i) {
                            // first counts from the start of the stored samples, not of the span,
                            // so x runs on without a jump from one chunk to the next.
                            const double x = x0 + static_cast<double>(std::int64_t{first + i} - start) * k;
                            add(Coordinate(x), f.Row(CodeToVolts(code(p, i))), true);
                        }
                        return true;
                    });
        flush();
        return;
    }

    // Zero stuffing with gain a, then the low-pass: output j sums the taps over the stuffed samples.
    const int a = m_interpolationFactor;
    const std::size_t total = static_cast<std::size_t>(end - start) * static_cast<std::size_t>(a);
    double* buffer = m_interpolation.data();
    // The buffer still holds the last frame's values; the entries between the samples must be zero
    // for the filter sum.
    std::fill(buffer, buffer + total, 0.0);
    const bool ok = ForEachSpan(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start),
                                [&](const std::uint8_t* p, std::uint32_t first, std::uint32_t count) {
                                    for (std::uint32_t i = 0; i < count; ++i) {
                                        // Sample i goes to entry i * a. Only one entry in a is
                                        // filled, so the value is multiplied by a to keep the
                                        // filtered level at the original volts.
                                        const std::size_t at =
                                            static_cast<std::size_t>(std::int64_t{first + i} - start) * a;
                                        if (at < total)
                                            buffer[at] = CodeToVolts(code(p, i)) * a;
                                    }
                                    return true;
                                });
    if (!ok)
        return;
    const double* h = m_filter.GetTaps();
    const int length = m_filter.GetTapCount();
    // Also keeps the unsigned subtraction below from wrapping when the samples are fewer than one
    // filter length needs.
    if (!h || total <= static_cast<std::size_t>(length))
        return;
    const std::size_t outputs = total - static_cast<std::size_t>(length);
    // Starts at a full sample spacing so that the first point gets a marker; afterwards markers
    // follow about one sample spacing apart, although they sit on interpolated points.
    double sinceMarker = k;
    for (std::size_t j = 0; j < outputs; ++j) {
        double sum = 0.0;
        // Starts at the first tap that meets a real sample and goes on in steps of a, passing over
        // the stuffed zeros. For a = 12 and j = 5 the first t is 7, as 5 + 7 = 12. A point thus
        // costs as many products as there are taps per sample, not the whole filter length.
        for (std::size_t t = (a - j % a) % a; t < static_cast<std::size_t>(length); t += a) {
            const double v = buffer[j + t];
            if (v != 0.0)
                sum += h[t] * v;
        }
        const int x = Coordinate(x0 + static_cast<double>(j) * m_interpolationStep);
        const bool marker = sinceMarker >= k;
        if (marker)
            sinceMarker = 0.0;
        add(x, f.zero - Coordinate(sum * f.pixelsPerVolt), marker);
        sinceMarker += m_interpolationStep;
    }
    flush();
}

void CReferenceChannel::DrawSpectrum(TraceTarget& target, double startHz, double endHz, double originX,
                                     double pixelsPerHz)
{
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !target.Settings || !target.Painter)
        return;
    const CDisplaySettings& s = *target.Settings;
    if (!m_config || m_index < 0 || !m_samples || !m_haveFileParams || !m_columnTable)
        return;
    const int display = CDisplaySettings::kFirstReference + m_index;
    const CDisplayChannelSettings& ch = s.Channels[display];
    if (ch.Disabled || m_sampleCount < 2 || !(ch.DbPerDivision > 0.0))
        return;
    if (s.View() != m_viewCache) {
        m_viewCache = s.View();
        m_cache.count = 0;
    }
    // The first power of two to reach the sample count or FFTMaxEntries: 1000 samples give 1024,
    // or 512 when that is the limit. The bin width below comes from it, so it has to agree with
    // the length of the transform.
    std::int64_t length = 2;
    if (m_sampleCount > 2)
        while (length < m_fftSettings.FFTMaxEntries && length < m_sampleCount)
            length *= 2;
    // The Locked variant, because this function already holds m_lock.
    if (!ComputeSpectrumLocked())
        return;
    const double rate = m_samplesPerSecond;
    // Nothing is drawn above half the sample rate, however far the view goes.
    const double right = std::min(rate / 2.0, endHz);
    if (!(startHz < right))
        return;
    const double bin = rate / static_cast<double>(length);
    const double firstBin = std::trunc(startHz / bin);
    // Compared as doubles before the cast, so that a start far beyond the spectrum never reaches
    // the integer conversion; NaN fails the test as well.
    if (!(firstBin < static_cast<double>(length / 2)))
        return;
    // A left edge below 0 Hz starts at the first bin.
    const std::int64_t l = std::max<std::int64_t>(static_cast<std::int64_t>(std::max(firstBin, -1.0)), 0);
    const std::int64_t bins = std::min<std::int64_t>(Trunc64(right / bin), length / 2) - l;
    if (bins < 1)
        return;
    // u is the width in pixels and v the bins per column, rounded up. 512 bins over 500 pixels
    // give v = 2 and 256 columns of 500 * 2 / 512 = 1.95 pixels each, so the columns still span
    // the full width.
    std::int64_t u = Trunc64((right - startHz) * pixelsPerHz);
    if (u <= 0)
        u = 1;
    std::int64_t v = bins / u;
    if (bins % u != 0 || v == 0)
        ++v;
    // The columns have to fit both the channel's table and the column table of the FFT.
    const std::int64_t w = std::clamp<std::int64_t>(
        bins / v, 1, std::min<std::int64_t>(m_tableColumns, m_fft.GetColumnCapacity()));
    const double reference =
        m_fft.GetPowerColumns(static_cast<int>(l), static_cast<int>(w), static_cast<int>(v));
    const CFFT::PowerColumn* power = m_fft.GetColumnTable();
    if (!power || !(reference > 0.0))
        return;

    const double p = static_cast<double>(u * v) / static_cast<double>(bins);
    m_spectrumPixelsPerColumn = p;
    m_spectrumHzPerPixel = static_cast<double>(v) * bin / p;
    m_spectrumFirstHz = static_cast<double>(l) * bin;
    // The first column sits where the board spectra start theirs (right of the plot's left edge
    // when the view begins below 0 Hz), so that a saved record lies on its live spectrum.
    m_spectrumFirstX = std::isfinite(originX) ? originX : target.PlotLeft;
    // Pixels per factor of ten in power, which is 10 dB. At 50 pixels and 10 dB per division g is
    // 50, and a power of 0.001 of the reference lies 150 pixels below the base row.
    const double g = 10.0 * target.DivisionSize / ch.DbPerDivision;
    const int offset = target.SpectrumOffsets ? target.SpectrumOffsets[display] : 0;
    const int base = offset + target.PlotTop - Coordinate(ch.VerticalOffset_db * 0.1 * g);
    auto row = [&](double pw) {
        const double ratio = pw / reference;
        // Zero power has no logarithm; it gets a level far below any plot, which Coordinate then
        // limits.
        const double level = ratio > 0.0 ? std::log10(ratio) : -1e6;
        return base - Coordinate(level * g);
    };

    // The table holds the rows of this drawing for the read-outs now.
    m_cache.valid = false;
    std::int32_t* table = m_columnTable.get();
    QPainter& painter = *target.Painter;
    SetPen(painter, s, ch);
    const int style = ch.LineStyle;
    const int m = s.MarkerHalfSize;
    std::vector<QPoint> scratch;
    std::vector<QPoint>& points = target.Points ? *target.Points : scratch;
    points.clear();
    int px = 0;
    int ptop = 0;
    int pbottom = 0;
    for (std::int64_t j = 0; j < w; ++j) {
        const int x = Coordinate(m_spectrumFirstX + static_cast<double>(j) * p);
        const int bottom = row(power[j].Min);
        const int top = row(power[j].Max);
        // Pixel rows, not codes as in the scope view; GetPointText compares them directly with the
        // pointer.
        table[2 * j] = bottom;
        table[2 * j + 1] = top;
        if (style == CDisplaySettings::StylePoints) {
            points.emplace_back(x, top);
            points.emplace_back(x, bottom);
        } else if (LineStyle(style)) {
            if (j > 0) {
                // One diagonal joins each column to the one before, from the previous low end to
                // this peak or from the previous peak to this low end, so the bars are linked even
                // where they overlap.
                if (pbottom > top) {
                    points.emplace_back(x, top);
                    points.emplace_back(px, pbottom);
                } else {
                    points.emplace_back(px, ptop);
                    points.emplace_back(x, bottom);
                }
            }
            points.emplace_back(x, bottom);
            points.emplace_back(x, top);
        }
        if (MarkerStyle(style)) {
            DrawTraceMarker(painter, x, top, m);
            DrawTraceMarker(painter, x, bottom, m);
        }
        px = x;
        ptop = top;
        pbottom = bottom;
    }
    // Set once all rows are in the table, since GetPointText takes it as the number of columns it
    // may read.
    m_spectrumColumns = static_cast<int>(w);
    if (points.empty())
        return;
    if (style == CDisplaySettings::StylePoints)
        painter.drawPoints(points.data(), static_cast<int>(points.size()));
    else
        painter.drawLines(points.data(), static_cast<int>(points.size() / 2));
    points.clear();
}

bool CReferenceChannel::MinMax(std::uint32_t start, std::uint32_t count, std::uint32_t& lo, std::uint32_t& hi)
{
    lo = 0xFFFFFFFF;
    hi = 0;
    const std::uint32_t b = m_bytesPerSample;
    // lo starts above hi, so the comparison at the end also gives false when no sample was
    // visited.
    return ForEachSpan(start, count,
                       [&](const std::uint8_t* p, std::uint32_t, std::uint32_t n) {
                           AccumulateMinMax(p, b, n, lo, hi);
                           return true;
                       }) &&
           lo <= hi;
}

bool CReferenceChannel::GetPointText(const CDisplaySettings& settings, int plotTop, int division,
                                     int zeroOffset, double time, int x, int y, std::string& text)
{
    text.clear();
    std::unique_lock lock(m_lock, std::try_to_lock);
    if (!lock.owns_lock() || !m_config || m_index < 0 || !m_samples || !m_haveFileParams || division <= 0)
        return false;
    const CDisplayChannelSettings& ch = settings.Channels[CDisplaySettings::kFirstReference + m_index];
    if (ch.Disabled)
        return false;

    if (settings.View() == 1) {
        if (!(m_spectrumPixelsPerColumn > 0.0) || !m_columnTable)
            return false;
        // The inverse of the x position in DrawSpectrum. The range is checked on the double,
        // before the conversion to an index.
        const double at = std::trunc((x - m_spectrumFirstX + 1.0) / m_spectrumPixelsPerColumn);
        if (at < 0.0 || at >= m_spectrumColumns)
            return false;
        const auto c = static_cast<std::size_t>(at);
        const int r1 = m_columnTable[2 * c];
        const int r2 = m_columnTable[2 * c + 1];
        // The pointer may miss the bar by up to 3 pixels and still hit it.
        if (!(std::min(r1, r2) < y + 4 && y - 4 < std::max(r1, r2)))
            return false;
        // The inverse of the row calculation in DrawSpectrum. The result still contains the
        // vertical offset, which is taken off when the text is made.
        auto level = [&](int row) { return (zeroOffset + plotTop - row) * ch.DbPerDivision / division; };
        // Within the tolerance the pointer can lie outside the bar; the clamp keeps the reported
        // level between the column's minimum and maximum.
        const double value = std::clamp(level(y), level(std::max(r1, r2)), level(std::min(r1, r2)));
        text = platform::Format("%g dB", value - ch.VerticalOffset_db);
        return true;
    }

    if (!(ch.VoltsPerDivision > 0.0))
        return false;
    // The same index calculation as in Draw, so a larger time means an earlier sample. With 1000
    // pre-trigger samples, rate * time = 250.4 and m_firstSample = 100 it gives 650.
    const std::int64_t i =
        std::int64_t{m_preTriggerSamples} - Trunc64(m_samplesPerSecond * time) - std::int64_t{m_firstSample};
    // Left of the first stored sample there is nothing to read.
    if (i < 0 || i >= m_sampleCount)
        return false;
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    // The table holds codes only while the cache is valid, and DrawSpectrum clears that flag.
    // Using it gives the same minimum and maximum as the drawn column.
    if (m_cache.valid && m_viewCache == settings.View()) {
        if (i < m_cache.start)
            return false;
        const std::int64_t j = (i - m_cache.start) / m_cache.perColumn;
        if (j >= m_cache.columns)
            return false;
        lo = static_cast<std::uint32_t>(m_columnTable[2 * j]);
        hi = static_cast<std::uint32_t>(m_columnTable[2 * j + 1]);
    } else {
        // Without a table the samples under one pixel are searched: 1 MS/s at 1 ms and 50 pixels
        // per division makes 20. When samples lie further apart than a pixel, the one at i is
        // used.
        std::int64_t n = Trunc64(m_samplesPerSecond * settings.SecondsPerDivision / division);
        if (n <= 0)
            n = 1;
        n = std::min<std::int64_t>(n, m_sampleCount - i);
        if (!MinMax(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n), lo, hi))
            return false;
    }
    const double ppv = division / ch.VoltsPerDivision;
    // Must stay the same formula as in Draw, truncation included, or the hit test would drift off
    // the trace.
    const int zero = zeroOffset + plotTop - Coordinate(ppv * ch.VerticalOffset_volts);
    const double vHi = CodeToVolts(hi);
    const double vLo = CodeToVolts(lo);
    const int rowHi = zero - Coordinate(vHi * ppv);
    const int rowLo = zero - Coordinate(vLo * ppv);
    if (y + 4 < rowHi || y - 4 > rowLo)
        return false;
    // The pointer's row turned back into volts and held within the column's range, so the text
    // never shows a level the samples do not reach.
    const double level =
        (zeroOffset + plotTop - y) * ch.VoltsPerDivision / division - ch.VerticalOffset_volts;
    text = FormatSiValue(std::clamp(level, vLo, vHi), "V");
    return true;
}
