#include "display/Canvas.h"

#include <QPainter>

// The channel markers, cursors, overview bar, trigger marks, marked sample, the spectrum traces
// and the meter view come with their own drawing; until then their steps of the frame draw
// nothing and leave their hot regions hidden.

void CCanvas::DrawChannelMarkers(QPainter&) {}

void CCanvas::DrawOverviewBar(QPainter&) {}

void CCanvas::DrawSpectrumOverviewBar(QPainter&) {}

void CCanvas::DrawCursors(QPainter&) {}

void CCanvas::DrawExpansionPoint(QPainter&) {}

void CCanvas::DrawTriggerMarks(QPainter&) {}

void CCanvas::DrawTriggerLevelMarkers(QPainter&) {}

void CCanvas::DrawMarkedSample(QPainter&) {}

void CCanvas::Scroll(int) {}

void CCanvas::StepRecordArrow() {}
