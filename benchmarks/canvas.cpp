// One frame of a 4-channel capture drawn into a 1920 x 1080 canvas, the whole record in the plot
// (so the traces go through the min/max columns), for 1 M and 64 M 16-bit samples per channel;
// each beside one plain min/max pass over the same samples, the floor of that drawing on one
// thread, and (64 M) the same pass on every core, the floor of the frame's shared columns.

#include "display/Canvas.h"
#include "benchmarks/SineCapture.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/VectorLoop.h"

#include <QGuiApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr double kRate = 1e9;

std::unique_ptr<CCaptureBuffer> MakeBuffer(std::uint32_t samples)
{
    return bench::MakeSineCapture(kChannels, samples, 2e-5, 12345u);
}

CCanvas& Canvas()
{
    static CCanvas* canvas = [] {
        CGlobal& global = CGlobal::Instance();
        global.m_screenRect = CGlobal::Rect{0, 0, 1920, 1080};
        CConfig& c = CConfig::Instance();
        c.BoardCount = 1;
        c.ChannelsPerBoard = kChannels;
        c.ChannelCount = kChannels;
        c.RebuildTraceTable();
        const platform::COLORREF colours[kChannels] = {0x00FFFF, 0x00FF00, 0xFF8000, 0xFF00FF};
        for (int i = 0; i < kChannels; ++i) {
            CChannelConfig& ch = *c.GetTrace(i);
            ch.Disabled = false;
            ch.Color = colours[i];
            ch.LineStyle = 1;
            ch.VoltsPerDivision = 0.5;
            ch.VerticalPosFraction = 0.2 + 0.2 * i;
        }
        c.EnablePixfoldEmulator = true;
        c.UseSimulator = true;
        auto* canvas = new CCanvas;
        canvas->PreSubclassWindow(1920, 1080);
        return canvas;
    }();
    return *canvas;
}

template <class T> KORVEL_VECTOR_LOOP void MinMax(const T* p, std::uint64_t n, T& lo, T& hi)
{
    T mn = lo;
    T mx = hi;
    for (std::uint64_t i = 0; i < n; ++i) {
        mn = p[i] < mn ? p[i] : mn;
        mx = p[i] > mx ? p[i] : mx;
    }
    lo = mn;
    hi = mx;
}

struct Capture
{
    std::uint32_t samples = 0;
    std::unique_ptr<CCaptureBuffer> buffer;
};

// One capture at a time: the 64 M one takes 512 MiB.
CCaptureBuffer* Get(std::uint32_t samples)
{
    static Capture capture;
    if (capture.samples != samples) {
        capture.buffer.reset();
        capture.buffer = MakeBuffer(samples);
        capture.samples = samples;
    }
    return capture.buffer.get();
}

void DrawFrame(benchmark::State& state)
{
    const auto samples = static_cast<std::uint32_t>(state.range(0));
    CCaptureBuffer* b = Get(samples);
    if (!b) {
        state.SkipWithError("not enough memory for the capture");
        return;
    }
    CCanvas& canvas = Canvas();
    CConfig::Instance().SecondsPerDivision = samples / kRate / 10.0;
    canvas.UpdateHorizontalSpan(false);
    canvas.SetHorizontalPosition(0.0);
    canvas.PublishSettings();
    CCaptureBuffer* const buffers[1] = {b};
    for (auto _ : state)
        canvas.DrawFrame(buffers, 0);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * samples * kChannels);
    state.counters["columns"] = static_cast<double>(b->PixfoldPoints);
}

void MinMaxPass(benchmark::State& state)
{
    const auto samples = static_cast<std::uint32_t>(state.range(0));
    CCaptureBuffer* b = Get(samples);
    if (!b) {
        state.SkipWithError("not enough memory for the capture");
        return;
    }
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            std::uint16_t lo = 0xFFFF;
            std::uint16_t hi = 0;
            MinMax(reinterpret_cast<const std::uint16_t*>(b->GetSamplePointer(0, c, 0)), samples, lo, hi);
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * samples * kChannels);
}

// The same pass on every core: the channels' samples cut into one piece per hardware thread, the
// memory system's floor for any drawing that shares its columns among threads.
void MinMaxPassAllCores(benchmark::State& state)
{
    const auto samples = static_cast<std::uint32_t>(state.range(0));
    CCaptureBuffer* b = Get(samples);
    if (!b) {
        state.SkipWithError("not enough memory for the capture");
        return;
    }
    const unsigned threads = std::max(std::thread::hardware_concurrency(), 1u);
    const std::uint64_t piece = (std::uint64_t{samples} * kChannels + threads - 1) / threads;
    for (auto _ : state) {
        std::vector<std::thread> running;
        running.reserve(threads);
        for (unsigned t = 0; t < threads; ++t)
            running.emplace_back([b, t, piece, samples] {
                const std::uint64_t begin = t * piece;
                const std::uint64_t end = std::min<std::uint64_t>(begin + piece, std::uint64_t{samples} * kChannels);
                for (std::uint64_t at = begin; at < end;) {
                    const int c = static_cast<int>(at / samples);
                    const std::uint64_t s = at % samples;
                    const std::uint64_t n = std::min<std::uint64_t>(end - at, samples - s);
                    std::uint16_t lo = 0xFFFF;
                    std::uint16_t hi = 0;
                    MinMax(reinterpret_cast<const std::uint16_t*>(b->GetSamplePointer(0, c, 0)) + s, n, lo, hi);
                    benchmark::DoNotOptimize(lo);
                    benchmark::DoNotOptimize(hi);
                    at += n;
                }
            });
        for (std::thread& t : running)
            t.join();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * samples * kChannels);
    state.counters["threads"] = threads;
}

// The frame without buffers: graticule, scales and status line, the fixed part of every frame.
void EmptyFrame(benchmark::State& state)
{
    CCanvas& canvas = Canvas();
    canvas.PublishSettings();
    for (auto _ : state)
        canvas.DrawFrame({}, 0);
}

// The frame shares its columns among the canvas's threads: real time is what counts.
BENCHMARK(EmptyFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawFrame)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MinMaxPass)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(DrawFrame)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MinMaxPass)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(MinMaxPassAllCores)->Arg(64 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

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
