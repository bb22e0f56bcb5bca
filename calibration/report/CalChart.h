#pragma once

#include "calibration/engine/CalDataSeries.h"
#include "core/Chart.h"
#include "platform/ColorRef.h"

#include <QFont>
#include <QImage>
#include <QPolygon>
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

class QPainter;

// One x-y chart of calibration results for the report: each series is a CCalDataSeries whose
// points sit at (frequency x scale, error), on a logarithmic (decades) or linear x axis, with
// grid, labels, an optional legend, twelve colours, seven markers and optional spline curves.
// The callers set the fields before each Draw; the picture surface and fonts are made by the
// first Draw and reused by the next ones. Needs nothing of the UI thread.
class CCalChart
{
public:
    using Rect = CChart::Rect;

    CCalChart();
    ~CCalChart();
    CCalChart(const CCalChart&) = delete;
    CCalChart& operator=(const CCalChart&) = delete;

    // Lays out, draws and saves the chart; 1 when the image was written. The series are the
    // caller's and are only read.
    int Draw(const std::filesystem::path& path, std::span<CCalDataSeries* const> series);
    // Writes the picture: a PNG for a ".png" extension in any case, else a BMP. 1 on success.
    int Save(const std::filesystem::path& path);

    // Pixels per inch of the picture: a standard screen's logical resolution.
    static constexpr int Dpi() { return 96; }
    const QImage& Image() const { return m_image; }

    double m_width = 6.5;  // inches
    double m_height = 4.0; // inches
    platform::COLORREF m_backgroundColor = 0xFFFFFF;
    platform::COLORREF m_plotColor = 0xC0C0C0;
    platform::COLORREF m_lineColor = 0x000000;
    platform::COLORREF m_textColor = 0x000000;
    std::array<platform::COLORREF, 12> m_seriesColors{0xFF0000, 0xFF00FF, 0x00FFFF, 0xFFFF00,
                                                      0x800080, 0x0000FF, 0x008000, 0x000080,
                                                      0x808000, 0x800000, 0x00FF00, 0x808080};
    int m_titleFontSize = 10; // points
    int m_axisTitleFontSize = 8;
    int m_tickLabelFontSize = 8; // also sets the tick length
    int m_legendFontSize = 8;
    double m_xMin = 0.1; // scaled x units
    double m_xMax = 100.0;
    double m_yMin = -12.0;
    double m_yMax = 6.0;
    double m_yStep = 3.0;
    double m_xScale = 1e-6; // applied to each point's frequency (Hz to MHz)
    Rect m_bitmapRect;
    Rect m_yTitlePos; // only left is used
    Rect m_plotRect;
    Rect m_legendRect;     // empty: no legend
    double m_margin = 0.2; // inches
    std::string m_title;
    std::string m_xAxisTitle = "Frequency (MHz)";
    std::string m_yAxisTitle = "Gain (dB)";
    std::string m_fontFace = "DejaVu Sans";
    QFont m_titleFont;
    QFont m_axisTitleFont;
    QFont m_verticalTitleFont;
    QFont m_tickLabelFont;
    QFont m_legendFont;
    int m_showMarkers = 1;
    int m_markerHalfSize = 4;        // pixels
    int m_tickLength = 0;            // pixels, from the tick label size
    double m_legendLineLength = 0.2; // inches
    int m_interpolate = 1;
    int m_logX = 1;
    double m_xStep = 1.0; // linear x only
    int m_xLabelDecimals = 1;
    int m_yLabelSampleDecimals = 2;
    double m_yLabelSampleFactor = 1.0;
    std::map<int, std::string> m_legendNames; // by series index; missing: empty
    std::map<int, int> m_colorIndexes;        // when not empty: series k's colour and marker
    int m_surfaceReady = 0;

private:
    bool CreateSurface();
    void Layout(std::span<CCalDataSeries* const> series);
    int ColourIndex(int series) const;
    std::string LegendName(int series) const;
    void DrawLegend(QPainter& p, std::span<CCalDataSeries* const> series);
    void DrawGrid(QPainter& p);
    void DrawSeries(QPainter& p, const CCalDataSeries& series, int colour, int shape);
    double XPosition(double x) const;

    QImage m_image;
    // Reused from one figure to the next.
    std::vector<std::uint8_t> m_dib;
    std::vector<double> m_columns;
    std::vector<double> m_rows;
    std::vector<double> m_d2;
    QPolygon m_path;
};
