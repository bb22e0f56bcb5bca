#include "tests/display/CanvasFixture.h"

#include "board/CaptureBufferEnvironment.h"
#include "core/Global.h"
#include "display/ColumnPool.h"
#include "tests/support/RecordingFrameTarget.h"

#include <QPainter>

using namespace canvas_test;

namespace {

// A ramp that climbs one volt over the record and repeats every 64 samples, clear of the row edges.
std::uint16_t Ramp(int, int, std::uint32_t s)
{
    return static_cast<std::uint16_t>(16384 + (s % 64) * 512 + 100);
}

} // namespace

// Samples drawn as they are: every sample of the window at its column and row, nothing between.
TEST_F(CanvasTest, KnownRecordLiesInItsRowsAndColumns)
{
    const CCanvas::Layout L = Layout();
    // Two pixels per sample; the record is longer than the ten divisions.
    const double rate = 1048576.0; // a power of two keeps the pixel arithmetic exact
    CConfig::Instance().SecondsPerDivision = L.division / 2.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    auto b = MakeBuffer(1, 4000, 1, rate, Ramp);
    canvas.SetHorizontalPosition(0.0);
    Draw({b.get()});
    const QImage image = Frame();

    EXPECT_EQ(canvas.FirstSample(), 0);
    EXPECT_EQ(canvas.LastSample(), L.plotWidth / 2 + 4);
    EXPECT_DOUBLE_EQ(canvas.TraceOriginX(), L.plotLeft);
    for (int k = 0; k < L.plotWidth / 2; ++k) {
        const int x = L.plotLeft + 2 * k;
        const std::vector<int> rows = ColourRows(image, L, x);
        ASSERT_EQ(rows.size(), 1u) << "sample " << k;
        EXPECT_EQ(rows[0], Row(L, Ramp(0, 0, static_cast<std::uint32_t>(k)))) << "sample " << k;
        EXPECT_TRUE(ColourRows(image, L, x + 1).empty()) << "between samples " << k;
    }
    // Nothing of the trace outside the plot.
    for (int y = 0; y < image.height(); ++y)
        for (const int x : {L.plotLeft - 1, L.plotRight + 2})
            ASSERT_NE(image.pixel(x, y), Rgb(kTraceColor));
}

// The line styles pass through every sample; markers are diamonds around it; disabled channels
// and disabled buffer channels draw nothing.
TEST_F(CanvasTest, TraceStylesAndDisabledChannels)
{
    const CCanvas::Layout L = Layout();
    const double rate = 1048576.0;
    CConfig& config = CConfig::Instance();
    config.SecondsPerDivision = L.division / 8.0 / rate; // 8 pixels per sample
    canvas.UpdateHorizontalSpan(false);
    auto b = MakeBuffer(2, 2000, 1, rate, Ramp);
    CChannelConfig& second = *config.GetTrace(1);
    second.Disabled = false;
    second.Color = kSecondColor;
    second.VoltsPerDivision = 0.5;
    second.VerticalPosFraction = 0.5;
    b->Channels[1].Disabled = 1; // captured without channel B
    canvas.SetHorizontalPosition(0.0);

    for (const int style : {CDisplaySettings::StyleLines, CDisplaySettings::StyleWideLines,
                            CDisplaySettings::StyleLinesWithMarkers, CDisplaySettings::StyleMarkers}) {
        SCOPED_TRACE(style);
        config.GetTrace(0)->LineStyle = style;
        second.LineStyle = style;
        Draw({b.get()});
        const QImage image = Frame();
        for (int k = 1; k < 40; ++k) {
            const int x = L.plotLeft + 8 * k;
            const int y = Row(L, Ramp(0, 0, static_cast<std::uint32_t>(k)));
            EXPECT_EQ(image.pixel(x, y), Rgb(kTraceColor)) << k;
            if (style == CDisplaySettings::StyleMarkers || style == CDisplaySettings::StyleLinesWithMarkers) {
                EXPECT_EQ(image.pixel(x + 1, y), Rgb(kTraceColor)) << k;
            }
        }
        int secondPixels = 0;
        for (int y = L.plotTop; y <= L.plotBottom; ++y)
            for (int x = L.plotLeft; x <= L.plotRight; ++x)
                secondPixels += image.pixel(x, y) == Rgb(kSecondColor);
        EXPECT_EQ(secondPixels, 0);
    }
    config.GetTrace(0)->Disabled = true;
    Draw({b.get()});
    const QImage image = Frame();
    for (int x = L.plotLeft; x <= L.plotRight; ++x)
        ASSERT_TRUE(ColourRows(image, L, x).empty());
}

// A record far longer than the plot goes through min/max columns; a single-sample spike stays.
TEST_F(CanvasTest, LongRecordThroughMinMaxColumnsKeepsSpike)
{
    const CCanvas::Layout L = Layout();
    const std::uint32_t samples = 1u << 20;
    const std::uint32_t spike = 600001;
    const double rate = 1e9;
    CConfig::Instance().SecondsPerDivision = samples / rate / 10.0; // the whole record in the plot
    canvas.UpdateHorizontalSpan(false);
    auto b = MakeBuffer(1, samples, 1, rate, [&](int, int, std::uint32_t s) -> std::uint16_t {
        return s == spike ? 60000 : 32768;
    });
    Draw({b.get()});
    const QImage image = Frame();

    ASSERT_GT(b->PixfoldFactor, 1u);
    EXPECT_EQ(b->PixfoldStartSample, 0u);
    const double g = static_cast<double>(L.plotWidth) / samples;
    const std::int64_t column = spike / b->PixfoldFactor;
    const int xSpike = static_cast<int>(std::trunc(L.plotLeft + column * b->PixfoldFactor * g));
    const int baseRow = Row(L, 32768);
    const int spikeRow = Row(L, 60000);
    ASSERT_LT(spikeRow, baseRow);
    // The spike's column (within a pixel of where its point falls) runs from the base line up to it.
    int found = -1;
    for (int x = xSpike - 1; x <= xSpike + 1; ++x)
        if (image.pixel(x, spikeRow) == Rgb(kTraceColor) && ColourRows(image, L, x).back() == baseRow)
            found = x;
    ASSERT_NE(found, -1);
    int spikeColumns = 0;
    for (int x = L.plotLeft; x < L.plotRight - 4; ++x) {
        const std::vector<int> rows = ColourRows(image, L, x);
        if (rows.empty())
            continue;
        EXPECT_EQ(rows.back(), baseRow) << x;
        spikeColumns += rows.front() == spikeRow;
    }
    // The vertical line and the lines that close the gaps to its neighbours.
    EXPECT_GE(spikeColumns, 1);
    EXPECT_LE(spikeColumns, 3);
}

// Below MinSamplesForPixfoldEmulation the samples are drawn one by one.
TEST_F(CanvasTest, ShortWindowIsNotDecimated)
{
    const CCanvas::Layout L = Layout();
    CConfig& config = CConfig::Instance();
    config.MinSamplesForPixfoldEmulation = 100000;
    const double rate = 1e6;
    config.SecondsPerDivision = 20000 / rate / 10.0;
    canvas.UpdateHorizontalSpan(false);
    auto b = MakeBuffer(1, 20000, 1, rate, Ramp);
    Draw({b.get()});
    EXPECT_EQ(b->PixfoldFactor, 0u);
    EXPECT_EQ(canvas.LastSample(), 20000);
    (void)L;
}

// A record shorter than the visible span is centred: it starts right of the plot's left edge.
TEST_F(CanvasTest, ShortRecordIsCentred)
{
    const CCanvas::Layout L = Layout();
    const double rate = 1048576.0;
    CConfig::Instance().SecondsPerDivision = L.division / 2.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    const std::uint32_t samples = 100; // 200 pixels of a wider plot
    auto b = MakeBuffer(1, samples, 1, rate, Ramp);
    Draw({b.get()});
    const double span = 10 * L.division / 2.0 / rate;
    EXPECT_DOUBLE_EQ(canvas.HorzPosition(), (samples / rate - span) / 2.0);
    EXPECT_EQ(canvas.FirstSample(), 0);
    EXPECT_EQ(canvas.LastSample(), static_cast<int>(samples));
    const double origin = L.plotLeft + (span - samples / rate) / 2.0 * L.division / (L.division / 2.0 / rate);
    EXPECT_NEAR(canvas.TraceOriginX(), origin, 1e-6);
    const QImage image = Frame();
    for (int x = L.plotLeft; x < static_cast<int>(origin); ++x)
        ASSERT_TRUE(ColourRows(image, L, x).empty()) << x;
    EXPECT_EQ(ColourRows(image, L, static_cast<int>(origin)).size(), 1u);
}

// 4 pixels per sample with 32 taps per factor: a 128-tap low pass, the window widened and drawn
// through the interpolation buffer; 3 pixels per sample draws the samples as they are.
TEST_F(CanvasTest, SincInterpolationFromFourPixelsPerSample)
{
    const CCanvas::Layout L = Layout();
    CConfig& config = CConfig::Instance();
    config.EnableSincInterpolation = true;
    config.InterpolationFilterTapCount = 32;
    config.GetTrace(0)->LineStyle = CDisplaySettings::StyleLines;
    const double rate = 1048576.0;
    auto b = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t s) -> std::uint16_t {
        return static_cast<std::uint16_t>(32768 + 8000 * std::sin(s * 0.05));
    });

    config.SecondsPerDivision = L.division / 3.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    canvas.SetHorizontalPosition(0.0);
    Draw({b.get()});
    EXPECT_EQ(b->InterpolationBuffers[0].ValidCount, 0);

    config.SecondsPerDivision = L.division / 4.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    canvas.SetHorizontalPosition(0.0);
    Draw({b.get()});
    EXPECT_EQ(canvas.FirstSample(), 0);
    EXPECT_EQ(b->InterpolationFilter.GetTapCount(), 128);
    EXPECT_DOUBLE_EQ(b->InterpolationFactor, 4.0);
    const DoubleArray& a = b->InterpolationBuffers[0];
    EXPECT_EQ(a.ValidCount, (canvas.LastSample() + 1 - canvas.FirstSample()) * 4 - 128);
    EXPECT_DOUBLE_EQ(a.PixelsPerValue, 1.0);
    // The interpolated trace follows the sine: it meets each sample's row near its column.
    const QImage image = Frame();
    int hits = 0;
    for (int k = 20; k < 200; ++k) {
        const int x = L.plotLeft + 4 * k;
        const int y = Row(L, 32768 + 8000 * std::sin(k * 0.05));
        for (const int row : ColourRows(image, L, x))
            if (std::abs(row - y) <= 2) {
                ++hits;
                break;
            }
    }
    EXPECT_GE(hits, 170);
}

// Trigger alignment: without a shown trigger-level marker there is no offset; with one, the
// level crossing between samples moves the trace by its sub-sample offset.
TEST_F(CanvasTest, TriggerInterpolation)
{
    const CCanvas::Layout L = Layout();
    CConfig& config = CConfig::Instance();
    config.InterpolateTriggerPosition = true;
    const double rate = 1e6;
    config.SecondsPerDivision = L.division / 4.0 / rate;
    canvas.UpdateHorizontalSpan(false);
    // A rising edge through the trigger sample 100: codes rise 1000 per sample.
    auto b = MakeBuffer(1, 4000, 1, rate, [](int, int, std::uint32_t s) -> std::uint16_t {
        return static_cast<std::uint16_t>(
            std::clamp<int>(32768 + (static_cast<int>(s) - 100) * 1000, 0, 65535));
    });
    b->PreTriggerSamples = 100;
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.TriggerOffsetTime(), 0.0);

    auto volts = [](double code) { return code * 2.0 / 65535.5 - 1.0; };
    // The level a quarter sample before the trigger sample.
    const double level = volts(32768 - 250);
    canvas.SetTriggerLevelMarker(0, 0, 128, 0, level, 1);
    Draw({b.get()});
    const double expected = (volts(32768) - level) / (rate * (volts(33768) - volts(32768)));
    EXPECT_NEAR(canvas.TriggerOffsetTime(), expected, 1e-15);
    EXPECT_NEAR(canvas.TriggerOffsetTime(), 0.25e-6, 1e-9);

    // More than two sample periods away: rejected.
    canvas.SetTriggerLevelMarker(0, 0, 128, 0, volts(32768 - 3000), 1);
    Draw({b.get()});
    EXPECT_DOUBLE_EQ(canvas.TriggerOffsetTime(), 0.0);
}

// The emulated decimation of a file-backed capture reads one sample fewer than the window and
// gives the same columns as the memory form.
TEST_F(CanvasTest, FileBackedDecimationMatchesMemory)
{
    (void)Layout();
    CConfig& config = CConfig::Instance();
    config.LimitAllocPerChannel = true;
    config.MaxAllocBytesPerChannel = 4096 * 2; // the file form reads 4096 samples at a time
    const std::uint32_t samples = 50000;
    auto code = [](int, int, std::uint32_t s) -> std::uint16_t {
        return static_cast<std::uint16_t>((s * 7919u) & 0xFFFF);
    };
    auto memory = MakeBuffer(1, samples, 1, 1e6, code);
    auto file = FileBackedCopy(*memory, samples);
    ASSERT_TRUE(file);
    ASSERT_EQ(memory->EmulatePixfold(0, 1000, 41000), 1);
    ASSERT_EQ(file->EmulatePixfold(0, 1000, 41000), 1);
    ASSERT_EQ(memory->PixfoldPoints, file->PixfoldPoints);
    const std::uint32_t n = memory->PixfoldFactor;
    const std::uint32_t points = memory->PixfoldPoints;
    ASSERT_GT(points, 10u);
    const auto* m = reinterpret_cast<const std::uint16_t*>(memory->Channels[0].PixfoldBlock);
    const auto* f = reinterpret_cast<const std::uint16_t*>(file->Channels[0].PixfoldBlock);
    for (std::uint32_t k = 0; k + 1 < points; ++k) {
        if ((k + 1) * n > 40000 - 1)
            break; // the file form stops one sample short of the window
        ASSERT_EQ(m[2 * k], f[2 * k]) << k;
        ASSERT_EQ(m[2 * k + 1], f[2 * k + 1]) << k;
    }
    // Plain min/max over each point's samples.
    for (std::uint32_t k = 0; k < 5; ++k) {
        std::uint16_t lo = 0xFFFF, hi = 0;
        for (std::uint32_t s = 1000 + k * n; s < 1000 + (k + 1) * n; ++s) {
            lo = std::min(lo, code(0, 0, s));
            hi = std::max(hi, code(0, 0, s));
        }
        EXPECT_EQ(m[2 * k], lo);
        EXPECT_EQ(m[2 * k + 1], hi);
    }
}

// Shared among column threads, the decimation gives the columns of one thread exactly: on a table
// of windows from shorter than the thread count up to several tasks per thread, for one and
// two-byte samples, in memory and (read by one thread) file-backed.
TEST_F(CanvasTest, DecimationOnColumnThreadsEqualsOneThread)
{
    (void)Layout();
    CConfig& config = CConfig::Instance();
    config.LimitAllocPerChannel = true;
    config.MaxAllocBytesPerChannel = 4096 * 2;
    CColumnPool pool(4, 1); // every column may go to another thread
    CColumnPool production(4);
    const std::uint32_t samples = (1u << 21) + 77;
    auto code = [](int c, int, std::uint32_t s) -> std::uint16_t {
        return static_cast<std::uint16_t>((s * 7919u + c * 131u) ^ (s >> 5));
    };
    auto memory = MakeBuffer(2, samples, 1, 1e6, code);
    auto file = FileBackedCopy(*memory, samples);
    ASSERT_TRUE(file);
    const auto block = [](const CCaptureBuffer& b, int c) {
        const auto* p = b.Channels[c].PixfoldBlock;
        return std::vector<std::uint8_t>(p, p + 4 * std::size_t{b.PixfoldPoints});
    };
    for (const int width : {2, 3, 5, 100, 4099, 50000, 1 << 20, static_cast<int>(samples) - 10}) {
        SCOPED_TRACE(width);
        const int first = 7;
        ASSERT_EQ(memory->EmulatePixfold(0, first, first + width), 1);
        const auto one0 = block(*memory, 0), one1 = block(*memory, 1);
        for (IColumnWorkers* workers :
             {static_cast<IColumnWorkers*>(&pool), static_cast<IColumnWorkers*>(&production)}) {
            ASSERT_EQ(memory->EmulatePixfold(0, first, first + width, workers), 1);
            EXPECT_TRUE(block(*memory, 0) == one0);
            EXPECT_TRUE(block(*memory, 1) == one1);
        }
        ASSERT_EQ(file->EmulatePixfold(0, first, first + width), 1);
        const auto fileOne = block(*file, 0);
        ASSERT_EQ(file->EmulatePixfold(0, first, first + width, &pool), 1);
        EXPECT_TRUE(block(*file, 0) == fileOne);
    }
    // One-byte samples.
    auto bytes = std::make_unique<CCaptureBuffer>();
    ASSERT_TRUE(bytes->Allocate(1, 300000, 1, 8, 0));
    bytes->BitsPerSample = 8;
    bytes->BytesPerSample = 1;
    bytes->SamplesPerRecord = 300000;
    bytes->RecordsPerCapture = 1;
    auto* p = static_cast<std::uint8_t*>(bytes->SampleBlock);
    for (std::uint32_t s = 0; s < 300000; ++s)
        p[s] = static_cast<std::uint8_t>(s * 2654435761u >> 24);
    ASSERT_EQ(bytes->EmulatePixfold(0, 0, 299999), 1);
    const std::vector<std::uint8_t> one(bytes->Channels[0].PixfoldBlock,
                                        bytes->Channels[0].PixfoldBlock + 2 * bytes->PixfoldPoints);
    ASSERT_EQ(bytes->EmulatePixfold(0, 0, 299999, &pool), 1);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), bytes->Channels[0].PixfoldBlock));
}

// The canvas is the engine's frame target; the recording fake stands in for it in engine tests.
TEST(FrameTarget, CanvasAndRecordingFakeAnswerTheEnginesCalls)
{
    korvel::test::RecordingFrameTarget fake;
    IFrameTarget& target = fake;
    EXPECT_EQ(target.Initialize(), 1);
    target.SetAcquireState(1);
    target.DrawFrame({}, 0);
    target.MarkSample(3, 1, 42);
    EXPECT_EQ(fake.States(), std::vector<int>{1});
    EXPECT_EQ(fake.FrameCount(), 1u);
    EXPECT_EQ(fake.MarkedSample(), (std::vector<int>{3, 1, 42}));

    CCanvas canvas;
    IFrameTarget& real = canvas;
    EXPECT_EQ(real.GetParentWindow(), nullptr);
    real.SetAcquireState(4);
    EXPECT_EQ(canvas.GetAcquireState(), 4);
    real.DrawFrame({}, 0); // no graphics yet: nothing drawn, nothing breaks
    EXPECT_EQ(canvas.GetFrameCount(), 0u);
}
