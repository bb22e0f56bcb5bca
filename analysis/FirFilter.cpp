/*
 * Designs linear-phase FIR filters by the window method and runs them in place over 8-bit or
 * 16-bit codes. Create and CreateKaiser both drop the old taps, compute an ideal sinc response,
 * multiply it by a window and hand the product to Adopt; they differ in where the length and
 * window come from. FilterCodes then applies the double taps, while Normalize16 derives a separate
 * integer copy from them. A design has to succeed before either of these does any work.
 */
#include "analysis/FirFilter.h"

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
    // term is (x/2)^k / k!, built up from the previous one; the series adds its square.
    for (int k = 0; k < 20; ++k) {
        if (k > 0) {
            term *= half / k;
        }
        sum += term * term;
    }
    return sum;
}

using v2d = double __attribute__((vector_size(16)));

// Copying through memcpy allows addresses that are only 8-byte aligned, which the tap loop
// produces at every odd offset.
inline v2d Load2(const double* p)
{
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Codes go through a block of centred doubles on the stack; a block's outputs overwrite only codes
// that no later block reads.
constexpr std::size_t kBlockValues = 4096;
// Half the block for taps leaves room for outputs: with 2048 taps a block still yields (4096 -
// 2047) rounded down to 2048 outputs, so the step can't become zero.
constexpr std::size_t kMaxBlockedTaps = kBlockValues / 2;

// Output j is the sum of x[j + k] * h[k] over the taps, on codes centred at c. It needs no code
// before j, which is why the result can replace the input from the front. The return value is
// count - taps: 100 codes and 9 taps give outputs 0 to 90, and the last 9 codes stay as they were.
template <class Code>
std::size_t Filter(Code* x, std::size_t count, std::ptrdiff_t stride, const double* h, int taps, double c,
                   double top)
{
    const std::size_t n = std::size_t(taps);
    if (count <= n) {
        return 0;
    }
    const std::size_t outputs = count - n;
    auto at = [&](std::size_t i) -> double { return double(x[std::ptrdiff_t(i) * stride]) - c; };
    auto store = [&](std::size_t i, double acc) {
        // Puts the centre back and limits the result to the code range, since overshoot would
        // otherwise wrap in the cast. A sum of 0 in 8 bits becomes trunc(127.5) = 127.
        const double v = std::clamp(std::trunc(acc + c), 0.0, top);
        x[std::ptrdiff_t(i) * stride] = Code(v);
    };
    std::size_t j = 0;
    if (n <= kMaxBlockedTaps) {
        double block[kBlockValues];
        const std::size_t per = (kBlockValues - (n - 1)) & ~std::size_t(7);
        while (outputs - j >= 8) {
            // Whole groups of eight only; a remainder of fewer than eight outputs falls to the
            // scalar loop below.
            const std::size_t b = std::min(per, (outputs - j) & ~std::size_t(7));
            for (std::size_t i = 0; i < b + n - 1; ++i) {
                block[i] = at(j + i);
            }
            for (std::size_t o = 0; o < b; o += 8) {
                // Eight outputs advance together, two per vector: a0 holds outputs o and o + 1, a3
                // holds o + 6 and o + 7. The furthest value read is block[b + n - 2], the last one
                // loaded above.
                v2d a0{0, 0}, a1{0, 0}, a2{0, 0}, a3{0, 0};
                const double* s = block + o;
                for (std::size_t k = 0; k < n; ++k) {
                    const v2d t{h[k], h[k]};
                    a0 += Load2(s + k) * t;
                    a1 += Load2(s + k + 2) * t;
                    a2 += Load2(s + k + 4) * t;
                    a3 += Load2(s + k + 6) * t;
                }
                store(j + o, a0[0]);
                store(j + o + 1, a0[1]);
                store(j + o + 2, a1[0]);
                store(j + o + 3, a1[1]);
                store(j + o + 4, a2[0]);
                store(j + o + 5, a2[1]);
                store(j + o + 6, a3[0]);
                store(j + o + 7, a3[1]);
            }
            j += b;
        }
    }
    // Finishes the remainder, and does all the work when the taps exceed kMaxBlockedTaps.
    for (; j < outputs; ++j) {
        double a = 0;
        for (std::size_t k = 0; k < n; ++k) {
            a += at(j + k) * h[k];
        }
        store(j, a);
    }
    return outputs;
}

} // namespace

CFirFilter::CFirFilter() = default;

CFirFilter::~CFirFilter()
{
    Free();
}

void CFirFilter::Free()
{
    std::free(m_taps);
    std::free(m_taps16);
    m_taps = nullptr;
    m_taps16 = nullptr;
    m_tapCount = 0;
}

// Takes ownership of a malloc'd array that Free later releases. It does not release earlier taps,
// so callers run Free first.
void CFirFilter::Adopt(double* taps, int length)
{
    m_taps = taps;
    m_tapCount = length;
}

// f is the cutoff as a fraction of the sample rate. The taps are a sinc centred on (length - 1) /
// 2, and high pass is a unit impulse minus the low pass. Length 5 with f = 0.25 gives 0, 0.318,
// 0.5, 0.318, 0 for low pass and 0, -0.318, 0.5, -0.318, 0 for high pass.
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
    // A symmetric filter of even length has zero response at half the sample rate, so it can't
    // pass high frequencies.
    if (type == HighPass && length % 2 == 0) {
        LogPrintf("[1449] For high pass filter, window length must be odd\n");
        std::free(h);
        return nullptr;
    }
    const double m = (length - 1) / 2.0;
    const double sign = type == LowPass ? 1.0 : -1.0;
    for (int i = 0; i < length / 2; ++i) {
        const double d = i - m;
        h[i] = h[length - 1 - i] = sign * std::sin(2 * kPi * f * d) / (kPi * d);
    }
    // Only an odd length has a tap at d = 0, where the formula above would be 0/0; its limit, 2f,
    // is written directly.
    if (length % 2) {
        h[length / 2] = type == LowPass ? 2 * f : 1 - 2 * f;
    }
    return h;
}

// Band pass is the low pass at f2 minus the low pass at f1, so f1 is the lower edge; band stop is
// the impulse minus that. For 0.1 and 0.2 the centre taps are 0.2 and 0.8.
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

// The old taps go first, so after any failure the filter is empty and FilterCodes returns 0.
bool CFirFilter::Create(int type, int length, double cutoff1, double cutoff2, double sampleRate, int windowId)
{
    Free();
    if (length < 1 || length > kMaxTaps) {
        LogPrintf("[1445] Create sinc function %d failed", type);
        return false;
    }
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
            // These windows reach 1 at the middle of an odd length; at i = 0 Bartlett and Hanning
            // are 0 and Hamming is 0.08.
            switch (windowId) {
            case WindowBartlett:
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
    Adopt(h, length);
    return true;
}

// Kaiser's empirical formula, on the ripple turned into decibels of attenuation: 1 percent is 40
// dB, which gives a beta of about 3.4. Up to 21 dB the beta is 0, a rectangular window.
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

// Returns 0 when no usable length exists. With 1 percent ripple and a transition of a tenth of the
// sample rate, x is about 22.3, so n is 24 for low pass and 25 for the other types, which need an
// odd length.
int CFirFilter::KaiserLength(int type, double ripplePercent, double transitionWidth, double sampleRate)
{
    // The negated comparisons also reject NaN.
    if (!(ripplePercent > 0) || !(transitionWidth > 0) || !(sampleRate > 0)) {
        return 0;
    }
    const double a = -20 * std::log10(ripplePercent / 100);
    const double dw = 2 * kPi * transitionWidth / sampleRate;
    const double x = a > 21 ? (a - 7.95) / (2.285 * dw) : 5.79 / dw;
    // Checked before the conversion, because casting an out-of-range double to int is undefined.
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
        // r runs from -1 to 1 across the window. The max below keeps rounding from passing a
        // negative number to sqrt.
        const double r = m > 0 ? (i - m) / m : 0.0;
        w[i] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0Beta;
    }
    for (int i = 0; i < length; ++i) {
        h[i] *= w[i];
    }
    std::free(w);
    Adopt(h, length);
    return true;
}

// Scales the taps so that the largest magnitude becomes 32767, truncating toward zero: with a peak
// of 0.5, a tap of 0.25 becomes 16383. All-zero taps use a scale of 1 to avoid dividing by zero.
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

// Returns how many leading codes now hold outputs; 0 means that nothing was changed. The centre
// passed on is half of the top code.
std::size_t CFirFilter::FilterCodes(void* codes, int bytesPerSample, std::size_t count,
                                    std::ptrdiff_t stride) const
{
    if (!codes || !m_taps || m_tapCount <= 0 || stride < 1) {
        return 0;
    }
    if (bytesPerSample == 1) {
        return Filter(static_cast<std::uint8_t*>(codes), count, stride, m_taps, m_tapCount, 127.5, 255.0);
    }
    if (bytesPerSample == 2) {
        return Filter(static_cast<std::uint16_t*>(codes), count, stride, m_taps, m_tapCount, 32767.5,
                      65535.0);
    }
    return 0;
}
