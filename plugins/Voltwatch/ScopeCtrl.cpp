/*
 * Draws a strip chart from two images of the client size: the grid with its labels and levels, and
 * the trace with its moving vertical lines. AppendPoint stores a sample in the ring and has
 * DrawPoint scroll the trace and add one segment. Any other change sets its fields first, then
 * calls InvalidateCtrl, which redraws the grid, clears the trace and fits the ring to the width,
 * and last Replay, which redraws the trace from the ring. Pixels are written directly as QRgb, so
 * both images must stay Format_RGB32.
 */
#include "plugins/Voltwatch/ScopeCtrl.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr QRgb kWarningColor = qRgb(255, 255, 0);
constexpr QRgb kErrorColor = qRgb(255, 0, 0);

QFont LabelFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    font.setWeight(QFont::Light);
    return font;
}

void Fill(QImage& image, int x0, int y0, int x1, int y1, QRgb color)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width());
    y1 = std::min(y1, image.height());
    for (int y = y0; y < y1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(row + x0, row + std::max(x0, x1), color);
    }
}

void Dot(QImage& image, int x, int y, QRgb color)
{
    if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
        reinterpret_cast<QRgb*>(image.scanLine(y))[x] = color;
}

} // namespace

CScopeCtrl::CScopeCtrl(QWidget* parent) : QWidget(parent)
{
    // Painted whole from the two images: no background erase, no flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

bool CScopeCtrl::Create(const QRect& rect, QWidget* parent)
{
    setParent(parent);
    setGeometry(rect);
    OnSize(rect.width(), rect.height());
    show();
    return true;
}

void CScopeCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != m_width || event->size().height() != m_height)
        OnSize(event->size().width(), event->size().height());
}

// Leaves 10 pixels above and to the right of the plot and 25 below it for the units text. A client
// 206 pixels high gives m_bottom 181 and m_plotHeight 171.
void CScopeCtrl::OnSize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_top = 10;
    m_right = m_width - 10;
    m_bottom = m_height - 25;
    m_plotHeight = m_height - 35;
    m_factor = static_cast<double>(m_plotHeight) / m_range;
    m_grid = QImage(std::max(m_width, 1), std::max(m_height, 1), QImage::Format_RGB32);
    m_plot = QImage(std::max(m_width, 1), std::max(m_height, 1), QImage::Format_RGB32);
    InvalidateCtrl();
    Replay();
}

// Maps m_lower to m_bottom and m_upper to m_top. At a height of 206 and a scale of -4 to 4,
// m_factor is 171 / 8 = 21.375, and 0 lands at 181 - 85.5 = 95.5, cut to row 95.
int CScopeCtrl::RowOf(double value) const
{
    const double y = m_bottom - (value - m_lower) * m_factor;
    const double lowest = std::max(m_height - 1, 0);
    // A zero range makes m_factor infinite, and a value equal to m_lower then gives zero times
    // infinity, which is NaN. It is caught before the cast, as converting NaN to int is undefined.
    if (std::isnan(y))
        return m_bottom;
    return static_cast<int>(std::clamp(y, 0.0, lowest));
}

// A pair shows only when high is above low, so the initial 0 and 0 draw nothing. Levels on or
// beyond the ends of the scale are left out, as RowOf would hold them at an edge.
void CScopeCtrl::DrawLevels(QImage& image, double low, double high, QRgb color) const
{
    if (!(high > low))
        return;
    for (const double level : {low, high}) {
        if (!(level > m_lower && level < m_upper))
            continue;
        const int y = RowOf(level);
        for (int x = m_left; x < m_right; x += 2)
            Dot(image, x, y, color);
    }
}

void CScopeCtrl::InvalidateCtrl()
{
    m_grid.fill(m_background);
    const QFont font = LabelFont();
    const QFontMetrics metrics(font);
    // The label column is as wide as a text like " -0.80" for two decimals, so a change of
    // decimals moves m_left and can change the ring's size.
    m_left = metrics.horizontalAdvance(QString::asprintf(" %.*lf", m_decimals, -0.8));
    const int plotWidth = m_right - m_left;

    QPainter painter(&m_grid);
    painter.setPen(QColor::fromRgb(m_gridColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_left, m_top, m_right - m_left, m_bottom - m_top);
    painter.end();
    const int middle = m_top + m_plotHeight / 2;
    for (const int y : {middle, middle - m_plotHeight / 4, middle + m_plotHeight / 4})
        for (int x = m_left + 4; x < m_right; x += 4)
            Dot(m_grid, x, y, m_gridColor);
    DrawLevels(m_grid, m_warningLow, m_warningHigh, kWarningColor);
    DrawLevels(m_grid, m_errorLow, m_errorHigh, kErrorColor);

    painter.begin(&m_grid);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(m_gridColor));
    const int h = metrics.height();
    const auto label = [&](int y, double value) {
        painter.drawText(QRect(0, y - h / 2, std::max(m_left - 4, 0), h), Qt::AlignRight | Qt::AlignVCenter,
                         QString::asprintf("%.*g", m_decimals, value));
    };
    label(m_top, m_upper);
    label(m_bottom, m_lower);
    label(middle, m_lower + m_range / 2);
    label(middle - m_plotHeight / 4, m_upper - m_range / 4);
    label(middle + m_plotHeight / 4, m_lower + m_range / 4);
    painter.drawText(QRect(m_left, m_bottom + 4, std::max(plotWidth, 0), h), Qt::AlignHCenter | Qt::AlignTop,
                     m_xUnits);
    painter.end();

    m_plot.fill(m_background);
    m_counter = 0;
    // The vertical lines are in the trace image because they scroll with it. They stand 10 samples
    // apart, 40 pixels at a shift of 4, and with m_counter at 0 DrawPoint adds the next one at the
    // same distance.
    for (int x = m_right - 1; x > m_left; x -= 10 * m_shift)
        DotVerticalLine(x);
    ResizeRing();
}

void CScopeCtrl::DotVerticalLine(int x)
{
    for (int y = m_top; y < m_bottom; y += 4)
        Dot(m_plot, x, y, m_gridColor);
}

// Gives the ring one slot per m_shift pixels of plot width, so 350 pixels hold 350 / 4 = 87
// samples. When it shrinks, the newest samples are kept, laid out oldest first from slot 0.
void CScopeCtrl::ResizeRing()
{
    const std::size_t size = m_right > m_left ? static_cast<std::size_t>((m_right - m_left) / m_shift) : 0;
    if (size != m_ring.size()) {
        const std::vector<double> old = Samples();
        m_ring.assign(size, 0.0);
        const std::size_t kept = std::min(old.size(), size);
        std::copy(old.end() - static_cast<std::ptrdiff_t>(kept), old.end(), m_ring.begin());
        // A full ring has its oldest sample in slot 0, the next to be overwritten; otherwise
        // writing goes on after the kept ones. An empty ring never counts as wrapped, so Replay
        // takes no remainder by zero.
        m_wrapped = size > 0 && kept == size;
        m_write = m_wrapped ? 0 : kept;
    }
    m_firstPoint = true;
    update();
}

std::vector<double> CScopeCtrl::Samples() const
{
    if (!m_wrapped)
        return {m_ring.begin(), m_ring.begin() + static_cast<std::ptrdiff_t>(m_write)};
    std::vector<double> samples(m_ring.begin() + static_cast<std::ptrdiff_t>(m_write), m_ring.end());
    samples.insert(samples.end(), m_ring.begin(), m_ring.begin() + static_cast<std::ptrdiff_t>(m_write));
    return samples;
}

double CScopeCtrl::AppendPoint(double value)
{
    if (!m_ring.empty()) {
        m_ring[m_write] = value;
        m_write = (m_write + 1) % m_ring.size();
        if (m_write == 0)
            m_wrapped = true;
    }
    const double previous = m_current;
    m_previous = m_current;
    m_current = value;
    DrawPoint();
    update();
    return previous;
}

void CScopeCtrl::DrawPoint()
{
    if (m_right - m_left <= m_shift || m_bottom <= m_top + 1)
        return;
    // The block scroll of the plot area, one row at a time in place.
    const int moved = m_right - m_left - m_shift;
    for (int y = m_top + 1; y < m_bottom; ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_plot.scanLine(y));
        // Source and destination overlap, which memmove allows and memcpy does not.
        std::memmove(row + m_left, row + m_left + m_shift, static_cast<std::size_t>(moved) * sizeof(QRgb));
    }
    Fill(m_plot, m_right - m_shift, m_top, m_right, m_bottom, m_background);
    if (++m_counter % 10 == 0)
        DotVerticalLine(m_right - 1);
    // The first sample has no predecessor to start a line from. A segment ends at m_right - 2, and
    // the next scroll by 4 brings that end to m_right - 6, where the following segment starts.
    if (!m_firstPoint) {
        QPainter painter(&m_plot);
        painter.setPen(QColor::fromRgb(m_plotColor));
        painter.drawLine(m_right - 6, RowOf(m_previous), m_right - 2, RowOf(m_current));
    }
    m_firstPoint = false;
    // Nothing of the segment may show outside the plot rectangle.
    Fill(m_plot, m_right - 6, 0, m_right - 1, m_top, m_background);
    Fill(m_plot, m_right - 6, m_bottom + 1, m_right - 1, m_height, m_background);
    m_previous = m_current;
}

// Feeds stored samples through DrawPoint without storing them again. m_current ends as the newest
// one, so the next AppendPoint continues the line from there.
void CScopeCtrl::Replay()
{
    m_firstPoint = true;
    const std::size_t n = m_ring.size();
    if (m_wrapped) {
        for (std::size_t i = (m_write + 1) % n; i != m_write; i = (i + 1) % n) {
            m_current = m_ring[i];
            DrawPoint();
        }
    } else {
        for (std::size_t i = 0; i < m_write; ++i) {
            m_current = m_ring[i];
            DrawPoint();
        }
    }
    update();
}

void CScopeCtrl::Reset()
{
    // The ring must count as empty before InvalidateCtrl and Replay run, or the old samples would
    // be drawn again.
    m_write = 0;
    m_wrapped = false;
    InvalidateCtrl();
    Replay();
}

// The ring holds values, not rows, so Replay can put the old samples on the new scale.
void CScopeCtrl::SetRange(double lower, double upper, int decimals)
{
    m_lower = lower;
    m_upper = upper;
    m_decimals = decimals;
    m_range = upper - lower;
    m_factor = static_cast<double>(m_plotHeight) / m_range;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::SetWarningLevels(double low, double high)
{
    m_warningLow = low;
    m_warningHigh = high;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::SetErrorLevels(double low, double high)
{
    m_errorLow = low;
    m_errorHigh = high;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::SetXUnits(const QString& text)
{
    m_xUnits = text;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::SetBackgroundColor(QRgb color)
{
    m_background = color;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::SetGridColor(QRgb color)
{
    m_gridColor = color;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::SetPlotColor(QRgb color)
{
    m_plotColor = color;
    InvalidateCtrl();
    Replay();
}

void CScopeCtrl::Compose(QImage& image) const
{
    if (image.size() != m_grid.size() || image.format() != m_grid.format())
        image = QImage(m_grid.size(), m_grid.format());
    std::memcpy(image.bits(), m_grid.constBits(), static_cast<std::size_t>(m_grid.sizeInBytes()));
    QPainter painter(&image);
    // Colours mix where trace and grid meet: (255, 140, 0) ORed onto (127, 127, 127) gives (255,
    // 255, 127).
    painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter.drawImage(0, 0, m_plot);
}

QImage CScopeCtrl::Composed() const
{
    QImage image;
    Compose(image);
    return image;
}

void CScopeCtrl::paintEvent(QPaintEvent* event)
{
    Compose(m_composed);
    QPainter painter(this);
    painter.drawImage(event->rect(), m_composed, event->rect());
}
