// The spectrum and meter views of the canvas for a 4-channel capture of 1 M 16-bit samples per
// channel: one spectrum-view frame (four transforms side by side, their power columns and traces)
// beside four FFTW real-to-complex transforms of 1 M points one after the other, four at once on
// four threads, and one alone, and one meter-view frame beside the capture buffer's plain
// statistics pass over the same channels.

#include "benchmarks/SineCapture.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "display/Canvas.h"
#include "display/ICanvasHost.h"
#include "dsp/FFT.h"
#include "dsp/RealFft.h"

#include <QGuiApplication>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifdef KORVEL_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

constexpr int kChannels = 4;
constexpr std::uint32_t kSamples = 1 << 20;
constexpr double kRate = 1e9;

std::unique_ptr<CCaptureBuffer> MakeBuffer()
{
    return bench::MakeSineCapture(kChannels, kSamples, 1e-3, 777u);
}

CCaptureBuffer& Buffer()
{
    static std::unique_ptr<CCaptureBuffer> buffer = MakeBuffer();
    return *buffer;
}

// The board's spectrum objects, one per channel, for the whole record.
class Host : public ICanvasHost
{
public:
    Host()
    {
        settings.FFTWindowId = CFFT::WindowBlackmanHarris;
        settings.FFTMaxEntries = static_cast<int>(kSamples);
        for (auto& fft : ffts)
            fft.Init(&settings, 16);
    }
    CFFT* GetChannelFft(int board, int channel) const override
    {
        return board == 0 && channel >= 0 && channel < kChannels
                   ? const_cast<CFFT*>(&ffts[static_cast<std::size_t>(channel)])
                   : nullptr;
    }
    FftSettings settings;
    std::array<CFFT, kChannels> ffts;
};

Host& TheHost()
{
    static Host host;
    return host;
}

CCanvas& Canvas(int view)
{
    static Host& host = TheHost();
    static CCanvas* canvas = [] {
        CGlobal::Instance().m_screenRect = CGlobal::Rect{0, 0, 1920, 1080};
        CConfig& c = CConfig::Instance();
        c.BoardCount = 1;
        c.ChannelsPerBoard = kChannels;
        c.ChannelCount = kChannels;
        c.RebuildTraceTable();
        for (int i = 0; i < kChannels; ++i) {
            CChannelConfig& ch = *c.GetTrace(i);
            ch.Disabled = false;
            ch.Color = 0x00FF00u << (i % 2);
            ch.LineStyle = 1;
            ch.DbPerDivision = 10.0;
        }
        c.HertzPerDivision = kRate / 20.0;
        c.MeterUpdateTime_ms = 1000;
        c.UseSimulator = true;
        auto* made = new CCanvas(&host);
        made->PreSubclassWindow(1920, 1080);
        return made;
    }();
    CConfig::Instance().ViewMode = view;
    canvas->UpdateBackground();
    canvas->UpdateHorizontalSpan(true);
    canvas->PublishSettings();
    return *canvas;
}

void SpectrumFrame(benchmark::State& state)
{
    CCanvas& canvas = Canvas(1);
    CCaptureBuffer& b = Buffer();
    CCaptureBuffer* const buffers[1] = {&b};
    // The steady state: one frame asks for every plan it uses, then the measured plans are
    // waited for, so the planner thread measures nothing during the timed frames.
    ++b.SequenceNumber;
    canvas.DrawFrame(buffers, 0);
    RealFftWaitForPlans();
    for (auto _ : state) {
        ++b.SequenceNumber; // every frame a new capture, as while running
        canvas.DrawFrame(buffers, 0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * kChannels);
    state.counters["columns"] = b.SpectrumColumns;
}

// The first frame after the spectrum objects were set up afresh (as when the FFT settings change),
// their set-up outside the time.
void SpectrumFirstFrame(benchmark::State& state)
{
    CCanvas& canvas = Canvas(1);
    Host& host = TheHost();
    CCaptureBuffer& b = Buffer();
    CCaptureBuffer* const buffers[1] = {&b};
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& fft : host.ffts)
            fft.Init(&host.settings, 16);
        ++b.SequenceNumber;
        state.ResumeTiming();
        canvas.DrawFrame(buffers, 0);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * kChannels);
}

#ifdef KORVEL_HAVE_FFTW
// The floor: the transforms alone, from the codes converted to doubles.
void FftwTransforms(benchmark::State& state)
{
    const int transforms = static_cast<int>(state.range(0));
    CCaptureBuffer& b = Buffer();
    double* data = fftw_alloc_real(2 * (kSamples / 2 + 1));
    RealFftWaitForPlans(); // FFTW's planner serves one thread at a time
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(kSamples), data,
                                          reinterpret_cast<fftw_complex*>(data), FFTW_MEASURE);
    for (auto _ : state) {
        for (int c = 0; c < transforms; ++c) {
            const auto* p = reinterpret_cast<const std::uint16_t*>(b.GetSamplePointer(0, c, 0));
            for (std::uint32_t s = 0; s < kSamples; ++s)
                data[s] = p[s] - 32768.0;
            fftw_execute(plan);
            benchmark::DoNotOptimize(data);
            benchmark::ClobberMemory();
        }
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * transforms);
}
// Four transforms one after the other, and one alone: the floor of a frame whose channels are
// transformed side by side.
BENCHMARK(FftwTransforms)->Arg(kChannels)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the frame's transforms on this machine: the four channels on four threads at once,
// each into its own array on the one plan (the threads started in each iteration).
void FftwTransformsAtOnce(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    std::vector<double*> data(kChannels);
    for (double*& d : data)
        d = fftw_alloc_real(2 * (kSamples / 2 + 1));
    RealFftWaitForPlans();
    fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(kSamples), data[0],
                                          reinterpret_cast<fftw_complex*>(data[0]), FFTW_MEASURE);
    const auto transform = [&](int c) {
        double* d = data[static_cast<std::size_t>(c)];
        const auto* p = reinterpret_cast<const std::uint16_t*>(b.GetSamplePointer(0, c, 0));
        for (std::uint32_t s = 0; s < kSamples; ++s)
            d[s] = p[s] - 32768.0;
        fftw_execute_dft_r2c(plan, d, reinterpret_cast<fftw_complex*>(d));
    };
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 1; c < kChannels; ++c)
            threads.emplace_back(transform, c);
        transform(0);
        for (std::thread& t : threads)
            t.join();
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    for (double* d : data)
        fftw_free(d);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * kChannels);
}
BENCHMARK(FftwTransformsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void MeterFrame(benchmark::State& state)
{
    CCanvas& canvas = Canvas(2);
    CCaptureBuffer* const buffers[1] = {&Buffer()};
    for (auto _ : state)
        canvas.DrawFrame(buffers, 0);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * kChannels);
}

// The floor: the statistics of the four channels, nothing drawn.
void StatisticsPass(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            double lo, hi, mean, rms;
            benchmark::DoNotOptimize(b.GetStatistics(c, 0, lo, hi, mean, rms));
            benchmark::DoNotOptimize(mean);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * kChannels);
}

BENCHMARK(SpectrumFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SpectrumFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MeterFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(StatisticsPass)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
