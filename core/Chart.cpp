/*
 * Draws a line chart into an in-memory image and hands it to the shared writer. RenderToPng checks
 * the axes, creates the image and fonts on first use, lets Layout divide the area, and then paints
 * titles, legend, grid and curves in that order. Layout and the drawing code share m_plotRect and
 * m_legendRect, and the space one reserves must match the offsets the other draws at. The image
 * and the work buffers are members, so one chart object can serve only one rendering at a time.
 */
#include "core/Chart.h"

#include "core/ChartDrawing.h"
#include "core/LogFile.h"
#include "core/Spline.h"
#include "platform/Format.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// The precision is passed as the "*" argument: 7.26 with 1 decimal gives "7.3".
QString FixedText(double value, int decimals)
{
    return QString::fromStdString(platform::Format("%.*lf", decimals, value));
}

} // namespace

CChart::CChart() = default;

CChart::~CChart() = default;

// Runs until it has succeeded once. Changes to the size, font face or font sizes after that have
// no effect on the picture, because image and fonts are kept.
bool CChart::Initialise()
{
    const int dpi = Dpi();
    QImage image = CreateChartImage(m_width, m_height, dpi);
    if (image.isNull()) {
        return false;
    }
    // Taken from the image, not from m_width, since the width in pixels is rounded up.
    m_bitmapRect = {0, 0, image.width(), image.height()};
    m_image = std::move(image);

    m_titleFont = MakeChartFont(m_fontFace, m_titleFontSize, true, dpi);
    m_xAxisTitleFont = MakeChartFont(m_fontFace, m_axisTitleFontSize, true, dpi);
    m_yAxisTitleFont = MakeChartFont(m_fontFace, m_axisTitleFontSize, true, dpi);
    m_tickLabelFont = MakeChartFont(m_fontFace, m_tickLabelFontSize, false, dpi);
    m_legendFont = MakeChartFont(m_fontFace, m_legendFontSize, false, dpi);
    // Half the label size in points, turned into pixels: 8 / 2 = 4 points at 96 dpi give 5.
    m_tickLength = ChartMulDiv(m_tickLabelFontSize / 2, dpi, 72);
    m_initialised = 1;
    return true;
}

// Starts again from the bitmap's bounds on every rendering, because titles, m_yMax and series
// names may have changed. The legend comes last: it is centred on the height the titles leave and
// takes its width from the plot.
void CChart::Layout(std::span<CChartSeries* const> series)
{
    const int dpi = Dpi();
    const int m = static_cast<int>(dpi * m_margin);
    m_margins = {m, m, m, m};
    m_plotRect = {m_bitmapRect.left + m, m_bitmapRect.top + m, m_bitmapRect.right - m,
                  m_bitmapRect.bottom - m};

    if (!m_title.empty()) {
        // DrawChartTitles puts the title exactly two font heights above the plot, which is the
        // room made here.
        m_plotRect.top += 2 * QFontMetrics(m_titleFont, &m_image).height();
    }
    if (!m_yAxisTitle.empty()) {
        m_plotRect.left += 2 * QFontMetrics(m_yAxisTitleFont, &m_image).height();
    }
    const QFontMetrics tick(m_tickLabelFont, &m_image);
    m_plotRect.left +=
        tick.horizontalAdvance(QStringLiteral(" -") + FixedText(m_yMax * m_yLabelFactor, m_yDecimals));
    if (!m_xAxisTitle.empty()) {
        // The x title starts 2.5 font heights below the plot and is one high, hence 3.5.
        m_plotRect.bottom -= 7 * QFontMetrics(m_xAxisTitleFont, &m_image).height() / 2;
    }

    // A legend width of 0 tells RenderToPng to draw no legend; both early returns below rely on
    // it.
    m_legendRect = {};
    if (series.empty()) {
        return;
    }
    const QFontMetrics legend(m_legendFont, &m_image);
    const int h = legend.height() + legend.leading();
    int w = 0;
    for (const CChartSeries* s : series) {
        w = std::max(w, legend.horizontalAdvance(QString::fromStdString(s->m_name)));
    }
    // When every name is empty the plot keeps its full width.
    if (w <= 0) {
        return;
    }
    PlaceChartLegend(m_plotRect, m_legendRect, h, w, static_cast<int>(dpi * m_legendLineLength),
                     static_cast<int>(series.size()));
}

// The series pointers are dereferenced unchecked, so each must be valid for the whole call. On
// failure the return is 0, and a picture already drawn stays in m_image even if writing it fails.
int CChart::RenderToPng(const std::filesystem::path& path, std::span<CChartSeries* const> series)
{
    // An axis of no span has no scale to place points on.
    if (!CheckChartAxes({m_xMin, m_xMax, m_xStep, false, m_yMin, m_yMax, m_yStep, true})) {
        return 0;
    }
    if (!m_initialised && !Initialise()) {
        return 0;
    }
    QPainter p;
    if (!p.begin(&m_image)) {
        LogPrintf("[1082] CreateCompatibleDC failed -- %d", EINVAL);
        return 0;
    }
    Layout(series);
    const QColor background = platform::ColorRefToQColor(m_backgroundColor);
    const QColor frame = platform::ColorRefToQColor(m_frameColor);
    const QPen framePen(frame, 1);
    const Rect& plot = m_plotRect;

    // Wipes the previous rendering, or the undefined pixels of a new image.
    p.fillRect(QRect(0, 0, m_bitmapRect.Width(), m_bitmapRect.Height()), background);
    // Texts are drawn opaque on the background colour.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(background);
    p.setPen(platform::ColorRefToQColor(m_textColor));

    DrawChartTitles(p, m_image, plot, m_margins.left,
                    {m_title, m_titleFont, m_xAxisTitle, m_xAxisTitleFont, m_yAxisTitle, m_yAxisTitleFont});

    const int dpi = Dpi();
    // Must equal the sample length Layout passes to PlaceChartLegend, or the names no longer fit
    // the box.
    const int lineLength = static_cast<int>(dpi * m_legendLineLength);
    if (m_legendRect.Width() > 0) {
        const QFontMetrics fm(m_legendFont, &m_image);
        const int h = fm.height() + fm.leading();
        p.setPen(framePen);
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline covers one pixel more than the rectangle's size, so 1 is taken off
        // to stay inside the exclusive right and bottom edges.
        p.drawRect(
            QRect(m_legendRect.left, m_legendRect.top, m_legendRect.Width() - 1, m_legendRect.Height() - 1));
        for (std::size_t i = 0; i < series.size(); ++i) {
            // One blank line stays above the first row; PlaceChartLegend counts it in the height.
            const int y = m_legendRect.top + h + static_cast<int>(i) * h;
            p.setPen(platform::ColorRefToQColor(m_textColor));
            DrawChartText(p, m_legendFont, m_legendRect.left + 2 * h + lineLength, y,
                          QString::fromStdString(series[i]->m_name));
            // Colours repeat after 12 series and markers after 7, so a pair of both recurs only
            // after 84. DrawSeries uses the same remainders, which keeps legend and curves in
            // step.
            const QColor colour = platform::ColorRefToQColor(m_seriesColors[i % m_seriesColors.size()]);
            p.setPen(QPen(colour, 1));
            p.setBrush(colour);
            const int mid = y + fm.height() / 2;
            const int x0 = m_legendRect.left + h;
            ChartLineTo(p, x0, mid, x0 + lineLength, mid);
            if (m_markers) {
                DrawMarker(p, static_cast<int>(i % 7), x0 + lineLength / 2, mid);
            }
        }
    }

    p.setPen(framePen);
    p.setBrush(platform::ColorRefToQColor(m_plotColor));
    p.drawRect(QRect(plot.left, plot.top, plot.Width() - 1, plot.Height() - 1));
    p.setBrush(Qt::NoBrush);

    const QFontMetrics tick(m_tickLabelFont, &m_image);
    const double xRange = m_xMax - m_xMin;
    const double yRange = m_yMax - m_yMin;
    for (double x = m_xMin; x <= m_xMax; x += m_xStep) {
        const int px = plot.left + static_cast<int>(std::lround(plot.Width() * (x - m_xMin) / xRange));
        // One line serves as both grid line and tick, running on below the plot.
        ChartLineTo(p, px, plot.top, px, plot.bottom + m_tickLength);
    }
    p.setPen(platform::ColorRefToQColor(m_textColor));
    // The extra tenth of a step saves the last label from rounding in the repeated additions: from
    // 0 to 0.3 by 0.1 the fourth x is 0.30000000000000004, above 0.3 but below 0.31.
    for (double x = m_xMin; x < m_xMax + 0.1 * m_xStep; x += m_xStep) {
        const int px = plot.left + static_cast<int>(std::lround(plot.Width() * (x - m_xMin) / xRange));
        const QString text = FixedText(x, m_xDecimals);
        DrawChartText(p, m_tickLabelFont, px - tick.horizontalAdvance(text) / 2, plot.bottom + tick.height(),
                      text);
    }
    const int gap = tick.horizontalAdvance(QStringLiteral("  -"));
    for (double y = m_yMin; y <= m_yMax; y += m_yStep) {
        // Pixel rows grow downwards, so values are measured up from the bottom edge.
        const int py = plot.bottom - static_cast<int>(plot.Height() * (y - m_yMin) / yRange);
        p.setPen(framePen);
        ChartLineTo(p, plot.left - m_tickLength, py, plot.right, py);
        p.setPen(platform::ColorRefToQColor(m_textColor));
        // The factor changes only the printed number; m_yMin, m_yMax and m_yStep stay in the
        // data's units.
        const QString text = FixedText(y * m_yLabelFactor, m_yDecimals);
        DrawChartText(p, m_tickLabelFont, plot.left - gap - tick.horizontalAdvance(text),
                      py - tick.height() / 2, text);
    }

    p.setBackgroundMode(Qt::TransparentMode);
    // Points beyond the axes are not filtered out; the clip cuts their lines at the plot's edge.
    p.setClipRect(QRect(plot.left, plot.top, plot.Width(), plot.Height()));
    for (std::size_t i = 0; i < series.size(); ++i) {
        DrawSeries(p, *series[i], static_cast<int>(i));
    }
    p.setClipping(false);
    // The painter must let go of m_image before the image is read for saving.
    p.end();
    return Save(path);
}

void CChart::DrawSeries(QPainter& p, const CChartSeries& series, int index)
{
    const QColor colour =
        platform::ColorRefToQColor(m_seriesColors[static_cast<std::size_t>(index) % m_seriesColors.size()]);
    const int shape = index % 7;
    p.setPen(QPen(colour, 1));
    p.setBrush(colour);

    const Rect& plot = m_plotRect;
    const double xRange = m_xMax - m_xMin;
    const double yRange = m_yMax - m_yMin;
    const std::size_t count = series.m_points.size();
    // Smooths only when there are more than four pixels per point: a plot 500 wide smooths 124
    // points but not 125.
    const bool smooth = m_smooth && static_cast<long long>(count) * 4 < plot.Width();

    // Pixel curve: columns truncated as GDI takes them, rows kept exact for the spline.
    m_columns.clear();
    m_rows.clear();
    int lastColumn = 0;
    for (const CChartPoint& point : series.m_points) {
        // x bounds are compared with scaled data, so they are in units after m_xDataFactor.
        const double px = plot.left + plot.Width() * (point.x * m_xDataFactor - m_xMin) / xRange;
        const double py = plot.bottom - plot.Height() * (point.y - m_yMin) / yRange;
        const int column = ChartPixel(px);
        // The spline needs strictly rising columns. A point in the same column as the last kept
        // one, or left of it, is dropped; without smoothing every point stays.
        if (smooth && !m_columns.empty() && column <= lastColumn) {
            continue;
        }
        lastColumn = column;
        m_columns.push_back(smooth ? column : px);
        m_rows.push_back(py);
    }
    const int kept = static_cast<int>(m_columns.size());
    if (kept == 0) {
        return;
    }
    bool spline = false;
    // With fewer than three points, or if the spline fails, the points are joined by straight
    // lines.
    if (smooth && kept >= 3) {
        m_d2.resize(static_cast<std::size_t>(kept));
        spline = SplineSecondDerivatives(m_columns.data(), m_rows.data(), kept, m_d2.data()) == 1;
    }

    m_path.clear();
    m_path.append(QPoint(ChartPixel(m_columns[0]), ChartPixel(m_rows[0])));
    for (int i = 1; i < kept; ++i) {
        const int c = ChartPixel(m_columns[i]);
        if (spline) {
            const int prev = ChartPixel(m_columns[i - 1]);
            const double span = c - prev;
            // Starts after the previous point, which is already in the path. ChartPixel's bounds
            // on the columns also bound this loop.
            for (int l = prev + 1; l <= c; ++l) {
                const double b = (l - prev) / span;
                const double a = 1.0 - b;
                // Linear interpolation plus a curvature term that vanishes at both ends, so the
                // curve meets every kept point. Midway, a = b = 0.5 and both second derivatives
                // weigh -0.375.
                const double y =
                    a * m_rows[i - 1] + b * m_rows[i] +
                    ((a * a * a - a) * m_d2[i - 1] + (b * b * b - b) * m_d2[i]) * span * span / 6.0;
                m_path.append(QPoint(l, ChartPixel(y)));
            }
        } else {
            m_path.append(QPoint(c, ChartPixel(m_rows[i])));
        }
    }
    // A single point has no line and shows only as a marker, if markers are on.
    if (m_path.size() > 1) {
        p.drawPolyline(m_path);
    }
    if (m_markers) {
        for (int i = 0; i < kept; ++i) {
            DrawMarker(p, shape, ChartPixel(m_columns[i]), ChartPixel(m_rows[i]));
        }
    }
}

void CChart::DrawMarker(QPainter& p, int shape, int x, int y)
{
    DrawChartMarker(p, shape, x, y, m_markerHalfSize);
}

int CChart::Save(const std::filesystem::path& path)
{
    return SaveChartImage(m_image, path, m_dib);
}
