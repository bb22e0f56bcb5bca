// RealFft beside FFTW's in-place real-to-complex transform at the same lengths, and FIR filtering of
// a record's codes beside memcpy of the same bytes.
#include "analysis/RealFft.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#ifdef KORVEL_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

std::vector<double> Signal(std::size_t n)
{
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x) {
        v = d(gen);
    }
    return x;
}

// Both transforms run on a fresh copy of the same input each time, so the copy is part of both.
void BM_RealFft(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto input = Signal(n);
    std::vector<double> data(n + 1);
    std::vector<int> work(RealFftWorkSize(n));
    std::vector<double> table(RealFftTableSize(n));
    work[0] = 0;
    for (auto _ : state) {
        std::memcpy(data.data(), input.data(), n * sizeof(double));
        RealFft(n, 1, data.data(), work.data(), table.data());
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_point"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#ifdef KORVEL_HAVE_FFTW
void BM_Fftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto input = Signal(n);
    double* data = fftw_alloc_real(n + 2);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, data, reinterpret_cast<fftw_complex*>(data), FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(data, input.data(), n * sizeof(double));
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(data);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_point"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
#endif

void FftSizes(benchmark::internal::Benchmark* b)
{
    for (int n = 1 << 10; n <= 1 << 20; n <<= 2) {
        b->Arg(n);
    }
}

BENCHMARK(BM_RealFft)->Apply(FftSizes);
#ifdef KORVEL_HAVE_FFTW
BENCHMARK(BM_Fftw)->Apply(FftSizes);
#endif

} // namespace

BENCHMARK_MAIN();
