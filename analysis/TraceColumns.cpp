#include "analysis/TraceColumns.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// 16 bytes or 8 words per step; words are compared signed after flipping their top bit.
template <class T> std::size_t MinMaxVector(const std::uint8_t* samples, std::size_t count, T& l, T& h)
{
    constexpr std::size_t kStep = 16 / sizeof(T);
    if (count < 4 * kStep)
        return 0;
    const __m128i flip = sizeof(T) == 1 ? _mm_setzero_si128() : _mm_set1_epi16(static_cast<short>(0x8000));
    auto broadcast = [&](T v) {
        return sizeof(T) == 1 ? _mm_set1_epi8(static_cast<char>(v))
                              : _mm_xor_si128(_mm_set1_epi16(static_cast<short>(v)), flip);
    };
    // Four pairs of accumulators, so that the steps do not wait on one another.
    __m128i lo[4] = {broadcast(l), broadcast(l), broadcast(l), broadcast(l)};
    __m128i hi[4] = {broadcast(h), broadcast(h), broadcast(h), broadcast(h)};
    std::size_t i = 0;
    for (; i + 4 * kStep <= count; i += 4 * kStep) {
        for (int k = 0; k < 4; ++k) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + (i + k * kStep) * sizeof(T)));
            if constexpr (sizeof(T) == 1) {
                lo[k] = _mm_min_epu8(lo[k], v);
                hi[k] = _mm_max_epu8(hi[k], v);
            } else {
                const __m128i w = _mm_xor_si128(v, flip);
                lo[k] = _mm_min_epi16(lo[k], w);
                hi[k] = _mm_max_epi16(hi[k], w);
            }
        }
    }
    for (int k = 1; k < 4; ++k) {
        if constexpr (sizeof(T) == 1) {
            lo[0] = _mm_min_epu8(lo[0], lo[k]);
            hi[0] = _mm_max_epu8(hi[0], hi[k]);
        } else {
            lo[0] = _mm_min_epi16(lo[0], lo[k]);
            hi[0] = _mm_max_epi16(hi[0], hi[k]);
        }
    }
    alignas(16) T ll[kStep];
    alignas(16) T hl[kStep];
    _mm_store_si128(reinterpret_cast<__m128i*>(ll), _mm_xor_si128(lo[0], flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(hl), _mm_xor_si128(hi[0], flip));
    for (std::size_t k = 0; k < kStep; ++k) {
        l = std::min(l, ll[k]);
        h = std::max(h, hl[k]);
    }
    return i;
}
#endif

// Independent lanes over blocks of 32 samples where no vector unit is known; the rest one by one.
template <class T>
void MinMaxOf(const std::uint8_t* samples, std::size_t count, std::uint32_t& lo, std::uint32_t& hi)
{
    constexpr std::size_t kLanes = 32;
    constexpr T kTop = T(~T(0));
    T l = static_cast<T>(std::min<std::uint32_t>(lo, kTop));
    T h = static_cast<T>(std::min<std::uint32_t>(hi, kTop));
    std::size_t i = 0;
#if defined(__SSE2__)
    i = MinMaxVector<T>(samples, count, l, h);
#endif
    if (i == 0 && count >= kLanes) {
        T ll[kLanes];
        T hl[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) {
            ll[k] = l;
            hl[k] = h;
        }
        for (; i + kLanes <= count; i += kLanes) {
            T v[kLanes];
            std::memcpy(v, samples + i * sizeof(T), sizeof v);
            for (std::size_t k = 0; k < kLanes; ++k) {
                ll[k] = v[k] < ll[k] ? v[k] : ll[k];
                hl[k] = v[k] > hl[k] ? v[k] : hl[k];
            }
        }
        for (std::size_t k = 0; k < kLanes; ++k) {
            l = std::min(l, ll[k]);
            h = std::max(h, hl[k]);
        }
    }
    for (; i < count; ++i) {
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
