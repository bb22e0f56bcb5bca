#pragma once

#include <cstdint>

// One of the two trigger engines of a board: J (engine 0) or K (engine 1).
class CTriggerEngineConfig
{
public:
    std::int32_t BoardIndex = 0;
    std::int32_t EngineIndex = 0;
    std::int32_t SourceListItem = 0;
    std::int32_t SlopeListItem = 0;
    double LevelPercent = 0.0;
};
