#pragma once

#include "platform/Export.h"

#include <QColor>
#include <cstdint>

// Colours in settings and records stay the Windows number 0x00BBGGRR.
namespace platform {

using COLORREF = std::uint32_t;

constexpr COLORREF Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c)
{
    return static_cast<std::uint8_t>(c & 0xFF);
}
constexpr std::uint8_t GetGValue(COLORREF c)
{
    return static_cast<std::uint8_t>((c >> 8) & 0xFF);
}
constexpr std::uint8_t GetBValue(COLORREF c)
{
    return static_cast<std::uint8_t>((c >> 16) & 0xFF);
}

// The high byte is ignored, as GDI does: the colour is always opaque.
KORVEL_API QColor ColorRefToQColor(COLORREF color);
// Alpha is dropped.
KORVEL_API COLORREF QColorToColorRef(const QColor& color);

} // namespace platform
