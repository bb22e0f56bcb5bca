/*
 * Paints the image into a transparent 16 x 16 pixmap from black triangles and rectangles chosen by
 * the number.
 */
#include "core/ui/TransportIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Triangles point the way of the step, bars mark the ends, a square is the stop.
QIcon DrawTransportIcon(int resource)
{
    constexpr int n = 16;
    QPixmap pixmap(n, n);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0));
    // x0 is the upright edge and x1 the tip at half height, so x1 > x0 points right and x1 < x0
    // left.
    auto triangle = [&](double x0, double x1) {
        QPainterPath path;
        path.moveTo(x0, 3);
        path.lineTo(x1, n / 2.0);
        path.lineTo(x0, n - 3);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (resource) {
    case 162:
        p.drawRect(QRectF(4, 4, 8, 8));
        break;
    case 171:
        triangle(4, 13);
        break;
    case 172:
        triangle(12, 3);
        break;
    case 173:
        triangle(3, 9);
        triangle(8, 14);
        break;
    case 174:
        triangle(13, 7);
        triangle(8, 2);
        break;
    case 175:
        triangle(3, 11);
        p.drawRect(QRectF(11, 3, 2, n - 6));
        break;
    case 176:
        triangle(13, 5);
        p.drawRect(QRectF(3, 3, 2, n - 6));
        break;
    // The pixmap stays transparent, yet the icon made from it is not null.
    default:
        break;
    }
    // Painting has to end before the pixmap is handed over.
    p.end();
    return QIcon(pixmap);
}
