// The power monitor's strip chart: one sample (block scroll, short line, wipe) and one paint's
// composition, beside a memcpy of the whole plot image (more than the scroll moves).
#include "plugins/Voltwatch/ScopeCtrl.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 800, kHeight = 300;

void BM_AppendPoint(benchmark::State& state)
{
    CScopeCtrl chart;
    chart.Create(QRect(0, 0, kWidth, kHeight), nullptr);
    // The phase advances 0.05 rad per sample, so one sine cycle takes about 126 points and
    // successive points differ in value.
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart.AppendPoint(12.0 * std::sin(t)));
        t += 0.05;
    }
}

void BM_Composed(benchmark::State& state)
{
    CScopeCtrl chart;
    chart.Create(QRect(0, 0, kWidth, kHeight), nullptr);
    // Filled before the timed loop with a sawtooth: i = 0 gives -10, i = 19 gives 9, i = 20 starts
    // again at -10.
    for (int i = 0; i < 300; ++i)
        chart.AppendPoint(i % 20 - 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(chart.Composed().constBits());
}

void BM_MemcpyPlotImage(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 4;
    // Both vectors are written here, so first-touch page faults fall outside the timed copies of
    // 800 * 300 * 4 = 960000 bytes.
    std::vector<unsigned char> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_AppendPoint);
BENCHMARK(BM_Composed);
BENCHMARK(BM_MemcpyPlotImage);

} // namespace

int main(int argc, char** argv)
{
    // Must precede the QApplication constructor, which loads the platform plugin; a value already
    // set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
