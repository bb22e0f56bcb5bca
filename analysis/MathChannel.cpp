/*
 * Computes the traces derived from one or two captured channels and paints them with Qt: sums,
 * differences, products, single bits, event histograms and combined spectra. Draw and DrawSpectrum
 * resolve the operands, then reduce them to one packed word per screen column in m_output, or to
 * one double per acquired sample in m_samples, and record the matching layout. m_drawn tells which
 * kind of result is current, and the point read-outs refuse any other kind. m_lock guards the
 * arrays and layouts between drawing and read-out. Init must succeed before drawing, as it
 * allocates both arrays.
 */
#include "analysis/MathChannel.h"

#include "dsp/IAnalysisHost.h"
#include "dsp/SpectrumRow.h"
#include "board/CaptureBuffer.h"
#include "board/CaptureBufferSampleSource.h"
#include "board/IColumnWorkers.h"
#include "board/SampleReader.h"
#include "board/TraceMarker.h"
#include "board/TraceTarget.h"
#include "core/DisplaySettings.h"
#include "core/LogFile.h"
#include "core/MathChannelConfig.h"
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

// Operation ids as the settings hold them; 0 is the sum and 3 is refused. The order matters: ids
// from 0 to kMultiply take two operands, and Id - kBit0 is the number of the bit to extract.
constexpr int kSubtract = 1;
constexpr int kMultiply = 2;
constexpr int kHistogram = 4;
constexpr int kBit0 = 5;
constexpr int kBit1 = 6;

// A COLORREF keeps red in its lowest byte, then green, then blue, so 0x0000FF becomes pure red.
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
    // With shift 0, mid 128, full 256, range 2 V, offset 0 and probe 10, word 192 gives 64 / 256 x
    // 2 x 10 = 5 V.
    double operator()(std::uint32_t w) const
    {
        return ((static_cast<double>(w >> shift) - mid) / full * range + offset) * probe;
    }
};

// The stride counts words of T, not bytes: with 16-bit samples and stride 2, successive samples
// lie 4 bytes apart.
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
        // Bits are taken from the stored word before any shift; a set bit becomes high volts, a
        // clear one 0 V. Y is not read here, so the caller may pass X's pointer for it.
        if constexpr (Id == kBit0 || Id == kBit1)
            r = (Word<T>(px, i, sx) >> (Id - kBit0)) & 1u ? high : 0.0;
        else {
            const double x = vx(Word<T>(px, i, sx));
            const double y = vy(Word<T>(py, i, sy));
            r = Id == 0 ? x + y : Id == kSubtract ? x - y : x * y;
        }
        // lo and hi continue from the caller's values, so a column read in several spans still
        // ends with one pair of extremes.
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
    // With T as a byte type the samples may alias lo and hi, so running extremes in locals spare
    // memory accesses in each step.
    std::int32_t l = lo;
    std::int32_t h = hi;
    // Same arithmetic as the general loop below; with both strides 1 the plain index is a form
    // that compilers can vectorise.
    if (sx == 1 && sy == 1) {
        for (std::uint64_t i = 0; i < n; ++i) {
            // Signed 32-bit values are needed here: codes 10 and 20 subtract to -10, and the
            // largest 16-bit sum, 131070, fits easily.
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

// Turns the run-time id into a template argument once per span instead of once per sample. An id
// not listed is treated as bit 1, so callers must filter first; Draw refuses 3 and sends the
// histogram elsewhere.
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

// Returns 1 when ready, and 0 on an index outside 0 to 7, a failed allocation or a refusal by the
// FFT or the histogram. Free comes first, so a repeated call drops the former arrays.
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
        // nothrow turns a failed allocation into a null pointer, which is logged and reported as 0
        // instead of leaving as an exception.
        m_output.reset(new (std::nothrow) std::uint32_t[kCapacity]);
        if (!m_output) {
            LogPrintf("[100] Alloc %d bytes failed", kCapacity * 4);
            return 0;
        }
        std::fill_n(m_output.get(), kCapacity, 0u);
        m_samples.reset(new (std::nothrow) double[kCapacity]);
        if (!m_samples) {
            LogPrintf("[100] Alloc %d bytes failed", kCapacity * 8);
            return 0;
        }
        m_columns = Columns{};
        // The fresh arrays hold no result yet; this makes the point read-outs refuse until
        // something is drawn.
        m_drawn = Drawn::Nothing;
        m_spectrum = SpectrumGeometry{};
        m_interpolated = Interpolated{};
    }
    m_fftSettings = FftSettings{};
    if (block) {
        m_fftSettings.FFTWindowId = block->FFTWindowId;
        m_fftSettings.FFTReferenceId = block->FFTReferenceId;
        m_fftSettings.FFTMaxEntries = block->FFTMaxEntries;
        m_fftSettings.FFTRecordsToAverage = block->RecordsToAverage;
    }
    // The master board's bits; before a system reports them, 16, since each spectrum takes its
    // reference from the bits of the record it transforms.
    const IAnalysisHost* host = GetAnalysisHost();
    const int bits = host && host->GetMasterBitsPerSample() >= 8 ? -1 : 16;
    if (!m_fft.Init(&m_fftSettings, bits))
        return 0;
    // The histogram refuses a null block, so it is set up only when there is one; without a block
    // the channel still starts.
    if (block && !m_histogram.Init(block, screenWidth))
        return 0;
    // Zero means that no histogram has been drawn; the horizontal cursor and expansion texts stay
    // empty until DrawHistogram sets it.
    m_histSecondsPerDivision = 0.0;
    m_histPixelsPerBin = 0.0;
    // Forgets the last refused operands, so that Operands logs them again after a new start.
    m_badOperands = -1;
    return 1;
}

// Leaves m_output null, which makes Draw and DrawSpectrum return at once until the next Init. The
// lock is taken after the FFT and histogram are released, since it guards the arrays and their
// layouts.
void CMathChannel::Free()
{
    m_fft.Free();
    m_histogram.Free();
    std::lock_guard lock(m_lock);
    m_output.reset();
    m_samples.reset();
    m_columns = Columns{};
    m_drawn = Drawn::Nothing;
    m_spectrum = SpectrumGeometry{};
    m_interpolated = Interpolated{};
}

// Maps channel numbers counted across all boards to a buffer and a channel in it: with 4 channels
// per board, term 6 is channel 2 of buffer 1, counted from 0. False when a needed operand is out
// of range, missing or disabled. On success by is null for operations with one operand.
bool CMathChannel::Operands(const CDisplaySettings& s, std::span<CCaptureBuffer* const> buffers,
                            CCaptureBuffer*& bx, int& cx, CCaptureBuffer*& by, int& cy)
{
    const CDisplayMathSettings& m = s.Math[m_index];
    // At least 1 keeps the divisions and remainders below defined when the settings hold 0.
    const int perBoard = std::max(s.ChannelsPerBoard, 1);
    const bool twoOperands = m.OperationId >= 0 && m.OperationId <= kMultiply;
    const int boardX = m.Term1Id / perBoard;
    const int boardY = m.Term2Id / perBoard;
    const auto count = static_cast<int>(buffers.size());
    // The second term counts only for operations that use it, so a leftover value there does not
    // hide a bit or histogram channel.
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
    // Good operands reset the key, so the same bad selection is logged again if it returns later.
    m_badOperands = -1;
    bx = buffers[static_cast<std::size_t>(boardX)];
    cx = m.Term1Id % perBoard;
    // An absent or disabled channel is refused without a log entry, unlike a channel number
    // outside the system.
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

// Draws the channel in the time view by one of three routes: the histogram, the values
// interpolated by the operand traces, or columns made from stored samples. first and last bound
// the sample columns, with last exclusive, and originX is the pixel of sample first.
void CMathChannel::Draw(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record, int first,
                        int last, double originX, double pixelsPerSample)
{
    if (m_index < 0 || !m_output || !target.Settings)
        return;
    {
        // Marked empty before anything can fail, so an early return leaves no read-out of the
        // previous frame's curve.
        std::lock_guard lock(m_lock);
        m_drawn = Drawn::Nothing;
    }
    const CDisplaySettings& s = *target.Settings;
    const int id = s.Math[m_index].OperationId;
    // Kept for GetExpansionPointText, which gets no target to read it from.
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
    // Both operands interpolated by their traces this frame: their values are combined.
    if (id <= kMultiply && bx->InterpolationBuffers && by->InterpolationBuffers &&
        bx->InterpolationBuffers[cx].ValidCount > 0 && by->InterpolationBuffers[cy].ValidCount > 0) {
        // This route is final: when the two interpolation grids differ, DrawInterpolated draws
        // nothing and there is no return to the columns.
        DrawInterpolated(target, id, *bx, cx, *by, cy, pixelsPerSample);
        return;
    }
    if (!ComputeColumns(s, id, *bx, cx, by, cy, record, first, last, target.PlotWidth, target.Workers))
        return;
    DrawColumns(target, first, last, originX, pixelsPerSample);
}

namespace {

// Result volts to stored codes of X's format: clipped to the math range, truncated, shifted.
struct Quantiser
{
    // a is half of the math range Rm and limits the result on both sides; M and F are the mid and
    // full scale in codes after the shift.
    double a, Rm, M, F;
    std::uint32_t top;
    int shift;
    // With Rm 8 V, M 128, F 256, shift 0 and top 255, a result of 2 V gives 128 + 64 = 192. 4 V
    // would give 256 and is held at 255.
    std::uint32_t operator()(double r) const
    {
        r = std::clamp(r, -a, a);
        const auto k = static_cast<std::int64_t>(M + F * r / Rm);
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(k, 0, top >> shift) << shift) & top;
    }
};

} // namespace

// Reduces samples first to last - 1 to columns, each a word with the lowest and the highest result
// code. Returns 0 with the layout untouched when the record or range is invalid or the operands do
// not match, and 1 once the layout has been set.
int CMathChannel::ComputeColumns(const CDisplaySettings& s, int id, CCaptureBuffer& bx, int cx,
                                 CCaptureBuffer* by, int cy, int record, int first, int last, int plotWidth,
                                 IColumnWorkers* workers)
{
    if (record < 0 || record >= static_cast<int>(bx.RecordsPerCapture))
        return 0;
    const bool two = id <= kMultiply;
    const CDisplayChannelSettings& mc = s.Channels[CDisplaySettings::kFirstMath + m_index];
    const auto range = static_cast<kvx::input_range_t>(mc.InputRangeId);
    double Rm = kvx::input_range_pkpk_volts(range);
    // Written as a negated comparison so that NaN also falls back to 8 V; the quantiser divides by
    // this range.
    if (!(Rm > 0.0))
        Rm = 8.0;
    const double Om = kvx::input_range_offset_volts(range);
    const CaptureChannel& xc = bx.Channels[cx];
    // A set bit is shown at the top of X's input range: 2 V peak to peak without offset and a
    // probe of 10 give 10 V.
    const double high = (xc.PeakToPeakInputRangeVolts / 2.0 + xc.OffsetVolts) * xc.ProbeAttenuation;
    // Such records hold the board's min/max pairs in place of plain samples, so the sample route
    // below cannot read them.
    if (bx.PixfoldPresent)
        return ComputePixfoldColumns(id, bx, cx, by, cy, record, Rm, Om, high);
    // Y must hold the same record in the same form; otherwise nothing is computed.
    if (two && (by->BytesPerSample != bx.BytesPerSample || by->SamplesPerRecord != bx.SamplesPerRecord ||
                record >= static_cast<int>(by->RecordsPerCapture) || by->PixfoldPresent))
        return 0;
    const int end = std::min<std::int64_t>(last, bx.SamplesPerRecord);
    if (first < 0 || end <= first)
        return 0;
    const int span = end - first;
    // A plot width of 0 or less takes the full capacity of m_output.
    const int maxColumns = std::clamp(plotWidth > 0 ? plotWidth : kCapacity, 1, kCapacity);
    // Rounded up so that the columns fit: 2500 samples on 1000 columns give 3 samples per column
    // and 834 columns, the last with a single sample.
    const int perColumn = std::max((span + maxColumns - 1) / maxColumns, 1);
    const int columns = std::min((span + perColumn - 1) / perColumn, kCapacity);

    CSampleReader rx(bx);
    if (!rx.Open(record, cx, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(span)))
        return 0;
    // With one operand this reader is never opened. Its stride is still fetched below, but the bit
    // operations ignore it.
    CSampleReader ry(two ? *by : bx);
    if (two && !ry.Open(record, cy, static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(span)))
        return 0;

    const Scale vx(bx, cx);
    const Scale vy(two ? *by : bx, two ? cy : cx);
    const bool wide = bx.BytesPerSample == 2;
    const std::uint32_t top = wide ? 0xFFFFu : 0xFFu;
    const int shift = static_cast<int>(bx.CodeShift);
    // Results use X's code format but are spread over the math channel's own range Rm, not over
    // X's input range.
    const Quantiser code{Rm / 2.0, Rm, bx.MidScaleCode, bx.FullScaleCode, top, shift};
    // The high code sits above the low one in the word; GetColumn, DrawColumns and GetPointText
    // unpack with the same shift, derived from the stored sample size.
    const int pack = wide ? 16 : 8;

    // Held until the return, also while the workers fill m_output, so a read-out finds layout and
    // words of the same frame. The workers take no lock themselves and rely on this one.
    std::lock_guard lock(m_lock);
    m_columns = Columns{
        first, perColumn,          columns, static_cast<int>(bx.BytesPerSample), code.M, code.F, shift, Rm,
        Om,    bx.SamplesPerSecond};
    m_drawn = Drawn::Columns;
    const std::uint64_t sx = rx.Stride();
    const std::uint64_t sy = ry.Stride();
    // Operands of one scale: sums and differences by their codes.
    const bool sameScale = two && id != kMultiply && vx.mid == vy.mid && vx.full == vy.full &&
                           vx.range == vy.range && vx.offset == vy.offset && vx.probe == vy.probe &&
                           vx.shift == vy.shift && vx.probe > 0.0 && vx.range > 0.0 && vx.full > 0.0;
    const int sign = id == kSubtract ? -1 : 1;
    // In a difference the mid codes and offsets cancel; in a sum they count twice. With mid 128,
    // full 256, range 2 V, offset 0 and probe 1, codes 160 and 160 sum to 320, which gives 64 /
    // 256 x 2 = 0.5 V. The positive scale factors make this an increasing function, so the lowest
    // code gives the lowest volts.
    auto resultOf = [&](std::int32_t k) {
        return id == kSubtract
                   ? static_cast<double>(k) / vx.full * vx.range * vx.probe
                   : ((static_cast<double>(k) - 2.0 * vx.mid) / vx.full * vx.range + 2.0 * vx.offset) *
                         vx.probe;
    };
    // Columns j0 .. j1 - 1; false at a span that cannot be loaded (the rest keeps its previous
    // contents).
    const auto compute = [&](int j0, int j1) {
        // at counts from first and is derived from the column number alone, so a range of columns
        // can start without its neighbour's result.
        std::uint64_t at = static_cast<std::uint64_t>(j0) * static_cast<std::uint64_t>(perColumn);
        for (int j = j0; j < j1; ++j) {
            // Two sets of extremes: volts for the general route, codes for operands of one scale.
            // The set not used stays inverted, which the test klo <= khi relies on.
            double lo = HUGE_VAL;
            double hi = -HUGE_VAL;
            std::int32_t klo = INT32_MAX;
            std::int32_t khi = INT32_MIN;
            // The last column may be short: with 2500 samples and 3 per column it starts at 2499
            // and has 1 left.
            std::uint64_t left = std::min<std::uint64_t>(perColumn, static_cast<std::uint64_t>(span) - at);
            while (left > 0) {
                // Passed by reference and possibly returned smaller, so a column may need several
                // rounds.
                std::uint64_t n = left;
                const std::uint8_t* px = rx.Forward(first + at, n);
                const std::uint8_t* py = px;
                if (px && two) {
                    std::uint64_t m = n;
                    py = ry.Forward(first + at, m);
                    // Both operands must cover the same samples, so the shorter span decides.
                    n = std::min(n, m);
                    // X and Y in one shared file block: reload X after Y's window.
                    if (py && !rx.InMemory() && !ry.InMemory() && &bx == by) {
                        std::uint64_t k = n;
                        px = rx.Forward(first + at, k);
                        // The reload may return yet another length, so the common span is cut once
                        // more.
                        n = std::min(n, k);
                    }
                }
                // A length of 0 would never reduce left and the loop would not end, so it counts
                // as a failure.
                if (!px || !py || n == 0)
                    return false;
                // Operands of one scale skip the conversion per sample; just the two final codes
                // go through resultOf.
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
            // NaN results fail both comparisons, so a column made of nothing else keeps lo above
            // hi and is stored with low code top and high code 0.
            const std::uint32_t l = lo <= hi ? code(lo) : top;
            const std::uint32_t h = lo <= hi ? code(hi) : 0;
            m_output[static_cast<std::size_t>(j)] = l | (h << pack);
        }
        return true;
    };
    // Operands in memory hand out spans without state of their own: their columns are shared
    // among the column threads. File windows are read by one thread.
    if (!workers || !rx.InMemory() || (two && !ry.InMemory())) {
        compute(0, columns);
        return 1;
    }
    // Each column writes just its own word of m_output, so ranges can run side by side. The grain
    // weighs a column by the samples it reads, which is double for two operands.
    ForEachColumnRange(workers, static_cast<std::uint64_t>(columns),
                       ColumnGrain(static_cast<std::uint64_t>(perColumn) * (two ? 2 : 1)),
                       [&](std::uint64_t j0, std::uint64_t j1) { compute(static_cast<int>(j0), static_cast<int>(j1)); });
    return 1;
}

// The board's min/max pairs: column j combines the j-th pair of X with the j-th pair of Y, value by
// value, in the layout the board delivered.
int CMathChannel::ComputePixfoldColumns(int id, CCaptureBuffer& bx, int cx, CCaptureBuffer* by, int cy,
                                        int record, double Rm, double Om, double high)
{
    const bool two = id <= kMultiply;
    // Two values make one pair, so a record of 1000 samples gives at most 500 columns.
    const std::int64_t count = std::min<std::int64_t>(
        {std::int64_t{bx.PixfoldPoints}, kCapacity, std::int64_t{bx.SamplesPerRecord} / 2});
    if (bx.PixfoldFactor == 0 || count <= 0)
        return 0;
    // Pairs can be combined one by one only when both operands were folded alike: same start,
    // factor, number of points and sample format.
    if (two && (!by->PixfoldPresent || by->PixfoldStartSample != bx.PixfoldStartSample ||
                by->PixfoldFactor != bx.PixfoldFactor || by->PixfoldPoints != bx.PixfoldPoints ||
                by->BytesPerSample != bx.BytesPerSample || by->SamplesPerRecord != bx.SamplesPerRecord ||
                record >= static_cast<int>(by->RecordsPerCapture)))
        return 0;
    const std::uint64_t B = bx.BytesPerSample;
    // The pairs lie in memory from the start of the record, one value after the other.
    const std::uint8_t* px = bx.FileBacked ? nullptr : bx.GetSamplePointer(record, cx, 0);
    const std::uint8_t* py = px;
    if (two)
        py = by->FileBacked ? nullptr : by->GetSamplePointer(record, cy, 0);
    // With one operand py equals px, so one test serves both cases; file-backed buffers also end
    // here, as they give no pointer.
    if (!px || !py)
        return 0;
    const Scale vx(bx, cx);
    const Scale vy(two ? *by : bx, two ? cy : cx);
    const bool wide = B == 2;
    const std::uint32_t top = wide ? 0xFFFFu : 0xFFu;
    const int shift = static_cast<int>(bx.CodeShift);
    const Quantiser code{Rm / 2.0, Rm, bx.MidScaleCode, bx.FullScaleCode, top, shift};
    const int pack = wide ? 16 : 8;
    std::lock_guard lock(m_lock);
    // The fold's start and factor take the places of first sample and samples per column, so
    // painting and read-out treat these columns like computed ones.
    m_columns = Columns{static_cast<int>(bx.PixfoldStartSample),
                        static_cast<int>(bx.PixfoldFactor),
                        static_cast<int>(count),
                        static_cast<int>(B),
                        code.M,
                        code.F,
                        shift,
                        Rm,
                        Om,
                        bx.SamplesPerSecond};
    m_drawn = Drawn::Columns;
    for (std::int64_t j = 0; j < count; ++j) {
        double lo = HUGE_VAL;
        double hi = -HUGE_VAL;
        // Pair j begins at value 2j: with two-byte samples, pair 3 lies 12 bytes into the record.
        const std::uint64_t at = static_cast<std::uint64_t>(2 * j) * B;
        // The two results are sorted anew, since an operation can reverse their order: X pair 1, 2
        // minus Y pair 0, 5 gives 1 and -3.
        if (wide)
            ExtremesOf<std::uint16_t>(id, px + at, 1, vx, py + at, 1, vy, 2, high, lo, hi);
        else
            ExtremesOf<std::uint8_t>(id, px + at, 1, vx, py + at, 1, vy, 2, high, lo, hi);
        m_output[static_cast<std::size_t>(j)] = code(lo) | (code(hi) << pack);
    }
    return 1;
}

// Hands out raw codes, not volts, and false outside the current columns. For one-byte samples the
// word 0xC040 gives low 0x40 and high 0xC0.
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

// Returns a copy, so the caller can go on using it after the lock is released.
CMathChannel::Columns CMathChannel::GetColumns() const
{
    std::lock_guard lock(m_lock);
    return m_columns;
}

// Paints the stored columns that fall into the sample range, each as a bar or pair of marks
// between its low and high code. It takes m_lock itself, after ComputeColumns has released it.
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
    // The stored columns may begin before or after the visible range. An earlier start skips whole
    // columns: with start 0, 4 samples per column and first 10, painting begins at column 2. A
    // later start moves x to the right instead.
    if (first >= c.start)
        column = (first - c.start) / c.perColumn;
    else
        x += (c.start - first) * pixelsPerSample;
    // Exclusive end; -1 when the columns begin beyond the visible range, so the loop does not run.
    int endColumn =
        last < c.start ? -1 : (std::min(last, c.start + c.perColumn * c.count) - c.start) / c.perColumn;
    endColumn = std::min(endColumn, column + c.count - 1 + 1);
    endColumn = std::min(endColumn, c.count);

    // Pixels per volt: 50 pixels per division at 2 V per division give 25.
    const double factor = target.DivisionSize / ch.VoltsPerDivision;
    const int zero = (target.ScopeOffsets ? target.ScopeOffsets[n] : 0) + target.PlotTop;
    // Rows grow downwards on the screen, so positive offsets and volts are subtracted.
    const int y0 = zero - static_cast<int>(factor * ch.VerticalOffset_volts);
    const int pack = c.bytes == 2 ? 16 : 8;
    const std::uint32_t mask = (1u << pack) - 1;
    // Converts with the stored layout and not with the current channel settings, because the codes
    // were made for that range.
    auto row = [&](std::uint32_t u) {
        const double v = (static_cast<double>(u >> c.shift) - c.mid) / c.full * c.rangeVolts + c.rangeOffset;
        return y0 - static_cast<int>(factor * v);
    };
    const QColor colour = ToQColor(ch.Color);
    p->save();
    p->setPen(QPen(colour, s.PenWidth(ch.LineStyle), Qt::SolidLine, Qt::FlatCap));
    p->setBrush(QBrush(colour));
    const int style = ch.LineStyle;
    // Style 0 draws points, 1 to 4 join the columns with lines, and 5 draws markers alone; style 2
    // has both lines and markers.
    const bool lines = style == 1 || style == 2 || style == 3 || style == 4;
    const bool markers = style == 2 || style == 5;
    const int m = s.MarkerHalfSize;
    auto marker = [&](int mx, int my) { DrawTraceMarker(*p, mx, my, m); };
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
                // Bars that do not overlap are joined by their nearest ends. As rows grow
                // downwards, pyh >= yl means that the previous bar lies wholly below this one, and
                // yh >= pyl that it lies above.
                if (pyh >= yl)
                    p->drawLine(xi, yl, px, pyh);
                else if (yh >= pyl)
                    p->drawLine(px, pyl, xi, yh);
                else if (xi - px > 1) {
                    // Overlapping bars more than a pixel apart leave a gap, which is filled with
                    // copies of the shorter of the two.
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

// Lets m_histogram count the event widths in the displayed window, keeps the horizontal scale for
// the text methods and paints one bar per bin. The scale is stored before the painter is tested,
// so the texts work even when nothing is painted.
void CMathChannel::DrawHistogram(TraceTarget& target, CCaptureBuffer& bx, int cx, int record)
{
    const CDisplaySettings& s = *target.Settings;
    const int n = CDisplaySettings::kFirstMath + m_index;
    const CDisplayChannelSettings& ch = s.Channels[n];
    if (record < 0 || record >= static_cast<int>(bx.RecordsPerCapture) || bx.PixfoldPresent ||
        !(s.SecondsPerDivision > 0.0) || !(bx.SamplesPerSecond > 0.0))
        return;
    // The screen spans ten divisions, which is the time span that Build expects.
    const double T = 10.0 * s.SecondsPerDivision;
    const double p = target.HorizontalPosition;
    if (!m_histogram.Build(&bx, cx, record, s.Math[m_index], T, p))
        return;
    const double samples = bx.SamplesPerRecord;
    const double d = samples / bx.SamplesPerSecond;
    std::int64_t visible = bx.SamplesPerRecord;
    // A record longer than the screen is visible only in part. With 1000 samples in 1 s, T 0.5 s
    // and p 0.25 s, positions 750 and 250 leave 500 visible samples.
    if (d > T)
        visible = static_cast<std::int64_t>((p + T) * samples / d) -
                  static_cast<std::int64_t>(std::abs(p) * samples / d);
    const double pixelsPerSecond = target.DivisionSize / s.SecondsPerDivision;
    // At 50 pixels per 1 ms division and 1 MS/s a sample takes 0.05 pixels, so 20 samples per bin
    // make a bin 1 pixel wide.
    const double pixelsPerBin = pixelsPerSecond / bx.SamplesPerSecond * m_histogram.SamplesPerBin();
    m_histSecondsPerDivision = s.SecondsPerDivision;
    m_histPixelsPerBin = pixelsPerBin;
    m_histRecordSeconds = d;
    double x = target.PlotLeft + (d > T ? 0.0 : std::abs(p) * pixelsPerSecond);
    const int events = m_histogram.EventCount();
    QPainter* painter = target.Painter;
    // Without events the scale below would divide by zero, and without samples per bin the bin
    // count would.
    if (events < 1 || !painter || !(ch.VoltsPerDivision > 0.0) || m_histogram.SamplesPerBin() <= 0)
        return;
    const int bins = std::min<std::int64_t>(visible / m_histogram.SamplesPerBin(), m_histogram.BinCount());
    const int base = (target.ScopeOffsets ? target.ScopeOffsets[n] : 0) + target.PlotTop;
    // Heights show a bin's share of all events. With 200 events, a factor of 10, 1 V per division
    // and 50 pixels, scale is 2.5, so a bin of 20 events (10 %) is 50 pixels high, one division.
    const double scale = target.DivisionSize / ch.VoltsPerDivision / (events * m_histogramFactor / 100.0);
    const int width = static_cast<int>(pixelsPerBin + 0.5);
    const QColor colour = ToQColor(ch.Color);
    painter->save();
    painter->setPen(QPen(colour, 1));
    const std::int32_t* counts = m_histogram.Bins();
    for (int i = 0; i < bins; ++i, x += pixelsPerBin) {
        const int xi = static_cast<int>(x);
        const int height = static_cast<int>(scale * counts[i] + 0.5);
        // Bins narrower than half a pixel round to width 0 and become vertical lines; empty bins
        // draw a piece of the base line.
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

namespace {

// Rows of large results stay representable.
int RowOf(int y0, double pixels)
{
    // Converting a double outside the int range is undefined in C++, so the distance is limited to
    // a million pixels before the cast.
    return y0 - static_cast<int>(std::clamp(pixels, -1.0e6, 1.0e6));
}

} // namespace

// Combines the values that both operand traces interpolated, keeps those at acquired samples for
// the read-out and paints the whole curve. The operand traces must therefore be drawn before this
// channel.
void CMathChannel::DrawInterpolated(TraceTarget& target, int id, const CCaptureBuffer& bx, int cx,
                                    const CCaptureBuffer& by, int cy, double pixelsPerSample)
{
    const DoubleArray& ax = bx.InterpolationBuffers[cx];
    const DoubleArray& ay = by.InterpolationBuffers[cy];
    // Values are combined only where both operands hold them, at the same positions.
    if (!ax.Values || !ay.Values || ax.UpsamplingFactor != ay.UpsamplingFactor ||
        ax.FirstPosition != ay.FirstPosition || !(ax.UpsamplingFactor > 0.0))
        return;
    // The shortest of the four lengths bounds each index into either array.
    const int n = std::min({ax.ValidCount, ay.ValidCount, ax.Count, ay.Count});
    if (n <= 0)
        return;
    auto value = [&](std::int64_t i) {
        const double x = ax.Values[i];
        const double y = ay.Values[i];
        return id == 0 ? x + y : id == kSubtract ? x - y : x * y;
    };
    {
        // The result at each acquired sample, for the read-out.
        std::lock_guard lock(m_lock);
        m_drawn = Drawn::Interpolated;
        const auto firstSample = static_cast<std::int64_t>(std::ceil(ax.FirstPosition));
        int k = 0;
        for (; k < kCapacity; ++k) {
            // q is the index of sample firstSample + k among the interpolated values: a first
            // position of 10.25 and a factor of 4 begin at sample 11 with q = 3, followed by 7 and
            // 11.
            const auto q = static_cast<std::int64_t>(
                ax.UpsamplingFactor * (static_cast<double>(firstSample + k) - ax.FirstPosition));
            if (q >= n)
                break;
            m_samples[static_cast<std::size_t>(k)] = value(q);
        }
        // k is now the number of samples kept, cut at the end of the values or at the capacity of
        // m_samples.
        m_interpolated =
            Interpolated{firstSample, k, ax.FirstPosition, ax.UpsamplingFactor, bx.SamplesPerSecond};
    }
    const CDisplaySettings& s = *target.Settings;
    const int channel = CDisplaySettings::kFirstMath + m_index;
    const CDisplayChannelSettings& ch = s.Channels[channel];
    QPainter* p = target.Painter;
    if (!p || !(ch.VoltsPerDivision > 0.0))
        return;
    const double factor = target.DivisionSize / ch.VoltsPerDivision;
    const int zero = (target.ScopeOffsets ? target.ScopeOffsets[channel] : 0) + target.PlotTop;
    const int y0 = RowOf(zero, factor * ch.VerticalOffset_volts);
    // Uses the target's point list if there is one, else the member, so the storage can serve
    // again; it must be cleared, as it may still hold another curve.
    std::vector<QPoint>& points = target.Points ? *target.Points : m_points;
    points.clear();
    for (int i = 0; i < n; ++i)
        points.emplace_back(static_cast<int>(std::clamp(ax.OriginX + i * ax.PixelsPerValue, -1.0e6, 1.0e6)),
                            RowOf(y0, factor * value(i)));
    const QColor colour = ToQColor(ch.Color);
    const int style = ch.LineStyle;
    p->save();
    p->setPen(QPen(colour, s.PenWidth(style), Qt::SolidLine, Qt::FlatCap));
    p->setBrush(QBrush(colour));
    if (style == CDisplaySettings::StylePoints)
        p->drawPoints(points.data(), static_cast<int>(points.size()));
    else if (style != CDisplaySettings::StyleMarkers)
        p->drawPolyline(points.data(), static_cast<int>(points.size()));
    if (style == CDisplaySettings::StyleLinesWithMarkers || style == CDisplaySettings::StyleMarkers) {
        // About one marker per acquired sample.
        const int m = s.MarkerHalfSize;
        // The distance to the next marker is counted down by the spacing of the values: at 10
        // pixels per sample and 2 per value, every fifth point gets a marker.
        double distance = 0.0;
        for (const QPoint& pt : points) {
            if (distance <= 0.0) {
                DrawTraceMarker(*p, pt.x(), pt.y(), m);
                distance += pixelsPerSample;
            }
            distance -= ax.PixelsPerValue;
        }
    }
    p->restore();
}

// Transforms the combination of two operands and paints its power in dB from startHz to endHz,
// with originX as the pixel of the first column. Neighbouring frequency bins are grouped into
// columns, whose rows go to m_output for the read-out and are painted from there.
void CMathChannel::DrawSpectrum(TraceTarget& target, std::span<CCaptureBuffer* const> buffers, int record,
                                double startHz, double endHz, double originX, double pixelsPerHz)
{
    if (m_index < 0 || !m_output || !target.Settings)
        return;
    {
        std::lock_guard lock(m_lock);
        m_drawn = Drawn::Nothing;
    }
    const CDisplaySettings& s = *target.Settings;
    const CDisplayMathSettings& math = s.Math[m_index];
    const int id = math.OperationId;
    // Bits and the histogram have no spectrum. Passing this test also means that Operands sets by,
    // which the checks below use without a null test.
    if (id < 0 || id > kMultiply)
        return;
    CCaptureBuffer* bx = nullptr;
    CCaptureBuffer* by = nullptr;
    int cx = 0;
    int cy = 0;
    if (!Operands(s, buffers, bx, cx, by, cy))
        return;
    // Operands the spectrum cannot combine draw nothing (and log nothing, frame after frame); a
    // record shorter than the shortest transform is among them.
    if (bx->PixfoldPresent || by->PixfoldPresent || bx->SamplesPerRecord < 16 ||
        by->BytesPerSample != bx->BytesPerSample || by->SamplesPerRecord != bx->SamplesPerRecord ||
        record < 0 || record >= static_cast<int>(bx->RecordsPerCapture) ||
        record >= static_cast<int>(by->RecordsPerCapture) || !(bx->SamplesPerSecond > 0.0))
        return;
    const int channel = CDisplaySettings::kFirstMath + m_index;
    const CDisplayChannelSettings& ch = s.Channels[channel];
    if (!(ch.DbPerDivision > 0.0) || target.DivisionSize <= 0)
        return;
    // The frame's FFT fields; the length limit stays the one fixed at Init.
    m_fftSettings.FFTWindowId = math.FFTWindowId;
    m_fftSettings.FFTReferenceId = math.FFTReferenceId;
    m_fftSettings.FFTRecordsToAverage = math.FFTRecordsToAverage;
    CCaptureBufferSampleSource sx(*bx);
    CCaptureBufferSampleSource sy(*by);
    if (!m_fft.CalculateCombined(&sx, cx, &sy, cy, id, record))
        return;

    const long long N = CFFT::TransformLength(bx->SamplesPerRecord, m_fft.GetLengthLimit());
    const double binWidth = bx->SamplesPerSecond / static_cast<double>(N);
    const long long half = N / 2;
    // half caps both ends at half the sample rate. With 1024 points at 1.024 MS/s a bin is 1000 Hz
    // wide, so 100 to 300 kHz gives v = 100 and B = 200.
    const long long v = std::min(static_cast<long long>(startHz / binWidth), half);
    const long long w = std::max(static_cast<long long>((endHz - startHz) * pixelsPerHz), 1LL);
    const long long B = std::min(static_cast<long long>(endHz / binWidth), half) - v;
    if (B <= 0)
        return;
    // Bins per column, rounded up: 200 bins on 150 pixels give c = 2 and 100 columns. On 400
    // pixels c is 1, with 200 columns of 2 pixels each.
    long long c = B / w;
    if (B % w != 0 || c == 0)
        ++c;
    // The columns fit the plot, the output words and the spectrum's column table.
    const long long limit = std::min<long long>(
        {std::max(target.PlotWidth, 1), kCapacity, std::max(m_fft.GetColumnCapacity(), 1)});
    // Too many columns are met with more bins per column, not by cutting the list, so the upper
    // frequencies stay on the plot.
    if (B / c > limit)
        c = (B + limit - 1) / limit;
    long long columns = B / c;
    if (columns < 2)
        columns = 1;
    columns = std::min(columns, limit);
    // Fills the table that GetColumnTable returns, so it must run first; the value it returns
    // enters the row of each column below.
    const double E =
        m_fft.GetPowerColumns(static_cast<int>(v), static_cast<int>(columns), static_cast<int>(c));
    const CFFT::PowerColumn* power = m_fft.GetColumnTable();
    if (!power)
        return;
    const double pixelsPerColumn = static_cast<double>(w) * static_cast<double>(c) / static_cast<double>(B);
    const int division = target.DivisionSize;
    const int zero = (target.SpectrumOffsets ? target.SpectrumOffsets[channel] : 0) + target.PlotTop;
    const int L = RowOf(zero, division * ch.VerticalOffset_db / ch.DbPerDivision);
    // Pixels per power of ten, which is 10 dB: 50 pixels per division at 20 dB per division give
    // 25.
    const double perDecade = division * 10.0 / ch.DbPerDivision;
    {
        std::lock_guard lock(m_lock);
        m_drawn = Drawn::Spectrum;
        // Records what GetSpectrumPointText needs to get from a pixel to a column and a frequency.
        m_spectrum =
            SpectrumGeometry{pixelsPerColumn, static_cast<double>(c) * binWidth / pixelsPerColumn,
                             static_cast<double>(v) * binWidth,
                             static_cast<int>(std::clamp(originX, -1.0e6, 1.0e6)), static_cast<int>(columns)};
        for (long long k = 0; k < columns; ++k) {
            // Rows may be negative and must fit 16 bits. Row -5 is stored as 0xFFFB, and readers
            // cast each half through int16_t to recover the sign.
            const auto y1 = static_cast<std::uint16_t>(SpectrumRow(L, power[k].Min, E, perDecade));
            const auto y2 = static_cast<std::uint16_t>(SpectrumRow(L, power[k].Max, E, perDecade));
            m_output[static_cast<std::size_t>(k)] = y1 | (std::uint32_t{y2} << 16);
        }
    }

    QPainter* p = target.Painter;
    if (!p)
        return;
    const int style = ch.LineStyle;
    const bool lines = style != CDisplaySettings::StylePoints && style != CDisplaySettings::StyleMarkers;
    const bool markers =
        style == CDisplaySettings::StyleLinesWithMarkers || style == CDisplaySettings::StyleMarkers;
    const QColor colour = ToQColor(ch.Color);
    const int m = s.MarkerHalfSize;
    p->save();
    p->setPen(QPen(colour, s.PenWidth(style), Qt::SolidLine, Qt::FlatCap));
    p->setBrush(QBrush(colour));
    // Points and line ends are batched into one call each.
    std::vector<QPoint>& points = target.Points ? *target.Points : m_points;
    points.clear();
    int px = 0;
    int py1 = 0;
    int py2 = 0;
    for (long long k = 0; k < columns; ++k) {
        // The worker alone writes the rows: reading them here needs no lock.
        const std::uint32_t word = m_output[static_cast<std::size_t>(k)];
        const int y1 = static_cast<std::int16_t>(word & 0xFFFFu);
        const int y2 = static_cast<std::int16_t>(word >> 16);
        const int x =
            static_cast<int>(std::clamp(originX + static_cast<double>(k) * pixelsPerColumn, -1.0e6, 1.0e6));
        if (style == CDisplaySettings::StylePoints) {
            points.emplace_back(x, y1);
            points.emplace_back(x, y2);
        } else if (lines) {
            if (k > 0) {
                // One line joins each column to the one before: from its maximum to the previous
                // minimum if it lies above that, else from the previous maximum to its own
                // minimum.
                if (y2 < py1) {
                    points.emplace_back(x, y2);
                    points.emplace_back(px, py1);
                } else {
                    points.emplace_back(px, py2);
                    points.emplace_back(x, y1);
                }
            }
            points.emplace_back(x, y1);
            points.emplace_back(x, y2);
        }
        if (markers) {
            for (const int y : {y1, y2})
                DrawTraceMarker(*p, x, y, m);
        }
        px = x;
        py1 = y1;
        py2 = y2;
    }
    // drawLines takes the points in pairs, so the list must stay even; each column adds two or
    // four.
    if (style == CDisplaySettings::StylePoints)
        p->drawPoints(points.data(), static_cast<int>(points.size()));
    else if (lines)
        p->drawLines(points.data(), static_cast<int>(points.size() / 2));
    p->restore();
}

CMathChannel::SpectrumGeometry CMathChannel::GetSpectrumGeometry() const
{
    std::lock_guard lock(m_lock);
    return m_spectrum;
}

// False unless a spectrum was the last thing drawn: m_output is shared with the time columns,
// whose words would otherwise be taken for rows.
bool CMathChannel::GetSpectrumRows(int j, int& y1, int& y2) const
{
    std::lock_guard lock(m_lock);
    if (!m_output || m_drawn != Drawn::Spectrum || j < 0 || j >= m_spectrum.columns)
        return false;
    const std::uint32_t word = m_output[static_cast<std::size_t>(j)];
    y1 = static_cast<std::int16_t>(word & 0xFFFFu);
    y2 = static_cast<std::int16_t>(word >> 16);
    return true;
}

// Gives the times at both cursors, the larger first, and their difference. Empty unless the
// channel is a histogram that has been drawn.
std::string CMathChannel::GetHorizontalCursorText(const CDisplaySettings& s)
{
    if (m_index < 0 || s.Math[m_index].OperationId != kHistogram || !(m_histSecondsPerDivision > 0.0))
        return {};
    const double span = 10.0 * s.SecondsPerDivision;
    // With 1 ms per division and a record of 20 ms, S is 10 ms x 20 / 10 = 20 ms, so a cursor at
    // 25 percent reads 5 ms.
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
    // Negative because offsets grow downwards: 1 V per division over 50 pixels gives -0.2 % per
    // pixel, so an offset of -100 reads 20 %.
    const double k = -10.0 * s.Channels[CDisplaySettings::kFirstMath + m_index].VoltsPerDivision / division;
    // The smaller offset is the higher cursor, so the larger percentage comes first.
    const double o1 = std::min(offset1, offset2);
    const double o2 = std::max(offset1, offset2);
    return platform::Format("%.1f %% - %.1f %% = %.1f %%", o1 * k, o2 * k, o1 * k - o2 * k);
}

// Turns the expansion point's fraction of the screen into time: 0.5 at 1 ms per division is 5 ms,
// added to the left edge that Draw stored.
std::string CMathChannel::GetExpansionPointText(const CDisplaySettings& s)
{
    if (m_index < 0 || s.Math[m_index].OperationId != kHistogram || !(m_histSecondsPerDivision > 0.0))
        return {};
    return FormatSiValue(s.ExpansionPosFractions[s.View()] * 10.0 * m_histSecondsPerDivision + m_position,
                         "s");
}

// True for a histogram channel. horizontal is left as it was until a histogram has been drawn;
// vertical is the percentage per division that DrawHistogram scales by.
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

// Finds the value under the pointer from the last drawn result. False when the pointer is off the
// curve by more than a few pixels or the view and operation offer no read-out. In the time view
// the position comes from time in seconds, x is not used and horizontal is cleared.
bool CMathChannel::GetPointText(const CDisplaySettings& s, int zeroY, int division, double time, int x, int y,
                                std::string& horizontal, std::string& value)
{
    if (m_index < 0 || division <= 0)
        return false;
    // Must come before the lock below: GetSpectrumPointText takes m_lock itself, while
    // GetInterpolatedPointText expects it to be held.
    if (s.View() == 1)
        return GetSpectrumPointText(s, zeroY, division, x, y, horizontal, value);
    if (s.View() != 0)
        return false;
    const CDisplayChannelSettings& ch = s.Channels[CDisplaySettings::kFirstMath + m_index];
    const int id = s.Math[m_index].OperationId;
    if (id < 0 || id == 3 || id > kBit1) {
        LogPrintf("[102] Unsupported math function %d", id);
        return false;
    }
    if (ch.Disabled || id > kMultiply || !(ch.VoltsPerDivision > 0.0))
        return false;
    std::lock_guard lock(m_lock);
    if (m_drawn == Drawn::Interpolated) {
        horizontal.clear();
        return GetInterpolatedPointText(s, zeroY, division, time, y, value);
    }
    const Columns& c = m_columns;
    if (m_drawn != Drawn::Columns || !m_output || c.count <= 0 || c.perColumn <= 0)
        return false;
    // At 1000 samples per second, 0.5 s is sample 500; with start 100 and 4 samples per column
    // that is column 100.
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
    // Allows 4 pixels beyond either end of the bar; yh is its upper end, as rows grow downwards.
    if (yh > y + 4 || yl < y - 4)
        return false;
    // The pointer's own height in volts, then held between the column's extremes, so the text
    // stays within the data.
    const double vp = (y0 - y) / factor - ch.VerticalOffset_volts;
    horizontal.clear();
    value = FormatSiValue(std::clamp(vp, vl, vh), "V");
    return true;
}

// Under m_lock.
bool CMathChannel::GetInterpolatedPointText(const CDisplaySettings& s, int zeroY, int division, double time,
                                            int y, std::string& value) const
{
    const CDisplayChannelSettings& ch = s.Channels[CDisplaySettings::kFirstMath + m_index];
    const Interpolated& in = m_interpolated;
    const double fs = in.sampleRate;
    if (in.count <= 0 || !(fs > 0.0) || !(s.SecondsPerDivision > 0.0))
        return false;
    // Only near an acquired sample.
    const double at = time * fs;
    // g is the way past the previous sample, so the smaller of g and 1 - g leads to the nearest
    // one. At 10 pixels per sample, g 0.75 is 2.5 pixels away and accepted; at 50 it is 12.5 and
    // refused.
    const double g = at - std::floor(at);
    if (static_cast<int>(division / s.SecondsPerDivision / fs * std::min(g, 1.0 - g)) > 4)
        return false;
    // Rounds to the nearest sample and counts from the first one kept; earlier samples give a
    // negative k.
    const auto k = static_cast<std::int64_t>(at + 0.5) - in.firstSample;
    if (k < 0 || k >= in.count)
        return false;
    const double v = m_samples[static_cast<std::size_t>(k)];
    const double factor = division / ch.VoltsPerDivision;
    const int yv = RowOf(zeroY, (v + ch.VerticalOffset_volts) * factor);
    if (yv < y - 4 || yv > y + 4)
        return false;
    value = FormatSiValue(v, "V");
    return true;
}

bool CMathChannel::GetSpectrumPointText(const CDisplaySettings& s, int zeroY, int division, int x, int y,
                                        std::string& horizontal, std::string& value) const
{
    const CDisplayChannelSettings& ch = s.Channels[CDisplaySettings::kFirstMath + m_index];
    std::lock_guard lock(m_lock);
    const SpectrumGeometry& g = m_spectrum;
    if (m_drawn != Drawn::Spectrum || !m_output || !(g.pixelsPerColumn > 0.0))
        return false;
    // The limits keep the conversion to int defined; a pointer far to the left becomes column -1,
    // which is refused below.
    const double at = std::clamp((x - g.firstX + 1) / g.pixelsPerColumn, -1.0, 1.0e9);
    const int column = static_cast<int>(at);
    if (column < 0 || column >= g.columns)
        return false;
    const std::uint32_t word = m_output[static_cast<std::size_t>(column)];
    const int r1 = static_cast<std::int16_t>(word & 0xFFFFu);
    const int r2 = static_cast<std::int16_t>(word >> 16);
    // Sorted by position, so the test does not depend on which half of the word holds the upper
    // row.
    const int top = std::min(r1, r2);
    const int bottom = std::max(r1, r2);
    if (top >= y + 4 || y - 4 >= bottom)
        return false;
    // The frequency follows the pixel and not the column, so it changes even within a wide column.
    horizontal = FormatSiValue(static_cast<double>(x - g.firstX) * g.hertzPerPixel + g.firstHz, "Hz");
    auto db = [&](int r) { return (zeroY - r) * ch.DbPerDivision / division; };
    // dB fall as rows grow, so the bottom row gives the lower limit; std::clamp needs its limits
    // in this order.
    value = platform::Format("%g dB", std::clamp(db(y), db(bottom), db(top)) - ch.VerticalOffset_db);
    return true;
}
