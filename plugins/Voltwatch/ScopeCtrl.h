#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <vector>

// The power monitor's scrolling strip chart: one value per sample enters at the right edge as a
// short line and moves left by `shift` pixels per sample, over a grid with scale labels, a units
// text and optional dotted warning and error levels. Grid and trace live in two images of the
// client size; painting ORs the trace onto the grid, so only a block scroll and one short line
// are drawn per sample. The samples also go into a ring, replayed after a change of size,
// scale or colour.
class CScopeCtrl : public QWidget
{
public:
    explicit CScopeCtrl(QWidget* parent = nullptr);

    // Places the chart over rect of parent, shows it and draws the grid.
    bool Create(const QRect& rect, QWidget* parent);

    // Draws the value as the newest sample; returns the one before it.
    double AppendPoint(double value);
    // Forgets every sample: an empty chart.
    void Reset();
    void SetRange(double lower, double upper, int decimals);
    void SetWarningLevels(double low, double high);
    void SetErrorLevels(double low, double high);
    void SetXUnits(const QString& text);
    void SetBackgroundColor(QRgb color);
    void SetGridColor(QRgb color);
    void SetPlotColor(QRgb color);

    // What the chart holds, for its owner and tests.
    const QImage& GridImage() const { return m_grid; }
    const QImage& PlotImage() const { return m_plot; }
    // The picture painting shows: the trace ORed onto the grid.
    QImage Composed() const;
    // Right and bottom are the frame's last column and row.
    QRect PlotRect() const { return QRect(QPoint(m_left, m_top), QPoint(m_right, m_bottom)); }
    std::size_t RingSize() const { return m_ring.size(); }
    std::size_t WriteIndex() const { return m_write; }
    bool Wrapped() const { return m_wrapped; }
    // The stored samples, oldest first.
    std::vector<double> Samples() const;
    // The row a value is drawn at: off the scale or for a zero range held to the client rows.
    int RowOf(double value) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSize(int width, int height);
    // The grid with the trace ORed onto it, into image (made again only when its size changes).
    void Compose(QImage& image) const;
    // Draws the grid, labels and levels afresh and clears the trace.
    void InvalidateCtrl();
    void ResizeRing();
    void DrawPoint();
    void Replay();
    void DotVerticalLine(int x);
    void DrawLevels(QImage& image, double low, double high, QRgb color) const;

    int m_shift = 4;
    int m_decimals = 2;
    QString m_xUnits;
    QRgb m_background = qRgb(0, 0, 0);
    QRgb m_gridColor = qRgb(0, 255, 255);
    QRgb m_plotColor = qRgb(255, 255, 255);
    double m_lower = -16.0, m_upper = 16.0, m_range = 32.0;
    double m_factor = 0.0;
    double m_warningLow = 0.0, m_warningHigh = 0.0;
    double m_errorLow = 0.0, m_errorHigh = 0.0;
    double m_current = 0.0, m_previous = 0.0;
    bool m_firstPoint = true;
    std::vector<double> m_ring;
    std::size_t m_write = 0;
    bool m_wrapped = false;
    unsigned m_counter = 0;
    int m_width = 0, m_height = 0;
    int m_left = 20, m_top = 10, m_right = 0, m_bottom = 0, m_plotHeight = 0;
    QImage m_grid;
    QImage m_plot;
    QImage m_composed; // what the last paint showed
};
