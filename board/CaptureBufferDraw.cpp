/*
 * Paints one record of a capture buffer with QPainter, either as voltage traces or as power
 * spectra. DrawTraces picks the form of a trace: min/max columns when the buffer holds them or
 * EmulatePixfold makes them, else the samples, interpolated when PrepareInterpolation agrees.
 * DrawSpectrum takes its columns from a CFFT per channel, which TransformSideBySide may fill
 * beforehand on worker threads. The steps pass data on through the Pixfold header fields, the
 * interpolation buffers and the channels' side blocks, so the preparing call must come before the
 * drawing one. Spectrum rows overwrite emulated trace columns, since both use the side block.
 */
#include "board/CaptureBuffer.h"

#include "board/CaptureBufferEnvironment.h"
#include "board/CaptureBufferSampleSource.h"
#include "board/IColumnWorkers.h"
#include "board/SampleReader.h"
#include "board/TraceMarker.h"
#include "board/TraceTarget.h"
#include "core/DisplaySettings.h"
#include "core/LogFile.h"
#include "dsp/FFT.h"
#include "dsp/SpectrumRow.h"
#include "platform/ColorRef.h"
#include "platform/VectorLoop.h"

#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Display channels are numbered across all boards as board x ChannelsPerBoard + channel, and this
// bounds that number. With 4 channels per board, boards 0 to 15 can be shown and board 16 draws
// nothing.
constexpr int kBoardDisplayChannels = 64;
// Rows and columns far outside the image are pulled in to where the rasteriser still clips
// them exactly; the plot clip hides the difference.
constexpr double kCoordinateLimit = 1 << 20;
// Records from this length on have their channels' spectra computed side by side.
constexpr std::uint32_t kParallelSpectrumSamples = 1u << 14;
// Points are handed to the painter in batches of this size.
constexpr std::size_t kBatch = 4096;

// Converting a double outside the range of int is undefined in C++, so the value is limited before
// the cast. The first test is written negated because a comparison with NaN is false, which sends
// NaN to the lower limit.
int ToCoordinate(double value)
{
    if (!(value > -kCoordinateLimit)) // also NaN
        return static_cast<int>(-kCoordinateLimit);
    if (value > kCoordinateLimit)
        return static_cast<int>(kCoordinateLimit);
    return static_cast<int>(value);
}

// One channel's conversion from stored sample words to screen rows.
struct TraceChannel
{
    int display = 0;
    const CDisplayChannelSettings* settings = nullptr;
    double range = 0.0; // R, volts peak to peak
    double fullScale = 1.0;
    double offset = 0.0; // K
    double probe = 1.0;  // P
    double pixelsPerVolt = 0.0;
    int baseLine = 0;
    unsigned shift = 0;

    // The shift brings a left-aligned sample down to its code. A 14-bit sample in a 16-bit word
    // has shift 2, so word 0x8000 gives code 8192; with fullScale 16384, range 2 V, offset 0 and
    // probe 1 that is 8192 x 2 / 16384 - 1 = 0 V.
    double Volts(std::uint32_t word) const
    {
        const double code = static_cast<double>(word >> shift);
        return probe * (code * range / fullScale - range / 2.0 + offset);
    }
    // Rows grow downwards, so a higher voltage gives a smaller row: at 50 pixels per volt and
    // baseLine 200, 1.5 V lands on row 125. Truncation goes towards zero, so less than one pixel
    // either side of 0 V stays on the base line.
    int Row(double volts) const { return baseLine - ToCoordinate(std::trunc(volts * pixelsPerVolt)); }
};

// The buffer channel's trace when both it and its display channel are enabled.
bool ShownChannel(const CCaptureBuffer& b, const TraceTarget& t, int board, int c, TraceChannel& out)
{
    const CDisplaySettings& s = *t.Settings;
    if (!b.Channels || c < 0 || c >= b.ChannelCount || b.Channels[c].Disabled || c >= s.ChannelsPerBoard)
        return false;
    const int display = board * s.ChannelsPerBoard + c;
    if (board < 0 || display >= kBoardDisplayChannels)
        return false;
    const CDisplayChannelSettings& d = s.Channels[display];
    // These two values are divisors, of pixelsPerVolt below and of Volts later. The negated
    // comparison also turns away NaN.
    if (d.Disabled || !(d.VoltsPerDivision > 0.0) || !(b.FullScaleCode > 0.0))
        return false;
    out.display = display;
    out.settings = &d;
    out.range = b.Channels[c].PeakToPeakInputRangeVolts;
    out.fullScale = b.FullScaleCode;
    out.offset = b.Channels[c].OffsetVolts;
    out.probe = b.Channels[c].ProbeAttenuation;
    out.pixelsPerVolt = t.DivisionSize / d.VoltsPerDivision;
    // Volts shifts a 32-bit word by this amount; a shift of 16 or more would leave nothing of a
    // 16-bit sample, so such a value counts as no shift.
    out.shift = b.CodeShift < 16 ? b.CodeShift : 0;
    const int scopeOffset = t.ScopeOffsets ? t.ScopeOffsets[display] : 0;
    // A positive vertical offset lowers the row number and so moves the trace up.
    out.baseLine =
        t.PlotTop + scopeOffset - ToCoordinate(std::trunc(out.pixelsPerVolt * d.VerticalOffset_volts));
    return true;
}

std::uint32_t Word(const std::uint8_t* p, std::uint32_t bytesPerSample)
{
    if (bytesPerSample == 1)
        return *p;
    // Copying the bytes avoids any demand on the alignment of p, which may point anywhere in a
    // sample or side block.
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Collects one trace's points in the channel's style and hands them to the painter in batches.
class Plotter
{
public:
    // The point list belongs to the target and is borrowed to save an allocation per trace.
    // Constructing a Plotter empties it and sets the painter's pen and brush, so two Plotters on
    // one target must not be alive at the same time.
    Plotter(TraceTarget& t, const TraceChannel& ch)
        : m_painter(*t.Painter), m_points(*t.Points), m_style(ch.settings->LineStyle),
          m_markerSize(t.Settings->MarkerHalfSize)
    {
        const QColor colour = platform::ColorRefToQColor(ch.settings->Color);
        QPen pen(colour, t.Settings->PenWidth(m_style));
        if (pen.width() > 1)
            pen.setCapStyle(Qt::RoundCap);
        m_painter.setPen(pen);
        m_painter.setBrush(colour);
        m_points.clear();
    }
    // The last incomplete batch is drawn here, so a trace is complete on screen only after its
    // Plotter has gone out of scope. After a failed read this still draws the points collected
    // until then.
    ~Plotter() { Flush(false); }
    Plotter(const Plotter&) = delete;
    Plotter& operator=(const Plotter&) = delete;

    bool Lines() const
    {
        return m_style != CDisplaySettings::StylePoints && m_style != CDisplaySettings::StyleMarkers;
    }
    bool Markers() const
    {
        return m_style == CDisplaySettings::StyleLinesWithMarkers ||
               m_style == CDisplaySettings::StyleMarkers;
    }

    // A point of the trace; markers only where the caller asks (interpolated traces space them).
    void Add(int x, int y, bool marker)
    {
        if (marker && Markers())
            DrawTraceMarker(m_painter, x, y, m_markerSize);
        if (m_style == CDisplaySettings::StyleMarkers)
            return;
        const QPoint p(x, y);
        // When many samples fall on one pixel, repeats of the last point add nothing to a polyline
        // and are dropped. The comparison also works right after a full batch, because Flush keeps
        // that batch's last point in the list.
        if (Lines() && !m_points.empty() && m_points.back() == p)
            return;
        m_points.push_back(p);
        if (m_points.size() >= kBatch)
            Flush(true);
    }

private:
    void Flush(bool more)
    {
        if (m_points.empty())
            return;
        if (Lines()) {
            // QPainter draws nothing for a polyline of one point, so a trace of a single sample,
            // or one whose samples all hit one pixel, is drawn as a point.
            if (m_points.size() == 1)
                m_painter.drawPoint(m_points[0]);
            else
                m_painter.drawPolyline(m_points.data(), static_cast<int>(m_points.size()));
            const QPoint last = m_points.back();
            m_points.clear();
            if (more)
                m_points.push_back(last); // the next batch continues the line
        } else {
            m_painter.drawPoints(m_points.data(), static_cast<int>(m_points.size()));
            m_points.clear();
        }
    }

    QPainter& m_painter;
    std::vector<QPoint>& m_points;
    int m_style;
    int m_markerSize;
};

// lo and hi are inputs as well as results: the search goes on from the values passed in, so a
// column cut in two by the end of a span can be finished with a second call. Both must fit T. The
// stride 1 case has its own loop over adjacent elements, which lends itself to vector
// instructions; interleaved channels take the other one.
template <class T>
KORVEL_VECTOR_LOOP void MinMaxWords(const T* p, std::uint64_t n, std::uint64_t stride, std::uint32_t& lo,
                                    std::uint32_t& hi)
{
    T mn = static_cast<T>(lo);
    T mx = static_cast<T>(hi);
    if (stride == 1) {
        for (std::uint64_t i = 0; i < n; ++i) {
            const T v = p[i];
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            const T v = p[i * stride];
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
    }
    lo = mn;
    hi = mx;
}

// n and stride count samples, not bytes. For two-byte samples p must be aligned for 16-bit access,
// as it is read through a typed pointer here, unlike in Word.
void MinMaxSpan(const std::uint8_t* p, std::uint64_t n, std::uint64_t stride, std::uint32_t bytesPerSample,
                std::uint32_t& lo, std::uint32_t& hi)
{
    if (bytesPerSample == 1)
        MinMaxWords(p, n, stride, lo, hi);
    else
        MinMaxWords(reinterpret_cast<const std::uint16_t*>(p), n, stride, lo, hi);
}

// Start value for a column's minimum. Together with a maximum of 0 it gives lo > hi, which no
// column with a sample in it can have, and DrawMinMaxColumns takes that as the mark of an empty
// column.
std::uint32_t EmptyMinimum(std::uint32_t bytesPerSample)
{
    return bytesPerSample == 1 ? 0xFF : 0xFFFF;
}

// Pairs lie one after another, minimum first, in the sample width of the buffer: pair 3 takes
// bytes 6 and 7 for one-byte samples and bytes 12 to 15 for two-byte ones. DrawMinMaxColumns reads
// the same layout from the side block and from board data.
void StorePair(std::uint8_t* block, std::uint32_t bytesPerSample, std::uint32_t k, std::uint32_t lo,
               std::uint32_t hi)
{
    if (bytesPerSample == 1) {
        block[2 * k] = static_cast<std::uint8_t>(lo);
        block[2 * k + 1] = static_cast<std::uint8_t>(hi);
    } else {
        const std::uint16_t pair[2] = {static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(hi)};
        std::memcpy(block + 4 * std::size_t{k}, pair, sizeof pair);
    }
}

} // namespace

// The three parameters first, last and originX are local copies, and PrepareInterpolation changes
// them for the DrawSamples call that follows. A failed emulation is not an error for the picture:
// the trace is then drawn from the samples.
void CCaptureBuffer::DrawTraces(TraceTarget& target, int board, int record, int first, int last,
                                double originX, double pixelsPerSample)
{
    if (!target.Painter || !target.Settings || !target.Points || !Channels)
        return;
    // Marks the results of an earlier drawing as stale, so that none remain when this one takes a
    // path without interpolation.
    if (InterpolationBuffers)
        for (int c = 0; c < ChannelCount; ++c)
            InterpolationBuffers[c].ValidCount = 0;
    const CDisplaySettings& s = *target.Settings;
    if (!PixfoldPresent) {
        if (s.EnablePixfoldEmulator && last - first >= s.MinSamplesForPixfoldEmulation) {
            if (EmulatePixfold(record, first, last, target.Workers)) {
                DrawMinMaxColumns(target, board, record, first, last, originX, pixelsPerSample);
                return;
            }
        }
        const bool interpolate =
            PrepareInterpolation(target, board, &first, &last, &originX, pixelsPerSample) != 0;
        DrawSamples(target, board, record, first, last, originX, pixelsPerSample, interpolate);
        return;
    }
    DrawMinMaxColumns(target, board, record, first, last, originX, pixelsPerSample);
}

// Points of the window, capped to what the side blocks hold; false when there is nothing to do.
static bool EmulationGrid(const CCaptureBuffer& b, int first, int last, std::uint32_t& n,
                          std::uint32_t& points)
{
    if (first < 0 || last <= first || b.BytesPerSample == 0 ||
        static_cast<std::uint32_t>(first) >= b.SamplesPerRecord)
        return false;
    capture_buffer_env::DisplayPixfoldParameters(static_cast<std::uint64_t>(last - first), n, points);
    // A pair takes 2 x BytesPerSample bytes, so a buffer of one-byte samples fits twice as many
    // points as one of two-byte samples. BytesPerSample was checked above and cannot be 0 here.
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(CaptureChannel::kPixfoldBlockBytes / (2 * std::size_t{b.BytesPerSample}));
    points = std::min(points, capacity);
    return n != 0 && points != 0;
}

// Leaves its grid in PixfoldStartSample, PixfoldFactor and PixfoldPoints, from which
// DrawMinMaxColumns works out which samples a column stands for. PixfoldPresent is not touched,
// since the sample memory still holds plain samples. A result of 0 means the side blocks may be
// partly filled and must not be drawn.
int CCaptureBuffer::EmulatePixfold(int record, int first, int last, IColumnWorkers* workers)
{
    std::uint32_t n = 0;
    std::uint32_t points = 0;
    if (!Channels || !EmulationGrid(*this, first, last, n, points))
        return 0;
    PixfoldStartSample = static_cast<std::uint32_t>(first);
    PixfoldFactor = n;
    PixfoldPoints = points;
    const std::uint32_t B = BytesPerSample;
    // The product is formed in 64 bits so that it cannot overflow, and then limited to the rest of
    // the record. With 10000 samples per record, first 4000, n 8 and 1000 points, 8000 samples
    // would be wanted but 6000 are covered.
    const std::uint64_t covered =
        std::min<std::uint64_t>(std::uint64_t{points} * n, SamplesPerRecord - first);
    // From the backing file one sample fewer than the window holds is read: the trace never
    // needs the last one, and it may cost a read of its own.
    const std::uint64_t total =
        FileBacked ? std::min(static_cast<std::uint64_t>(last - first - 1), covered) : covered;
    // Column k of channel c takes the samples from k n on.
    const auto columns = [&](CSampleReader& from, int c, std::uint64_t k0, std::uint64_t k1) {
        std::uint8_t* block = Channels[c].PixfoldBlock;
        const std::uint64_t begin = k0 * n;
        const std::uint64_t end = std::min<std::uint64_t>(k1 * n, total);
        std::uint32_t lo = EmptyMinimum(B);
        std::uint32_t hi = 0;
        for (std::uint64_t done = begin; done < end;) {
            // count goes in as the number of samples wanted and comes back as the number the
            // reader has at p, which may be smaller; the loop asks again for the rest.
            std::uint64_t count = end - done;
            const std::uint8_t* p = from.Forward(first + done, count);
            if (!p)
                return false;
            for (std::uint64_t i = 0; i < count;) {
                const std::uint64_t index = done + i;
                const std::uint64_t k = index / n;
                // Takes samples up to the end of the column or of the span, whichever comes first.
                // With n 8 and a first span of 20 samples the steps are 8, 8 and 4; lo and hi then
                // keep the half-done third column until the next span brings its other 4.
                const std::uint64_t take = std::min<std::uint64_t>((k + 1) * n - index, count - i);
                MinMaxSpan(p + i * SampleStride * B, take, SampleStride, B, lo, hi);
                i += take;
                // The second condition stores the last column when the samples end inside it;
                // without it that column would stay empty.
                if ((index + take) % n == 0 || done + i == end) {
                    StorePair(block, B, static_cast<std::uint32_t>(k), lo, hi);
                    lo = EmptyMinimum(B);
                    hi = 0;
                }
            }
            done += count;
        }
        return true;
    };
    // Rounded up so that a partial last column counts: 6000 samples at n 8 use 750 columns, 6001
    // use 751.
    const std::uint64_t used = (total + n - 1) / n;
    // The windows of a file-backed buffer share the buffer's block: one thread reads them. In
    // memory, the columns of all channels make one job for the column threads.
    const bool shared = workers && !FileBacked;
    std::array<int, kBoardDisplayChannels> sharedChannels{};
    std::size_t sharedCount = 0;
    CSampleReader reader(*this);
    for (int c = 0; c < ChannelCount; ++c) {
        if (Channels[c].Disabled || !Channels[c].PixfoldBlock)
            continue;
        std::uint8_t* block = Channels[c].PixfoldBlock;
        // Clearing all points first matters for the columns behind the last used one and for
        // channels skipped below; otherwise pairs of an earlier picture would show there.
        for (std::uint32_t k = 0; k < points; ++k)
            StorePair(block, B, k, EmptyMinimum(B), 0);
        // A channel without sample memory keeps empty points; a file that cannot be read, none.
        if (!reader.Open(record, c, static_cast<std::uint64_t>(first), total)) {
            if (FileBacked)
                return 0;
            continue;
        }
        // For a shared channel the reader opened above has only proved that there are samples; the
        // ranges below open their own. Channels beyond the room in the list are done at once on
        // this thread.
        if (shared && sharedCount < sharedChannels.size())
            sharedChannels[sharedCount++] = c;
        else if (!columns(reader, c, 0, used))
            return 0;
    }
    std::atomic<bool> failed{false};
    ForEachColumnRange(workers, sharedCount * used, ColumnGrain(n), [&](std::uint64_t a, std::uint64_t b) {
        // A range may run from one channel's columns into the next one's.
        while (a < b) {
            // Job items count columns through all listed channels. With 750 columns per channel,
            // the range 700 to 1600 becomes columns 700 to 749 of the first channel, all of the
            // second and 0 to 99 of the third. Ranges meet at column borders, so no two threads
            // write the same pair.
            const int c = sharedChannels[a / used];
            const std::uint64_t k0 = a % used;
            const std::uint64_t k1 = std::min(used, k0 + (b - a));
            // A reader is opened on one window of one channel, so concurrent ranges cannot use the
            // outer one. Its window ends at total, as the last column may be partial.
            CSampleReader part(*this);
            const std::uint64_t from = k0 * n;
            if (!part.Open(record, c, first + from, std::min<std::uint64_t>(k1 * n, total) - from) ||
                !columns(part, c, k0, k1))
                failed.store(true, std::memory_order_relaxed);
            a += k1 - k0;
        }
    });
    return failed.load(std::memory_order_relaxed) ? 0 : 1;
}

int CCaptureBuffer::PrepareInterpolation(const TraceTarget& target, int board, int* first, int* last,
                                         double* originX, double pixelsPerSample)
{
    const CDisplaySettings& s = *target.Settings;
    const double factor = std::floor(pixelsPerSample);
    // Fewer than four output values per sample bring no interpolation: 3.9 pixels per sample
    // floors to 3 and fails the test. The upper bound limits the filter length and the buffers
    // when a sample is wider than two plots.
    if (!s.EnableSincInterpolation || !(factor > 3.0 && factor < 2.0 * target.PlotWidth) ||
        s.InterpolationFilterTapCount <= 0 || !(SamplesPerSecond > 0.0) || !(s.SecondsPerDivision > 0.0) ||
        !InterpolationBuffers)
        return 0;
    const int c = static_cast<int>(factor);
    const int length = c * s.InterpolationFilterTapCount;
    // The filter is designed again only when the zoom factor or the length has changed. Seen as a
    // fraction of the raised rate, 0.5 / c is half the original sample rate.
    if (InterpolationFactor != factor || InterpolationFilter.GetTapCount() != length) {
        if (!InterpolationFilter.Create(CFirFilter::LowPass, length, 0.5 / c, 0.0, 1.0,
                                        CFirFilter::WindowBlackman)) {
            LogPrintf("[1388] Create FIR filter length %d failed", length);
            // No floored factor that passes the test above equals -1, so the next drawing tries to
            // create the filter again.
            InterpolationFactor = -1.0;
            return 0;
        }
        InterpolationFactor = factor;
    }
    const double rate = SamplesPerSecond;
    // A symmetric filter delays by half its length less one, here in seconds at the raised rate; r
    // is the same in original samples. At 4.5 pixels per sample and 8 taps per sample, c is 4,
    // length 32 and r = 31 / 8 = 3.875.
    const double delay = (length - 1) / (2.0 * c * rate);
    const double r = rate * delay;
    // Reading starts earlier by the delay, so that the first output falls near the left edge. With
    // r 3.875 and first 100, back is 4, reading starts at 96 and the first output stands for
    // position 99.875. Near the start of the record fewer samples exist, and the curve then begins
    // later.
    const int back = std::min(static_cast<int>(std::ceil(r)), *first);
    *first -= back;
    *originX -= back * pixelsPerSample;
    if (static_cast<std::int64_t>(SamplesPerRecord) - *last >= 2)
        *last += 1;
    const double pixelsPerSecond = target.DivisionSize / s.SecondsPerDivision;
    *originX += delay * pixelsPerSecond;
    const std::int64_t values = static_cast<std::int64_t>(*last - *first) * c;
    if (values > INT32_MAX)
        return 0;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        TraceChannel trace;
        if (!ShownChannel(*this, target, board, ch, trace))
            continue;
        DoubleArray& a = InterpolationBuffers[ch];
        // A buffer only grows, so Count may be larger than this drawing needs; DrawSamples
        // therefore limits itself to the smaller of the two.
        if (a.Count < values && !a.Allocate(static_cast<std::int32_t>(values))) {
            LogPrintf("[1389] Allocate interpolation buffer %d samples failed",
                      static_cast<std::int32_t>(values));
            return 0;
        }
        a.UpsamplingFactor = c;
        // Outputs whose filter would reach past the last input are left out; a range shorter than
        // the filter gives 0 and draws no curve.
        a.ValidCount = static_cast<std::int32_t>(std::max<std::int64_t>(values - length, 0));
        a.PixelsPerValue = pixelsPerSecond / (rate * c);
        a.OriginX = *originX;
        a.FirstPosition = *first + r;
    }
    return 1;
}

// The samples of one channel in spans, as the reader hands them out. A channel without samples
// in memory draws nothing; false when a read from the backing file failed.
template <class Fn>
static bool ForEachSpan(CSampleReader& reader, int record, int channel, int first, int last, Fn&& fn)
{
    if (!reader.Open(record, channel, static_cast<std::uint64_t>(first),
                     static_cast<std::uint64_t>(last - first)))
        return reader.InMemory();
    for (int k = first; k < last;) {
        // Spans are handed to fn in ascending order without gaps, which lets a caller build one
        // continuous line from them.
        std::uint64_t count = static_cast<std::uint64_t>(last - k);
        const std::uint8_t* p = reader.Forward(static_cast<std::uint64_t>(k), count);
        if (!p)
            return false;
        fn(p, k, static_cast<int>(count));
        k += static_cast<int>(count);
    }
    return true;
}

// With interpolate set, first, last and the buffers must come from a PrepareInterpolation call
// that returned 1 for the same target and board. A failed file read ends the drawing of the
// remaining channels too.
void CCaptureBuffer::DrawSamples(TraceTarget& target, int board, int record, int first, int last,
                                 double originX, double pixelsPerSample, bool interpolate)
{
    CCaptureBuffer& b = *this;
    if (first < 0 || last <= first)
        return;
    CSampleReader reader(b);
    const std::uint32_t B = b.BytesPerSample;
    const std::uint64_t stride = b.SampleStride;
    for (int c = 0; c < b.ChannelCount; ++c) {
        TraceChannel ch;
        if (!ShownChannel(b, target, board, c, ch))
            continue;
        if (!interpolate) {
            Plotter plot(target, ch);
            const bool ok =
                ForEachSpan(reader, record, c, first, last, [&](const std::uint8_t* p, int k0, int n) {
                    for (int i = 0; i < n; ++i) {
                        // The position is computed from the sample's index rather than summed up,
                        // so rounding errors do not grow along the trace.
                        const int x = ToCoordinate(std::trunc(originX + (k0 + i - first) * pixelsPerSample));
                        plot.Add(x, ch.Row(ch.Volts(Word(p + i * stride * B, B))), true);
                    }
                });
            if (!ok)
                return;
            continue;
        }
        DoubleArray& a = b.InterpolationBuffers[c];
        const int factor = static_cast<int>(a.UpsamplingFactor);
        const std::int64_t values = static_cast<std::int64_t>(last - first) * factor;
        const std::int64_t filled = std::min<std::int64_t>(values, a.Count);
        if (factor <= 0 || !a.Values)
            continue;
        // Zeros go between the samples: a sample is put at each multiple of factor, and the filter
        // turns the gaps into the curve. Old results are still in the buffer, so the clearing
        // cannot be left out.
        std::fill(a.Values, a.Values + filled, 0.0);
        const bool ok =
            ForEachSpan(reader, record, c, first, last, [&](const std::uint8_t* p, int k0, int n) {
                for (int i = 0; i < n; ++i) {
                    const std::int64_t pos = static_cast<std::int64_t>(k0 + i - first) * factor;
                    if (pos < a.Count)
                        a.Values[pos] = ch.Volts(Word(p + i * stride * B, B)) * factor;
                }
            });
        if (!ok)
            return;
        // Zero stuffing leaves one input in factor: only those enter each output.
        const double* h = b.InterpolationFilter.GetTaps();
        const int length = b.InterpolationFilter.GetTapCount();
        const std::int64_t valid = std::min<std::int64_t>(a.ValidCount, filled - length + 1);
        for (std::int64_t i = 0; i < valid; ++i) {
            double sum = 0.0;
            const std::int64_t end = std::min<std::int64_t>(i + length, filled);
            // Starts at the first multiple of factor at or after i: for i 7 and factor 5 that is
            // 10, which meets tap 3, then 15 with tap 8.
            for (std::int64_t pos = (i + factor - 1) / factor * factor; pos < end; pos += factor)
                sum += h[pos - i] * a.Values[pos];
            // Filtering in place works because output i reads inputs from i upwards, so entries
            // already overwritten are not needed again. Running the loop backwards would break
            // this.
            a.Values[i] = sum;
        }
        Plotter plot(target, ch);
        double sinceMarker = 0.0;
        for (std::int64_t i = 0; i < valid; ++i) {
            bool marker = i == 0;
            if (i > 0) {
                // Spaces the markers about one original sample apart instead of marking each
                // output value. At 4.5 pixels per sample and factor 4 a value is 1.125 pixels
                // wide, so every fourth value gets a marker.
                sinceMarker += a.PixelsPerValue;
                if (sinceMarker >= pixelsPerSample) {
                    marker = true;
                    sinceMarker = 0.0;
                }
            }
            const int x = ToCoordinate(std::trunc(a.OriginX + i * a.PixelsPerValue));
            plot.Add(x, ch.Row(a.Values[i]), marker);
        }
    }
}

void CCaptureBuffer::DrawMinMaxColumns(TraceTarget& target, int board, int record, int first, int last,
                                       double originX, double pixelsPerSample)
{
    const std::int64_t s = PixfoldStartSample;
    const std::int64_t n = PixfoldFactor;
    const std::int64_t p = PixfoldPoints;
    if (n <= 0 || p <= 0 || last < s)
        return;
    double origin = originX;
    std::int64_t firstColumn;
    // When the window begins before the first column, drawing starts at column 0 and the origin
    // moves right to where that column belongs. Otherwise the column that holds first is placed at
    // originX.
    if (first < s) {
        firstColumn = 0;
        origin += static_cast<double>(s - first) * pixelsPerSample;
    } else {
        firstColumn = (first - s) / n;
    }
    // Used as an exclusive end by the loop below. With s 0, n 8, 1000 points, first 0 and last
    // 6000 it is 749, and columns 0 to 748 are drawn.
    const std::int64_t lastColumn =
        std::min((std::min(s + n * p, std::int64_t{last}) - s) / n - 1, firstColumn + p - 1);
    if (lastColumn <= firstColumn)
        return;
    const std::uint32_t B = BytesPerSample;
    // The side block holds the points the emulation made; board data may hold as many as a record.
    const std::int64_t capacity =
        PixfoldPresent ? std::int64_t{SamplesPerRecord} / 2
                       : static_cast<std::int64_t>(CaptureChannel::kPixfoldBlockBytes / (2 * B));
    const std::int64_t end = std::min(lastColumn, capacity);
    std::vector<QPoint>& lines = *target.Points;
    QPainter& painter = *target.Painter;
    for (int c = 0; c < ChannelCount; ++c) {
        TraceChannel ch;
        if (!ShownChannel(*this, target, board, c, ch))
            continue;
        const std::uint8_t* data = nullptr;
        if (PixfoldPresent) {
            // Board-made pairs replace the samples, so a record's columns begin where its samples
            // would. The side block holds a single record, the one last emulated, and needs no
            // record offset.
            if (Channels[c].Samples)
                data = Channels[c].Samples + std::uint64_t(record) * SamplesPerRecord * B;
        } else {
            data = Channels[c].PixfoldBlock;
        }
        if (!data)
            continue;
        const int style = ch.settings->LineStyle;
        const bool points = style == CDisplaySettings::StylePoints;
        const bool markersOnly = style == CDisplaySettings::StyleMarkers;
        const bool markers = markersOnly || style == CDisplaySettings::StyleLinesWithMarkers;
        const QColor colour = platform::ColorRefToQColor(ch.settings->Color);
        QPen pen(colour, target.Settings->PenWidth(style));
        if (pen.width() > 1)
            pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(colour);
        lines.clear();
        // drawLines takes two points per line, so outside the points style the list must hold an
        // even number; line adds them in twos.
        auto flush = [&] {
            if (lines.empty())
                return;
            if (points)
                painter.drawPoints(lines.data(), static_cast<int>(lines.size()));
            else
                painter.drawLines(lines.data(), static_cast<int>(lines.size() / 2));
            lines.clear();
        };
        auto line = [&](int x0, int y0, int x1, int y1) {
            lines.emplace_back(x0, y0);
            lines.emplace_back(x1, y1);
        };
        bool havePrevious = false;
        int px = 0;
        int py1 = 0;
        int py2 = 0;
        for (std::int64_t k = firstColumn; k < end; ++k) {
            const std::uint32_t lo = Word(data + 2 * k * B, B);
            const std::uint32_t hi = Word(data + (2 * k + 1) * B, B);
            // The previous column is kept as it was, so the next filled column is joined to the
            // last filled one across the gap.
            if (lo > hi)
                continue; // a point the decimation left empty
            const int x = ToCoordinate(
                std::trunc(origin + static_cast<double>((k - firstColumn) * n) * pixelsPerSample));
            const int y1 = ch.Row(ch.Volts(lo));
            const int y2 = ch.Row(ch.Volts(hi));
            if (points) {
                lines.emplace_back(x, y1);
                lines.emplace_back(x, y2);
            } else if (!markersOnly) {
                // With positive scaling y2 is the top and y1 the bottom of a column. If the
                // previous rows are 100 to 120 and the new ones 60 to 90, they do not overlap and
                // a line joins row 100 to row 90; the second branch is the mirror case.
                if (havePrevious) {
                    if (py2 >= y1) {
                        line(px, py2, x, y1);
                    } else if (y2 >= py1) {
                        line(px, py1, x, y2);
                    } else if (x - px > 1) {
                        // Overlapping columns more than one pixel apart would leave a gap, which
                        // is filled with copies of the shorter one. Rows 100 to 120 at x 10 and 90
                        // to 130 at x 13 put bars of rows 100 to 120 at x 11 and 12.
                        const bool previousShorter = py1 - py2 < y1 - y2;
                        const int top = previousShorter ? py2 : y2;
                        const int bottom = previousShorter ? py1 : y1;
                        for (int xi = px + 1; xi < x; ++xi)
                            line(xi, top, xi, bottom);
                    }
                }
                line(x, y2, x, y1);
            }
            if (markers) {
                // Lines collected so far are drawn first, so that the markers lie on top of them.
                flush();
                DrawTraceMarker(painter, x, y1, target.Settings->MarkerHalfSize);
                DrawTraceMarker(painter, x, y2, target.Settings->MarkerHalfSize);
            }
            if (lines.size() >= kBatch)
                flush();
            havePrevious = true;
            px = x;
            py1 = y1;
            py2 = y2;
        }
        flush();
    }
}

// The display channel of buffer channel c when its spectrum is shown, else null.
static const CDisplayChannelSettings* ShownSpectrum(const CCaptureBuffer& b, const CDisplaySettings& s,
                                                    int board, int c)
{
    // The caller keeps c below ChannelCount and ChannelsPerBoard and has checked Channels; neither
    // is tested here. DbPerDivision must be positive because the drawing divides by it.
    const int display = board * s.ChannelsPerBoard + c;
    if (board < 0 || display >= kBoardDisplayChannels || b.Channels[c].Disabled)
        return nullptr;
    const CDisplayChannelSettings& d = s.Channels[display];
    return d.Disabled || !(d.DbPerDivision > 0.0) ? nullptr : &d;
}

namespace {

// Where a spectrum's power columns come from and go: w Hz per bin, J columns of j bins each from
// bin F on, the H bins shown over I pixels.
struct SpectrumSpan
{
    double w = 0.0;
    long long F = 0;
    long long H = 1;
    long long I = 1;
    long long j = 1;
    int J = 0;
};

} // namespace

// The columns of the spectrum of a record at the given rate, startHz .. endHz over pixelsPerHz;
// false when it starts at or past half the rate (no column).
static bool SpanOf(const CFFT& fft, std::uint32_t samplesPerRecord, double samplesPerSecond, double startHz,
                   double endHz, double pixelsPerHz, int plotWidth, SpectrumSpan& span)
{
    const int v = CFFT::TransformLength(samplesPerRecord, fft.GetLengthLimit());
    const double g = std::min(samplesPerSecond / 2.0, endHz);
    // Also ends the call when endHz is not above startHz, as g is at most endHz.
    if (startHz >= g)
        return false;
    const double w = samplesPerSecond / v;
    const long long half = v / 2;
    span.w = w;
    span.F = std::min(static_cast<long long>(startHz / w), half);
    const long long C = std::min(static_cast<long long>(g / w), half);
    // Start and end in one bin still make one column.
    span.H = std::max(C - span.F, 1LL);
    span.I = std::max(static_cast<long long>((g - startHz) * pixelsPerHz), 1LL);
    // Rounded up so that there are no more columns than pixels: 300 bins over 200 pixels give 2
    // bins per column and, within the limits below, 150 columns.
    span.j = std::max((span.H + span.I - 1) / span.I, 1LL);
    // The side block holds 8192 column pairs, the FFT its column table.
    const long long columnLimit =
        std::min<long long>({std::max(plotWidth, 1), CaptureChannel::kPixfoldBlockBytes / 4,
                             std::max(fft.GetColumnCapacity(), 1)});
    span.J = static_cast<int>(std::min(std::max(span.H / span.j, 1LL), columnLimit));
    return true;
}

// Each shown channel has a spectrum of its own: their transforms and power columns run side by
// side on the column threads, each reading through a sample source of its own, and the drawing
// below finds them done (a spectrum keeps the capture, record and channel it holds, and the
// columns it made from them). The windows of a file-backed buffer share its block: those stay on
// the drawing thread.
void CCaptureBuffer::TransformSideBySide(const TraceTarget& target, int board, int record, double startHz,
                                         double endHz, double pixelsPerHz)
{
    const CDisplaySettings& s = *target.Settings;
    struct Transform
    {
        int channel;
        CFFT* fft;
    };
    // Sixty-four entries are enough: ShownSpectrum accepts display channels below that bound, and
    // a channel's number within its board is not above its display number.
    std::array<Transform, kBoardDisplayChannels> jobs{};
    std::size_t count = 0;
    for (int c = 0; c < ChannelCount && c < s.ChannelsPerBoard; ++c) {
        if (!ShownSpectrum(*this, s, board, c))
            continue;
        if (CFFT* fft = target.ChannelFft ? target.ChannelFft(target.FftContext, board, c) : nullptr)
            jobs[count++] = {c, fft};
    }
    // A single spectrum gains nothing from the threads and is left to the drawing loop.
    if (count < 2)
        return;
    ForEachColumnRange(target.Workers, count, 1, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t i = begin; i < end; ++i) {
            CFFT& fft = *jobs[i].fft;
            CCaptureBufferSampleSource own(*this);
            SpectrumSpan span;
            // Failures are not reported from here: DrawSpectrum makes the same calls again and
            // handles the result. Both must pass the same bins and column counts, or the columns
            // prepared here are of no use to the drawing.
            if (fft.Calculate(&own, jobs[i].channel, record) &&
                SpanOf(fft, SamplesPerRecord, SamplesPerSecond, startHz, endHz, pixelsPerHz, target.PlotWidth,
                       span))
                fft.GetPowerColumns(static_cast<int>(span.F), span.J, static_cast<int>(span.j));
        }
    });
}

void CCaptureBuffer::DrawSpectrum(TraceTarget& target, int board, int record, double startHz, double endHz,
                                  double originX, double pixelsPerHz)
{
    if (!target.Painter || !target.Settings || !target.Points || !Channels || PixfoldPresent)
        return;
    const CDisplaySettings& s = *target.Settings;
    CCaptureBufferSampleSource source(*this);
    QPainter& painter = *target.Painter;
    if (target.Workers && !FileBacked && SamplesPerRecord >= kParallelSpectrumSamples)
        TransformSideBySide(target, board, record, startHz, endHz, pixelsPerHz);
    for (int c = 0; c < ChannelCount && c < s.ChannelsPerBoard; ++c) {
        const CDisplayChannelSettings* shown = ShownSpectrum(*this, s, board, c);
        if (!shown)
            continue;
        const int display = board * s.ChannelsPerBoard + c;
        const CDisplayChannelSettings& d = *shown;
        CFFT* fft = target.ChannelFft ? target.ChannelFft(target.FftContext, board, c) : nullptr;
        // A missing spectrum object, like a failed transform or an empty span below, ends the
        // whole call, so channels after this one are not drawn either.
        if (!fft)
            return;
        if (!fft->Calculate(&source, c, record))
            return;
        SpectrumSpan span;
        if (!SpanOf(*fft, SamplesPerRecord, SamplesPerSecond, startHz, endHz, pixelsPerHz, target.PlotWidth,
                    span))
            return;
        const long long F = span.F;
        const long long H = span.H;
        const long long I = span.I;
        const long long j = span.j;
        const int J = span.J;
        const double w = span.w;
        const double K = fft->GetPowerColumns(static_cast<int>(F), J, static_cast<int>(j));
        const CFFT::PowerColumn* columns = fft->GetColumnTable();
        if (!columns || !Channels[c].PixfoldBlock)
            return;
        // Pixels per column, which need not be whole: 300 bins over 200 pixels at 2 bins per
        // column give 1.33, so 150 columns span the 200 pixels. With bins of 1000 Hz,
        // SpectrumHzPerPixel becomes 2000 / 1.33 = 1500.
        const double L = static_cast<double>(I) * static_cast<double>(j) / static_cast<double>(H);
        SpectrumPixelsPerColumn = L;
        SpectrumHzPerPixel = static_cast<double>(j) * w / L;
        SpectrumStartHz = static_cast<double>(F) * w;
        SpectrumFirstPixel = static_cast<std::uint32_t>(ToCoordinate(std::trunc(originX)));
        SpectrumColumns = static_cast<std::uint32_t>(J);

        const int divisionSize = target.DivisionSize;
        const int offset = target.SpectrumOffsets ? target.SpectrumOffsets[display] : 0;
        const int base = target.PlotTop + offset -
                         ToCoordinate(std::trunc(divisionSize * d.VerticalOffset_db / d.DbPerDivision));
        // Pixels for 10 dB, a factor of ten in power: 50 pixels per division at 10 dB per division
        // give 50.
        const double Y = divisionSize * 10.0 / d.DbPerDivision;
        // Two 16-bit rows per column take 4 bytes, which is why SpanOf limits the columns to a
        // quarter of the block's bytes.
        auto* rows = reinterpret_cast<std::int16_t*>(Channels[c].PixfoldBlock);
        for (int k = 0; k < J; ++k) {
            rows[2 * k] = SpectrumRow(base, columns[k].Min, K, Y);
            rows[2 * k + 1] = SpectrumRow(base, columns[k].Max, K, Y);
        }

        const int style = d.LineStyle;
        const QColor colour = platform::ColorRefToQColor(d.Color);
        QPen pen(colour, s.PenWidth(style));
        if (pen.width() > 1)
            pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(colour);
        std::vector<QPoint>& points = *target.Points;
        points.clear();
        auto flush = [&](bool lines) {
            if (points.empty())
                return;
            if (lines)
                painter.drawLines(points.data(), static_cast<int>(points.size() / 2));
            else
                painter.drawPoints(points.data(), static_cast<int>(points.size()));
            points.clear();
        };
        const bool lines = style != CDisplaySettings::StylePoints && style != CDisplaySettings::StyleMarkers;
        const bool markers =
            style == CDisplaySettings::StyleLinesWithMarkers || style == CDisplaySettings::StyleMarkers;
        int prevX = 0;
        int prevY1 = 0;
        int prevY2 = 0;
        for (int k = 0; k < J; ++k) {
            const int x = ToCoordinate(std::trunc(originX + k * L));
            const int y1 = rows[2 * k];
            const int y2 = rows[2 * k + 1];
            if (lines) {
                if (k > 0) {
                    // The joining line runs between the far ends of the two columns. With y2 and
                    // prevY2 as tops, a previous column of rows 100 to 120 and a new one of 90 to
                    // 110 are joined from 120 to 90; a new one of 130 to 150 is joined from 100 to
                    // 150.
                    if (y2 < prevY1) {
                        points.emplace_back(x, y2);
                        points.emplace_back(prevX, prevY1);
                    } else {
                        points.emplace_back(prevX, prevY2);
                        points.emplace_back(x, y1);
                    }
                }
                points.emplace_back(x, y1);
                points.emplace_back(x, y2);
            } else if (style == CDisplaySettings::StylePoints) {
                points.emplace_back(x, y1);
                points.emplace_back(x, y2);
            }
            if (markers) {
                // Markers are painted at once while lines wait for their batch, so here the lines
                // come to lie over the markers.
                DrawTraceMarker(painter, x, y1, s.MarkerHalfSize);
                DrawTraceMarker(painter, x, y2, s.MarkerHalfSize);
            }
            if (points.size() >= kBatch)
                flush(lines);
            prevX = x;
            prevY1 = y1;
            prevY2 = y2;
        }
        flush(lines);
    }
}
