// Rendering a 1000-point chart and writing it as PNG, against Qt's own PNG writer on the same
// picture.
#include "core/Chart.h"
#include "core/SaveDibAsPng.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// The folder is made on the first call and the same path is returned afterwards. main deletes it
// with its contents once the benchmarks have run.
std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / "korvel-bench-chart";
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}

CChartSeries Wave(int points)
{
    CChartSeries s;
    s.m_name = "Throughput";
    s.m_points.reserve(static_cast<std::size_t>(points));
    for (int i = 0; i < points; ++i) {
        // Dividing by points - 1 puts the last point exactly at 100: with 1000 points, i = 999
        // gives 100.0 * 999 / 999. At least two points are needed, since one would give 0.0 / 0.
        const double x = 100.0 * i / (points - 1);
        // The product of sine and cosine stays within -1 to 1, so y stays between 10 and 90.
        s.m_points.push_back({x, 50.0 + 40.0 * std::sin(x * 0.3) * std::cos(x * 0.05)});
    }
    return s;
}

void Configure(CChart& chart)
{
    chart.m_title = "Transfer rate";
    chart.m_xAxisTitle = "Time (s)";
    chart.m_yAxisTitle = "MB/s";
}

void BM_ChartRenderToPng(benchmark::State& state)
{
    CChart chart;
    Configure(chart);
    CChartSeries wave = Wave(1000);
    // The array holds a pointer to wave, so wave must outlive the render calls.
    CChartSeries* series[] = {&wave};
    const auto path = Folder() / "chart.png";
    for (auto _ : state) {
        if (chart.RenderToPng(path, series) != 1) {
            state.SkipWithError("RenderToPng failed");
        }
    }
}

// Drawing and the DIB conversion, with a BMP to /dev/null standing in for the file.
void BM_ChartRenderOnly(benchmark::State& state)
{
    CChart chart;
    Configure(chart);
    CChartSeries wave = Wave(1000);
    CChartSeries* series[] = {&wave};
    for (auto _ : state) {
        if (chart.RenderToPng("/dev/null", series) != 1) {
            state.SkipWithError("RenderToPng failed");
        }
    }
}

void BM_SaveDibAsPng(benchmark::State& state)
{
    CChart chart;
    Configure(chart);
    CChartSeries wave = Wave(1000);
    CChartSeries* series[] = {&wave};
    // One untimed render, so that Image() has a picture to hand over.
    chart.RenderToPng("/dev/null", series);
    // A 24-bit DIB stores blue first and, with a positive height, its bottom row first, hence
    // BGR888 and the vertical flip. Converting here keeps that cost out of the timed loop.
    const QImage top = chart.Image().convertToFormat(QImage::Format_BGR888).mirrored();
    platform::BitmapInfoHeader header;
    header.biWidth = top.width();
    header.biHeight = top.height();
    header.biBitCount = 24;
    // QImage pads each row to 4 bytes, as a DIB does, so this size includes the padding: a row 101
    // pixels wide takes 304 bytes, not 303.
    header.biSizeImage = static_cast<std::uint32_t>(top.sizeInBytes());
    const auto path = Folder() / "dib.png";
    for (auto _ : state) {
        if (SaveDibAsPng(path, header, top.constBits()) != 1) {
            state.SkipWithError("SaveDibAsPng failed");
        }
    }
}

// The reference: Qt's PNG writer on the same picture.
void BM_QImageSavePng(benchmark::State& state)
{
    CChart chart;
    Configure(chart);
    CChartSeries wave = Wave(1000);
    CChartSeries* series[] = {&wave};
    chart.RenderToPng("/dev/null", series);
    // Converted before the loop, so only encoding and writing are timed, from 24-bit pixels as in
    // the DIB case.
    const QImage image = chart.Image().convertToFormat(QImage::Format_RGB888);
    const QString path = QString::fromStdString((Folder() / "qt.png").string());
    for (auto _ : state) {
        if (!image.save(path, "PNG")) {
            state.SkipWithError("QImage::save failed");
        }
    }
}

BENCHMARK(BM_ChartRenderToPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartRenderOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDibAsPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QImageSavePng)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication picks its platform plugin while being constructed, so the variable must be
    // set before that. Offscreen needs no display; a value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // With an error code, remove_all reports a failed deletion without throwing.
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
