#pragma once

class QPainter;

// The filled diamond of half size s around (x, y) that marks a sample on every trace (board,
// math and reference channels), in the painter's pen and brush.
void DrawTraceMarker(QPainter& painter, int x, int y, int s);
