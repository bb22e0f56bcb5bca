/*
 * Finds the lowest and highest code in a run of samples and merges them into the caller's running
 * pair. The sample width picks an 8-bit or 16-bit instance, which takes whole vector steps first
 * where SSE2 is compiled in. A run too short for that goes through 32 scalar lanes if it is long
 * enough, and a plain loop finishes the remainder. Each stage starts from the bounds the previous
 * one left, so their order does not affect the result.
 */
#include "analysis/TraceColumns.h"

#include <QPainter>
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// Unsigned minimum and maximum of one vector: bytes directly, words with their top bit flipped.
template <class T> struct VectorOps
{
    static __m128i Min(__m128i a, __m128i b) { return _mm_min_epu8(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epu8(a, b); }
    static __m128i Flip() { return _mm_setzero_si128(); }
    static __m128i Splat(T v) { return _mm_set1_epi8(static_cast<char>(v)); }
};
template <> struct VectorOps<std::uint16_t>
{
    static __m128i Min(__m128i a, __m128i b) { return _mm_min_epi16(a, b); }
    static __m128i Max(__m128i a, __m128i b) { return _mm_max_epi16(a, b); }
    // SSE2 compares 16-bit lanes for minimum and maximum as signed only. Flipping the top bit
    // keeps the unsigned order: 0x0000 becomes -32768 and 0xFFFF becomes 32767.
    static __m128i Flip() { return _mm_set1_epi16(static_cast<short>(0x8000)); }
    static __m128i Splat(std::uint16_t v)
    {
        // Already flipped, so the starting bounds compare correctly with the flipped samples.
        return _mm_xor_si128(_mm_set1_epi16(static_cast<short>(v)), Flip());
    }
};

// 16 bytes per vector, four vectors per step in separate registers so that the steps do not wait
// on one another; returns how many samples it took.
template <class T> std::size_t MinMaxVector(const std::uint8_t* samples, std::size_t count, T& l, T& h)
{
    using V = VectorOps<T>;
    constexpr std::size_t kStep = 16 / sizeof(T);
    // One step is 64 bytes: 64 byte samples or 32 words. A shorter run returns 0 and is left to
    // the caller.
    if (count < 4 * kStep)
        return 0;
    const __m128i flip = V::Flip();
    __m128i lo0 = V::Splat(l), lo1 = lo0, lo2 = lo0, lo3 = lo0;
    __m128i hi0 = V::Splat(h), hi1 = hi0, hi2 = hi0, hi3 = hi0;
    std::size_t i = 0;
    for (; i + 4 * kStep <= count; i += 4 * kStep) {
        const auto* p = reinterpret_cast<const __m128i*>(samples + i * sizeof(T));
        const __m128i v0 = _mm_xor_si128(_mm_loadu_si128(p), flip);
        const __m128i v1 = _mm_xor_si128(_mm_loadu_si128(p + 1), flip);
        const __m128i v2 = _mm_xor_si128(_mm_loadu_si128(p + 2), flip);
        const __m128i v3 = _mm_xor_si128(_mm_loadu_si128(p + 3), flip);
        lo0 = V::Min(lo0, v0);
        hi0 = V::Max(hi0, v0);
        lo1 = V::Min(lo1, v1);
        hi1 = V::Max(hi1, v1);
        lo2 = V::Min(lo2, v2);
        hi2 = V::Max(hi2, v2);
        lo3 = V::Min(lo3, v3);
        hi3 = V::Max(hi3, v3);
    }
    const __m128i lo = V::Min(V::Min(lo0, lo1), V::Min(lo2, lo3));
    const __m128i hi = V::Max(V::Max(hi0, hi1), V::Max(hi2, hi3));
    alignas(16) T ll[kStep];
    alignas(16) T hl[kStep];
    // The same flip again restores the unsigned codes before they are merged into l and h.
    _mm_store_si128(reinterpret_cast<__m128i*>(ll), _mm_xor_si128(lo, flip));
    _mm_store_si128(reinterpret_cast<__m128i*>(hl), _mm_xor_si128(hi, flip));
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
    // Limits the bounds to the sample type before narrowing: a lo of 300 becomes 255 for bytes,
    // where a bare cast would give 44.
    T l = static_cast<T>(std::min<std::uint32_t>(lo, kTop));
    T h = static_cast<T>(std::min<std::uint32_t>(hi, kTop));
    std::size_t i = 0;
#if defined(__SSE2__)
    i = MinMaxVector<T>(samples, count, l, h);
#endif
    // With SSE2 this is reached for 32 to 63 byte samples; 32 words already fill a vector step.
    if (i == 0 && count >= kLanes) {
        T ll[kLanes];
        T hl[kLanes];
        for (std::size_t k = 0; k < kLanes; ++k) {
            ll[k] = l;
            hl[k] = h;
        }
        for (; i + kLanes <= count; i += kLanes) {
            T v[kLanes];
            // Copied because samples may not be aligned for T.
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
    // Of 100 byte samples, the vector step takes 64 and this loop the last 36.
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
    // Returns before the bounds are narrowed, so an empty run leaves the caller's starting values
    // intact.
    if (count == 0)
        return;
    if (bytesPerSample == 1)
        MinMaxOf<std::uint8_t>(samples, count, lo, hi);
    else
        MinMaxOf<std::uint16_t>(samples, count, lo, hi);
}
