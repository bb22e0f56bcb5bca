/*
 * Supplies the building blocks of a chart: the image, fonts, text, legend box, integer line and
 * marker drawing, the axis check and the file writer. The functions keep no state between calls
 * and work on the painter, rectangles or buffer passed in. CheckChartAxes belongs before any grid
 * loop, since it refuses steps that would keep such a loop from ending. SaveChartImage comes last
 * and turns the finished image into the row layout both file writers take.
 */
#include "core/ChartDrawing.h"

#include "core/LogFile.h"
#include "core/SaveDibAsBmp.h"
#include "core/SaveDibAsPng.h"
#include "platform/BitmapInfoHeader.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <system_error>

QImage CreateChartImage(double widthInches, double heightInches, int dpi)
{
    // 6.5 inches at 96 dpi are 624 pixels, rounded up to 640; the height is only truncated.
    const int width = (static_cast<int>(widthInches * dpi) + 31) / 32 * 32;
    const int height = static_cast<int>(heightInches * dpi);
    QImage image;
    // A size of zero or less leaves the image null and ends in the same logged failure as a failed
    // allocation.
    if (width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_RGB32);
    }
    if (image.isNull()) {
        LogPrintf("[1083] CreateCompatibleBitmap failed -- %d", ENOMEM);
        return image;
    }
    // Resolution is stored per metre: 96 / 0.0254 rounds to 3780.
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

QFont MakeChartFont(const std::string& face, int points, bool bold, int dpi)
{
    QFont font(QString::fromStdString(face));
    font.setStyleHint(QFont::SansSerif);
    // Sizing in pixels keeps the text independent of the screen's own resolution: 10 points at 96
    // dpi give 13. Qt refuses a pixel size of 0, hence the minimum of 1.
    font.setPixelSize(std::max(1, ChartMulDiv(points, dpi, 72)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

void DrawChartText(QPainter& p, const QFont& font, int x, int y, const QString& text)
{
    if (text.isEmpty()) {
        return;
    }
    // The font must be set first, because the ascent is read from the painter's current font.
    // drawText wants the baseline, and adding the ascent turns the top edge into it.
    p.setFont(font);
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

void DrawChartTitles(QPainter& p, const QImage& image, const CChart::Rect& plot, int yTitleLeft,
                     const ChartTitles& titles)
{
    if (!titles.title.empty()) {
        const QString t = QString::fromStdString(titles.title);
        const QFontMetrics fm(titles.titleFont, &image);
        DrawChartText(p, titles.titleFont, plot.left + (plot.Width() - fm.horizontalAdvance(t)) / 2,
                      plot.top - 2 * fm.height(), t);
    }
    if (!titles.xTitle.empty()) {
        const QString t = QString::fromStdString(titles.xTitle);
        const QFontMetrics fm(titles.xFont, &image);
        DrawChartText(p, titles.xFont, plot.left + (plot.Width() - fm.horizontalAdvance(t)) / 2,
                      plot.bottom + 5 * fm.height() / 2, t);
    }
    if (!titles.yTitle.empty()) {
        const QString t = QString::fromStdString(titles.yTitle);
        const QFontMetrics fm(titles.yFont, &image);
        // The rotated text runs up from its origin, so it starts half its length below the middle.
        // For a plot from 100 to 300 and a text 80 long, y is 240 and the text ends at 160,
        // centred on 200.
        const int y = plot.top + (plot.bottom + fm.horizontalAdvance(t) - plot.top) / 2;
        // Keeps the shift and rotation from reaching later drawing.
        p.save();
        p.translate(yTitleLeft, y);
        p.rotate(-90.0); // runs upwards, its top to the left
        DrawChartText(p, titles.yFont, 0, 0, t);
        p.restore();
    }
}

void PlaceChartLegend(CChart::Rect& plot, CChart::Rect& legend, int lineHeight, int nameWidth,
                      int sampleLength, int rows)
{
    // One line height each before the sample, between sample and name, and after the name. With a
    // line height of 14, a sample of 19 and names of 60 the box is 121 wide and the plot loses
    // 149, leaving 14 free on either side.
    const int width = 3 * lineHeight + sampleLength + nameWidth;
    plot.right -= width + 2 * lineHeight;
    // The two extra lines are the blank ones above and below the rows.
    const int height = lineHeight * (rows + 2);
    legend.left = plot.right + lineHeight;
    legend.right = legend.left + width;
    legend.top = plot.top + (plot.Height() - height) / 2;
    legend.bottom = legend.top + height;
}

int ChartMulDiv(int number, int numerator, int denominator)
{
    // The product is formed in 64 bits so that it cannot overflow. The denominator must be
    // positive: the sign of the product alone picks the rounding, so 5 / 2 gives 3 and -5 / 2
    // gives -3.
    const long long product = static_cast<long long>(number) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

int ChartPixel(double v)
{
    // Written as a negated comparison so that NaN also lands here instead of reaching the cast,
    // where it would be undefined.
    if (!(v > -1.0e6)) {
        return -1000000;
    }
    return v > 1.0e6 ? 1000000 : static_cast<int>(v);
}

void ChartLineTo(QPainter& p, int x1, int y1, int x2, int y2)
{
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    if (dx == 0 && dy == 0) {
        return;
    }
    // Steps along the longer axis. From (0, 0) to (4, 2) n is 4 and the line ends at (3, 2); with
    // n = 1 only the start pixel is drawn, and a line of no length draws nothing.
    const int n = std::max(std::abs(dx), std::abs(dy));
    // Last pixel before the end on the dominant axis.
    const int ex = x1 + static_cast<int>(std::lround(double(dx) * (n - 1) / n));
    const int ey = y1 + static_cast<int>(std::lround(double(dy) * (n - 1) / n));
    p.drawLine(x1, y1, ex, ey);
}

void DrawChartMarker(QPainter& p, int shape, int x, int y, int s)
{
    switch (shape) {
    case 0:
        // With the one-pixel outline and s = 4 this covers x - 3 to x + 3, seven pixels centred on
        // x.
        p.drawRect(QRect(x - s + 1, y - s + 1, 2 * s - 2, 2 * s - 2));
        break;
    case 1: {
        const QPoint diamond[] = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}};
        p.drawPolygon(diamond, 4);
        break;
    }
    case 2:
        p.drawEllipse(QRect(x - s + 1, y - s + 1, 2 * s - 2, 2 * s - 2));
        break;
    case 3: {
        const QPoint triangle[] = {{x, y - s}, {x + s, y + s}, {x - s, y + s}};
        p.drawPolygon(triangle, 3);
        break;
    }
    case 4:
        // The end pixel is left out, so aiming at x - s stops at x - s + 1, as far from the centre
        // as the start.
        ChartLineTo(p, x + s - 1, y + s - 1, x - s, y - s);
        ChartLineTo(p, x + s - 1, y - s + 1, x - s, y + s);
        break;
    case 5:
        ChartLineTo(p, x, y + s - 1, x, y - s);
        ChartLineTo(p, x + s - 1, y, x - s, y);
        break;
    // The star is the cross and the plus on top of each other; any other shape number ends here
    // too.
    default:
        DrawChartMarker(p, 4, x, y, s);
        DrawChartMarker(p, 5, x, y, s);
        break;
    }
}

namespace {

constexpr double kMaxGridLines = 100000.0;

// A step too small for the span (too many lines) or for the axis's magnitude (lost when
// added) would run for ages or for ever.
bool LinearAxisWalkable(double low, double high, double step)
{
    if (!std::isfinite(step) || step <= 0 || !std::isfinite(low) || !std::isfinite(high)) {
        return false;
    }
    // Dividing can overflow for huge bounds or tiny steps, which the finite test below catches.
    const double lines = (high - low) / step;
    // At 1e17 a step of 1 is lost in rounding and the loop would stand still. Both ends are tested
    // because precision differs with magnitude.
    return std::isfinite(lines) && lines <= kMaxGridLines && low + step != low && high + step != high;
}

// Nine lines a decade from the lowest value, which must be above 0 for the first step to move.
bool LogAxisWalkable(double low, double high)
{
    if (!std::isfinite(low) || !std::isfinite(high) || !(low > 0.0)) {
        return false;
    }
    // From 1 to 1000 is three decades, so 27 lines. With high at or below low there is nothing to
    // walk.
    return high <= low || 9.0 * std::log10(high / low) <= kMaxGridLines;
}

// Folds only A to Z, independent of the locale. A file named just ".png" has no extension by the
// rules of std::filesystem and does not match.
bool HasPngExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return ext == ".png";
}

} // namespace

bool CheckChartAxes(const ChartAxes& a)
{
    // A linear x axis must have a span in every case, since positions are divided by it; for y the
    // caller decides.
    const bool x = a.logX ? LogAxisWalkable(a.xMin, a.xMax)
                          : LinearAxisWalkable(a.xMin, a.xMax, a.xStep) && a.xMax != a.xMin;
    const bool y = LinearAxisWalkable(a.yMin, a.yMax, a.yStep) && (!a.requireYSpan || a.yMax != a.yMin);
    if (x && y) {
        return true;
    }
    LogPrintf("[1095] Chart axes out of range -- x %g..%g step %g, y %g..%g step %g", a.xMin, a.xMax,
              a.logX ? a.xMin : a.xStep, a.yMin, a.yMax, a.yStep);
    return false;
}

int SaveChartImage(const QImage& image, const std::filesystem::path& path, std::vector<std::uint8_t>& dib)
{
    const int width = image.width();
    const int height = image.height();
    platform::BitmapInfoHeader header;
    // A width of 650 becomes 656; images from CreateChartImage are multiples of 32 already and
    // keep theirs.
    header.biWidth = (width + 15) / 16 * 16;
    header.biHeight = height;
    header.biBitCount = 24;
    const std::uint32_t stride = platform::DibRowStride(header.biWidth, 24);
    header.biSizeImage = stride * static_cast<std::uint32_t>(height);
    try {
        dib.resize(header.biSizeImage);
    } catch (const std::bad_alloc&) {
        LogPrintf("[1089] Alloc %u bytes failed", header.biSizeImage);
        return 0;
    }
    // Bottom-up rows in B, G, R order; the padding stays zero.
    for (int row = 0; row < height; ++row) {
        // Reads each pixel as a 32-bit QRgb, so the image must be in a 32-bit format such as the
        // RGB32 of CreateChartImage.
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(row));
        // Image row 0 goes to the last row of the buffer.
        std::uint8_t* dst = dib.data() + static_cast<std::size_t>(height - 1 - row) * stride;
        for (int x = 0; x < width; ++x) {
            const QRgb px = src[x];
            *dst++ = static_cast<std::uint8_t>(qBlue(px));
            *dst++ = static_cast<std::uint8_t>(qGreen(px));
            *dst++ = static_cast<std::uint8_t>(qRed(px));
        }
    }
    const bool ok = HasPngExtension(path) ? SaveDibAsPng(path, header, dib.data()) == 1
                                          : SaveDibAsBmp(path, header, dib.data());
    if (!ok) {
        // Copied at once, because logging may itself change errno.
        const int error = errno;
        LogPrintf("[1091] Create %s failed -- %s", path.string(), std::generic_category().message(error));
        return 0;
    }
    return 1;
}
