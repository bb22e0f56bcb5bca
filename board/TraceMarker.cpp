/*
 * Builds the diamond from its left, top, right and bottom corners.
 */
#include "board/TraceMarker.h"

#include <QPainter>
#include <QPoint>

void DrawTraceMarker(QPainter& painter, int x, int y, int s)
{
    const QPoint diamond[4] = {{x - s, y}, {x, y - s}, {x + s, y}, {x, y + s}};
    painter.drawPolygon(diamond, 4);
}
