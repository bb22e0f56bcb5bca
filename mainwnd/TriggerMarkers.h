#pragma once

#include "platform/ColorRef.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class CConfig;

// The trigger facts of one board as its derived settings hold them.
struct BoardTriggerFacts
{
    std::uint32_t operation = 0; // 0 engine J only, 1 engine K only, else both
    std::uint32_t sourceJ = 3;   // 0, 1 channels A, B; 2 external; 3 disabled; 4..17 channels C..
    std::uint32_t levelJ = 128;
    std::uint32_t sourceK = 3;
    std::uint32_t levelK = 128;
};

// One trigger-level marker of the canvas.
struct TriggerMarkerValue
{
    std::int32_t channel = 0; // display channel
    std::int32_t levelCode = 0;
    std::int32_t levelPercent = 0;
    double levelVolts = 0.0;
    std::int32_t slope = 0;
};

// The board's channel a trigger source stands for, or -1 for the external input, a disabled
// engine and any other value.
int TriggerSourceChannel(std::uint32_t source);

// Markers 2b (J) and 2b + 1 (K) of board b; an engine the operation leaves out, or whose source is
// no channel of the system, has none.
std::array<std::optional<TriggerMarkerValue>, 2> ComputeTriggerMarkers(const CConfig& config, int board,
                                                                       const BoardTriggerFacts& facts);

// The colour of the canvas's trigger marker for the boards of the system, in board order.
platform::COLORREF ComputeTriggerColor(const CConfig& config, const std::vector<BoardTriggerFacts>& boards);
