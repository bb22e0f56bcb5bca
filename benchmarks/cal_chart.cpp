// Drawing a calibration figure (8 series of 200 frequency points, spline curves, legend) and
// writing it as PNG, against Qt's own PNG writer on the same picture.
#include "calibration/report/CalChart.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The static makes the folder on the first call and gives the same path to each later one; main
// removes it after the benchmarks.
std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / "korvel-bench-calchart";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

// The raw pointers in series point at objects that owned keeps alive. They stay valid when owned
// grows, because only the unique_ptrs move.
struct Figure
{
    CCalChart chart;
    std::vector<std::unique_ptr<CCalDataSeries>> owned;
    std::vector<CCalDataSeries*> series;

    Figure()
    {
        chart.m_title = "Frequency response";
        for (int k = 0; k < 8; ++k) {
            auto s = std::make_unique<CCalDataSeries>();
            for (int i = 0; i < 200; ++i) {
                CCalDataPoint p;
                // Points are spaced evenly on a logarithmic axis: i = 0 gives 0.1 MHz and i = 199
                // gives 100 MHz.
                p.frequency = 0.1e6 * std::pow(1000.0, i / 199.0);
                // Each series lies 0.5 below the one before and has dropped 6 more at 60 MHz: k =
                // 2 gives -1 - 6 = -7 there.
                p.error = -0.5 * k - 6.0 * std::pow(p.frequency / 60e6, 2.0);
                p.status = CCalDataPoint::kPass;
                s->Add(p);
            }
            chart.m_legendNames[k] = "Channel " + std::to_string(k + 1) + " 50 Ohm";
            // The pointer is taken before the move, which leaves s null.
            series.push_back(s.get());
            owned.push_back(std::move(s));
        }
    }
};

void BM_CalChartDrawPng(benchmark::State& state)
{
    Figure f;
    const auto path = Folder() / "figure.png";
    for (auto _ : state) {
        if (f.chart.Draw(path, f.series) != 1) {
            state.SkipWithError("Draw failed");
        }
    }
}

// Drawing and the row conversion, with a BMP to /dev/null standing in for the file.
void BM_CalChartDrawOnly(benchmark::State& state)
{
    Figure f;
    for (auto _ : state) {
        if (f.chart.Draw("/dev/null", f.series) != 1) {
            state.SkipWithError("Draw failed");
        }
    }
}

// The reference: Qt's PNG writer on the same picture.
void BM_QImageSavePng(benchmark::State& state)
{
    Figure f;
    // This untimed draw makes the picture that Image() returns. The conversion is also done ahead
    // of the loop, so only the encoding and file writing are timed.
    f.chart.Draw("/dev/null", f.series);
    const QImage image = f.chart.Image().convertToFormat(QImage::Format_RGB888);
    const QString path = QString::fromStdString((Folder() / "qt.png").string());
    for (auto _ : state) {
        if (!image.save(path, "PNG")) {
            state.SkipWithError("QImage::save failed");
        }
    }
}

BENCHMARK(BM_CalChartDrawPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalChartDrawOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageSavePng)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application object is built, since Qt picks its platform plugin then; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing, so the exit code stays 0.
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
