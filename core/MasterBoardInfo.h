#pragma once

#include <cstdint>
#include <vector>

class ISettingsBoard;

// What the settings ask of the open system's master board, published by the board system
// when it opens (CGlobal::m_masterBoard) so that the settings need not reach the board itself.
struct CMasterBoardInfo
{
    std::int32_t boardIndex = 0;
    std::int32_t boardType = 0; // kvx::board_type_t, 1..58
    std::int32_t channelCount = 2;
    bool streamingCapable = false;
    bool generation2 = false;
    bool hasOnBoardMemory = true;
    std::uint32_t maxNptPretriggerSamples = 0;

    // Every board of the open system by index, borrowed from the board system while it is
    // open; empty when only the facts above are known.
    std::vector<ISettingsBoard*> boards;

    ISettingsBoard* Master() const
    {
        return boardIndex >= 0 && static_cast<std::size_t>(boardIndex) < boards.size() ? boards[boardIndex]
                                                                                       : nullptr;
    }
};
