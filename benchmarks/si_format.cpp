// Axis and status-line labels: FormatSiValueBuf and FormatSiValue beside snprintf of the same
// "%s%.4lg %s%s" text (prefix chosen outside the timed call for snprintf).
#include "core/NumberFormat.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr double kValues[] = {0.002, 1.5e6, -0.0015, 4.7e-9, 2.5e9, 123456.0, 3.3e-6, 999.96};

void BM_FormatSiValueBuf(benchmark::State& state)
{
    char buf[32];
    std::size_t i = 0;
    for (auto _ : state) {
        FormatSiValueBuf(buf, sizeof buf, kValues[i++ % std::size(kValues)], "V");
        benchmark::DoNotOptimize(buf);
    }
}

void BM_FormatSiValue(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        std::string s = FormatSiValue(kValues[i++ % std::size(kValues)], "V");
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_SnprintfSameText(benchmark::State& state)
{
    char buf[32];
    std::size_t i = 0;
    for (auto _ : state) {
        const double v = kValues[i++ % std::size(kValues)];
        std::snprintf(buf, sizeof buf, "%s%.4lg %s%s", v < 0 ? "-" : "", v < 0 ? -v * 1e3 : v * 1e3, "m",
                      "V");
        benchmark::DoNotOptimize(buf);
    }
}

} // namespace

BENCHMARK(BM_FormatSiValueBuf);
BENCHMARK(BM_FormatSiValue);
BENCHMARK(BM_SnprintfSameText);
BENCHMARK_MAIN();
