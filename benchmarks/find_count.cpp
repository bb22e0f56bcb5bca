// The Find tool's Count over 4 channels x 16 records x 1 Mi 16-bit samples (64 Mi samples), with
// one match per record and with one per ten samples, beside one plain comparison pass over the
// same codes in the same run.

#include "board/CaptureBuffer.h"
#include "tools/diag/FindSearch.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kChannels = 4;
constexpr int kRecords = 16;
constexpr std::uint32_t kSamples = 1u << 20;
// The braces widen the first factor, so the whole product is computed in 64 bits: 4 * 16 *
// 1,048,576 = 67,108,864.
constexpr std::uint64_t kTotal = std::uint64_t{kChannels} * kRecords * kSamples;
// Must stay above 0x0FFF, the largest filler code Fill writes, or filler samples would count as
// matches.
constexpr std::uint16_t kCode = 0x1234;

// Allocated once, 128 MiB for all channels, and kept until the program ends. All benchmarks share
// it, so each must call Fill before its timed loop. The mask 0xF has one bit for each of the
// kChannels channels and has to change with that constant.
CCaptureBuffer& Buffer()
{
    static CCaptureBuffer* buffer = [] {
        auto* b = new CCaptureBuffer;
        if (!b->Allocate(kChannels, std::uint64_t{kRecords} * kSamples * 2, kRecords, 16, 0))
            std::abort();
        b->BitsPerSample = 16;
        b->BytesPerSample = 2;
        b->CodeShift = 0;
        b->SamplesPerRecord = kSamples;
        b->RecordsPerCapture = kRecords;
        b->EnabledChannelMask = 0xF;
        b->EnabledChannelCount = kChannels;
        b->MidScaleCode = 32767.5;
        b->FullScaleCode = 65535.5;
        for (int c = 0; c < kChannels; ++c) {
            b->Channels[c].PeakToPeakInputRangeVolts = 2.0;
            b->Channels[c].ProbeAttenuation = 1.0;
        }
        return b;
    }();
    return *buffer;
}

// Every sample a code other than kCode but each every-th one (from the record's middle).
void Fill(std::uint32_t every)
{
    CCaptureBuffer& b = Buffer();
    for (int c = 0; c < kChannels; ++c)
        for (int r = 0; r < kRecords; ++r) {
            auto* words = reinterpret_cast<std::uint16_t*>(b.GetSamplePointer(r, c, 0));
            // With every = 10 the matches fall on samples 5, 15, 25 and so on, 104,858 per record;
            // with every = kSamples the single match is sample 524,288. The filler is masked to at
            // most 4095, below kCode's 4660.
            for (std::uint32_t s = 0; s < kSamples; ++s)
                words[s] = static_cast<std::uint16_t>(s % every == every / 2 ? kCode : (s * 7) & 0x0FFF);
        }
}

void Count(benchmark::State& state, std::uint32_t every)
{
    Fill(every);
    // The search is given the vector's address, so the vector is declared first and outlives it.
    std::vector<CCaptureBuffer*> buffers = {&Buffer()};
    find::Criteria criteria;
    criteria.mode = find::kValueEqual;
    criteria.yCode = kCode;
    find::Ranges ranges;
    // The upper ends are last indexes, not counts: channel 3, record 15, sample 1,048,575.
    ranges.channelTo = kChannels - 1;
    ranges.recordTo = kRecords - 1;
    ranges.sampleTo = kSamples - 1;
    find::CFindSearch search(&buffers, true, kChannels, criteria);
    for (auto _ : state) {
        // Position and counter are new in each iteration, so no count starts from where the
        // previous one ended.
        find::Position last;
        std::uint32_t matches = 0;
        const find::Outcome outcome = search.Run(find::Button::Count, ranges, last, matches, {});
        if (outcome.kind != find::Outcome::Counted)
            state.SkipWithError("no count");
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

// Adds the comparison's result instead of branching on it, so the work is the same for sparse and
// dense matches. That makes it a steady yardstick for Count at both densities.
void ComparisonPass(benchmark::State& state, std::uint32_t every)
{
    Fill(every);
    CCaptureBuffer& b = Buffer();
    for (auto _ : state) {
        std::uint64_t matches = 0;
        for (int c = 0; c < kChannels; ++c)
            for (int r = 0; r < kRecords; ++r) {
                const auto* words = reinterpret_cast<const std::uint16_t*>(b.GetSamplePointer(r, c, 0));
                for (std::uint32_t s = 0; s < kSamples; ++s)
                    matches += words[s] == kCode;
            }
        // Without a use of the sum the compiler could remove the whole pass.
        benchmark::DoNotOptimize(matches);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
}

// The last argument becomes every: kSamples leaves one match per record, 10u one in ten. Since
// each function refills the buffer itself, the benchmarks can run in any order or be filtered.
BENCHMARK_CAPTURE(ComparisonPass, one_per_record, kSamples)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, one_per_record, kSamples)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ComparisonPass, one_per_ten, 10u)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Count, one_per_ten, 10u)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
