#include "analysis/TraceColumns.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

namespace {

template <class T>
void MinMaxOf(const std::uint8_t* samples, std::size_t count, std::uint32_t& lo, std::uint32_t& hi)
{
    T l = static_cast<T>(std::min<std::uint32_t>(lo, T(~T(0))));
    T h = static_cast<T>(std::min<std::uint32_t>(hi, T(~T(0))));
    for (std::size_t i = 0; i < count; ++i) {
        T v;
        std::memcpy(&v, samples + i * sizeof(T), sizeof(T));
        l = std::min(l, v);
        h = std::max(h, v);
    }
    lo = l;
    hi = h;
}

} // namespace

void AccumulateMinMax(const std::uint8_t* samples, std::uint32_t bytesPerSample, std::size_t count,
                      std::uint32_t& lo, std::uint32_t& hi)
{
    if (count == 0)
        return;
    if (bytesPerSample == 1)
        MinMaxOf<std::uint8_t>(samples, count, lo, hi);
    else
        MinMaxOf<std::uint16_t>(samples, count, lo, hi);
}

void DrawTraceMarker(QPainter& painter, int x, int y, int s)
{
    const QPoint diamond[4] = {{x - s, y}, {x, y - s}, {x + s, y}, {x, y + s}};
    painter.drawPolygon(diamond, 4);
}
