#pragma once

#include "board/PsuSensorChannelInfo.h"

#include <cstdint>
#include <vector>

class CBoard;

// The power-supply and temperature sensor table of one board: ten channels per ADT7411
// device. Every board holds one, empty until a sensor check fills it.
class CPsuSensorChannels
{
public:
    CPsuSensorChannels() = default;
    virtual ~CPsuSensorChannels();
    CPsuSensorChannels(const CPsuSensorChannels&) = delete;
    CPsuSensorChannels& operator=(const CPsuSensorChannels&) = delete;

    // Forgets the board and every entry.
    void Clear();
    int GetCount() const { return static_cast<int>(m_channels.size()); }
    // Null outside 0 .. count - 1.
    CPsuSensorChannelInfo* GetChannelInfo(int index);
    const CPsuSensorChannelInfo* GetChannelInfo(int index) const;

    std::int32_t m_deviceCount = 0;
    std::vector<CPsuSensorChannelInfo> m_channels;
    CBoard* m_board = nullptr; // not owned
};
