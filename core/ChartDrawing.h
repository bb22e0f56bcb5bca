#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <vector>

class QPainter;

// Drawing steps both report charts (CChart, the calibration chart) share: GDI-style integer
// arithmetic and lines, markers, the axis check and the image writer.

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
