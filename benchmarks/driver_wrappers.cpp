// The binding's untraced wrappers on the acquisition path beside a direct call through the same
// entry pointer: what the wrapper adds is its entry test and the trace switch test.
#include "board/DriverApi.h"

#include <benchmark/benchmark.h>

namespace {

// Forcing the argument to be materialised keeps the compiler from dropping the handle on either
// path.
std::int32_t Busy(void* board)
{
    benchmark::DoNotOptimize(board);
    return 0;
}

// The stored value mixes both inputs, so the register number and the access code must really reach
// this stub, whether a benchmark or the wrapper passes them.
std::uint32_t ReadRegister(void* board, std::uint32_t reg, std::uint32_t* value, std::uint32_t access)
{
    benchmark::DoNotOptimize(board);
    *value = reg ^ access;
    return 512;
}

int g_module;

// Fills just the two entries the benchmarks call; timing another wrapper needs its own stub
// assigned here first. Tracing is switched off last, so the wrappers are timed on their untraced
// path.
void Bind()
{
    CDriverApi::EntryTable entries;
    entries.KorvelBusy = &Busy;
    entries.KorvelReadRegister = &ReadRegister;
    theDriverApi.Bind(&g_module, entries);
    theDriverApi.SetTrace(0);
}

// The static gives a non-null handle that stays valid for the whole program. The stubs never read
// through it.
void* Board()
{
    static int board;
    return &board;
}

void BM_BusyDirect(benchmark::State& state)
{
    Bind();
    kvx::driver::KorvelBusy_fn entry = theDriverApi.Entries().KorvelBusy;
    // Hides where the pointer came from. Otherwise the compiler could resolve it to the stub and
    // inline it, leaving no indirect call to compare with.
    benchmark::DoNotOptimize(entry);
    void* board = Board();
    for (auto _ : state)
        benchmark::DoNotOptimize(entry(board));
}

void BM_BusyWrapper(benchmark::State& state)
{
    Bind();
    void* board = Board();
    for (auto _ : state)
        benchmark::DoNotOptimize(theDriverApi.Busy(board));
}

void BM_ReadRegisterDirect(benchmark::State& state)
{
    Bind();
    kvx::driver::KorvelReadRegister_fn entry = theDriverApi.Entries().KorvelReadRegister;
    benchmark::DoNotOptimize(entry);
    void* board = Board();
    std::uint32_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(entry(board, 37, &value, CDriverApi::kRegisterAccessCode));
        benchmark::DoNotOptimize(value);
    }
}

void BM_ReadRegisterWrapper(benchmark::State& state)
{
    Bind();
    void* board = Board();
    std::uint32_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(theDriverApi.ReadRegister(board, 37, &value));
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

BENCHMARK(BM_BusyDirect);
BENCHMARK(BM_BusyWrapper);
BENCHMARK(BM_ReadRegisterDirect);
BENCHMARK(BM_ReadRegisterWrapper);
BENCHMARK_MAIN();
