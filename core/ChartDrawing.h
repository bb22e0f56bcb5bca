#pragma once

#include "core/Chart.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class QPainter;

// Drawing steps both report charts (CChart, the calibration chart) share: GDI-style integer
// arithmetic and lines, markers, the axis check and the image writer.

// The chart's picture: width rounded up to 32 pixels, at dpi pixels per inch. Null, with the
// line "[1083] CreateCompatibleBitmap failed -- ...", when it cannot be made.
QImage CreateChartImage(double widthInches, double heightInches, int dpi);

// A chart font: the face (a sans-serif fallback), points at dpi, normal or bold.
QFont MakeChartFont(const std::string& face, int points, bool bold, int dpi);

// Text with its top-left corner at (x, y); nothing for an empty text.
void DrawChartText(QPainter& p, const QFont& font, int x, int y, const QString& text);

// The three titles around the plot, each only when not empty: the title centred above it, the
// x-axis title centred below it, the y-axis title running upwards from left x yTitleLeft,
// centred on the plot's height.
struct ChartTitles
{
    const std::string& title;
    const QFont& titleFont;
    const std::string& xTitle;
    const QFont& xFont;
    const std::string& yTitle;
    const QFont& yFont;
};
void DrawChartTitles(QPainter& p, const QImage& image, const CChart::Rect& plot, int yTitleLeft,
                     const ChartTitles& titles);

// Makes room for a legend of rows lines right of the plot: its lines lineHeight apart, its
// names up to nameWidth wide after a sample line of sampleLength, vertically centred.
void PlaceChartLegend(CChart::Rect& plot, CChart::Rect& legend, int lineHeight, int nameWidth,
                      int sampleLength, int rows);

// MulDiv of the Windows API: the product over the divisor, rounded half away from zero.
int ChartMulDiv(int number, int numerator, int denominator);

// A pixel coordinate as GDI takes it: truncated, and held within a range that a 32-bit
// coordinate and the rasteriser survive (points far outside the plot are clipped anyway).
int ChartPixel(double v);

// A GDI line from (x1, y1) to (x2, y2): the end pixel is left out.
void ChartLineTo(QPainter& p, int x1, int y1, int x2, int y2);

// One of the seven marker shapes (0 square, 1 diamond, 2 circle, 3 triangle, 4 cross, 5 plus,
// 6 star) centred on (x, y), in the painter's pen and brush.
void DrawChartMarker(QPainter& p, int shape, int x, int y, int halfSize);

// The axes a chart is asked to draw. The grid loops step from low to high: a linear axis
// needs a positive, finite step that moves both bounds and gives at most 100000 lines, a
// logarithmic one (which steps by its lowest value, a decade at a time) a positive lowest
// value. requireYSpan refuses equal y bounds too.
struct ChartAxes
{
    double xMin = 0.0;
    double xMax = 0.0;
    double xStep = 0.0; // linear x only
    bool logX = false;
    double yMin = 0.0;
    double yMax = 0.0;
    double yStep = 0.0;
    bool requireYSpan = true;
};
// False, with the line "[1095] Chart axes out of range -- ...", when the chart cannot be drawn.
bool CheckChartAxes(const ChartAxes& axes);

// Writes the picture as 24-bit bottom-up rows (the width rounded up to 16 pixels) through
// SaveDibAsPng for a ".png" extension in any case, else SaveDibAsBmp. dib is the caller's
// reused row buffer. 1 on success; failures are logged ([1089], [1091]).
int SaveChartImage(const QImage& image, const std::filesystem::path& path, std::vector<std::uint8_t>& dib);
