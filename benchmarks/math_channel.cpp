// Math channel columns (X + Y and X x Y) over two channels of 16 Mi 16-bit samples into 1024
// columns, and an event-width histogram over 16 Mi samples, each beside one plain min/max pass over
// the same samples in the same run. The spectrum of X + Y on a 1920-pixel plot (combine, window,
// transform, columns, rows, drawing) runs beside FFTW's transform of the same length with the
// combining and the power per bin.

#include "dsp/RealFft.h"
#include "analysis/Histogram.h"
#include "analysis/MathChannel.h"
#include "board/CaptureBuffer.h"
#include "board/TraceTarget.h"
#include "core/Config.h"
#include "core/DisplaySettings.h"
#include "core/MathChannelConfig.h"
#include "kvx/Electrical.h"

#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#ifdef KORVEL_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Times math channel drawing, histogram building and spectra on one synthetic capture, with simple
// passes as yardsticks. Buffer makes the two-channel capture on first use and all benchmarks share
// it, including the SequenceNumber that HistogramBuild and MathSpectrum raise on every pass. The
// math benchmarks fill display settings and a TraceTarget by hand, so no window is needed. Item
// rates count the samples of one channel, or the transform length for the spectra.
constexpr std::uint32_t kSamples = 16u << 20;

CCaptureBuffer& Buffer()
{
    static CCaptureBuffer* buffer = [] {
        auto* b = new CCaptureBuffer;
        // The sample count is widened before it is doubled to bytes, so a larger kSamples cannot
        // wrap in 32 bits.
        if (!b->Allocate(2, std::uint64_t{kSamples} * 2, 1, 16, 0))
            std::abort();
        b->BitsPerSample = 16;
        b->BytesPerSample = 2;
        b->CodeShift = 0;
        b->SamplesPerRecord = kSamples;
        b->RecordsPerCapture = 1;
        b->SamplesPerSecond = 1e9;
        b->SampleStride = 1;
        // The midpoint of the 16-bit codes: (0 + 65535) / 2.
        b->MidScaleCode = 32767.5;
        b->FullScaleCode = 65535.5;
        for (int c = 0; c < 2; ++c) {
            b->Channels[c].Disabled = 0;
            b->Channels[c].PeakToPeakInputRangeVolts = 8.0;
            b->Channels[c].ProbeAttenuation = 1.0;
            auto* w = reinterpret_cast<std::uint16_t*>(b->Channels[c].Samples);
            // The wrapped product shifted by 24 leaves 0 to 255, so low halves hold 15000 to 15255
            // and high halves 50000 to 50255, clear of the 16-bit limit. Sample 1, for example,
            // gets 15000 + 158. Both channels receive identical samples.
            for (std::uint32_t i = 0; i < kSamples; ++i) // a square wave of period 1000 with noise
                w[i] =
                    static_cast<std::uint16_t>(((i / 500) % 2 ? 50000 : 15000) + ((i * 2654435761u) >> 24));
        }
        return b;
    }();
    return *buffer;
}

void MinMaxPass(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    const auto* w = reinterpret_cast<const std::uint16_t*>(b.Channels[0].Samples);
    std::vector<std::uint32_t> columns(1024);
    // 16 Mi / 1024 is exactly 16384, so the columns cover every sample with no remainder.
    const std::uint32_t per = kSamples / 1024;
    for (auto _ : state) {
        for (std::uint32_t j = 0; j < 1024; ++j) {
            const auto [lo, hi] = std::minmax_element(w + j * per, w + (j + 1) * per);
            // Minimum in the low half, maximum in the high half. hi is widened first because a
            // 16-bit value would be promoted to signed int, and shifting 50255 by 16 does not fit
            // there.
            columns[j] = *lo | std::uint32_t{*hi} << 16;
        }
        benchmark::DoNotOptimize(columns.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples);
}

void MathColumns(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    auto s = std::make_unique<CDisplaySettings>();
    s->ChannelsPerBoard = 2;
    s->Channels[CDisplaySettings::kFirstMath].Disabled = false;
    s->Channels[CDisplaySettings::kFirstMath].InputRangeId =
        static_cast<std::int32_t>(kvx::input_range_t::pm_4V);
    // The first value is the benchmark argument: 0 is registered as "sum" and 2 as "product".
    s->Math[0] = CDisplayMathSettings{static_cast<std::int32_t>(state.range(0)), 0, 1};
    TraceTarget target;
    target.Settings = s.get();
    target.PlotWidth = 1024;
    target.DivisionSize = 50;
    CMathChannel math;
    math.Init(0);
    CCaptureBuffer* buffers[] = {&b};
    for (auto _ : state) {
        // The last argument is pixels per sample, 1/16384, so samples 0 to kSamples span the 1024
        // columns.
        math.Draw(target, buffers, 0, 0, static_cast<int>(kSamples), 0.0, 1024.0 / kSamples);
        // Makes the compiler assume that memory is read here, so stores made by Draw cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // Samples of X (Y is read beside it).
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples);
}

void HistogramBuild(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    CMathChannelConfig block;
    // The same bin count goes into the block given to Init and the settings given to Build; change
    // both together.
    block.HistogramNumBins = 1000;
    CHistogram h;
    h.Init(&block, 1920);
    CDisplayMathSettings settings;
    settings.HistogramNumBins = 1000;
    for (auto _ : state) {
        ++b.SequenceNumber; // a new capture every time: no cache
        benchmark::DoNotOptimize(h.Build(&b, 0, 0, settings, 1.0, 0.0));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples);
}

void MathSpectrum(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    auto s = std::make_unique<CDisplaySettings>();
    s->ChannelsPerBoard = 2;
    CDisplayChannelSettings& m = s->Channels[CDisplaySettings::kFirstMath];
    m.Disabled = false;
    m.DbPerDivision = 10.0;
    s->Math[0] = CDisplayMathSettings{0, 0, 1};
    CMathChannelConfig block;
    // The requested length reaches the channel through this limit, and the item rate below counts
    // exactly that many samples per pass.
    block.FFTMaxEntries = static_cast<std::int32_t>(state.range(0));
    CMathChannel math;
    if (!math.Init(0, &block, 1920))
        std::abort();
    QImage image(1920, 600, QImage::Format_RGB32);
    // Declared after the image so that it is destroyed first; a QPainter must end before its paint
    // device goes away.
    QPainter painter(&image);
    std::vector<QPoint> points;
    std::int32_t offsets[CDisplaySettings::kChannelCount] = {};
    TraceTarget target;
    // With "drawn" at 0 the painter is null, so comparing the two settings shows what the painting
    // costs.
    target.Painter = state.range(1) ? &painter : nullptr;
    target.Settings = s.get();
    target.PlotWidth = 1920;
    // The right and bottom edges are inclusive: 1919 and 599 for a 1920 by 600 image.
    target.PlotRight = 1919;
    target.PlotBottom = 599;
    target.DivisionSize = 60;
    target.SpectrumOffsets = offsets;
    target.Points = &points;
    CCaptureBuffer* buffers[] = {&b};
    // Half the sample rate, 500 MHz, is the highest frequency in the spectrum. The scale passed
    // below, 1920 / half, is pixels per hertz and spreads 0 to 500 MHz over the full plot.
    const double half = b.SamplesPerSecond / 2.0;
    for (auto _ : state) {
        ++b.SequenceNumber; // a new capture every time: no cache
        math.DrawSpectrum(target, buffers, 0, 0.0, half, 0.0, 1920.0 / half);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

#ifdef KORVEL_HAVE_FFTW
// The reference: X + Y of the same samples into doubles, FFTW's real transform and the power per bin.
void FftwSpectrum(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    const int n = static_cast<int>(state.range(0));
    const auto* x = reinterpret_cast<const std::uint16_t*>(b.Channels[0].Samples);
    const auto* y = reinterpret_cast<const std::uint16_t*>(b.Channels[1].Samples);
    // The in-place real transform yields n / 2 + 1 complex bins, which take n + 2 doubles: 8194
    // for n = 8192.
    double* data = fftw_alloc_real(static_cast<std::size_t>(n) + 2);
    std::vector<double> power(static_cast<std::size_t>(n) / 2 + 1);
    RealFftWaitForPlans(); // FFTW's planner serves one thread at a time
    // FFTW_MEASURE overwrites the array while it tries plans, so planning must come before any
    // data is filled in.
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, data, reinterpret_cast<fftw_complex*>(data), FFTW_MEASURE);
    for (auto _ : state) {
        // Refilled on every pass because the in-place transform has replaced the previous input
        // with its output.
        for (int i = 0; i < n; ++i)
            data[i] = (x[i] - 32767.5) + (y[i] - 32767.5);
        fftw_execute(plan);
        // Real and imaginary parts alternate, so bin k sits at 2k and 2k + 1; the last bin, k = n
        // / 2, uses the two extra doubles.
        for (int k = 0; k <= n / 2; ++k)
            power[static_cast<std::size_t>(k)] =
                data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1];
        benchmark::DoNotOptimize(power.data());
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
#endif

} // namespace

BENCHMARK(MinMaxPass)->Unit(benchmark::kMillisecond);
BENCHMARK(MathColumns)->Arg(0)->ArgName("sum")->Unit(benchmark::kMillisecond);
BENCHMARK(MathColumns)->Arg(2)->ArgName("product")->Unit(benchmark::kMillisecond);
BENCHMARK(HistogramBuild)->Unit(benchmark::kMillisecond);
// The product of the two lists gives four runs: each length without and with painting.
BENCHMARK(MathSpectrum)
    ->ArgsProduct({{8192, 65536}, {0, 1}})
    ->ArgNames({"length", "drawn"})
    ->Unit(benchmark::kMicrosecond);
#ifdef KORVEL_HAVE_FFTW
BENCHMARK(FftwSpectrum)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK_MAIN();
