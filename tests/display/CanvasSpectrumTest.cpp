#include "tests/display/CanvasFixture.h"

#include "board/CaptureBufferSampleSource.h"
#include "dsp/FFT.h"
#include "dsp/RealFft.h"
#include "dsp/SpectrumTables.h"
#include "tests/support/LogCapture.h"

#include <array>
#include <complex>
#include <numbers>

using namespace canvas_test;

namespace {

constexpr std::uint32_t kSamples = 4096;
constexpr double kRate = 1e6;
constexpr int kPeakBin = 640;

// A full-scale sine on an exact bin, as the dBFS reference is made, plus optional noise.
std::uint16_t Sine(std::uint32_t s, int noise)
{
    const double v = 32767.5 * std::sin(2.0 * std::numbers::pi * kPeakBin * s / kSamples) + 32767.5;
    // A fixed pseudo-random sequence; the sine's amplitude leaves room for it.
    const std::uint32_t h = (s * 2654435761u) >> 20;
    const double n = noise ? static_cast<double>(h % (2 * noise + 1)) - noise : 0.0;
    const double scaled = noise ? (v - 32767.5) * 0.9 + 32767.5 + n : v;
    return static_cast<std::uint16_t>(std::clamp(std::trunc(scaled), 0.0, 65535.0));
}

// Power per bin of a plain DFT of the centred codes, the Nyquist power folded into bin 0 as
// the packed real transform holds it.
std::vector<double> PlainDftPowers(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> cosTable(n), sinTable(n);
    for (std::size_t i = 0; i < n; ++i) {
        cosTable[i] = std::cos(2.0 * std::numbers::pi * i / n);
        sinTable[i] = std::sin(2.0 * std::numbers::pi * i / n);
    }
    std::vector<double> power(n / 2);
    for (std::size_t k = 0; k <= n / 2; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = (k * i) % n;
            re += x[i] * cosTable[at];
            im -= x[i] * sinTable[at];
        }
        const double p = re * re + im * im;
        if (k == n / 2)
            power[0] += p;
        else
            power[k] += p;
    }
    return power;
}

class CanvasSpectrumTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        settings.FFTWindowId = CFFT::WindowNone;
        settings.FFTReferenceId = 0; // dBFS
        settings.FFTMaxEntries = static_cast<int>(kSamples);
        settings.FFTRecordsToAverage = 1;
        ASSERT_TRUE(fft.Init(&settings, 16));
        host.ffts[0] = &fft;
        CConfig& c = CConfig::Instance();
        c.ViewMode = 1;
        c.SpectrumBackgroundColor = 0;
        c.SpectrumGraticuleColor = kGraticuleColor;
        c.SpectrumCursorColor = kCursorColor;
        c.SpectrumGraticuleStyle = 0;
        c.HertzPerDivision = kRate / 20.0; // ten divisions show 0 .. half the rate
        CChannelConfig& a = *c.GetTrace(0);
        a.DbPerDivision = 10.0;
        a.VerticalOffset_db = 0.0;
        a.SpectrumViewVerticalPosFraction = 0.5;
        a.LineStyle = CDisplaySettings::StyleLines;
        canvas.UpdateBackground();
        canvas.UpdateHorizontalSpan(true);
    }
    int BaseLine(const CCanvas::Layout& L) const { return L.plotTop + static_cast<int>(L.plotHeight * 0.5); }

    FftSettings settings;
    CFFT fft;
};

} // namespace

// The peak of a full-scale sine sits on the base line at its frequency; every column's stored
// rows follow a plain DFT of the same codes.
TEST_F(CanvasSpectrumTest, FullScaleSinePeakAndColumnsMatchPlainDft)
{
    const CCanvas::Layout L = Layout();
    auto pure = MakeBuffer(1, kSamples, 1, kRate, [](int, int, std::uint32_t s) { return Sine(s, 0); });
    Draw({pure.get()});
    const QImage image = Frame();
    const double a = L.division / (kRate / 20.0);
    const int peakX = L.plotLeft + static_cast<int>(kPeakBin * kRate / kSamples * a);
    const int base = BaseLine(L);
    int top = L.plotBottom + 1;
    int topX = -1;
    for (int x = peakX - 1; x <= peakX + 1; ++x)
        for (int y = L.plotTop; y <= L.plotBottom; ++y)
            if (image.pixel(x, y) == Rgb(kTraceColor) && y < top) {
                top = y;
                topX = x;
            }
    EXPECT_NE(topX, -1);
    EXPECT_NEAR(top, base, 1);
    // Nothing of the trace rises above the peak anywhere else.
    for (int x = L.plotLeft; x <= L.plotRight; ++x)
        for (int y = L.plotTop; y < top; ++y)
            ASSERT_NE(image.pixel(x, y), Rgb(kTraceColor)) << x << "," << y;

    // Against a plain DFT, relative to its largest bin (dBc), with noise in every bin.
    settings.FFTReferenceId = 1;
    auto noisy = MakeBuffer(1, kSamples, 1, kRate, [](int, int, std::uint32_t s) { return Sine(s, 300); });
    noisy->SequenceNumber = 7;
    Draw({noisy.get()});
    std::vector<double> x(kSamples);
    const auto* codes = reinterpret_cast<const std::uint16_t*>(noisy->GetSamplePointer(0, 0, 0));
    for (std::uint32_t i = 0; i < kSamples; ++i)
        x[i] = codes[i] - 32768.0;
    const std::vector<double> power = PlainDftPowers(x);
    const double peak = *std::max_element(power.begin(), power.end());
    const int columns = static_cast<int>(noisy->SpectrumColumns);
    ASSERT_GT(columns, 100);
    const int binsPerColumn = static_cast<int>((kSamples / 2 + L.plotWidth - 1) / L.plotWidth);
    const double Y = L.division * 10.0 / 10.0;
    const auto* rows = reinterpret_cast<const std::int16_t*>(noisy->Channels[0].PixfoldBlock);
    for (int k = 0; k < columns; ++k) {
        double lo = power[static_cast<std::size_t>(k * binsPerColumn)];
        double hi = lo;
        for (int b = k * binsPerColumn; b < (k + 1) * binsPerColumn; ++b) {
            lo = std::min(lo, power[static_cast<std::size_t>(b)]);
            hi = std::max(hi, power[static_cast<std::size_t>(b)]);
        }
        EXPECT_NEAR(rows[2 * k], base - std::trunc(std::log10(lo / peak) * Y), 1) << "column " << k;
        EXPECT_NEAR(rows[2 * k + 1], base - std::trunc(std::log10(hi / peak) * Y), 1) << "column " << k;
    }
}

// A long record's channels are transformed side by side on the canvas's column threads: each
// spectrum equals the one its channel gives transformed alone, bin for bin.
TEST_F(CanvasSpectrumTest, ChannelsTransformedSideBySideEqualEachAlone)
{
    constexpr std::uint32_t kLong = 1u << 15;
    settings.FFTMaxEntries = static_cast<int>(kLong);
    std::array<CFFT, 4> ffts;
    CConfig& c = CConfig::Instance();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ffts[static_cast<std::size_t>(i)].Init(&settings, 16));
        host.ffts[static_cast<std::size_t>(i)] = &ffts[static_cast<std::size_t>(i)];
        CChannelConfig& ch = *c.GetTrace(i);
        ch.Disabled = false;
        ch.DbPerDivision = 10.0;
        ch.Color = kTraceColor;
    }
    (void)Layout();
    auto b = MakeBuffer(4, kLong, 1, kRate, [](int channel, int, std::uint32_t s) {
        const double v = 30000.0 * std::sin(2.0 * std::numbers::pi * (101 + 37 * channel) * s / kLong);
        return static_cast<std::uint16_t>(32768.0 + v + static_cast<double>((s * 2654435761u >> 24) % 64));
    });
    Draw({b.get()});
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const CFFT& shared = ffts[static_cast<std::size_t>(i)];
        CFFT alone;
        ASSERT_TRUE(alone.Init(&settings, 16));
        CCaptureBufferSampleSource source(*b);
        ASSERT_TRUE(alone.Calculate(&source, i, 0));
        ASSERT_EQ(alone.GetBinCount(), shared.GetBinCount());
        ASSERT_GT(alone.GetBinCount(), 1000);
        EXPECT_TRUE(std::equal(alone.GetPowerTable(), alone.GetPowerTable() + alone.GetBinCount(),
                               shared.GetPowerTable()));
    }
}

// A frame's spectra equal the plain computation on this thread (centred codes through the window,
// the transform, power per bin, min/max columns over the span the frame drew) within 1e-12 of each
// spectrum's largest power: on a table of record lengths and channel counts, fewer channels than
// the canvas has column threads, records transformed side by side and on the drawing thread,
// in memory and file-backed (read in several spans).
TEST_F(CanvasSpectrumTest, FrameSpectraEqualThePlainComputation)
{
    const CCanvas::Layout L = Layout();
    CConfig& c = CConfig::Instance();
    c.LimitAllocPerChannel = true;
    c.MaxAllocBytesPerChannel = 5000 * 2;
    struct Case
    {
        const char* name;
        std::uint32_t samples;
        int channels;
        bool file;
        int window;
        double startHz;
    };
    const Case cases[] = {
        {"four channels side by side", 1u << 14, 4, false, CFFT::WindowBlackmanHarris, 0.0},
        {"three zero-padded channels", 20000, 3, false, CFFT::WindowHanning, 0.0},
        {"two channels from a later start", 1u << 16, 2, false, CFFT::WindowBlackmanHarris, kRate / 8},
        {"short record on the drawing thread", 5000, 4, false, CFFT::WindowNone, 0.0},
        {"file-backed on the drawing thread", 1u << 15, 2, true, CFFT::WindowBlackmanHarris, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        settings.FFTMaxEntries = 1 << 16;
        settings.FFTWindowId = k.window;
        std::array<CFFT, 4> ffts;
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(ffts[static_cast<std::size_t>(i)].Init(&settings, 16));
            host.ffts[static_cast<std::size_t>(i)] = &ffts[static_cast<std::size_t>(i)];
            CChannelConfig& ch = *c.GetTrace(i);
            ch.Disabled = i >= k.channels;
            ch.DbPerDivision = 10.0;
            ch.Color = kTraceColor;
        }
        auto memory = MakeBuffer(k.channels, k.samples, 1, kRate, [](int channel, int, std::uint32_t s) {
            const double v = 25000.0 * std::sin(2.0 * std::numbers::pi * (0.013 + 0.007 * channel) * s);
            return static_cast<std::uint16_t>(32768.0 + v +
                                              static_cast<double>((s * 2654435761u >> 22) % 512));
        });
        std::unique_ptr<CCaptureBuffer> file =
            k.file ? FileBackedCopy(*memory, k.samples, k.channels) : nullptr;
        CCaptureBuffer& b = k.file ? *file : *memory;
        canvas.SetSpectrumStart(k.startHz);
        Draw({&b});

        const int length = CFFT::TransformLength(k.samples, settings.FFTMaxEntries);
        const int bins = length / 2;
        const double w = kRate / length;
        const int J = static_cast<int>(b.SpectrumColumns);
        const auto F = static_cast<int>(std::llround(b.SpectrumStartHz / w));
        const auto j = static_cast<int>(std::llround(b.SpectrumHzPerPixel * b.SpectrumPixelsPerColumn / w));
        ASSERT_GT(J, 100);
        ASSERT_LT(J, L.plotWidth + 1);
        EXPECT_EQ(F, static_cast<int>(k.startHz / w));
        const std::uint32_t n = std::min<std::uint32_t>(k.samples, static_cast<std::uint32_t>(length));
        const CSpectrumTables::Window window = CSpectrumTables::GetWindow(k.window, static_cast<int>(n));
        for (int channel = 0; channel < k.channels; ++channel) {
            SCOPED_TRACE(channel);
            const auto* codes =
                reinterpret_cast<const std::uint16_t*>(memory->GetSamplePointer(0, channel, 0));
            std::vector<double> x(RealFftDataSize(static_cast<std::size_t>(length)), 0.0);
            for (std::uint32_t i = 0; i < n; ++i)
                x[i] = (codes[i] - 32768.0) * (window ? (*window)[i] : 1.0);
            RealFft(length, 1, x.data());
            std::vector<double> power(static_cast<std::size_t>(bins));
            for (int i = 0; i < bins; ++i)
                power[static_cast<std::size_t>(i)] = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
            const double largest = *std::max_element(power.begin(), power.end());
            const double tolerance = 1e-12 * largest;

            const CFFT& fft = ffts[static_cast<std::size_t>(channel)];
            ASSERT_EQ(fft.GetBinCount(), bins);
            EXPECT_NEAR(fft.GetMaxPower(), largest, tolerance);
            for (int i = 0; i < bins; ++i)
                ASSERT_NEAR(fft.GetPowerTable()[i], power[static_cast<std::size_t>(i)], tolerance)
                    << "bin " << i;
            for (int column = 0; column < J; ++column) {
                const auto first = power.begin() + F + column * j;
                const auto last = power.begin() + std::min(F + (column + 1) * j, bins);
                ASSERT_LT(first, last);
                const auto [lo, hi] = std::minmax_element(first, last);
                ASSERT_NEAR(fft.GetColumnTable()[column].Min, *lo, tolerance) << "column " << column;
                ASSERT_NEAR(fft.GetColumnTable()[column].Max, *hi, tolerance) << "column " << column;
            }
        }
    }
}

// The frequency window's edge cases: each row sets the start and span and says what the frame shows.
TEST_F(CanvasSpectrumTest, FrequencyWindowEdgeCases)
{
    const CCanvas::Layout L = Layout();
    struct Case
    {
        const char* name;
        double start;
        double hertzPerDivision;
        std::uint32_t samples;
        bool pixfold;
        bool silent;
        bool drawn;      // any trace pixel in the plot
        bool columns;    // any column made, in the plot or not (a start at half the rate makes none)
        int firstX;      // leftmost trace column, -1: not checked
        double minStep;  // least pixel step per column
        int lastXAtMost; // rightmost trace column at most, -1: not checked
    };
    const double half = kRate / 2;
    const int right = L.plotRight;
    const Case cases[] = {
        {"start at half the rate", half, kRate / 20, kSamples, false, false, false, false, -1, 0.0, -1},
        {"start above half the rate", 2 * half, kRate / 20, kSamples, false, false, false, false, -1, 0.0,
         -1},
        {"span past half the rate", 0.0, kRate / 10, kSamples, false, false, true, true, L.plotLeft, 0.0,
         L.plotLeft + L.plotWidth / 2 + 1},
        {"negative start", -2 * kRate / 20, kRate / 20, kSamples, false, false, true, true,
         L.plotLeft + 2 * L.division, 0.0, -1},
        {"fewer bins than pixels", 0.0, kRate / 20, 256, false, false, true, true, L.plotLeft, 2.0, right},
        {"pixfold data", 0.0, kRate / 20, kSamples, true, false, false, false, -1, 0.0, -1},
        {"silent channel", 0.0, kRate / 20, kSamples, false, true, false, true, -1, 0.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConfig::Instance().HertzPerDivision = c.hertzPerDivision;
        canvas.UpdateHorizontalSpan(true);
        auto b = MakeBuffer(1, c.samples, 1, kRate, [&](int, int, std::uint32_t s) {
            return c.silent ? std::uint16_t{32768} : Sine(s, 300);
        });
        b->PixfoldPresent = c.pixfold ? 1 : 0;
        b->SequenceNumber = static_cast<std::uint32_t>(&c - cases) + 100;
        b->SpectrumColumns = 0;
        canvas.PublishSettings();
        canvas.SetHorizontalPosition(0.0);
        Draw({b.get()});
        canvas.SetSpectrumStart(c.start);
        b->SpectrumColumns = 0;
        Draw({b.get()});
        EXPECT_EQ(b->SpectrumColumns > 0, c.columns) << b->SpectrumColumns;
        const QImage image = Frame();
        int first = -1;
        int last = -1;
        for (int x = L.plotLeft; x <= L.plotRight; ++x)
            for (int y = L.plotTop; y <= L.plotBottom; ++y)
                if (image.pixel(x, y) == Rgb(kTraceColor)) {
                    if (first < 0)
                        first = x;
                    last = x;
                    break;
                }
        EXPECT_EQ(first >= 0, c.drawn) << first;
        // Columns past the plot's right edge are clipped.
        for (int y = 0; y < image.height(); ++y)
            ASSERT_NE(image.pixel(L.plotRight + 2, y), Rgb(kTraceColor))
                << y << " " << L.plotTop << " " << L.row3.top << " " << L.row4.top;
        // The graticule stays in every case.
        EXPECT_EQ(image.pixel(L.plotLeft, L.plotTop), Rgb(kGraticuleColor));
        // The columns' extent as the buffer records it for the hit test.
        const int lastColumn = static_cast<int>(b->SpectrumFirstPixel) +
                               static_cast<int>((b->SpectrumColumns - 1) * b->SpectrumPixelsPerColumn);
        if (c.firstX >= 0) {
            EXPECT_EQ(static_cast<int>(b->SpectrumFirstPixel), c.firstX);
            EXPECT_GE(first, c.firstX);
        }
        if (c.lastXAtMost >= 0) {
            EXPECT_LE(last, c.lastXAtMost);
            EXPECT_LE(lastColumn, c.lastXAtMost);
        }
        if (c.minStep > 0.0)
            EXPECT_GE(b->SpectrumPixelsPerColumn, c.minStep);
        if (c.silent) {
            // Zero powers lie below the plot, clamped into the 16-bit rows.
            const auto* rows = reinterpret_cast<const std::int16_t*>(b->Channels[0].PixfoldBlock);
            ASSERT_GT(b->SpectrumColumns, 0u);
            for (std::uint32_t k = 0; k < 2 * b->SpectrumColumns; ++k)
                ASSERT_GT(rows[k], L.plotBottom);
        }
    }
}

// A board without the displayed record is skipped rather than failing the transform every frame.
TEST_F(CanvasSpectrumTest, BufferWithoutTheRecordIsSkippedQuietly)
{
    Layout();
    auto two = MakeBuffer(1, kSamples, 2, kRate, [](int, int, std::uint32_t s) { return Sine(s, 0); });
    auto one = MakeBuffer(1, kSamples, 1, kRate, [](int, int, std::uint32_t s) { return Sine(s, 0); });
    host.ffts[1] = &fft;
    korvel::test::LogCapture log;
    Draw({two.get(), one.get()}, 1);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("Invalid record"), std::string::npos) << line;
}
