/*
 * Draws data series as curves into an in-memory image and writes that image to a file. A draw
 * first repairs or rejects the axis bounds, then makes the surface if needed, computes the layout,
 * and paints background, titles, legend, grid and curves in that order, so later layers cover
 * earlier ones. The layout must come after the surface, because it measures text with the
 * surface's fonts, and before the painting, which takes its positions from the plot and legend
 * rectangles. Image, fonts and scratch vectors are kept between draws.
 */
#include "calibration/report/CalChart.h"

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

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString GText(double value)
{
    // The shortest form without trailing zeros: 0.1, 1 and 100 stay as they are.
    return QString::fromStdString(platform::Format("%g", value));
}

} // namespace

CCalChart::CCalChart() = default;

CCalChart::~CCalChart() = default;

bool CCalChart::CreateSurface()
{
    // Members change only once the image exists, and m_surfaceReady is set last, so a failed
    // attempt is repeated by the next Draw. After a success, new values for the size, font face or
    // font sizes have no effect while m_surfaceReady stays set.
    const int dpi = Dpi();
    QImage image = CreateChartImage(m_width, m_height, dpi);
    if (image.isNull()) {
        return false;
    }
    m_bitmapRect = {0, 0, image.width(), image.height()};
    m_image = std::move(image);

    m_titleFont = MakeChartFont(m_fontFace, m_titleFontSize, true, dpi);
    m_axisTitleFont = MakeChartFont(m_fontFace, m_axisTitleFontSize, true, dpi);
    m_verticalTitleFont = MakeChartFont(m_fontFace, m_axisTitleFontSize, true, dpi); // drawn turned upwards
    m_tickLabelFont = MakeChartFont(m_fontFace, m_tickLabelFontSize, false, dpi);
    m_legendFont = MakeChartFont(m_fontFace, m_legendFontSize, false, dpi);
    // Half the label size, converted from points to pixels: 8 points give 4, which is about 5
    // pixels at 96 dpi.
    m_tickLength = ChartMulDiv(m_tickLabelFontSize / 2, dpi, 72);
    m_surfaceReady = 1;
    return true;
}

int CCalChart::ColourIndex(int series) const
{
    // Without a map, series k uses index k. Once the map has an entry, a series missing from it
    // falls back to index 0 and not to its own number.
    if (m_colorIndexes.empty()) {
        return series;
    }
    const auto found = m_colorIndexes.find(series);
    return found == m_colorIndexes.end() ? 0 : found->second;
}

std::string CCalChart::LegendName(int series) const
{
    const auto found = m_legendNames.find(series);
    return found == m_legendNames.end() ? std::string() : found->second;
}

void CCalChart::Layout(std::span<CCalDataSeries* const> series)
{
    const int dpi = Dpi();
    // The margin in whole pixels: 0.2 inches at 96 dpi is 19.2, cut to 19. The plot starts as the
    // picture less this margin and then gives up room for the texts around it.
    const int m = static_cast<int>(dpi * m_margin);
    m_plotRect = {m_bitmapRect.left + m, m_bitmapRect.top + m, m_bitmapRect.right - m,
                  m_bitmapRect.bottom - m};
    m_yTitlePos = {m, 0, 0, 0};
    if (!m_title.empty()) {
        m_plotRect.top += 2 * QFontMetrics(m_titleFont, &m_image).height();
    }
    if (!m_yAxisTitle.empty()) {
        m_plotRect.left += 2 * QFontMetrics(m_verticalTitleFont, &m_image).height();
    }
    // Room for the y labels is estimated from one sample, not from the labels drawn. With the
    // defaults and m_yMax 6 the sample is " -6.00". If the real labels are wider, the sample's
    // decimals or factor must grow.
    m_plotRect.left += QFontMetrics(m_tickLabelFont, &m_image)
                           .horizontalAdvance(QString::fromStdString(platform::Format(
                               " -%.*lf", m_yLabelSampleDecimals, m_yLabelSampleFactor * m_yMax)));
    if (!m_xAxisTitle.empty()) {
        m_plotRect.bottom -= 7 * QFontMetrics(m_axisTitleFont, &m_image).height() / 2;
    }

    m_legendRect = {};
    const QFontMetrics legend(m_legendFont, &m_image);
    int w = 0;
    // The widest name sets the legend's text width. When no series has a name the width stays 0,
    // the rectangle stays empty and DrawLegend draws nothing.
    for (int k = 0; k < static_cast<int>(series.size()); ++k) {
        w = std::max(w, legend.horizontalAdvance(Text(LegendName(k))));
    }
    if (w <= 0) {
        return;
    }
    // DrawLegend computes the same row height and line length; a change to either must be made in
    // both places.
    const int f = legend.height() + legend.leading();
    PlaceChartLegend(m_plotRect, m_legendRect, f, w, static_cast<int>(dpi * m_legendLineLength),
                     static_cast<int>(series.size()));
}

// Maps a scaled x value to an unrounded pixel column. On a log axis from 0.1 to 100, x = 1 lies (0
// + 1) / (2 + 1), a third of the way across. Zero or negative x gives no finite result there,
// which DrawSeries filters out.
double CCalChart::XPosition(double x) const
{
    const Rect& plot = m_plotRect;
    if (m_logX) {
        return plot.left + plot.Width() * (std::log10(x) - std::log10(m_xMin)) /
                               (std::log10(m_xMax) - std::log10(m_xMin));
    }
    return plot.left + plot.Width() * (x - m_xMin) / (m_xMax - m_xMin);
}

int CCalChart::Draw(const std::filesystem::path& path, std::span<CCalDataSeries* const> series)
{
    // Bounds without a span are replaced in the fields themselves, so the caller sees the change
    // afterwards. A pair of 5 and 5 becomes 5 to 50; with a minimum of 0 or below, ten times it is
    // still no larger, and 1 to 10 is used.
    if (m_xMin >= m_xMax) {
        m_xMax = 10.0 * m_xMin;
        if (m_xMin >= m_xMax) {
            m_xMin = 1.0;
            m_xMax = 10.0;
        }
    }
    // A log axis steps by its lowest value and the grids by their steps: axes that would never
    // end their loops leave the figure out. Equal y bounds have no scale for the points.
    if (!CheckChartAxes({m_xMin, m_xMax, m_xStep, m_logX != 0, m_yMin, m_yMax, m_yStep, false})) {
        return 0;
    }
    if (!m_surfaceReady && !CreateSurface()) {
        return 0;
    }
    QPainter p;
    if (!p.begin(&m_image)) {
        LogPrintf("[1082] CreateCompatibleDC failed -- %d", EINVAL);
        return 0;
    }
    Layout(series);
    const Rect& plot = m_plotRect;
    const QColor background = platform::ColorRefToQColor(m_backgroundColor);
    const QColor text = platform::ColorRefToQColor(m_textColor);
    // The image is reused, so this fill also wipes the previous figure.
    p.fillRect(QRect(0, 0, m_bitmapRect.Width(), m_bitmapRect.Height()), background);
    // Texts are drawn opaque on the background colour.
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(background);
    p.setPen(text);
    DrawChartTitles(p, m_image, plot, m_yTitlePos.left,
                    {m_title, m_titleFont, m_xAxisTitle, m_axisTitleFont, m_yAxisTitle, m_verticalTitleFont});
    DrawLegend(p, series);

    p.setPen(QPen(platform::ColorRefToQColor(m_lineColor), 1));
    p.setBrush(platform::ColorRefToQColor(m_plotColor));
    // A one-pixel outline makes the drawn rectangle one pixel larger than its size each way; the
    // subtraction keeps it within the plot.
    p.drawRect(QRect(plot.left, plot.top, plot.Width() - 1, plot.Height() - 1));
    p.setBrush(Qt::NoBrush);
    DrawGrid(p);

    // Equal y bounds place no point.
    if (m_yMax != m_yMin) {
        p.setBackgroundMode(Qt::TransparentMode);
        // Curves and markers beyond the axis bounds are cut at the plot's edge, so they can't run
        // over labels or legend.
        p.setClipRect(QRect(plot.left, plot.top, plot.Width(), plot.Height()));
        for (int k = 0; k < static_cast<int>(series.size()); ++k) {
            // One index selects both colour and marker, so a series looks the same in the plot and
            // in the legend.
            const int i = ColourIndex(k);
            DrawSeries(p, *series[static_cast<std::size_t>(k)], i, i);
        }
        p.setClipping(false);
    }
    // The painter must let go of the image before it is saved.
    p.end();
    return Save(path);
}

void CCalChart::DrawLegend(QPainter& p, std::span<CCalDataSeries* const> series)
{
    if (m_legendRect.Width() <= 0) {
        return;
    }
    const QFontMetrics fm(m_legendFont, &m_image);
    const int f = fm.height() + fm.leading();
    p.setPen(QPen(platform::ColorRefToQColor(m_lineColor), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(
        QRect(m_legendRect.left, m_legendRect.top, m_legendRect.Width() - 1, m_legendRect.Height() - 1));
    // Each row holds a gap of one row height, the sample line, another such gap and then the name.
    const int x0 = m_legendRect.left + f;
    const int b = static_cast<int>(Dpi() * m_legendLineLength);
    const int textX = m_legendRect.left + 2 * f + b;
    int y = m_legendRect.top + f;
    for (int k = 0; k < static_cast<int>(series.size()); ++k, y += f) {
        p.setPen(platform::ColorRefToQColor(m_textColor));
        DrawChartText(p, m_legendFont, textX, y, Text(LegendName(k)));
        const int i = ColourIndex(k);
        // The double remainder keeps the index in range for negative values too: -1 gives 11.
        // Index 12 takes colour 0 again but marker 5, so a pair repeats only after 84 indexes.
        const QColor colour =
            platform::ColorRefToQColor(m_seriesColors[static_cast<std::size_t>(((i % 12) + 12) % 12)]);
        p.setPen(QPen(colour, 1));
        p.setBrush(colour);
        const int mid = y + fm.height() / 2;
        ChartLineTo(p, x0, mid, x0 + b, mid);
        if (m_showMarkers) {
            DrawChartMarker(p, ((i % 7) + 7) % 7, x0 + b / 2, mid, m_markerHalfSize);
        }
    }
    p.setBrush(Qt::NoBrush);
}

void CCalChart::DrawGrid(QPainter& p)
{
    const Rect& plot = m_plotRect;
    const QPen linePen(platform::ColorRefToQColor(m_lineColor), 1);
    const QColor text = platform::ColorRefToQColor(m_textColor);
    const QFontMetrics tick(m_tickLabelFont, &m_image);
    const auto column = [&](double v) { return static_cast<int>(std::lround(XPosition(v))); };

    p.setPen(linePen);
    if (m_logX) {
        // Lines at 1 to 9 of each decade, the decades with a tick below the plot.
        double step = m_xMin;
        // Counts the lines within a decade. Starting at 0.1, the lines go up by 0.1 to 0.9; the
        // tenth, at 1, resets the count to 1 and raises the step to 1, so the next is at 2. The
        // decades are counted from m_xMin, which should be a power of ten for round labels.
        int count = 0;
        for (double v = m_xMin; v <= m_xMax; v += step) {
            if (++count == 10) {
                count = 1;
                step *= 10.0;
            }
            const int x = column(v);
            ChartLineTo(p, x, plot.top, x, plot.bottom + (count == 1 ? m_tickLength : 0));
        }
        p.setPen(text);
        for (double v = m_xMin; v <= m_xMax; v *= 10.0) {
            const QString t = GText(v);
            DrawChartText(p, m_tickLabelFont, column(v) - tick.horizontalAdvance(t) / 2,
                          plot.bottom + tick.height(), t);
        }
    } else {
        for (double v = m_xMin; v <= m_xMax; v += m_xStep) {
            const int x = column(v);
            ChartLineTo(p, x, plot.top, x, plot.bottom + m_tickLength);
        }
        p.setPen(text);
        // The extra tenth of a step keeps the label at m_xMax when repeated addition lands
        // slightly above it.
        for (double v = m_xMin; v < m_xMax + 0.1 * m_xStep; v += m_xStep) {
            const QString t = QString::fromStdString(platform::Format("%.*lf", m_xLabelDecimals, v));
            DrawChartText(p, m_tickLabelFont, column(v) - tick.horizontalAdvance(t) / 2,
                          plot.bottom + tick.height(), t);
        }
    }

    if (m_yMax == m_yMin) {
        return;
    }
    const int gap = tick.horizontalAdvance(QStringLiteral("  -"));
    for (double v = m_yMin; v <= m_yMax; v += m_yStep) {
        // Pixel rows grow downwards, so the offset is taken from the bottom. With bounds -12 and
        // 6, the value -3 lies 9 / 18, halfway up.
        const int y =
            plot.bottom -
            static_cast<int>(std::floor((plot.bottom - plot.top) * (v - m_yMin) / (m_yMax - m_yMin)));
        p.setPen(linePen);
        ChartLineTo(p, plot.left - m_tickLength, y, plot.right, y);
        p.setPen(text);
        const QString t = GText(v);
        DrawChartText(p, m_tickLabelFont, plot.left - gap - tick.horizontalAdvance(t), y - tick.height() / 2,
                      t);
    }
}

void CCalChart::DrawSeries(QPainter& p, const CCalDataSeries& series, int colour, int shape)
{
    const QColor c =
        platform::ColorRefToQColor(m_seriesColors[static_cast<std::size_t>(((colour % 12) + 12) % 12)]);
    shape = ((shape % 7) + 7) % 7;
    p.setPen(QPen(c, 1));
    p.setBrush(c);

    const Rect& plot = m_plotRect;
    const double yRange = m_yMax - m_yMin;
    // At most one point per pixel column, left to right; the first in a column counts.
    m_columns.clear();
    m_rows.clear();
    // A point at or left of the last kept column is dropped, so points must come in rising
    // frequency to be drawn. The strictly rising columns also keep the spline's spans at one pixel
    // or more, which rules out a division by zero below.
    int lastColumn = -1;
    for (const CCalDataPoint& point : series.m_points) {
        if (point.IsSkipped()) {
            continue;
        }
        const double x = XPosition(point.frequency * m_xScale);
        const double y = plot.bottom - plot.Height() * (point.error - m_yMin) / yRange;
        // A frequency of 0 or below has no place on a log axis.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            continue;
        }
        const int col = ChartPixel(x);
        if (col <= lastColumn) {
            continue;
        }
        lastColumn = col;
        m_columns.push_back(x);
        m_rows.push_back(y);
    }
    const int used = static_cast<int>(m_columns.size());
    if (used == 0) {
        return;
    }
    bool spline = false;
    // A curve needs at least three points. With fewer, or when the second derivatives can't be
    // computed, the points are joined by straight lines.
    if (m_interpolate && used >= 3) {
        m_d2.resize(static_cast<std::size_t>(used));
        spline = SplineSecondDerivatives(m_columns.data(), m_rows.data(), used, m_d2.data()) == 1;
    }

    m_path.clear();
    m_path.append(QPoint(ChartPixel(m_columns[0]), ChartPixel(m_rows[0])));
    for (int i = 1; i < used; ++i) {
        const int current = ChartPixel(m_columns[static_cast<std::size_t>(i)]);
        if (spline) {
            const int previous = ChartPixel(m_columns[static_cast<std::size_t>(i - 1)]);
            const double span = current - previous;
            const double q0 = m_rows[static_cast<std::size_t>(i - 1)];
            const double q1 = m_rows[static_cast<std::size_t>(i)];
            const double d0 = m_d2[static_cast<std::size_t>(i - 1)];
            const double d1 = m_d2[static_cast<std::size_t>(i)];
            // One path point per pixel column, from the left point up to but not including the
            // right one.
            for (int m = previous; m < current; ++m) {
                const double b = (m - previous) / span;
                const double a = 1.0 - b;
                // Cubic spline between two points, exact at the left one, where b is 0. For
                // columns 100 and 104 at m = 102, a and b are 0.5 and the span 4, so y is the mean
                // of q0 and q1 less (d0 + d1).
                const double y =
                    a * q0 + b * q1 + ((a * a * a - a) * d0 + (b * b * b - b) * d1) * span * span / 6.0;
                m_path.append(QPoint(m, ChartPixel(y)));
            }
        } else {
            m_path.append(QPoint(current, ChartPixel(m_rows[static_cast<std::size_t>(i)])));
        }
    }
    if (m_path.size() > 1) {
        p.drawPolyline(m_path);
    }
    // Markers sit on the kept points, over the curve; a single point shows only as its marker.
    if (m_showMarkers) {
        for (int i = 0; i < used; ++i) {
            DrawChartMarker(p, shape, ChartPixel(m_columns[static_cast<std::size_t>(i)]),
                            ChartPixel(m_rows[static_cast<std::size_t>(i)]), m_markerHalfSize);
        }
    }
}

int CCalChart::Save(const std::filesystem::path& path)
{
    if (m_image.isNull()) {
        return 0;
    }
    // m_dib is passed along as a buffer kept from one save to the next.
    return SaveChartImage(m_image, path, m_dib);
}
