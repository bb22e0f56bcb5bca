#include "analysis/MathChannel.h"

#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "board/TraceTarget.h"
#include "core/DisplaySettings.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <QPoint>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

namespace {

constexpr int kSubtract = 1;
constexpr int kMultiply = 2;
constexpr int kHistogram = 4;
constexpr int kBit0 = 5;
constexpr int kBit1 = 6;

QColor ToQColor(platform::COLORREF c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Volts of a stored word: ((w >> shift) - M) / F x R + O, all times the probe attenuation.
struct Scale
{
    double mid, full, range, offset, probe;
    int shift;
    Scale(const CCaptureBuffer& b, int channel)
        : mid(b.MidScaleCode), full(b.FullScaleCode), range(b.Channels[channel].PeakToPeakInputRangeVolts),
          offset(b.Channels[channel].OffsetVolts), probe(b.Channels[channel].ProbeAttenuation),
          shift(static_cast<int>(b.CodeShift))
    {
    }
    double operator()(std::uint32_t w) const
    {
        return ((static_cast<double>(w >> shift) - mid) / full * range + offset) * probe;
    }
};

template <typename T> inline std::uint32_t Word(const std::uint8_t* p, std::uint64_t i, std::uint64_t stride)
{
    return reinterpret_cast<const T*>(p)[i * stride];
}

// Per-sample extremes of the result over n samples; clipping and quantising are monotonic, so the
// extremes of the result give the extremes of the codes.
template <typename T, int Id>
inline void Extremes(const std::uint8_t* px, std::uint64_t sx, const Scale& vx, const std::uint8_t* py,
                     std::uint64_t sy, const Scale& vy, std::uint64_t n, double high, double& lo, double& hi)
{
    for (std::uint64_t i = 0; i < n; ++i) {
        double r;
        if constexpr (Id == kBit0 || Id == kBit1)
            r = (Word<T>(px, i, sx) >> (Id - kBit0)) & 1u ? high : 0.0;
        else {
            const double x = vx(Word<T>(px, i, sx));
            const double y = vy(Word<T>(py, i, sy));
            r = Id == 0 ? x + y : Id == kSubtract ? x - y : x * y;
        }
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
}

// The sum or difference of two operands of one scale is monotonic in the sum or difference of their
// codes, so integer extremes of those decide the column.
template <typename T, int Sign>
inline void CodeExtremes(const std::uint8_t* px, std::uint64_t sx, const std::uint8_t* py, std::uint64_t sy,
                         std::uint64_t n, int shift, std::int32_t& lo, std::int32_t& hi)
{
    const T* x = reinterpret_cast<const T*>(px);
    const T* y = reinterpret_cast<const T*>(py);
    std::int32_t l = lo;
    std::int32_t h = hi;
    if (sx == 1 && sy == 1) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int32_t v =
                static_cast<std::int32_t>(x[i] >> shift) + Sign * static_cast<std::int32_t>(y[i] >> shift);
            l = std::min(l, v);
            h = std::max(h, v);
        }
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int32_t v = static_cast<std::int32_t>(x[i * sx] >> shift) +
                                   Sign * static_cast<std::int32_t>(y[i * sy] >> shift);
            l = std::min(l, v);
            h = std::max(h, v);
        }
    }
    lo = l;
    hi = h;
}

template <typename T>
void ExtremesOf(int id, const std::uint8_t* px, std::uint64_t sx, const Scale& vx, const std::uint8_t* py,
                std::uint64_t sy, const Scale& vy, std::uint64_t n, double high, double& lo, double& hi)
{
    switch (id) {
    case 0:
        Extremes<T, 0>(px, sx, vx, py, sy, vy, n, high, lo, hi);
        break;
    case kSubtract:
        Extremes<T, kSubtract>(px, sx, vx, py, sy, vy, n, high, lo, hi);
        break;
    case kMultiply:
        Extremes<T, kMultiply>(px, sx, vx, py, sy, vy, n, high, lo, hi);
        break;
    case kBit0:
        Extremes<T, kBit0>(px, sx, vx, py, sy, vy, n, high, lo, hi);
        break;
    default:
        Extremes<T, kBit1>(px, sx, vx, py, sy, vy, n, high, lo, hi);
        break;
    }
}

} // namespace

CMathChannel::~CMathChannel()
{
    Free();
}

int CMathChannel::Init(int index, CMathChannelConfig* block, int screenWidth)
{
    Free();
    if (index < 0 || index > 7) {
        LogPrintf("[188] Invalid math channel index %d", index);
        return 0;
    }
    m_index = index;
    {
        std::lock_guard lock(m_lock);
        m_output.reset(new (std::nothrow) std::uint32_t[kCapacity]);
        if (!m_output) {
            LogPrintf("[100] Alloc %d bytes failed", kCapacity * 4);
            return 0;
        }
        std::fill_n(m_output.get(), kCapacity, 0u);
        m_columns = Columns{};
    }
    if (block && !m_histogram.Init(block, screenWidth))
        return 0;
    m_histSecondsPerDivision = 0.0;
    m_histPixelsPerBin = 0.0;
    m_badOperands = -1;
    return 1;
}

void CMathChannel::Free()
{
    m_histogram.Free();
    std::lock_guard lock(m_lock);
    m_output.reset();
    m_columns = Columns{};
}

bool CMathChannel::Operands(const CDisplaySettings& s, std::span<CCaptureBuffer* const> buffers,
                            CCaptureBuffer*& bx, int& cx, CCaptureBuffer*& by, int& cy)
{
    const CDisplayMathSettings& m = s.Math[m_index];
    const int perBoard = std::max(s.ChannelsPerBoard, 1);
    const bool twoOperands = m.OperationId >= 0 && m.OperationId <= kMultiply;
    const int boardX = m.Term1Id / perBoard;
    const int boardY = m.Term2Id / perBoard;
    const auto count = static_cast<int>(buffers.size());
    const bool bad = m.Term1Id < 0 || boardX >= count || (twoOperands && (m.Term2Id < 0 || boardY >= count));
    if (bad) {
        // A settings file of a larger system: the channel is skipped, logged once per change.
        const int key = (m.OperationId << 16) ^ (m.Term1Id << 8) ^ m.Term2Id;
        if (key != m_badOperands) {
            m_badOperands = key;
            LogPrintf("Math %c: channel %d or %d is not in this system", 'A' + m_index, m.Term1Id + 1,
                      m.Term2Id + 1);
        }
        return false;
    }
    m_badOperands = -1;
    bx = buffers[static_cast<std::size_t>(boardX)];
    cx = m.Term1Id % perBoard;
    if (!bx || cx >= bx->ChannelCount || bx->Channels[cx].Disabled)
        return false;
    by = nullptr;
    cy = m.Term2Id % perBoard;
    if (twoOperands) {
        by = buffers[static_cast<std::size_t>(boardY)];
        if (!by || cy >= by->ChannelCount || by->Channels[cy].Disabled)
            return false;
    }
    return true;
}

void CMathChannel::Draw(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record, int first,
                        int last, double originX, double pixelsPerSample)
{
    if (m_index < 0 || !m_output || !target.Settings)
        return;
    const CDisplaySettings& s = *target.Settings;
    const int id = s.Math[m_index].OperationId;
    m_position = target.HorizontalPosition;
    if (id < 0 || id > kBit1 || id == 3) {
        LogPrintf("[101] Unsupported math function %d", id);
        return;
    }
    CCaptureBuffer* bx = nullptr;
    CCaptureBuffer* by = nullptr;
    int cx = 0;
    int cy = 0;
    if (!Operands(s, buffers, bx, cx, by, cy))
        return;
    if (id == kHistogram) {
        DrawHistogram(target, *bx, cx, record);
        return;
    }
    if (!ComputeColumns(s, id, *bx, cx, by, cy, record, first, last, target.PlotWidth))
        return;
    DrawColumns(target, first, last, originX, pixelsPerSample);
}

int CMathChannel::ComputeColumns(const CDisplaySettings& s, int id, CCaptureBuffer& bx, int cx,
                                 CCaptureBuffer* by, int cy, int record, int first, int last, int plotWidth)
{
    if (record < 0 || record >= static_cast<int>(bx.RecordsPerCapture) || bx.PixfoldPresent)
        return 0;
    const bool two = id <= kMultiply;
    // Y must hold the same record in the same form; otherwise nothing is computed.
    if (two && (by->BytesPerSample != bx.BytesPerSample || by->SamplesPerRecord != bx.SamplesPerRecord ||
                record >= static_cast<int>(by->RecordsPerCapture) || by->PixfoldPresent))
        return 0;
    const int end = std::min<std::int64_t>(last, bx.SamplesPerRecord);
    if (first < 0 || end <= first)
        return 0;
    const int span = end - first;
    const int maxColumns = std::clamp(plotWidth > 0 ? plotWidth : kCapacity, 1, kCapacity);
    const int perColumn = std::max((span + maxColumns - 1) / maxColumns, 1);
    const int columns = std::min((span + perColumn - 1) / perColumn, kCapacity);

    CSampleReader rx(bx);
    if (!rx.Open(record, cx, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(span)))
        return 0;
    CSampleReader ry(two ? *by : bx);
    if (two && !ry.Open(record, cy, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(span)))
        return 0;

    const CDisplayChannelSettings& mc = s.Channels[CDisplaySettings::kFirstMath + m_index];
    const auto range = static_cast<kvx::input_range_t>(mc.InputRangeId);
    double Rm = kvx::input_range_pkpk_volts(range);
    if (!(Rm > 0.0))
        Rm = 8.0;
    const double Om = kvx::input_range_offset_volts(range);
    const double a = Rm / 2.0;
    const Scale vx(bx, cx);
    const Scale vy(two ? *by : bx, two ? cy : cx);
    const CaptureChannel& xc = bx.Channels[cx];
    const double high = (xc.PeakToPeakInputRangeVolts / 2.0 + xc.OffsetVolts) * xc.ProbeAttenuation;
    const bool wide = bx.BytesPerSample == 2;
    const std::uint32_t top = wide ? 0xFFFFu : 0xFFu;
    const double M = bx.MidScaleCode;
    const double F = bx.FullScaleCode;
    const int shift = static_cast<int>(bx.CodeShift);
    auto code = [&](double r) {
        r = std::clamp(r, -a, a);
        const auto k = static_cast<std::int64_t>(M + F * r / Rm);
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(k, 0, top >> shift) << shift) & top;
    };
    const int pack = wide ? 16 : 8;

    std::lock_guard lock(m_lock);
    m_columns =
        Columns{first, perColumn,          columns, static_cast<int>(bx.BytesPerSample), M, F, shift, Rm,
                Om,    bx.SamplesPerSecond};
    const std::uint64_t sx = rx.Stride();
    const std::uint64_t sy = ry.Stride();
    // Operands of one scale: sums and differences by their codes.
    const bool sameScale = two && id != kMultiply && vx.mid == vy.mid && vx.full == vy.full &&
                           vx.range == vy.range && vx.offset == vy.offset && vx.probe == vy.probe &&
                           vx.shift == vy.shift && vx.probe > 0.0 && vx.range > 0.0 && vx.full > 0.0;
    const int sign = id == kSubtract ? -1 : 1;
    auto resultOf = [&](std::int32_t k) {
        return id == kSubtract
                   ? static_cast<double>(k) / vx.full * vx.range * vx.probe
                   : ((static_cast<double>(k) - 2.0 * vx.mid) / vx.full * vx.range + 2.0 * vx.offset) *
                         vx.probe;
    };
    std::uint64_t at = 0;
    for (int j = 0; j < columns; ++j) {
        double lo = HUGE_VAL;
        double hi = -HUGE_VAL;
        std::int32_t klo = INT32_MAX;
        std::int32_t khi = INT32_MIN;
        std::uint64_t left = std::min<std::uint64_t>(perColumn, static_cast<std::uint64_t>(span) - at);
        while (left > 0) {
            std::uint64_t n = left;
            const std::uint8_t* px = rx.Forward(at, n);
            const std::uint8_t* py = px;
            if (px && two) {
                std::uint64_t m = n;
                py = ry.Forward(at, m);
                n = std::min(n, m);
                // X and Y in one shared file block: reload X after Y's window.
                if (py && !rx.InMemory() && !ry.InMemory() && &bx == by) {
                    std::uint64_t k = n;
                    px = rx.Forward(at, k);
                    n = std::min(n, k);
                }
            }
            if (!px || !py || n == 0)
                return 1; // a span that cannot be loaded: the rest keeps its previous contents
            if (sameScale) {
                if (wide && sign > 0)
                    CodeExtremes<std::uint16_t, 1>(px, sx, py, sy, n, shift, klo, khi);
                else if (wide)
                    CodeExtremes<std::uint16_t, -1>(px, sx, py, sy, n, shift, klo, khi);
                else if (sign > 0)
                    CodeExtremes<std::uint8_t, 1>(px, sx, py, sy, n, shift, klo, khi);
                else
                    CodeExtremes<std::uint8_t, -1>(px, sx, py, sy, n, shift, klo, khi);
            } else if (wide) {
                ExtremesOf<std::uint16_t>(id, px, sx, vx, py, sy, vy, n, high, lo, hi);
            } else {
                ExtremesOf<std::uint8_t>(id, px, sx, vx, py, sy, vy, n, high, lo, hi);
            }
            at += n;
            left -= n;
        }
        if (klo <= khi) {
            lo = resultOf(klo);
            hi = resultOf(khi);
        }
        const std::uint32_t l = lo <= hi ? code(lo) : top;
        const std::uint32_t h = lo <= hi ? code(hi) : 0;
        m_output[static_cast<std::size_t>(j)] = l | (h << pack);
    }
    return 1;
}

bool CMathChannel::GetColumn(int j, std::uint32_t& lo, std::uint32_t& hi) const
{
    std::lock_guard lock(m_lock);
    if (!m_output || j < 0 || j >= m_columns.count)
        return false;
    const std::uint32_t w = m_output[static_cast<std::size_t>(j)];
    const int pack = m_columns.bytes == 2 ? 16 : 8;
    const std::uint32_t mask = (1u << pack) - 1;
    lo = w & mask;
    hi = (w >> pack) & mask;
    return true;
}

CMathChannel::Columns CMathChannel::GetColumns() const
{
    std::lock_guard lock(m_lock);
    return m_columns;
}

void CMathChannel::DrawColumns(TraceTarget& target, int first, int last, double originX,
                               double pixelsPerSample)
{
    const CDisplaySettings& s = *target.Settings;
    const int n = CDisplaySettings::kFirstMath + m_index;
    const CDisplayChannelSettings& ch = s.Channels[n];
    QPainter* p = target.Painter;
    if (!p || !(ch.VoltsPerDivision > 0.0))
        return;
    std::lock_guard lock(m_lock);
    const Columns c = m_columns;
    if (c.count <= 0 || c.perColumn <= 0)
        return;
    int column = 0;
    double x = originX;
    if (first >= c.start)
        column = (first - c.start) / c.perColumn;
    else
        x += (c.start - first) * pixelsPerSample;
    int endColumn =
        last < c.start ? -1 : (std::min(last, c.start + c.perColumn * c.count) - c.start) / c.perColumn;
    endColumn = std::min(endColumn, column + c.count - 1 + 1);
    endColumn = std::min(endColumn, c.count);

    const double factor = target.DivisionSize / ch.VoltsPerDivision;
    const int zero = (target.ScopeOffsets ? target.ScopeOffsets[n] : 0) + target.PlotTop;
    const int y0 = zero - static_cast<int>(factor * ch.VerticalOffset_volts);
    const int pack = c.bytes == 2 ? 16 : 8;
    const std::uint32_t mask = (1u << pack) - 1;
    auto row = [&](std::uint32_t u) {
        const double v = (static_cast<double>(u >> c.shift) - c.mid) / c.full * c.rangeVolts + c.rangeOffset;
        return y0 - static_cast<int>(factor * v);
    };
    const QColor colour = ToQColor(ch.Color);
    p->save();
    p->setPen(QPen(colour, s.PenWidth(ch.LineStyle), Qt::SolidLine, Qt::FlatCap));
    p->setBrush(QBrush(colour));
    const int style = ch.LineStyle;
    const bool lines = style == 1 || style == 2 || style == 3 || style == 4;
    const bool markers = style == 2 || style == 5;
    const int m = s.MarkerHalfSize;
    auto marker = [&](int mx, int my) {
        const QPoint pts[4] = {{mx - m, my}, {mx, my - m}, {mx + m, my}, {mx, my + m}};
        p->drawPolygon(pts, 4);
    };
    const double step = c.perColumn * pixelsPerSample;
    int px = 0, pyl = 0, pyh = 0;
    for (int j = column; j < endColumn; ++j, x += step) {
        const std::uint32_t w = m_output[static_cast<std::size_t>(j)];
        const int xi = static_cast<int>(x);
        const int yl = row(w & mask);
        const int yh = row((w >> pack) & mask);
        if (style == 0) {
            p->drawPoint(xi, yh);
            p->drawPoint(xi, yl);
        } else if (lines) {
            if (j > column) {
                if (pyh >= yl)
                    p->drawLine(xi, yl, px, pyh);
                else if (yh >= pyl)
                    p->drawLine(px, pyl, xi, yh);
                else if (xi - px > 1) {
                    const bool mine = yl - yh < pyl - pyh;
                    for (int k = px + 1; k < xi; ++k)
                        p->drawLine(k, mine ? yh : pyh, k, mine ? yl : pyl);
                }
            }
            if (yh == yl)
                p->drawPoint(xi, yh);
            else
                p->drawLine(xi, yh, xi, yl);
        }
        if (markers) {
            marker(xi, yh);
            marker(xi, yl);
        }
        px = xi;
        pyl = yl;
        pyh = yh;
    }
    p->restore();
}

void CMathChannel::DrawHistogram(TraceTarget& target, CCaptureBuffer& bx, int cx, int record)
{
    const CDisplaySettings& s = *target.Settings;
    const int n = CDisplaySettings::kFirstMath + m_index;
    const CDisplayChannelSettings& ch = s.Channels[n];
    if (record < 0 || record >= static_cast<int>(bx.RecordsPerCapture) || bx.PixfoldPresent ||
        !(s.SecondsPerDivision > 0.0) || !(bx.SamplesPerSecond > 0.0))
        return;
    const double T = 10.0 * s.SecondsPerDivision;
    const double p = target.HorizontalPosition;
    if (!m_histogram.Build(&bx, cx, record, s.Math[m_index], T, p))
        return;
    const double samples = bx.SamplesPerRecord;
    const double d = samples / bx.SamplesPerSecond;
    std::int64_t visible = bx.SamplesPerRecord;
    if (d > T)
        visible = static_cast<std::int64_t>((p + T) * samples / d) -
                  static_cast<std::int64_t>(std::abs(p) * samples / d);
    const double pixelsPerSecond = target.DivisionSize / s.SecondsPerDivision;
    const double pixelsPerBin = pixelsPerSecond / bx.SamplesPerSecond * m_histogram.SamplesPerBin();
    m_histSecondsPerDivision = s.SecondsPerDivision;
    m_histPixelsPerBin = pixelsPerBin;
    m_histRecordSeconds = d;
    double x = target.PlotLeft + (d > T ? 0.0 : std::abs(p) * pixelsPerSecond);
    const int events = m_histogram.EventCount();
    QPainter* painter = target.Painter;
    if (events < 1 || !painter || !(ch.VoltsPerDivision > 0.0) || m_histogram.SamplesPerBin() <= 0)
        return;
    const int bins = std::min<std::int64_t>(visible / m_histogram.SamplesPerBin(), m_histogram.BinCount());
    const int base = (target.ScopeOffsets ? target.ScopeOffsets[n] : 0) + target.PlotTop;
    const double scale = target.DivisionSize / ch.VoltsPerDivision / (events * m_histogramFactor / 100.0);
    const int width = static_cast<int>(pixelsPerBin + 0.5);
    const QColor colour = ToQColor(ch.Color);
    painter->save();
    painter->setPen(QPen(colour, 1));
    const std::int32_t* counts = m_histogram.Bins();
    for (int i = 0; i < bins; ++i, x += pixelsPerBin) {
        const int xi = static_cast<int>(x);
        const int height = static_cast<int>(scale * counts[i] + 0.5);
        if (width > 0 && height > 0)
            painter->fillRect(xi, base - height, width + 1, height + 1, colour);
        else if (height == 0)
            painter->drawLine(xi, base, xi + width, base);
        else if (width == 0)
            painter->drawLine(xi, base - height, xi, base + 1);
        else
            painter->drawPoint(xi, base);
    }
    painter->restore();
}

void CMathChannel::DrawSpectrum(TraceTarget&, std::span<CCaptureBuffer* const>, int, double, double, double,
                                double)
{
}

std::string CMathChannel::GetHorizontalCursorText(const CDisplaySettings& s)
{
    if (m_index < 0 || s.Math[m_index].OperationId != kHistogram || !(m_histSecondsPerDivision > 0.0))
        return {};
    const double span = 10.0 * s.SecondsPerDivision;
    const double S = m_histSecondsPerDivision * 10.0 * (span > 0.0 ? m_histRecordSeconds / span : 1.0);
    const double t1 = S * s.CursorOffsetsPercent[0] / 100.0;
    const double t2 = S * s.CursorOffsetsPercent[1] / 100.0;
    const double a = std::max(t1, t2);
    const double b = std::min(t1, t2);
    return FormatSiValue(a, "s") + " - " + FormatSiValue(b, "s") + " = " + FormatSiValue(a - b, "s");
}

std::string CMathChannel::GetVerticalCursorText(const CDisplaySettings& s, int offset1, int offset2,
                                                int division)
{
    if (m_index < 0 || division <= 0)
        return {};
    const int id = s.Math[m_index].OperationId;
    if (id != kHistogram) {
        if (id < 0 || id == 3 || id > kBit1)
            LogPrintf("[103] Unsupported math function %d", id);
        return {};
    }
    const double k = -10.0 * s.Channels[CDisplaySettings::kFirstMath + m_index].VoltsPerDivision / division;
    const double o1 = std::min(offset1, offset2);
    const double o2 = std::max(offset1, offset2);
    return platform::Format("%.1f %% - %.1f %% = %.1f %%", o1 * k, o2 * k, o1 * k - o2 * k);
}

std::string CMathChannel::GetExpansionPointText(const CDisplaySettings& s)
{
    if (m_index < 0 || s.Math[m_index].OperationId != kHistogram || !(m_histSecondsPerDivision > 0.0))
        return {};
    return FormatSiValue(s.ExpansionPosFractions[s.View()] * 10.0 * m_histSecondsPerDivision + m_position,
                         "s");
}

bool CMathChannel::GetScaleTexts(const CDisplaySettings& s, std::string& horizontal, std::string& vertical)
{
    if (m_index < 0 || s.Math[m_index].OperationId != kHistogram)
        return false;
    if (m_histSecondsPerDivision > 0.0)
        horizontal = FormatSiValue(m_histSecondsPerDivision, "s");
    vertical = platform::Format(
        "%.3g %%", s.Channels[CDisplaySettings::kFirstMath + m_index].VoltsPerDivision * m_histogramFactor);
    return true;
}

bool CMathChannel::GetPointText(const CDisplaySettings& s, int zeroY, int division, double time, int, int y,
                                std::string& horizontal, std::string& value)
{
    if (m_index < 0 || s.View() != 0)
        return false;
    const CDisplayChannelSettings& ch = s.Channels[CDisplaySettings::kFirstMath + m_index];
    const int id = s.Math[m_index].OperationId;
    if (ch.Disabled || id > kMultiply || id < 0 || !(ch.VoltsPerDivision > 0.0) || division <= 0)
        return false;
    std::lock_guard lock(m_lock);
    const Columns& c = m_columns;
    if (!m_output || c.count <= 0 || c.perColumn <= 0)
        return false;
    const auto i = static_cast<std::int64_t>(time * c.sampleRate);
    if (i < c.start)
        return false;
    const std::int64_t j = (i - c.start) / c.perColumn;
    if (j >= c.count)
        return false;
    const int pack = c.bytes == 2 ? 16 : 8;
    const std::uint32_t mask = (1u << pack) - 1;
    const std::uint32_t w = m_output[static_cast<std::size_t>(j)];
    auto volts = [&](std::uint32_t u) {
        return (static_cast<double>(u >> c.shift) - c.mid) / c.full * c.rangeVolts;
    };
    const double vl = volts(w & mask);
    const double vh = volts((w >> pack) & mask);
    const double factor = division / ch.VoltsPerDivision;
    const int y0 = zeroY;
    const int yh = y0 - static_cast<int>((ch.VerticalOffset_volts + vh) * factor);
    const int yl = y0 - static_cast<int>((ch.VerticalOffset_volts + vl) * factor);
    if (yh > y + 4 || yl < y - 4)
        return false;
    const double vp = (y0 - y) / factor - ch.VerticalOffset_volts;
    horizontal.clear();
    value = FormatSiValue(std::clamp(vp, vl, vh), "V");
    return true;
}

int CMathChannel::Export(std::span<CCaptureBuffer* const>, int, int, int, int, const std::string&, int, int)
{
    return 0;
}
