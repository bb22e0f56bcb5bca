/*
 * Draws calibration charts with CCalChart and checks the pixels, the files and the axis fields
 * that result. A test collects series in a Fixture, calls Draw, then reads the plot rectangle and
 * axis bounds back from the chart to work out where a point must lie. The image comes from the
 * chart itself or, in one test, from the written PNG decoded by a Python script. Points can be
 * located only after Draw, since the positions depend on the chart's rectangle.
 */
#include "calibration/report/CalChart.h"

#include "tests/support/LogCapture.h"
#include "tests/support/Python.h"
#include "tests/support/TempHome.h"

#include <QImage>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

using korvel::test::LogCapture;
using korvel::test::ReadFileBytes;
using korvel::test::TempHome;

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
// The hex values beside the colours hold blue in the high byte and red in the low byte, the
// reverse of qRgb's arguments: 0x000080 is red 128.
constexpr QRgb kBlue = qRgb(0, 0, 255);      // colour 0, 0xFF0000
constexpr QRgb kMagenta = qRgb(255, 0, 255); // colour 1, 0xFF00FF
constexpr QRgb kNavyRed = qRgb(128, 0, 0);   // colour 7, 0x000080

// Decodes the PNG with Python's zlib alone (chunks, inflate, the five row filters), as any
// reader of the report would, and loads the RGB rows it wrote.
QImage DecodePng(const TempHome& home, const std::filesystem::path& png)
{
    // A missing interpreter and a script that exits with an error both give a null image, which
    // the caller must test before it reads pixels.
    if (!korvel::test::HavePython("zlib")) {
        return {};
    }
    const auto raw = home.Temp() / "decoded.rgb";
    // The paths are pasted into Python string literals, so they must hold no quote or backslash. A
    // chunk takes 12 bytes beyond its body: length, kind and checksum. Each inflated row starts
    // with a filter byte, so a 640 pixel row takes 1921 bytes while its stride is 1920. The output
    // is width and height as little-endian 32-bit numbers, then the rows without filter bytes.
    const std::string script = R"PY(
import struct, zlib
data = open(")PY" + png.string() +
                               R"PY(", "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat = 8, b""
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    if kind == b"IHDR":
        w, h, depth, colour = struct.unpack(">IIBB", body[:10])
        assert depth == 8 and colour == 2
    elif kind == b"IDAT":
        idat += body
    pos += 12 + n
rows = zlib.decompress(idat)
stride = 3 * w
out, prev = bytearray(), bytearray(stride)
for y in range(h):
    f = rows[y * (stride + 1)]
    line = bytearray(rows[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b = prev[i]
        c = prev[i - 3] if i >= 3 else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += line
    prev = line
open(")PY" + raw.string() + R"PY(", "wb").write(struct.pack("<II", w, h) + out)
)PY";
    if (korvel::test::RunPythonScript(home.Temp(), script) != 0) {
        return {};
    }
    const std::string bytes = ReadFileBytes(raw);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::memcpy(&w, bytes.data(), 4);
    std::memcpy(&h, bytes.data() + 4, 4);
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB888);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Copied row by row because QImage pads scan lines to a multiple of four bytes: a width of
        // 641 takes 1923 bytes in the file but 1924 in the image.
        std::memcpy(image.scanLine(static_cast<int>(y)), bytes.data() + 8 + y * 3 * w, 3 * w);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

std::unique_ptr<CCalDataSeries> Series(std::initializer_list<std::pair<double, double>> points)
{
    auto s = std::make_unique<CCalDataSeries>();
    for (const auto& [hz, error] : points) {
        CCalDataPoint p;
        p.frequency = hz;
        p.error = error;
        p.status = CCalDataPoint::kPass;
        s->Add(p);
    }
    return s;
}

// Where the chart's formulas put a point, on the default log axis.
QPoint At(const CCalChart& c, double hz, double error)
{
    const auto& r = c.m_plotRect;
    // The scale turns hertz into axis units before the logarithm. On an axis from 0.1 to 100, 10
    // MHz gives (1 + 1) / (2 + 1), two thirds of the width.
    const double x = r.left + r.Width() * (std::log10(hz * c.m_xScale) - std::log10(c.m_xMin)) /
                                  (std::log10(c.m_xMax) - std::log10(c.m_xMin));
    // Image rows grow downwards, so the height is taken off the bottom edge. Equal y bounds would
    // divide by zero here.
    const double y = r.bottom - r.Height() * (error - c.m_yMin) / (c.m_yMax - c.m_yMin);
    // This has to hit the chart's own centre pixel: the checks that count 49 pixels with radius 3
    // leave no room for an offset of one.
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

// Matches exact colours only, so a blended edge pixel would not count. The area includes both its
// ends and must lie within the image.
int Count(const QImage& image, QRgb colour, QRect area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            n += image.pixel(x, y) == colour;
        }
    }
    return n;
}

// A square of side 2r + 1 around the point: radius 3 covers exactly a 7 x 7 marker, and the
// default 6 adds three pixels on each side.
QRect Around(QPoint p, int r = 6)
{
    return QRect(p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1);
}

struct Fixture
{
    TempHome home;
    // Draw takes raw pointers, so this vector keeps the series alive while the next one lists them
    // in the same order.
    std::vector<std::unique_ptr<CCalDataSeries>> owned;
    std::vector<CCalDataSeries*> series;
    void Add(std::unique_ptr<CCalDataSeries> s)
    {
        series.push_back(s.get());
        owned.push_back(std::move(s));
    }
};

} // namespace

TEST(CalChart, PngDecodedIndependentlyHasThePointsWhereTheyBelong)
{
    Fixture f;
    CCalChart chart;
    chart.m_title = "Frequency response";
    chart.m_legendNames = {{0, "A 50 Ohm"}, {1, "B 50 Ohm"}};
    f.Add(Series({{1e6, -3.0}}));
    f.Add(Series({{10e6, 0.0}}));
    const auto path = f.home.Temp() / "figure.png";
    ASSERT_EQ(chart.Draw(path, f.series), 1);
    const QImage image = DecodePng(f.home, path);
    if (image.isNull()) {
        GTEST_SKIP() << "/usr/bin/python3 with zlib is needed to decode the PNG";
    }
    ASSERT_EQ(image.size(), QSize(640, 384));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_GT(chart.m_legendRect.Width(), 0);
    EXPECT_LT(chart.m_plotRect.right, chart.m_legendRect.left);
    // 1 MHz is a third of the way along 0.1..100 MHz; -3 dB half way up -12..6 dB.
    const QPoint a = At(chart, 1e6, -3.0);
    EXPECT_EQ(image.pixel(a), kBlue);
    EXPECT_EQ(Count(image, kBlue, Around(a)), 49); // the 7 x 7 square, and nothing else near
    EXPECT_EQ(image.pixel(At(chart, 10e6, 0.0)), kMagenta);
}

TEST(CalChart, ColoursRepeatAfterTwelveAndMarkersAfterSeven)
{
    Fixture f;
    CCalChart chart;
    for (int k = 0; k < 13; ++k) {
        // The spread keeps the markers apart and inside the axes: the last point lies at 0.2 x
        // 1.6^12, about 56.3 MHz, and 2 dB. With one point per series no line crosses a marker.
        f.Add(Series({{0.2e6 * std::pow(1.6, k), -10.0 + k}}));
    }
    ASSERT_EQ(chart.Draw(f.home.Temp() / "many.bmp", f.series), 1);
    const QImage image = chart.Image();
    const QPoint first = At(chart, 0.2e6, -10.0);
    const QPoint eighth = At(chart, 0.2e6 * std::pow(1.6, 7), -3.0);
    const QPoint thirteenth = At(chart, 0.2e6 * std::pow(1.6, 12), 2.0);
    // Index 12 wraps to colour 12 mod 12 = 0, while index 7 keeps colour 7 but wraps to marker 7
    // mod 7 = 0.
    EXPECT_EQ(image.pixel(thirteenth), kBlue);
    EXPECT_EQ(image.pixel(eighth), kNavyRed);
    // The 8th draws the 1st's square; the 2nd a diamond of another size.
    EXPECT_EQ(Count(image, kNavyRed, Around(eighth, 4)), Count(image, kBlue, Around(first, 4)));
    EXPECT_NE(Count(image, kMagenta, Around(At(chart, 0.32e6, -9.0), 4)), 49);
}

TEST(CalChart, OnePointPerColumnAndSplineOnlyFromThree)
{
    Fixture f;
    CCalChart chart;
    chart.m_showMarkers = 1;
    // Three points in one pixel column: the first stays, as one marker without a line. A
    // skipped point is left out.
    auto column = Series({{1e6, -6.0}, {1.0001e6, 3.0}, {1.0002e6, 5.0}});
    CCalDataPoint skipped;
    skipped.frequency = 30e6;
    skipped.error = 0.0;
    skipped.status = CCalDataPoint::kSkippedStatus;
    column->Add(skipped);
    f.Add(std::move(column));
    // Two points with interpolation on: one straight segment.
    f.Add(Series({{0.2e6, -9.0}, {50e6, 3.0}}));
    ASSERT_EQ(chart.Draw(f.home.Temp() / "columns.bmp", f.series), 1);
    const QImage image = chart.Image();
    const QRect plot(chart.m_plotRect.left, chart.m_plotRect.top, chart.m_plotRect.Width(),
                     chart.m_plotRect.Height());
    // Counting over the whole plot shows that neither the later points of the column nor the
    // skipped one left a mark. The magenta line passes 1 MHz at about -5.5 dB, close to the blue
    // marker at -6 dB, so moving either series could cover blue pixels and break the count.
    EXPECT_EQ(Count(image, kBlue, plot), 49);
    EXPECT_EQ(Count(image, kBlue, Around(At(chart, 1e6, -6.0), 3)), 49);

    const QPoint p0 = At(chart, 0.2e6, -9.0);
    const QPoint p1 = At(chart, 50e6, 3.0);
    for (double t : {0.25, 0.5, 0.75}) {
        const QPoint mid(static_cast<int>(p0.x() + t * (p1.x() - p0.x())),
                         static_cast<int>(std::lround(p0.y() + t * (p1.y() - p0.y()))));
        // The 3 x 3 window absorbs the rounding of the line, while a curve that bulges further
        // would miss it.
        EXPECT_GT(Count(image, kMagenta, Around(mid, 1)), 0) << t;
    }
}

TEST(CalChart, LogGridAtEachDigitTicksAtDecades)
{
    Fixture f;
    CCalChart chart;
    ASSERT_EQ(chart.Draw(f.home.Temp() / "grid.bmp", {}), 1);
    const QImage image = chart.Image();
    const auto& r = chart.m_plotRect;
    EXPECT_EQ(chart.m_legendRect.Width(), 0); // no names: no legend, full width
    // The logarithm of 0.1 to 100 MHz runs from -1 to 2, hence the + 1 and the / 3.
    const auto column = [&](double mhz) {
        return r.left + static_cast<int>(std::lround(r.Width() * (std::log10(mhz) + 1.0) / 3.0));
    };
    std::set<int> lines;
    std::set<int> ticks;
    for (double decade : {0.1, 1.0, 10.0}) {
        // Stops at 9 because ten times a decade is the first digit of the next one; 100 is added
        // after the loop.
        for (int digit = 1; digit <= 9; ++digit) {
            lines.insert(column(decade * digit));
        }
        ticks.insert(column(decade));
    }
    lines.insert(column(100.0));
    ticks.insert(column(100.0));

    std::set<int> seenLines;
    std::set<int> seenTicks;
    for (int x = r.left + 1; x <= r.right; ++x) {
        if (x != r.right - 1 && image.pixel(x, r.top + 3) == kBlack) { // the frame's right edge
            seenLines.insert(x);
        }
    }
    // Ticks are sampled below the plot, with two pixels to spare on both sides so that the ticks
    // at the ends are seen.
    for (int x = r.left - 2; x <= r.right + 2; ++x) {
        if (image.pixel(x, r.bottom + 2) == kBlack) {
            seenTicks.insert(x);
        }
    }
    lines.erase(r.left); // under the frame
    lines.erase(r.right - 1);
    EXPECT_EQ(seenLines, lines);
    EXPECT_EQ(seenTicks, ticks);
}

TEST(CalChart, ExtensionPicksTheFormat)
{
    Fixture f;
    CCalChart chart;
    f.Add(Series({{1e6, 0.0}}));
    struct Case
    {
        const char* name;
        const char* magic;
    } const cases[] = {{"a.PNG", "\x89PNG"}, {"b.png", "\x89PNG"}, {"c.bmp", "BM"}, {"d", "BM"}};
    for (const Case& c : cases) {
        const auto path = f.home.Temp() / c.name;
        ASSERT_EQ(chart.Draw(path, f.series), 1) << c.name;
        EXPECT_EQ(ReadFileBytes(path).rfind(c.magic, 0), 0u) << c.name;
    }
}

TEST(CalChart, AxesFixedUpOrRefused)
{
    Fixture f;
    struct Fix
    {
        // These ranges have a maximum not above the minimum. A positive minimum is kept and the
        // maximum becomes ten times it, 5 to 50; otherwise the axis becomes 1 to 10.
        double min, max, fixedMin, fixedMax;
    } const fixes[] = {{0, 0, 1, 10}, {5, 5, 5, 50}, {-2, -3, 1, 10}};
    for (const Fix& c : fixes) {
        CCalChart chart;
        chart.m_xMin = c.min;
        chart.m_xMax = c.max;
        EXPECT_EQ(chart.Draw(f.home.Temp() / "fix.bmp", {}), 1) << c.min;
        EXPECT_EQ(chart.m_xMin, c.fixedMin);
        EXPECT_EQ(chart.m_xMax, c.fixedMax);
    }

    // A log axis from -1 (stepping by it never ends), y or linear x steps of 0: no image.
    struct Refused
    {
        const char* what;
        double xMin, yStep, xStep;
        int logX;
    } const refused[] = {
        {"log x from -1", -1.0, 3.0, 1.0, 1},
        {"y step 0", 0.1, 0.0, 1.0, 1},
        {"y step -3", 0.1, -3.0, 1.0, 1},
        {"linear x step 0", 0.1, 3.0, 0.0, 0},
    };
    for (const Refused& c : refused) {
        LogCapture log;
        CCalChart chart;
        chart.m_xMin = c.xMin;
        chart.m_yStep = c.yStep;
        chart.m_xStep = c.xStep;
        chart.m_logX = c.logX;
        const auto path = f.home.Temp() / "refused.png";
        // Clears the path so that the check below shows this Draw wrote no file; removing a
        // missing file is not an error.
        std::filesystem::remove(path);
        EXPECT_EQ(chart.Draw(path, {}), 0) << c.what;
        EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
        EXPECT_TRUE(log.HasLineStarting("[1095] Chart axes out of range -- x ")) << c.what;
    }

    // Equal y bounds: the frame and x grid, no point.
    CCalChart chart;
    chart.m_yMin = chart.m_yMax = 0.0;
    f.Add(Series({{1e6, 0.0}, {10e6, 0.0}}));
    ASSERT_EQ(chart.Draw(f.home.Temp() / "flat.bmp", f.series), 1);
    EXPECT_EQ(chart.Image().pixel(0, 0), qRgb(255, 255, 255));
    const auto& r = chart.m_plotRect;
    EXPECT_EQ(Count(chart.Image(), kBlue, QRect(r.left, r.top, r.Width(), r.Height())), 0);
}

TEST(CalChart, LinearAxisAndColourIndexes)
{
    Fixture f;
    CCalChart chart;
    chart.m_logX = 0;
    // Zero is a valid start for a linear axis. At assumes a log axis, so the positions are worked
    // out by hand below: 5 MHz lies at 5 / 10 of the width.
    chart.m_xMin = 0.0;
    chart.m_xMax = 10.0;
    chart.m_xStep = 2.0;
    chart.m_colorIndexes = {{0, 7}};
    f.Add(Series({{5e6, -3.0}}));
    f.Add(Series({{2.5e6, -3.0}})); // missing from the map: colour 0
    ASSERT_EQ(chart.Draw(f.home.Temp() / "linear.bmp", f.series), 1);
    const auto& r = chart.m_plotRect;
    const int y = static_cast<int>(r.bottom - r.Height() * 0.5);
    EXPECT_EQ(chart.Image().pixel(static_cast<int>(r.left + r.Width() * 0.5), y), kNavyRed);
    EXPECT_EQ(chart.Image().pixel(static_cast<int>(r.left + r.Width() * 0.25), y), kBlue);
}
