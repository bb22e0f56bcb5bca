/*
 * Renders charts to image files and checks single pixels, file headers, layout rectangles and log
 * lines. A test fills the public fields of a chart, passes an array of series pointers to
 * RenderToPng, and then reads either the file or the chart's own image. The plot rectangle is only
 * meaningful after rendering, and the helper that turns axis values into pixels depends on it.
 * Other tests compare whole pictures, to show that a setting has an effect or has none, or that
 * threads do not disturb each other.
 */
#include "core/Chart.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using korvel::test::LogCapture;
using korvel::test::ReadFileBytes;
using korvel::test::TempHome;

namespace {

// The series values in the comments hold red in the low byte, so 0xFF0000 is blue. qRgb sets alpha
// to 255, which is also what QImage::pixel returns for an RGB32 image, so the two compare
// directly.
constexpr QRgb kBlue = qRgb(0, 0, 255);         // series 0, 0xFF0000
constexpr QRgb kMagenta = qRgb(255, 0, 255);    // series 1, 0xFF00FF
constexpr QRgb kPlotGrey = qRgb(192, 192, 192); // plot area, 0xC0C0C0

CChartSeries Line(std::string name, std::initializer_list<CChartPoint> points)
{
    CChartSeries s;
    s.m_name = std::move(name);
    s.m_points = points;
    return s;
}

// One common pixel format lets images from different file types be compared with ==. A file that
// cannot be read gives a null image.
QImage Load(const std::filesystem::path& path)
{
    return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
}

// Pixel of a point in axis units (0..100 on both axes by default).
QPoint At(const CChart& c, double x, double y)
{
    // Call this after rendering, which sets the plot rectangle. Rows grow downwards, so y is
    // measured up from the bottom edge. With left 100 and width 400 on a 0..100 axis, x = 25 gives
    // column 200; fractions are cut off.
    const auto& r = c.m_plotRect;
    return QPoint(static_cast<int>(r.left + r.Width() * (x - c.m_xMin) / (c.m_xMax - c.m_xMin)),
                  static_cast<int>(r.bottom - r.Height() * (y - c.m_yMin) / (c.m_yMax - c.m_yMin)));
}

// Searches a square of 2 * radius + 1 pixels a side, 3 x 3 by default, to allow for rounding of
// line positions. The point must lie at least radius pixels inside the image, because pixel()
// needs valid coordinates.
bool Near(const QImage& image, QPoint p, QRgb colour, int radius = 1)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            if (image.pixel(p.x() + dx, p.y() + dy) == colour) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

TEST(Chart, PngHasTheChartsSizeAxesAndSeries)
{
    TempHome home;
    CChart chart;
    chart.m_title = "Transfer rate";
    chart.m_xAxisTitle = "Time (s)";
    chart.m_yAxisTitle = "MB/s";
    CChartSeries a = Line("Disk", {{0, 0}, {100, 100}});
    CChartSeries b = Line("Bus", {{0, 80}, {50, 80}, {100, 80}});
    CChartSeries* series[] = {&a, &b};
    const auto path = home.Temp() / "chart.png";
    ASSERT_EQ(chart.RenderToPng(path, series), 1);

    const std::string file = ReadFileBytes(path);
    // The PNG signature takes 8 bytes, the chunk length and type 8, width and height 4 each. That
    // puts the bit depth at offset 24 and the colour type at 25, so the size check must come
    // before those reads.
    ASSERT_GT(file.size(), 29u);
    EXPECT_EQ(file.substr(1, 3), "PNG");
    EXPECT_EQ(file[24], 8); // 8 bits per channel
    EXPECT_EQ(file[25], 2); // RGB: 24 bits per pixel

    const QImage image = Load(path);
    // 6.5 x 4 inches at 96 pixels per inch, the width rounded up to 32 pixels.
    ASSERT_EQ(image.size(), QSize(640, 384));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));

    const auto& plot = chart.m_plotRect;
    // Titles, labels and the legend take room from the plot; the margin is 19 pixels.
    EXPECT_GT(plot.top, 19);
    EXPECT_GT(plot.left, 19);
    EXPECT_LT(plot.bottom, 384 - 19);
    EXPECT_GT(chart.m_legendRect.Width(), 0);
    EXPECT_EQ(chart.m_legendRect.right,
              plot.right + chart.m_legendRect.Width() + (chart.m_legendRect.left - plot.right));
    EXPECT_LT(chart.m_legendRect.right, 640 - 19);

    // Frame, grid line and tick below the plot, plot fill.
    EXPECT_EQ(image.pixel(plot.left, (plot.top + plot.bottom) / 2), qRgb(0, 0, 0));
    // The right edge of the rectangle is exclusive, so the last column of the frame is right - 1.
    EXPECT_EQ(image.pixel(plot.right - 1, plot.top + 5), qRgb(0, 0, 0));
    const int grid = plot.left + static_cast<int>(std::lround(plot.Width() * 0.3));
    // The tick covers m_tickLength rows starting at plot.bottom: its last row is black and the row
    // after it is white again.
    EXPECT_EQ(image.pixel(grid, plot.bottom + chart.m_tickLength - 1), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(grid, plot.bottom + chart.m_tickLength), qRgb(255, 255, 255));
    // At x = 35 the diagonal is at y = 35 and the flat series at 80, so neither covers this pixel
    // and the plain fill must show.
    EXPECT_EQ(image.pixel(At(chart, 35, 45)), kPlotGrey);

    // The diagonal series and its markers; the flat one in the second colour.
    EXPECT_TRUE(Near(image, At(chart, 25, 25), kBlue));
    EXPECT_TRUE(Near(image, At(chart, 75, 75), kBlue));
    EXPECT_EQ(image.pixel(At(chart, 50, 80)), kMagenta);
    EXPECT_TRUE(Near(image, At(chart, 25, 80), kMagenta));
    // The legend shows both colours.
    bool blue = false, magenta = false;
    for (int y = chart.m_legendRect.top; y < chart.m_legendRect.bottom; ++y) {
        for (int x = chart.m_legendRect.left; x < chart.m_legendRect.right; ++x) {
            blue |= image.pixel(x, y) == kBlue;
            magenta |= image.pixel(x, y) == kMagenta;
        }
    }
    EXPECT_TRUE(blue && magenta);
}

TEST(Chart, WithoutSeriesOrNamesThereIsNoLegend)
{
    TempHome home;
    CChart noSeries;
    ASSERT_EQ(noSeries.RenderToPng(home.Temp() / "empty.png", {}), 1);
    EXPECT_EQ(noSeries.m_legendRect.Width(), 0);
    // With no titles and no legend the plot reaches the margin on these three sides: right 621,
    // top 19 and bottom 365.
    EXPECT_EQ(noSeries.m_plotRect.right, 640 - 19);
    EXPECT_EQ(noSeries.m_plotRect.top, 19);
    EXPECT_EQ(noSeries.m_plotRect.bottom, 384 - 19);

    CChart unnamed;
    // The series has points and is drawn, but its empty name gives the legend nothing to list.
    CChartSeries s = Line("", {{10, 10}, {20, 20}});
    CChartSeries* series[] = {&s};
    ASSERT_EQ(unnamed.RenderToPng(home.Temp() / "unnamed.png", series), 1);
    EXPECT_EQ(unnamed.m_legendRect.Width(), 0);
    EXPECT_EQ(unnamed.m_plotRect.right, 640 - 19);
}

TEST(Chart, SmoothingOnlyWhereASplineFits)
{
    TempHome home;
    // RenderToPng takes pointers to non-const series, so each render works on its own copy. The
    // returned image is a deep copy because the chart ends with the call. Markers are off, which
    // leaves the lines as the only possible difference.
    auto render = [&](const CChartSeries& s, int smooth) {
        CChart chart;
        chart.m_smooth = smooth;
        chart.m_markers = 0;
        CChartSeries copy = s;
        CChartSeries* series[] = {&copy};
        EXPECT_EQ(chart.RenderToPng(home.Temp() / "s.png", series), 1);
        return chart.Image().copy();
    };
    // Two points: a straight line either way.
    const CChartSeries two = Line("", {{10, 10}, {90, 70}});
    EXPECT_EQ(render(two, 1), render(two, 0));
    // As many points as a quarter of the plot's width, or more: straight lines.
    CChartSeries dense;
    // This makes 201 points. Between margins of 19 pixels the plot is at most 602 pixels wide, a
    // quarter of which is about 150, so the series is over the limit for smoothing.
    for (int i = 0; i <= 200; ++i) {
        dense.m_points.push_back({i * 0.5, 50 + 40 * std::sin(i * 0.2)});
    }
    EXPECT_EQ(render(dense, 1), render(dense, 0));
    // A few points bend into a curve.
    const CChartSeries few = Line("", {{0, 10}, {25, 90}, {50, 10}, {75, 90}, {100, 10}});
    // Without this case the equalities above would also hold if m_smooth had no effect at all.
    EXPECT_NE(render(few, 1), render(few, 0));
}

TEST(Chart, SmoothCurvePassesThroughItsPoints)
{
    TempHome home;
    CChart chart;
    chart.m_smooth = 1;
    chart.m_markers = 0;
    CChartSeries s = Line("", {{0, 10}, {30, 90}, {60, 20}, {100, 50}});
    CChartSeries* series[] = {&s};
    ASSERT_EQ(chart.RenderToPng(home.Temp() / "curve.png", series), 1);
    const QImage& image = chart.Image();
    for (const CChartPoint& p : s.m_points) {
        // The point at x = 0 lies on the left edge of the plot, where the black frame is drawn, so
        // it is left out.
        if (p.x > 0) {
            EXPECT_TRUE(Near(image, At(chart, p.x, p.y), kBlue)) << p.x;
        }
    }
    // The curve bows above the straight line from (0, 10) to (30, 90) on its way to the peak.
    const QPoint straight = At(chart, 15, 50);
    // -1 means no blue pixel was found yet and also keeps the loop running. If the column holds
    // none, the first check below fails. Otherwise top is the highest curve pixel at x = 15, which
    // must be over 20 rows above the chord's midpoint at y = 50.
    int top = -1;
    for (int y = chart.m_plotRect.top; y < chart.m_plotRect.bottom && top < 0; ++y) {
        if (image.pixel(straight.x(), y) == kBlue) {
            top = y;
        }
    }
    EXPECT_GT(top, chart.m_plotRect.top);
    EXPECT_LT(top, straight.y() - 20);
}

TEST(Chart, TwelveColoursAndSevenMarkerShapes)
{
    TempHome home;
    CChart chart;
    // The vector has its full size before addresses are taken, so the pointers stay valid. Twelve
    // series stay empty and only move the index on: 12 % 12 picks colour 0 and 12 % 7 picks shape
    // 5.
    std::vector<CChartSeries> all(13);
    std::vector<CChartSeries*> series;
    for (auto& s : all) {
        series.push_back(&s);
    }
    all[12].m_points = {{50, 50}};
    ASSERT_EQ(chart.RenderToPng(home.Temp() / "markers.png", series), 1);
    const QImage& image = chart.Image();
    const QPoint c = At(chart, 50, 50);
    // Series 12: the colour of series 0 and the plus of shape 5.
    EXPECT_EQ(image.pixel(c), kBlue);
    // Pixels along both arms are coloured while the diagonal ones stay grey, which tells a plus
    // from a filled shape or a diagonal cross.
    EXPECT_EQ(image.pixel(c.x() + 2, c.y()), kBlue);
    EXPECT_EQ(image.pixel(c.x(), c.y() - 3), kBlue);
    EXPECT_EQ(image.pixel(c.x() + 2, c.y() + 2), kPlotGrey);
    EXPECT_EQ(image.pixel(c.x() - 2, c.y() - 2), kPlotGrey);
}

TEST(Chart, ExtensionChoosesTheFormat)
{
    TempHome home;
    CChart chart;
    const auto upper = home.Temp() / "CHART.PNG";
    ASSERT_EQ(chart.RenderToPng(upper, {}), 1);
    EXPECT_EQ(ReadFileBytes(upper).substr(1, 3), "PNG");
    const QImage png = Load(upper);
    // A name without an extension is written as BMP too.
    for (const char* name : {"chart.bmp", "chart"}) {
        const auto path = home.Temp() / name;
        ASSERT_EQ(chart.RenderToPng(path, {}), 1);
        const std::string file = ReadFileBytes(path);
        EXPECT_EQ(file.substr(0, 2), "BM") << name;
        // A file header of 14 bytes, an info header of 40 and the rows. A row takes 1920 bytes,
        // already a multiple of 4, so BMP adds no padding, and the total is 737334.
        EXPECT_EQ(file.size(), 14u + 40u + 640u * 3u * 384u) << name;
        QImage bmp;
        ASSERT_TRUE(bmp.loadFromData(reinterpret_cast<const uchar*>(file.data()),
                                     static_cast<int>(file.size()), "BMP"));
        // Equality with the PNG also fixes the order of rows and colour channels in the BMP.
        EXPECT_EQ(bmp.convertToFormat(QImage::Format_RGB32), png) << name;
    }
}

TEST(Chart, UnwritableImageFails)
{
    TempHome home;
    LogCapture log;
    CChart chart;
    const auto path = home.Temp() / "missing" / "chart.png";
    EXPECT_EQ(chart.RenderToPng(path, {}), 0);
    const auto lines = log.Lines();
    // A single failure gives two lines, first from opening the file and then from creating the
    // image.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[1259] fopen " + path.string() + " failed -- 2");
    EXPECT_EQ(lines[1], "[1091] Create " + path.string() + " failed -- No such file or directory");
}

TEST(Chart, SeriesOutsideTheAxesStayClipped)
{
    TempHome home;
    CChart chart;
    chart.m_xDataFactor = 1e-3; // x in milli-units
    // The factor brings 50000 to 50, the centre of the axis. The outer points scale to about -1e9
    // and 1e297 in x, with y as extreme, so coordinates must be limited before they become integer
    // pixels.
    CChartSeries s = Line("", {{-1e12, -1e300}, {50000, 50}, {1e300, 1e12}});
    CChartSeries* series[] = {&s};
    ASSERT_EQ(chart.RenderToPng(home.Temp() / "wild.png", series), 1);
    const QImage& image = chart.Image();
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(At(chart, 50, 50)), kBlue);
}

TEST(Chart, WorkerThreadsDrawTheSamePicture)
{
    TempHome home;
    // Each call has its own chart, file and output image. The lambda holds home by reference, so
    // both threads must be joined before home goes away; joining also makes it valid to read their
    // images.
    auto draw = [&](const char* name, QImage& out) {
        CChart chart;
        chart.m_title = "Report";
        CChartSeries s = Line("Gain", {{0, 20}, {40, 60}, {100, 30}});
        CChartSeries* series[] = {&s};
        if (chart.RenderToPng(home.Temp() / name, series) == 1) {
            out = chart.Image().copy();
        }
    };
    QImage here, first, second;
    std::thread a(draw, "a.png", std::ref(first));
    std::thread b(draw, "b.png", std::ref(second));
    draw("here.png", here);
    a.join();
    b.join();
    // Null images compare equal, so three failed renders would pass the comparisons without this
    // check.
    ASSERT_FALSE(here.isNull());
    EXPECT_EQ(first, here);
    EXPECT_EQ(second, here);
}

TEST(Chart, AxesWhoseTicksCannotBeSteppedAreRefused)
{
    TempHome home;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The refused cases cover steps that never advance, bounds that are not finite and too many
    // ticks. 100 / 1e-3 is exactly 100000 ticks and is drawn; 100.001 / 1e-3 is one more and is
    // refused. A reversed axis counts as drawable, though it has no ticks.
    const struct
    {
        double min, max, step;
        bool drawn;
    } cases[] = {
        {0, 100, 0, false},
        {0, 100, -10, false},
        {0, 100, nan, false},
        {0, 100, inf, false},
        {0, inf, 10, false},
        {-inf, 100, 10, false},
        {0, 100, 1e-9, false},         // 1e11 ticks
        {0, 100.001, 1e-3, false},     // just past 100000
        {-1e308, 1e308, 1e300, false}, // the span overflows
        {1e20, 1e20, 1, false},        // the step is lost
        {5, 5, 1, false},              // no span
        {0, 100, 1e-3, true},
        {0, 100, 1000, true},
        {100, 0, 10, true}, // a bound, few, none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " step " << c.step);
        // Only one axis gets the values of the case; the other keeps its defaults, so a refusal is
        // due to the axis under test.
        for (const bool onX : {true, false}) {
            LogCapture log;
            CChart chart;
            (onX ? chart.m_xMin : chart.m_yMin) = c.min;
            (onX ? chart.m_xMax : chart.m_yMax) = c.max;
            (onX ? chart.m_xStep : chart.m_yStep) = c.step;
            const auto path = home.Temp() / "axes.bmp";
            // Cases share one path. A file left by an earlier case would make the exists() check
            // below meaningless.
            std::filesystem::remove(path);
            EXPECT_EQ(chart.RenderToPng(path, {}), c.drawn ? 1 : 0) << (onX ? "x" : "y");
            EXPECT_EQ(std::filesystem::exists(path), c.drawn);
            const auto lines = log.Lines();
            if (!c.drawn) {
                ASSERT_EQ(lines.size(), 1u);
                // The message starts with the x values even when y is the bad axis, so one prefix
                // serves both rounds.
                EXPECT_EQ(lines[0].rfind("[1095] Chart axes out of range -- x ", 0), 0u) << lines[0];
            }
        }
    }
}
