// What the engine runs on every capture before it is shown: unpacking, FIR filtering with the
// boards' 37 taps and record averaging, over a 4-channel buffer of 16 Mi 16-bit samples per
// channel (16 records of 1 Mi), in samples per second beside memcpy of the same bytes.
#include "dsp/FirFilter.h"
#include "board/CaptureBuffer.h"
#include "platform/SystemMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kChannels = 4;
constexpr std::uint32_t kRecords = 16;
constexpr std::uint32_t kSamplesPerRecord = 1u << 20;
constexpr std::uint64_t kSamples = std::uint64_t{kChannels} * kRecords * kSamplesPerRecord;
constexpr std::uint64_t kBytes = kSamples * 2;

CCaptureBuffer& Buffer()
{
    static CCaptureBuffer* buffer = [] {
        auto* b = new CCaptureBuffer;
        if (!b->Allocate(kChannels, kBytes / kChannels, kRecords, 16, 0))
            std::abort();
        b->BitsPerSample = 16;
        b->BytesPerSample = 2;
        b->SamplesPerRecord = kSamplesPerRecord;
        b->RecordsPerCapture = kRecords;
        b->EnabledChannelCount = kChannels;
        b->EnabledChannelMask = (1u << kChannels) - 1;
        auto* words = static_cast<std::uint16_t*>(b->SampleBlock);
        for (std::uint64_t i = 0; i < kSamples; ++i)
            words[i] =
                static_cast<std::uint16_t>(32768 + 12000 * ((i / 97) % 2 ? 1 : -1) + (i * 2654435761u >> 22));
        return b;
    }();
    return *buffer;
}

void Rates(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void Memcpy(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    // Page-aligned like the sample block: memcpy between blocks at different page offsets is slower.
    static void* target = [] {
        void* block = platform::AllocateLarge(kBytes, false);
        std::memset(block, 1, kBytes);
        return block;
    }();
    for (auto _ : state) {
        std::memcpy(target, b.SampleBlock, kBytes);
        benchmark::ClobberMemory();
    }
    Rates(state);
}

void UnpackSamples(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        // The expansion costs the same whatever the bytes: each round unpacks the block again.
        b.Flags = mode << CCaptureBuffer::kPackingModeShift;
        if (!b.UnpackSamples())
            state.SkipWithError("unpacking failed");
        benchmark::ClobberMemory();
    }
    Rates(state);
}

void ApplyFirFilter(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    b.Flags = 0;
    CFirFilter filter;
    if (!filter.Create(CFirFilter::LowPass, 37, 10.0, 0.0, 100.0, CFirFilter::WindowHamming))
        std::abort();
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            if (!b.ApplyFirFilter(c, filter))
                state.SkipWithError("filtering failed");
        benchmark::ClobberMemory();
    }
    Rates(state);
}

void AverageRecords(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    b.Flags = 0;
    const auto group = static_cast<int>(state.range(0));
    for (auto _ : state) {
        b.RecordsPerCapture = kRecords;
        if (!b.AverageRecords(group))
            state.SkipWithError("averaging failed");
        benchmark::ClobberMemory();
    }
    b.RecordsPerCapture = kRecords;
    Rates(state);
}

} // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UnpackSamples)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ApplyFirFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AverageRecords)->Arg(2)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
