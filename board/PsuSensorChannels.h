#pragma once

#include "board/PsuSensorChannelInfo.h"

#include <cstdint>
#include <string>
#include <vector>

class CBoard;

// The power-supply and temperature sensor table of one board: ten channels per ADT7411
// device, entry i being chip channel i mod 10 of device i / 10 + 1. Every board holds one,
// empty until the power-supply check fills it. Used on one thread at a time (no lock).
class CPsuSensorChannels
{
public:
    CPsuSensorChannels() = default;
    virtual ~CPsuSensorChannels();
    CPsuSensorChannels(const CPsuSensorChannels&) = delete;
    CPsuSensorChannels& operator=(const CPsuSensorChannels&) = delete;

    // Fills the table from the family of the board's type and lets the board read the chips'
    // stored limits into it. False, with the table empty, when the board has no sensors (no
    // line), belongs to no family, reports another device count or cannot read the limits.
    bool InitChannelInfoArray(CBoard* board);
    // The family step of InitChannelInfoArray: sizes the table to the devices and fills it with
    // the entries of the board type's family. False, with the table empty, when the type has no
    // family or the family has another device count (each logged).
    bool FillFromFamily(std::uint32_t boardType, std::int32_t deviceCount);
    // Forgets the board and every entry.
    void Clear();
    int GetCount() const { return static_cast<int>(m_channels.size()); }
    // Null outside 0 .. count - 1.
    CPsuSensorChannelInfo* GetChannelInfo(int index);
    const CPsuSensorChannelInfo* GetChannelInfo(int index) const;

    // Reads entry index through the board now and keeps the value as the entry's actual one
    // (and in *value when not null). False when the index is out of range or the read fails;
    // then nothing changes.
    bool GetActualValue(int index, double* value);
    // Copies a field of an entry; false, the output untouched, for an index out of range.
    bool GetChannelName(int index, std::string& name) const;
    bool GetChannelDescription(int index, std::string& description) const;
    bool GetChannelType(int index, std::int32_t& type) const;
    bool GetIdealValue(int index, double& ideal) const;
    // Writes the entry's limits and is true when it has any (high above low); false, writing
    // nothing, for an index out of range.
    bool GetLimits(int index, double& high, double& low) const;

    std::int32_t m_deviceCount = 0;
    std::vector<CPsuSensorChannelInfo> m_channels;
    CBoard* m_board = nullptr; // not owned
};
