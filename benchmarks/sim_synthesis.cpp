// Synthesis rate of the simulated board's record writer to memory: one 4-channel, 16-bit capture
// of one record of 1 M samples per channel (sine, triangle, sawtooth and square, as the default
// settings give them), with the default noise and without noise, beside memcpy of the same
// 8 MiB in the same run. Figures are samples per second (items) and bytes per second; the counter
// "memcpy" is the rate as a fraction of memcpy's, both timed in turn right after the run (best of
// several), so that a busy machine slows both alike. "Fractional" gives every channel a period of
// a fractional number of samples: no period repeats, every sample is computed.

#include "board/CaptureBuffer.h"
#include "sim/SimSynthesizer.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr std::uint32_t kSamples = 1u << 20;
constexpr std::uint64_t kBytes = std::uint64_t(kChannels) * kSamples * 2;

std::unique_ptr<CCaptureBuffer> MakeBuffer()
{
    auto b = std::make_unique<CCaptureBuffer>();
    if (!b->Allocate(kChannels, kSamples * 2, 1, 16, 0))
        return nullptr;
    b->BitsPerSample = 16;
    b->BytesPerSample = 2;
    b->SamplesPerRecord = kSamples;
    b->RecordsPerCapture = 1;
    b->SamplesPerSecond = 1e9;
    b->PreTriggerSamples = kSamples / 2;
    b->MidScaleCode = 32767.5;
    b->FullScaleCode = 65535.5;
    b->EnabledChannelCount = kChannels;
    b->EnabledChannelMask = (1u << kChannels) - 1;
    for (int c = 0; c < kChannels; ++c)
        b->Channels[c].PeakToPeakInputRangeVolts = 8.0;
    return b;
}

// Seconds of the fastest of several runs of f.
template <class F> double Best(F&& f)
{
    double best = 1e30;
    for (int k = 0; k < 15; ++k) {
        const auto start = std::chrono::steady_clock::now();
        f();
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void RecordWriter(benchmark::State& state, double noiseVolts, bool fractional)
{
    auto buffer = MakeBuffer();
    if (!buffer) {
        state.SkipWithError("allocation failed");
        return;
    }
    SimSignalSnapshot simulated;
    static constexpr int kFunction[kChannels] = {0, 3, 2, 1};
    static constexpr double kFrequency[kChannels] = {1e6, 670000.0, 2e6, 1e6};
    static constexpr double kFractional[kChannels] = {1.03e6, 670000.0, 2.07e6, 0.97e6};
    for (int c = 0; c < kChannels; ++c) {
        auto& s = simulated.Channels[static_cast<std::size_t>(c)];
        s.Function = kFunction[c];
        s.AmplitudeVolts = 1.0;
        s.FrequencyHz = fractional ? kFractional[c] : kFrequency[c];
        s.PeriodSeconds = 1.0 / s.FrequencyHz;
        s.NoiseVolts = noiseVolts;
    }
    std::vector<double> cache(std::size_t(kChannels) * CSimSynthesizer::kAmplitudeCacheEntries);
    std::array<double*, CSimSynthesizer::kMaxChannels> cachePointers{};
    for (int c = 0; c < kChannels; ++c)
        cachePointers[static_cast<std::size_t>(c)] =
            cache.data() + c * CSimSynthesizer::kAmplitudeCacheEntries;
    CSimSynthesizer::Board board;
    board.ChannelCount = kChannels;
    board.BandwidthCoefficient = (std::sqrt(2.0) - 1.0) / (1e9 * 3.455751918948773);
    board.AmplitudeCache = &cachePointers;

    auto write = [&] {
        CSimSynthesizer synth(board, simulated);
        if (!synth.Write(CSimSynthesizer::Writer::RecordMemory, *buffer))
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(buffer->SampleBlock);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        write();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChannels * kSamples);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));

    std::vector<std::uint8_t> from(kBytes, 0x5A);
    std::vector<std::uint8_t> to(kBytes);
    const double synthesis = Best(write);
    const double copy = Best([&] {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    });
    state.counters["memcpy"] = copy / synthesis;
}

void RecordWriterWithNoise(benchmark::State& state)
{
    RecordWriter(state, 0.01, false);
}

void RecordWriterWithoutNoise(benchmark::State& state)
{
    RecordWriter(state, 0.0, false);
}

void RecordWriterFractionalWithNoise(benchmark::State& state)
{
    RecordWriter(state, 0.01, true);
}

void RecordWriterFractionalWithoutNoise(benchmark::State& state)
{
    RecordWriter(state, 0.0, true);
}

void Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> from(kBytes, 0x5A);
    std::vector<std::uint8_t> to(kBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChannels * kSamples);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

} // namespace

BENCHMARK(RecordWriterWithNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordWriterWithoutNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordWriterFractionalWithNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordWriterFractionalWithoutNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
