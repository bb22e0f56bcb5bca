// Capture-buffer statistics, packing and unpacking over a 256 MiB sample block (one channel, one
// record of 128 Mi 16-bit samples), beside memcpy of the same block in the same run; and the sample reader
// over that block and over a file-backed capture of 64 MiB read through a 4 MiB window.

#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/Config.h"
#include "platform/SystemMemory.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr std::uint64_t kBytes = 256ull << 20;

CCaptureBuffer& Buffer()
{
    static CCaptureBuffer* buffer = [] {
        auto* b = new CCaptureBuffer;
        if (!b->Allocate(1, kBytes, 1, 16, 0))
            std::abort();
        b->BitsPerSample = 14;
        b->BytesPerSample = 2;
        b->CodeShift = 2;
        b->SamplesPerRecord = static_cast<std::uint32_t>(kBytes / 2);
        b->RecordsPerCapture = 1;
        b->MidScaleCode = 8191.5;
        b->FullScaleCode = 16383.5;
        b->Channels[0].PeakToPeakInputRangeVolts = 2.0;
        b->Channels[0].ProbeAttenuation = 1.0;
        return b;
    }();
    return *buffer;
}

void Fill(CCaptureBuffer& b)
{
    auto* words = static_cast<std::uint16_t*>(b.SampleBlock);
    for (std::uint64_t i = 0; i < kBytes / 2; ++i)
        words[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16) & 0xFFFC;
}

void Memcpy(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    Fill(b);
    // Page-aligned like the sample block: glibc's memcpy is much slower between blocks whose
    // offsets within a page differ.
    static void* target = [] {
        void* block = platform::AllocateLarge(kBytes, false);
        std::memset(block, 1, kBytes);
        return block;
    }();
    for (auto _ : state) {
        std::memcpy(target, b.SampleBlock, kBytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void GetStatistics(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    Fill(b);
    double mn = 0, mx = 0, mean = 0, rms = 0;
    for (auto _ : state) {
        if (!b.GetStatistics(0, 0, mn, mx, mean, rms))
            state.SkipWithError("statistics failed");
        benchmark::DoNotOptimize(rms);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void PackSamples(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    Fill(b);
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        // Packing works in place: every round packs the whole block again, at the same cost.
        b.Flags = mode << CCaptureBuffer::kPackingModeShift;
        if (!b.PackSamples())
            state.SkipWithError("packing failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

void UnpackSamples(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    Fill(b);
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        b.Flags = mode << CCaptureBuffer::kPackingModeShift;
        if (!b.UnpackSamples())
            state.SkipWithError("unpacking failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// A packed streaming transfer of as many samples (one channel, one record) unpacked into a
// block of the same size, as the binary capture file's writer takes it: the words UnpackSamples
// makes in place, read from a second block.
void TakeUnpacked(benchmark::State& state)
{
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    CCaptureBuffer b;
    CCaptureBuffer packed;
    if (!b.Allocate(1, kBytes, 0, 16, 0, 1) || !packed.Allocate(1, kBytes / 4 * 3, 0, 16, 0, 1))
        std::abort();
    std::memset(packed.SampleBlock, 0x5A, kBytes / 4 * 3);
    packed.BitsPerSample = 14;
    packed.BytesPerSample = 2;
    packed.SamplesPerRecord = static_cast<std::uint32_t>(kBytes / 2);
    packed.RecordsPerCapture = 1;
    packed.EnabledChannelCount = 1;
    packed.EnabledChannelMask = 1;
    packed.StreamLayout = 1;
    packed.Flags = CCaptureBuffer::FlagStreaming | mode << CCaptureBuffer::kPackingModeShift;
    for (auto _ : state) {
        if (!b.TakeUnpacked(packed))
            state.SkipWithError("unpacking failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}

// The backing file stays in the page cache: what is measured is the reader's work and the copy
// out of the kernel, the floor of every file-backed operation.
constexpr std::uint64_t kFileBytes = 64ull << 20;
constexpr std::int32_t kWindowBytes = 4 << 20;

CCaptureBuffer& FileBuffer()
{
    static CCaptureBuffer* buffer = [] {
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = true;
        config.MaxAllocBytesPerChannel = kWindowBytes;
        auto* b = new CCaptureBuffer;
        if (!b->Allocate(1, kFileBytes, 1, 16, 1) || b->BackingFile == CCaptureBuffer::kInvalidFile)
            std::abort();
        b->BitsPerSample = 16;
        b->BytesPerSample = 2;
        b->SamplesPerRecord = static_cast<std::uint32_t>(kFileBytes / 2);
        b->RecordsPerCapture = 1;
        b->FileBacked = 1;
        std::vector<std::uint16_t> words(kWindowBytes / 2);
        for (std::uint64_t at = 0; at < kFileBytes; at += kWindowBytes) {
            for (std::size_t i = 0; i < words.size(); ++i)
                words[i] = static_cast<std::uint16_t>(((at / 2 + i) * 2654435761u) >> 16);
            if (!b->WriteBackingFile(words.data(), kWindowBytes, at))
                std::abort();
        }
        return b;
    }();
    return *buffer;
}

// Every sample of the record through Read into a small buffer of the caller's.
void ReadAll(benchmark::State& state, CCaptureBuffer& b, std::uint64_t bytes)
{
    const std::uint64_t samples = b.SamplesPerRecord;
    static std::uint16_t words[16384];
    CSampleReader reader(b);
    for (auto _ : state) {
        if (!reader.Open(0, 0, 0, samples))
            state.SkipWithError("open failed");
        for (std::uint64_t at = 0; at < samples; at += std::size(words)) {
            const std::uint64_t n = std::min<std::uint64_t>(std::size(words), samples - at);
            if (!reader.Read(at, n, words))
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(words);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void SampleReaderMemory(benchmark::State& state)
{
    CCaptureBuffer& b = Buffer();
    Fill(b);
    ReadAll(state, b, kBytes);
}

void SampleReaderFile(benchmark::State& state)
{
    ReadAll(state, FileBuffer(), kFileBytes);
}

} // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(GetStatistics)->Unit(benchmark::kMillisecond);
BENCHMARK(PackSamples)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(UnpackSamples)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(TakeUnpacked)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SampleReaderMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(SampleReaderFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
