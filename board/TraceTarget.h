#pragma once

#include <QPoint>
#include <cstdint>
#include <vector>

class CDisplaySettings;
class CFFT;
class IColumnWorkers;
class QPainter;

// What the trace drawing of capture buffers and channels needs of the frame being drawn: the
// painter on the frame's image, the frame's settings snapshot and the plot geometry. The canvas
// fills it once per frame; the drawing code only reads it (and reuses the scratch points).
struct TraceTarget
{
    QPainter* Painter = nullptr;
    const CDisplaySettings* Settings = nullptr;
    std::int32_t PlotLeft = 0;
    std::int32_t PlotTop = 0;
    std::int32_t PlotRight = 0;
    std::int32_t PlotBottom = 0;
    std::int32_t PlotWidth = 0;
    std::int32_t DivisionSize = 0;
    // Seconds at the left edge of the scope view.
    double HorizontalPosition = 0.0;
    // Per display channel: pixels from the plot top to the channel's zero line in the scope view.
    const std::int32_t* ScopeOffsets = nullptr;
    // Per display channel: pixels from the plot top to the channel's 0 dB line in the spectrum view.
    const std::int32_t* SpectrumOffsets = nullptr;
    // The spectrum of a board's channel: the board's own CFFT, null when it has none.
    CFFT* (*ChannelFft)(void* context, int board, int channel) = nullptr;
    void* FftContext = nullptr;
    // Reused between frames so that drawing allocates nothing once warm.
    std::vector<QPoint>* Points = nullptr;
    // Threads for the min/max columns of long records; null: the drawing thread alone.
    IColumnWorkers* Workers = nullptr;
};
