#pragma once

#include "core/ChannelConfig.h"

#include <cstdint>

// A math channel: a channel record followed by the operation and its operands.
class CMathChannelConfig : public CChannelConfig
{
public:
    std::int32_t OperationListItem = 0;
    std::int32_t OperationId = 0; // 0 add, 1 subtract, 2 multiply, 3 FFT, 4 histogram, 5 and 6 digital bits
    std::int32_t Term1ListItem = 0;
    std::int32_t Term1Id = 0; // channel index of the operand
    std::int32_t Term2ListItem = 1;
    std::int32_t Term2Id = 1;
    std::int32_t HistogramNumBins = 500;
    std::int32_t HistogramEventListItem = 0;
    std::int32_t HistogramEventId = 0;
    double HistogramLowLevelPercent = 10.0;
    double HistogramMidLevelPercent = 50.0;
    double HistogramHighLevelPercent = 90.0;
    double MathScale = 1.0;
};
