#pragma once

#include "platform/ColorRef.h"

// The colours a tab of a CColorTabCtrl shows while it is selected.
class CTabInfo
{
public:
    platform::COLORREF m_textColor = 0x000000;
    platform::COLORREF m_backgroundColor = 0xFFFFFF;
};
