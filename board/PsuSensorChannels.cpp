#include "board/PsuSensorChannels.h"

CPsuSensorChannels::~CPsuSensorChannels()
{
    Clear();
}

void CPsuSensorChannels::Clear()
{
    m_board = nullptr;
    m_deviceCount = 0;
    m_channels.clear();
}

CPsuSensorChannelInfo* CPsuSensorChannels::GetChannelInfo(int index)
{
    return index >= 0 && index < GetCount() ? &m_channels[index] : nullptr;
}

const CPsuSensorChannelInfo* CPsuSensorChannels::GetChannelInfo(int index) const
{
    return index >= 0 && index < GetCount() ? &m_channels[index] : nullptr;
}
