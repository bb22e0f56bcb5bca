/*
 * Designs windowed-sinc FIR taps and runs them over raw sample codes in place. A design call first
 * drops the old taps, then builds the ideal response, multiplies it by a window and hands the
 * buffer to the object, so a failed design leaves the filter empty. Scaling to 16 bits is a
 * separate step on a finished design; filtering codes uses the double taps. It picks the container
 * type, then the vector width the processor offers, and both widths share one template.
 */
#include "dsp/FirFilter.h"

#include "core/LogFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// Longest design accepted: beyond it the figures came from nonsense settings.
constexpr double kMaxTaps = 1 << 24;

// Uninitialised malloc storage: release it with std::free. Null on failure.
double* AllocateTaps(int length)
{
    return static_cast<double*>(std::malloc(std::size_t(length) * sizeof(double)));
}

// I0 by its power series, twenty terms.
double BesselI0(double x)
{
    double sum = 0;
    double term = 1;
    const double half = x / 2;
    for (int k = 0; k < 20; ++k) {
        if (k > 0) {
            term *= half / k;
        }
        // term holds (x/2)^k / k!, and its square is the series term: x = 2 adds 1, 1, 0.25, 0.028
        // and so on, towards 2.28.
        sum += term * term;
    }
    return sum;
}

// Codes go through a block of centred doubles on the stack; a block's outputs overwrite only codes
// that no later block reads.
constexpr std::size_t kBlockValues = 4096;
// Leaves at least half a block for outputs; the n - 1 codes of overlap are centred again for the
// next block.
constexpr std::size_t kMaxBlockedTaps = kBlockValues / 2;

// Eight accumulators of W outputs each keep the adders busy; every output still sums its products
// from tap 0 upwards, as the scalar loop does, so both give the same doubles.
template <int W> struct Lanes;
template <> struct Lanes<2>
{
    using V = double __attribute__((vector_size(16)));
};
template <> struct Lanes<4>
{
    using V = double __attribute__((vector_size(32)));
};

// Computes 8 * W neighbouring outputs at once: out[m] is the sum of s[m + k] * h[k]. Each step
// spreads one tap over t and multiplies it with the 8 * W values from s + k, so s must hold n - 1
// + 8 * W doubles.
template <int W>
[[gnu::always_inline]] inline void Dot8(const double* s, const double* h, std::size_t n, double* out)
{
    using V = typename Lanes<W>::V;
    V a0{}, a1{}, a2{}, a3{}, a4{}, a5{}, a6{}, a7{};
    V v0, v1, v2, v3, v4, v5, v6, v7;
    for (std::size_t k = 0; k < n; ++k) {
        V t;
        for (int i = 0; i < W; ++i) {
            t[i] = h[k];
        }
        const double* q = s + k;
        // memcpy loads from any address; s + k moves by one double a step and cannot stay
        // vector-aligned.
        std::memcpy(&v0, q, sizeof(V));
        std::memcpy(&v1, q + W, sizeof(V));
        std::memcpy(&v2, q + 2 * W, sizeof(V));
        std::memcpy(&v3, q + 3 * W, sizeof(V));
        std::memcpy(&v4, q + 4 * W, sizeof(V));
        std::memcpy(&v5, q + 5 * W, sizeof(V));
        std::memcpy(&v6, q + 6 * W, sizeof(V));
        std::memcpy(&v7, q + 7 * W, sizeof(V));
        a0 += v0 * t;
        a1 += v1 * t;
        a2 += v2 * t;
        a3 += v3 * t;
        a4 += v4 * t;
        a5 += v5 * t;
        a6 += v6 * t;
        a7 += v7 * t;
    }
    const V all[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    std::memcpy(out, all, sizeof all);
}

// Eight codes at a time between their containers and the doubles, for samples one apart.
using D8 = double __attribute__((vector_size(64)));
using I8 = std::int32_t __attribute__((vector_size(32)));
template <class Code> struct Codes8;
template <> struct Codes8<std::uint8_t>
{
    using V = std::uint8_t __attribute__((vector_size(8)));
};
template <> struct Codes8<std::uint16_t>
{
    using V = std::uint16_t __attribute__((vector_size(16)));
};

// Reads eight codes whatever the data's length, so the caller must stop before its end.
template <class Code> [[gnu::always_inline]] inline void Centre8(const Code* x, double c, double* out)
{
    typename Codes8<Code>::V v;
    std::memcpy(&v, x, sizeof v);
    const D8 d = __builtin_convertvector(v, D8) - c;
    std::memcpy(out, &d, sizeof d);
}

// Limiting before truncating gives what truncating before limiting gives, for the integer limits.
template <class Code>
[[gnu::always_inline]] inline void Store8(const double* sums, double c, double top, Code* x)
{
    D8 d;
    std::memcpy(&d, sums, sizeof d);
    d += c;
    const D8 zero = D8{} + 0.0;
    const D8 high = D8{} + top;
    // Limiting first also brings large sums into the range of the 32-bit conversion, which
    // truncates towards zero.
    d = d > high ? high : d;
    d = d < zero ? zero : d;
    const auto codes = __builtin_convertvector(__builtin_convertvector(d, I8), typename Codes8<Code>::V);
    std::memcpy(x, &codes, sizeof codes);
}

// Replaces the first count - taps codes and returns their number. Output j reads codes j to j +
// taps - 1, so working upwards in place never needs a code that was already replaced. Whole groups
// go through the centred block, the remainder through the scalar loop.
template <int W, class Code>
[[gnu::always_inline]] inline std::size_t FilterBlocks(Code* x, std::size_t count, std::ptrdiff_t stride,
                                                       const double* h, int taps, double c, double top)
{
    constexpr std::size_t kGroup = 8 * W;
    const std::size_t n = std::size_t(taps);
    // Without more codes than taps there is no output, and the unsigned subtraction below could
    // wrap.
    if (count <= n) {
        return 0;
    }
    const std::size_t outputs = count - n;
    auto at = [&](std::size_t i) -> double { return double(x[std::ptrdiff_t(i) * stride]) - c; };
    auto store = [&](std::size_t i, double acc) {
        // Taps that sum to 0 turn constant 8-bit codes into trunc(0 + 127.5) = 127.
        const double v = std::clamp(std::trunc(acc + c), 0.0, top);
        x[std::ptrdiff_t(i) * stride] = Code(v);
    };
    std::size_t j = 0;
    if (n <= kMaxBlockedTaps) {
        double block[kBlockValues];
        double sums[kGroup];
        // b outputs need b + n - 1 centred values, which must fit the block: 101 taps and groups
        // of 32 give 3996 / 32 * 32 = 3968 outputs from 4068 values.
        const std::size_t per = (kBlockValues - (n - 1)) / kGroup * kGroup;
        while (outputs - j >= kGroup) {
            const std::size_t b = std::min(per, (outputs - j) / kGroup * kGroup);
            std::size_t i = 0;
            if (stride == 1) {
                // Takes eight only while eight are still needed, so neither array is overrun; the
                // scalar loop fetches the rest.
                for (; i + 8 <= b + n - 1; i += 8) {
                    Centre8(x + j + i, c, block + i);
                }
            }
            for (; i < b + n - 1; ++i) {
                block[i] = at(j + i);
            }
            // The block was filled before the first store, so writing results over x cannot change
            // a sum still to come.
            for (std::size_t o = 0; o < b; o += kGroup) {
                Dot8<W>(block + o, h, n, sums);
                if (stride == 1) {
                    for (std::size_t g = 0; g < kGroup; g += 8) {
                        Store8(sums + g, c, top, x + j + o + g);
                    }
                    continue;
                }
                for (std::size_t g = 0; g < kGroup; ++g) {
                    store(j + o + g, sums[g]);
                }
            }
            j += b;
        }
    }
    // Takes the fewer than kGroup outputs left over, or all of them when there are more than
    // kMaxBlockedTaps taps.
    for (; j < outputs; ++j) {
        double a = 0;
        for (std::size_t k = 0; k < n; ++k) {
            a += at(j + k) * h[k];
        }
        store(j, a);
    }
    return outputs;
}

// Groups of 16 outputs in 128-bit vectors, for builds or processors without the AVX2 path.
template <class Code>
std::size_t FilterPortable(Code* x, std::size_t count, std::ptrdiff_t stride, const double* h, int taps,
                           double c, double top)
{
    return FilterBlocks<2>(x, count, stride, h, taps, c, top);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Plain AVX2 without FMA: a fused multiply-add would round differently from the portable path.
template <class Code>
__attribute__((target("avx2"))) std::size_t FilterAvx2(Code* x, std::size_t count, std::ptrdiff_t stride,
                                                       const double* h, int taps, double c, double top)
{
    return FilterBlocks<4>(x, count, stride, h, taps, c, top);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

template <class Code>
std::size_t Filter(Code* x, std::size_t count, std::ptrdiff_t stride, const double* h, int taps, double c,
                   double top)
{
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    if (HasAvx2()) {
        return FilterAvx2(x, count, stride, h, taps, c, top);
    }
#endif
    return FilterPortable(x, count, stride, h, taps, c, top);
}

} // namespace

CFirFilter::CFirFilter() = default;

CFirFilter::~CFirFilter()
{
    Free();
}

// Leaves null pointers behind, so a repeated call does nothing; m_inUse keeps its value.
void CFirFilter::Free()
{
    std::free(m_taps);
    std::free(m_taps16);
    m_taps = nullptr;
    m_taps16 = nullptr;
    m_tapCount = 0;
}

// Takes ownership of a malloc buffer without releasing the old one, so Free must have run before.
void CFirFilter::Adopt(double* taps, int length)
{
    m_taps = taps;
    m_tapCount = length;
}

// Samples the ideal response around the centre m, with f the cut-off as a fraction of the sample
// rate. The high pass is a unit impulse minus the low pass, which needs a centre tap and so an odd
// length. The caller owns the result.
double* CFirFilter::IdealLowHigh(int type, int length, double f)
{
    double* h = AllocateTaps(length);
    if (!h) {
        LogPrintf("[1447] Could not allocate memory for window\n");
        return nullptr;
    }
    if (type != LowPass && type != HighPass) {
        LogPrintf("[1448] Bad filter type %d", type);
        std::free(h);
        return nullptr;
    }
    if (type == HighPass && length % 2 == 0) {
        LogPrintf("[1449] For high pass filter, window length must be odd\n");
        std::free(h);
        return nullptr;
    }
    const double m = (length - 1) / 2.0;
    const double sign = type == LowPass ? 1.0 : -1.0;
    // d is never 0 here: length 5 gives -2 and -1, length 4 gives -1.5 and -0.5. Writing both ends
    // at once keeps the taps symmetric.
    for (int i = 0; i < length / 2; ++i) {
        const double d = i - m;
        h[i] = h[length - 1 - i] = sign * std::sin(2 * kPi * f * d) / (kPi * d);
    }
    if (length % 2) {
        // The limit at d = 0, where the formula above would divide by zero.
        h[length / 2] = type == LowPass ? 2 * f : 1 - 2 * f;
    }
    return h;
}

// The band pass is the low pass at f2 minus the one at f1, and the band stop is a unit impulse
// minus that. For 0.1 and 0.2 the centre taps are 0.2 and 0.8.
double* CFirFilter::IdealBand(int type, int length, double f1, double f2)
{
    double* h = AllocateTaps(length);
    if (!h) {
        LogPrintf("[1450] Could not allocate memory for window");
        return nullptr;
    }
    if (type != BandPass && type != BandStop) {
        LogPrintf("[1451] Bad filter type %d", type);
        std::free(h);
        return nullptr;
    }
    if (length % 2 == 0) {
        LogPrintf("[1452] For band pass and band stop filters, window length must be odd");
        std::free(h);
        return nullptr;
    }
    const double m = (length - 1) / 2.0;
    const double sign = type == BandPass ? 1.0 : -1.0;
    for (int i = 0; i < length / 2; ++i) {
        const double d = i - m;
        h[i] = h[length - 1 - i] =
            sign * (std::sin(2 * kPi * f2 * d) - std::sin(2 * kPi * f1 * d)) / (kPi * d);
    }
    h[length / 2] = type == BandPass ? 2 * (f2 - f1) : 1 - 2 * (f2 - f1);
    return h;
}

// Turns the cut-offs into fractions of the sample rate; an unknown type gives null.
double* CFirFilter::Ideal(int type, int length, double cutoff1, double cutoff2, double sampleRate)
{
    if (type == LowPass || type == HighPass) {
        return IdealLowHigh(type, length, cutoff1 / sampleRate);
    }
    if (type == BandPass || type == BandStop) {
        return IdealBand(type, length, cutoff1 / sampleRate, cutoff2 / sampleRate);
    }
    return nullptr;
}

bool CFirFilter::Create(int type, int length, double cutoff1, double cutoff2, double sampleRate, int windowId)
{
    Free();
    if (length < 1 || length > kMaxTaps) {
        LogPrintf("[1445] Create sinc function %d failed", type);
        return false;
    }
    // WindowKaiser is refused here as well: it needs the ripple that CreateKaiser takes.
    if (windowId < WindowRectangular || windowId > WindowBlackman) {
        LogPrintf("Unexpected FIR window id %d", windowId);
        return false;
    }
    double* h = Ideal(type, length, cutoff1, cutoff2, sampleRate);
    if (!h) {
        LogPrintf("[1445] Create sinc function %d failed", type);
        return false;
    }
    double* w = AllocateTaps(length);
    if (!w) {
        LogPrintf("[1453] Could not allocate memory for window");
        std::free(h);
        return false;
    }
    // A single tap has no span to shape: its window is 1.
    const double d = length > 1 ? double(length - 1) : 0.0;
    // Computed for the first half and mirrored, so that rounding cannot break the linear phase.
    for (int i = 0; i < (length + 1) / 2; ++i) {
        double v = 1;
        if (d > 0) {
            switch (windowId) {
            case WindowBartlett:
                // Length 5 gives d = 4 and the window 0, 0.5, 1, 0.5, 0, so the end taps vanish.
                v = 1 - 2 * std::abs(i - d / 2) / d;
                break;
            case WindowHanning:
                v = 0.5 - 0.5 * std::cos(2 * kPi * i / d);
                break;
            case WindowHamming:
                v = 0.54 - 0.46 * std::cos(2 * kPi * i / d);
                break;
            case WindowBlackman:
                v = 0.42 - 0.5 * std::cos(2 * kPi * i / d) + 0.08 * std::cos(4 * kPi * i / d);
                break;
            default:
                break;
            }
        }
        w[i] = w[length - 1 - i] = v;
    }
    for (int i = 0; i < length; ++i) {
        h[i] *= w[i];
    }
    std::free(w);
    // The object owns h from here on; the window was only needed for the product.
    Adopt(h, length);
    return true;
}

// Converts the ripple to an attenuation a in dB, which selects the formula: 1 % is 40 dB and gives
// about 3.40. Up to 21 dB beta is 0 and the window is flat.
double CFirFilter::KaiserBeta(double ripplePercent)
{
    const double a = -20 * std::log10(ripplePercent / 100);
    if (a <= 21) {
        return 0;
    }
    if (a <= 50) {
        return 0.5842 * std::pow(a - 21, 0.4) + 0.07886 * (a - 21);
    }
    return 0.1102 * (a - 8.7);
}

// Returns the number of taps, or 0 when the figures allow no usable length; CreateKaiser treats 0
// as failure.
int CFirFilter::KaiserLength(int type, double ripplePercent, double transitionWidth, double sampleRate)
{
    // Negated comparisons refuse NaN as well.
    if (!(ripplePercent > 0) || !(transitionWidth > 0) || !(sampleRate > 0)) {
        return 0;
    }
    const double a = -20 * std::log10(ripplePercent / 100);
    const double dw = 2 * kPi * transitionWidth / sampleRate;
    // With 1 % ripple and a transition of 0.05 of the rate, a = 40, dw = 0.314 and x = 44.6, so n
    // becomes 46 for a low pass and 47 for the other types.
    const double x = a > 21 ? (a - 7.95) / (2.285 * dw) : 5.79 / dw;
    // Must precede the conversion to int, which is undefined for values an int cannot hold.
    if (!std::isfinite(x) || x > kMaxTaps) {
        return 0;
    }
    int n = int(std::ceil(x)) + 1;
    if (type != LowPass && n % 2 == 0) {
        ++n;
    }
    return n;
}

bool CFirFilter::CreateKaiser(int type, double cutoff1, double cutoff2, double ripplePercent,
                              double transitionWidth, double sampleRate)
{
    Free();
    const int length = KaiserLength(type, ripplePercent, transitionWidth, sampleRate);
    double* h = length > 0 ? Ideal(type, length, cutoff1, cutoff2, sampleRate) : nullptr;
    if (!h) {
        LogPrintf("[1446] Create sinc function %d failed", type);
        return false;
    }
    double* w = AllocateTaps(length);
    if (!w) {
        LogPrintf("[1454] Could not allocate memory for window");
        std::free(h);
        return false;
    }
    const double beta = KaiserBeta(ripplePercent);
    const double m = (length - 1) / 2.0;
    const double i0Beta = BesselI0(beta);
    for (int i = 0; i < length; ++i) {
        const double r = m > 0 ? (i - m) / m : 0.0;
        // r runs from -1 to 1, so the window is 1 at the centre and 1 / I0(beta) at the ends. The
        // max keeps rounding from putting a negative value under the root.
        w[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0Beta;
    }
    for (int i = 0; i < length; ++i) {
        h[i] *= w[i];
    }
    std::free(w);
    Adopt(h, length);
    return true;
}

// Needs a finished design. If the allocation fails, the previous 16-bit taps are gone, but the
// double taps stay.
bool CFirFilter::Normalize16()
{
    if (!m_taps || m_tapCount <= 0) {
        return false;
    }
    double smallest = 1;
    double largest = -1;
    for (int i = 0; i < m_tapCount; ++i) {
        smallest = std::min(smallest, m_taps[i]);
        largest = std::max(largest, m_taps[i]);
    }
    const double m = std::max(std::abs(smallest), std::abs(largest));
    // A largest magnitude of 0.2 gives the scale 163835, and a tap of 0.05 becomes trunc(8191.75)
    // = 8191. All-zero taps keep scale 1, avoiding a division by zero.
    const double scale = m > 0 ? 32767 / m : 1;
    std::free(m_taps16);
    m_taps16 = static_cast<std::int16_t*>(std::malloc(std::size_t(m_tapCount) * sizeof(std::int16_t)));
    if (!m_taps16) {
        LogPrintf("[1455] Could not allocate memory for normalized coefficients");
        return false;
    }
    for (int i = 0; i < m_tapCount; ++i) {
        m_taps16[i] = std::int16_t(std::trunc(m_taps[i] * scale));
    }
    return true;
}

std::size_t CFirFilter::FilterCodes(void* codes, int bytesPerSample, std::size_t count,
                                    std::ptrdiff_t stride) const
{
    if (!codes || !m_taps || m_tapCount <= 0 || stride < 1) {
        return 0;
    }
    // The centre is the middle of the container's range, 0 to 255 here, so the codes are filtered
    // as signed values around zero.
    if (bytesPerSample == 1) {
        return Filter(static_cast<std::uint8_t*>(codes), count, stride, m_taps, m_tapCount, 127.5, 255.0);
    }
    if (bytesPerSample == 2) {
        return Filter(static_cast<std::uint16_t*>(codes), count, stride, m_taps, m_tapCount, 32767.5,
                      65535.0);
    }
    // Other container sizes leave the codes untouched.
    return 0;
}
