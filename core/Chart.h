#pragma once

#include "core/ChartSeries.h"
#include "platform/ColorRef.h"

#include <QFont>
#include <QImage>
#include <QPolygon>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

class QPainter;

// An x-y line chart of one or more series, drawn off-screen and written as a PNG or BMP
// file for reports. Callers fill the public fields between construction and the first
// rendering; it needs nothing of the UI thread, so report workers draw their own charts.
class CChart
{
public:
    // Windows-style rectangle: right and bottom are exclusive.
    struct Rect
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        int Width() const { return right - left; }
        int Height() const { return bottom - top; }
    };

    CChart();
    ~CChart();
    CChart(const CChart&) = delete;
    CChart& operator=(const CChart&) = delete;

    // Draws the chart and writes it: a PNG for a ".png" extension (any case), else a BMP.
    // 1 on success.
    int RenderToPng(const std::filesystem::path& path, std::span<CChartSeries* const> series);

    // Pixels per inch of the off-screen bitmap (the logical resolution of a standard screen).
    static constexpr int Dpi() { return 96; }

    // The last rendered picture.
    const QImage& Image() const { return m_image; }

    double m_width = 6.5;
    double m_height = 4.0;
    platform::COLORREF m_backgroundColor = 0xFFFFFF;
    platform::COLORREF m_plotColor = 0xC0C0C0;
    platform::COLORREF m_frameColor = 0x000000;
    platform::COLORREF m_textColor = 0x000000;
    std::array<platform::COLORREF, 12> m_seriesColors{0xFF0000, 0xFF00FF, 0x00FFFF, 0xFFFF00,
                                                      0x800080, 0x0000FF, 0x008000, 0x000080,
                                                      0x808000, 0x800000, 0x00FF00, 0x808080};
    int m_titleFontSize = 10;
    int m_axisTitleFontSize = 8;
    int m_tickLabelFontSize = 8;
    int m_legendFontSize = 8;
    double m_xMin = 0.0;
    double m_xMax = 100.0;
    double m_xStep = 10.0;
    double m_xDataFactor = 1.0;
    int m_xDecimals = 1;
    double m_yMin = 0.0;
    double m_yMax = 100.0;
    double m_yStep = 10.0;
    double m_yLabelFactor = 1.0;
    int m_yDecimals = 1;
    Rect m_bitmapRect;
    Rect m_margins;
    Rect m_plotRect;
    Rect m_legendRect;
    double m_margin = 0.2;
    std::string m_title;
    std::string m_xAxisTitle;
    std::string m_yAxisTitle;
    std::string m_fontFace = "DejaVu Sans";
    QFont m_titleFont;
    QFont m_xAxisTitleFont;
    QFont m_yAxisTitleFont;
    QFont m_tickLabelFont;
    QFont m_legendFont;
    int m_markers = 1;
    int m_markerHalfSize = 4;
    int m_tickLength = 0;
    double m_legendLineLength = 0.2;
    int m_smooth = 0;
    int m_initialised = 0;

private:
    bool Initialise();
    void Layout(std::span<CChartSeries* const> series);
    void DrawSeries(QPainter& p, const CChartSeries& series, int index);
    void DrawMarker(QPainter& p, int shape, int x, int y);
    int Save(const std::filesystem::path& path);

    QImage m_image;
    // Reused from one rendering to the next.
    std::vector<std::uint8_t> m_dib;
    QPolygon m_path;
    std::vector<double> m_columns;
    std::vector<double> m_rows;
    std::vector<double> m_d2;
};
