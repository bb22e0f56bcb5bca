// A log line through the format engine beside snprintf (the C library, "C" locale) and fmt.
#include "platform/Format.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fmt/format.h>
#include <string>

namespace {

// Runs identical arguments through a printf-style format engine in two ways, through snprintf and
// through fmt. Each benchmark repeats one call in its timed loop and hands the resulting
// characters to DoNotOptimize, so the work is kept. kLine drives three of them; BM_Fmt spells the
// same line in fmt's syntax, so a change to one pattern must be made in the other.
constexpr const char* kLine =
    "%d/%02d/%02d  %02d:%02d:%02d.%03d  [1143] GetVolumeInformation \"%s\" failed -- %s "
    "(code %u, %5.2f MB/s, %d of %d)";
const char* const kPath = "/home/user/Documents/KorvelDSO/Data/capture_0001.kvx";
const char* const kError = "No such file or directory";

void BM_FormatEngine(benchmark::State& state)
{
    std::string out;
    // The finished line is about 175 characters, so this one allocation covers every pass; clear()
    // keeps the capacity.
    out.reserve(256);
    for (auto _ : state) {
        out.clear();
        platform::FormatTo(out, kLine, 2026, 2, 5, 16, 55, 58, 42, kPath, kError, 2u, 123.456, 7, 12);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}

void BM_FormatEngineNewString(benchmark::State& state)
{
    for (auto _ : state) {
        // Built inside the loop, so each pass also pays for creating and releasing the string's
        // storage.
        std::string s =
            platform::Format(kLine, 2026, 2, 5, 16, 55, 58, 42, kPath, kError, 2u, 123.456, 7, 12);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_Snprintf(benchmark::State& state)
{
    char buf[256];
    int n = 0;
    for (auto _ : state) {
        n = std::snprintf(buf, sizeof buf, kLine, 2026, 2, 5, 16, 55, 58, 42, kPath, kError, 2u, 123.456, 7,
                          12);
        benchmark::DoNotOptimize(buf);
    }
    // snprintf returns the length without the terminating zero, which makes n comparable with
    // out.size() above.
    state.SetBytesProcessed(state.iterations() * n);
}

void BM_Fmt(benchmark::State& state)
{
    fmt::memory_buffer out;
    for (auto _ : state) {
        out.clear();
        fmt::format_to(std::back_inserter(out),
                       "{}/{:02}/{:02}  {:02}:{:02}:{:02}.{:03}  [1143] GetVolumeInformation "
                       "\"{}\" failed -- {} (code {}, {:5.2f} MB/s, {} of {})",
                       2026, 2, 5, 16, 55, 58, 42, kPath, kError, 2u, 123.456, 7, 12);
        benchmark::DoNotOptimize(out.data());
    }
}

} // namespace

BENCHMARK(BM_FormatEngine);
BENCHMARK(BM_FormatEngineNewString);
BENCHMARK(BM_Snprintf);
BENCHMARK(BM_Fmt);
BENCHMARK_MAIN();
