#pragma once

#include <cstdint>

// A saved top-left window corner; (-1, -1) means none is stored and the window is centred.
// The name is the key under [Window Positions]; a position without a name is not saved.
class CWindowPos
{
public:
    std::int32_t x = -1;
    std::int32_t y = -1;
    const char* name = nullptr;
};
