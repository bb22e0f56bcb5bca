/*
 * Converts between the packed Windows colour number and QColor in both directions, one 8-bit
 * channel at a time.
 */
#include "platform/ColorRef.h"

namespace platform {

QColor ColorRefToQColor(COLORREF color)
{
    return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF QColorToColorRef(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return Rgb(static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
               static_cast<std::uint8_t>(rgb.blue()));
}

} // namespace platform
