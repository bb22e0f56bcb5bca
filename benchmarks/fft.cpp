// RealFft beside FFTW's in-place real-to-complex transform at the same lengths (each on its measured
// plan), and FIR filtering of a record's codes beside memcpy of the same bytes.
#include "dsp/FirFilter.h"
#include "dsp/RealFft.h"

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

// Both transforms run on a fresh copy of the same input each time, so the copy is part of both. The
// input and the transform's array share one allocation, 256 bytes apart modulo a page: a destination
// just above its source modulo 4 KiB slows the copy itself several times over on some processors.
constexpr std::size_t kGap = 32;

void BM_RealFft(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto signal = Signal(n);
    double* buffer = RealFftAllocate(2 * n + kGap + 2);
    double* input = buffer;
    double* data = buffer + n + kGap;
    std::memcpy(input, signal.data(), n * sizeof(double));
    // As a spectrum object does: its plan made ahead.
    RealFftPlanAhead(n, data);
    RealFftWaitForPlans();
    for (auto _ : state) {
        std::memcpy(data, input, n * sizeof(double));
        RealFft(n, 1, data);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    RealFftFree(buffer);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_point"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#ifdef KORVEL_HAVE_FFTW
void BM_Fftw(benchmark::State& state)
{
    const int n = int(state.range(0));
    const auto signal = Signal(n);
    double* buffer = fftw_alloc_real(2 * n + kGap + 2);
    double* input = buffer;
    double* data = buffer + n + kGap;
    RealFftWaitForPlans(); // FFTW's planner serves one thread at a time
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, data, reinterpret_cast<fftw_complex*>(data), FFTW_MEASURE);
    std::memcpy(input, signal.data(), n * sizeof(double));
    for (auto _ : state) {
        std::memcpy(data, input, n * sizeof(double));
        fftw_execute(plan);
        benchmark::DoNotOptimize(data);
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(plan);
    fftw_free(buffer);
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["ns_per_point"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
#endif

// Each length's two transforms one after the other, so they read side by side.
const bool kFftsRegistered = [] {
    for (int n = 1 << 10; n <= 1 << 20; n <<= 2) {
        benchmark::RegisterBenchmark("BM_RealFft", BM_RealFft)->Arg(n);
#ifdef KORVEL_HAVE_FFTW
        benchmark::RegisterBenchmark("BM_Fftw", BM_Fftw)->Arg(n);
#endif
    }
    return true;
}();

// One record of 16-bit codes through the filter, taps as the boards use them; restored from a
// pristine copy each time so that every run filters the same codes.
void BM_FirFilter(benchmark::State& state)
{
    const int taps = int(state.range(0));
    const std::size_t n = 1 << 20;
    CFirFilter filter;
    filter.Create(CFirFilter::LowPass, taps, 20.0, 0.0, 100.0, CFirFilter::WindowHamming);
    std::vector<std::uint16_t> pristine(n), codes(n);
    std::mt19937 gen(2);
    for (auto& c : pristine) {
        c = std::uint16_t(gen());
    }
    for (auto _ : state) {
        std::memcpy(codes.data(), pristine.data(), n * 2);
        benchmark::DoNotOptimize(filter.FilterCodes(codes.data(), 2, n, 1));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n * 2);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t n = 1 << 20;
    std::vector<std::uint16_t> pristine(n, 1), codes(n);
    for (auto _ : state) {
        std::memcpy(codes.data(), pristine.data(), n * 2);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n * 2);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_FirFilter)->Arg(37)->Arg(63)->Arg(255);
BENCHMARK(BM_Memcpy);

} // namespace

BENCHMARK_MAIN();
