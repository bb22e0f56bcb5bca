#include "sim/SimSampleKernels.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

namespace simkernels {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The vectors of one instruction set: W doubles, W 32-bit lanes beside them, and N 32-bit lanes
// of its own width for the generator. A block is worked in groups of kLanes samples, kLanes / W
// vectors each, so that the groups' operations do not wait on each other.
template <int W> struct Vec;
template <> struct Vec<2>
{
    using D = double __attribute__((vector_size(16)));
    using L = std::int64_t __attribute__((vector_size(16))); // a comparison of D
    using I = std::int32_t __attribute__((vector_size(8)));
    using U = std::uint32_t __attribute__((vector_size(8)));
    using N = std::uint32_t __attribute__((vector_size(16)));
    using W8 = std::uint8_t __attribute__((vector_size(2)));
    using W16 = std::uint16_t __attribute__((vector_size(4)));
    using Whole = I; // the integers a whole part goes through
};
template <> struct Vec<4>
{
    using D = double __attribute__((vector_size(32)));
    using L = std::int64_t __attribute__((vector_size(32)));
    using I = std::int32_t __attribute__((vector_size(16)));
    using U = std::uint32_t __attribute__((vector_size(16)));
    using N = std::uint32_t __attribute__((vector_size(32)));
    using W8 = std::uint8_t __attribute__((vector_size(4)));
    using W16 = std::uint16_t __attribute__((vector_size(8)));
    using Whole = I;
};

template <> struct Vec<8>
{
    using D = double __attribute__((vector_size(64)));
    using L = std::int64_t __attribute__((vector_size(64)));
    using I = std::int32_t __attribute__((vector_size(32)));
    using U = std::uint32_t __attribute__((vector_size(32)));
    using N = std::uint32_t __attribute__((vector_size(64)));
    using W8 = std::uint8_t __attribute__((vector_size(8)));
    using W16 = std::uint16_t __attribute__((vector_size(16)));
    using Whole = L; // AVX-512 converts 64-bit integers in one step
};

template <int W, class Word> struct Words;
template <int W> struct Words<W, std::uint8_t>
{
    using V = typename Vec<W>::W8;
};
template <int W> struct Words<W, std::uint16_t>
{
    using V = typename Vec<W>::W16;
};

// Vectors pass by reference only: a vector argument or result would change with the
// instruction set.
template <class V> [[gnu::always_inline]] inline void Load(V& v, const void* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <class V> [[gnu::always_inline]] inline void Store(void* p, const V& v)
{
    std::memcpy(p, &v, sizeof v);
}

// ---- The run time's generator: state = state x 214013 + 2531011, each draw (state >> 16) & 0x7FFF.

struct Affine
{
    std::uint32_t mul = 1;
    std::uint32_t add = 0;
    // This map after other.
    constexpr Affine After(Affine other) const { return {mul * other.mul, mul * other.add + add}; }
};

constexpr Affine kStep{214013u, 2531011u};

constexpr Affine Steps(std::uint64_t n)
{
    Affine result;
    Affine power = kStep;
    for (; n != 0; n >>= 1) {
        if (n & 1)
            result = power.After(result);
        power = power.After(power);
    }
    return result;
}

constexpr int kNoiseLanes = 16;

struct NoiseTables
{
    // Draw k of a sample: the state k + 1 steps after the sample's start, for twice the state
    // (see NoiseImpl), in every lane, so that the vectors load them whole.
    alignas(64) std::uint32_t drawMul[12][kNoiseLanes] = {};
    alignas(64) std::uint32_t drawAdd[12][kNoiseLanes] = {};
    alignas(64) std::uint32_t groupMul[kNoiseLanes] = {};
    alignas(64) std::uint32_t groupAdd[kNoiseLanes] = {};
    // Start of lane j: 12 x j steps; the next vector: 12 x kNoiseLanes steps.
    std::uint32_t laneMul[kNoiseLanes] = {};
    std::uint32_t laneAdd[kNoiseLanes] = {};
    Affine group;
    // 2^b steps, for the jump to the end of a block.
    Affine power[64] = {};
    constexpr NoiseTables()
    {
        group = Steps(12u * kNoiseLanes);
        for (int j = 0; j < kNoiseLanes; ++j) {
            for (int k = 0; k < 12; ++k) {
                drawMul[k][j] = Steps(k + 1).mul;
                drawAdd[k][j] = 2u * Steps(k + 1).add;
            }
            laneMul[j] = Steps(12u * j).mul;
            laneAdd[j] = Steps(12u * j).add;
            groupMul[j] = group.mul;
            groupAdd[j] = 2u * group.add;
        }
        Affine p = kStep;
        for (auto& e : power) {
            e = p;
            p = p.After(p);
        }
    }
};
constexpr NoiseTables kNoise;

} // namespace

std::uint32_t JumpAhead(std::uint32_t state, std::uint64_t steps)
{
    for (int b = 0; steps != 0; ++b, steps >>= 1)
        if (steps & 1)
            state = kNoise.power[b].mul * state + kNoise.power[b].add;
    return state;
}

namespace {

// ---- The kernels, written once and built for each instruction set below.

// Sine: a block starts at the exact value of its first sample; the lanes follow by the angle
// sums of the lane table and turn on by kLanes samples per group, which keeps the value within a
// few units in the last place of the direct sine over a block.
template <int W>
[[gnu::always_inline]] inline void SineValues(const WaveShape& shape, double n0, int count, double* v)
{
    // A local copy: the stores through v could otherwise alias the shape and force reloads.
    const WaveShape w = shape;
    using D = typename Vec<W>::D;
    constexpr int G = kLanes / W;
    const double theta = (n0 - w.P) * kTwoPi / w.T;
    const double s0 = std::sin(theta);
    const double c0 = std::cos(theta);
    D s[G];
    D c[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        D ls;
        D lc;
        Load(ls, w.laneSin + g * W);
        Load(lc, w.laneCos + g * W);
        s[g] = ls * c0 + lc * s0;
        c[g] = lc * c0 - ls * s0;
    }
    const double ss = w.stepSin;
    const double sc = w.stepCos;
    for (int j = 0; j < count; j += kLanes) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            Store(v + j + g * W, s[g] * w.halfA + w.O);
            const D next = s[g] * sc + c[g] * ss;
            c[g] = c[g] * sc - s[g] * ss;
            s[g] = next;
        }
    }
}

// The piecewise-linear waves: the phase of a wave with jumps is the direct formula's quotient.
// Whole parts below 2^31 go through the integers of the vector; larger ones take the scalar loop.
template <int W, int F, bool Exact>
[[gnu::always_inline]] inline void LinearValues(const WaveShape& shape, double n0, int count, double* v)
{
    const WaveShape w = shape;
    using D = typename Vec<W>::D;
    using Whole = typename Vec<W>::Whole;
    constexpr int G = kLanes / W;
    if (!((n0 + count + w.T) / w.T < 2147483647.0)) {
        for (int j = 0; j < count; ++j) {
            const double y = (n0 + j - w.phi + w.T) / w.T;
            double x = y - std::trunc(y);
            double r;
            if constexpr (F == 1) {
                if (x < w.h)
                    r = x * w.s * w.A + w.O;
                else if (x < w.d - w.h)
                    r = w.halfA + w.O;
                else if (x < w.d + w.h)
                    r = (0.5 - (x - (w.d - w.h)) * w.s) * w.A + w.O;
                else if (x < 1.0 - w.h)
                    r = w.O - w.halfA;
                else
                    r = ((x - (1.0 - w.h)) * w.s - 0.5) * w.A + w.O;
            } else if constexpr (F == 2) {
                r = (x - 0.5) * w.A + w.O;
            } else {
                if (x >= 0.5)
                    x = 1.0 - x;
                r = (2.0 * x - 0.5) * w.A + w.O;
            }
            v[j] = r;
        }
        return;
    }
    const D zero = {};
    D n[G];
    for (int g = 0; g < G; ++g)
        for (int k = 0; k < W; ++k)
            n[g][k] = n0 + g * W + k;
    const D top = zero + (w.halfA + w.O);
    const D bottom = zero + (w.O - w.halfA);
    const double fallStart = w.d - w.h;
    const double fallEnd = w.d + w.h;
    const double riseStart = 1.0 - w.h;
    const double inverse = 1.0 / w.T;
    for (int j = 0; j < count; j += kLanes) {
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            const D y = Exact ? (n[g] - w.phi + w.T) / w.T : (n[g] - w.phi + w.T) * inverse;
            D x = y - __builtin_convertvector(__builtin_convertvector(y, Whole), D);
            D r;
            if constexpr (F == 1) {
                const D rise = x * w.s * w.A + w.O;
                const D fall = (0.5 - (x - fallStart) * w.s) * w.A + w.O;
                const D back = ((x - riseStart) * w.s - 0.5) * w.A + w.O;
                r = x < riseStart ? bottom : back;
                r = x < fallEnd ? fall : r;
                r = x < fallStart ? top : r;
                r = x < w.h ? rise : r;
            } else if constexpr (F == 2) {
                r = (x - 0.5) * w.A + w.O;
            } else {
                x = x >= 0.5 ? 1.0 - x : x;
                r = (2.0 * x - 0.5) * w.A + w.O;
            }
            Store(v + j + g * W, r);
            n[g] += static_cast<double>(kLanes);
        }
    }
}

template <int W> [[gnu::always_inline]] inline void FlatValues(const WaveShape& w, int count, double* v)
{
    using D = typename Vec<W>::D;
    const D level = D{} + w.O;
    for (int j = 0; j < count; j += W)
        Store(v + j, level);
}

template <int W>
[[gnu::always_inline]] inline void ValuesImpl(const WaveShape& w, double n0, int count, double* v)
{
    switch (w.function) {
    case 0:
        SineValues<W>(w, n0, count, v);
        break;
    case 1:
        if (w.continuous)
            LinearValues<W, 1, false>(w, n0, count, v);
        else
            LinearValues<W, 1, true>(w, n0, count, v);
        break;
    case 2:
        LinearValues<W, 2, true>(w, n0, count, v);
        break;
    case 3:
        LinearValues<W, 3, false>(w, n0, count, v);
        break;
    default:
        FlatValues<W>(w, count, v);
        break;
    }
}

// Lane j of a group takes the draws of sample j: its state starts 12 x j steps ahead. The lanes
// hold twice the state: bits 17 .. 31 of twice a state are bits 16 .. 30 of the state (the
// draw), and the bits below never depend on the bits above, so one shift takes the draw out.
template <int W>
[[gnu::always_inline]] inline void NoiseImpl(std::uint32_t& state, double volts, int count, double* noise)
{
    using D = typename Vec<W>::D;
    using I = typename Vec<W>::I;
    using N = typename Vec<W>::N;
    static_assert(sizeof(N) == 2 * sizeof(I));
    constexpr int kWidth = sizeof(N) / sizeof(std::uint32_t);
    constexpr int G = kNoiseLanes / kWidth;
    // The tables through a pointer the compiler cannot see through: it would otherwise rebuild the
    // constants in registers, three instructions each, where a load folds into the multiply or add.
    const NoiseTables* t = &kNoise;
    asm("" : "+r"(t));
    const double k = volts / (6.0 * 32767.0);
    N base[G];
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) {
        N mul;
        N add;
        Load(mul, t->laneMul + g * kWidth);
        Load(add, t->laneAdd + g * kWidth);
        base[g] = mul * (2u * state) + 2u * add;
    }
    for (int j = 0; j < count; j += kNoiseLanes) {
        N sum[G] = {};
#pragma GCC unroll 12
        for (int k = 0; k < 12; ++k) {
            N mul;
            N add;
            Load(mul, t->drawMul[k]);
            Load(add, t->drawAdd[k]);
#pragma GCC unroll 4
            for (int g = 0; g < G; ++g)
                sum[g] += (base[g] * mul + add) >> 17;
        }
        N mul;
        N add;
        Load(mul, t->groupMul);
        Load(add, t->groupAdd);
#pragma GCC unroll 4
        for (int g = 0; g < G; ++g) {
            // (sum / 32767 - 6) / 6 x volts, with one rounding.
            I halves[2];
            std::memcpy(halves, &sum[g], sizeof halves);
            Store(noise + j + g * kWidth, (__builtin_convertvector(halves[0], D) - 6.0 * 32767.0) * k);
            Store(noise + j + g * kWidth + W, (__builtin_convertvector(halves[1], D) - 6.0 * 32767.0) * k);
            base[g] = base[g] * mul + add;
        }
    }
    state = JumpAhead(state, 12u * static_cast<std::uint64_t>(count));
}

// Clips and codes; the flags leave out what the wave does not need: the noise, the limits of
// the code (the limited volts give codes within them), the shift.
template <int W, class Word, bool Noisy, bool Bounded, bool Shifted>
[[gnu::always_inline]] inline bool CodesLoop(const WaveShape& w, const double* v, const double* noise,
                                             int count, std::uint8_t* out, std::size_t step)
{
    using D = typename Vec<W>::D;
    using L = typename Vec<W>::L;
    using I = typename Vec<W>::I;
    using U = typename Vec<W>::U;
    using V = typename Words<W, Word>::V;
    const D zero = {};
    const D lo = zero + w.lo;
    const D hi = zero + w.hi;
    const D top = zero + w.maxCode;
    const double scale = w.scale;
    const double mid = w.mid;
    const std::uint32_t shift = w.shift;
    L clipped = {};
    // NaN passes both limits and counts as clipped, as it differs from itself; its code is 0
    // (the conversion gives 0x80000000, whose low 16 bits are 0, also shifted).
    auto code = [&](int j, V& words, L& clip) __attribute__((always_inline)) {
        D x;
        Load(x, v + j);
        if constexpr (Noisy) {
            D n;
            Load(n, noise + j);
            x += n;
        }
        D limited = x < lo ? lo : x;
        limited = hi < limited ? hi : limited;
        clip = limited != x;
        D c = limited * scale + mid;
        if constexpr (!Bounded)
            c = c >= 0.0 ? (c > top ? top : c) : zero;
        U u = __builtin_convertvector(__builtin_convertvector(c, I), U);
        if constexpr (Shifted)
            u <<= shift;
        words = __builtin_convertvector(u, V);
    };
    const int whole = count / W * W;
    if (step == sizeof(Word)) {
        for (int j = 0; j < whole; j += W) {
            V words;
            L clip;
            code(j, words, clip);
            clipped |= clip;
            Store(out + static_cast<std::size_t>(j) * sizeof(Word), words);
        }
    } else {
        for (int j = 0; j < whole; j += W) {
            V words;
            L clip;
            code(j, words, clip);
            clipped |= clip;
            for (int k = 0; k < W; ++k) {
                const Word word = words[k];
                std::memcpy(out + static_cast<std::size_t>(j + k) * step, &word, sizeof word);
            }
        }
    }
    if (whole < count) {
        V words;
        L clip;
        code(whole, words, clip);
        // Lanes past the count are not samples.
        for (int k = 0; k < count - whole; ++k) {
            clipped[k] |= clip[k];
            const Word word = words[k];
            std::memcpy(out + static_cast<std::size_t>(whole + k) * step, &word, sizeof word);
        }
    }
    bool any = false;
    for (int k = 0; k < W; ++k)
        any |= clipped[k] != 0;
    return any;
}

template <int W, class Word, bool Noisy>
[[gnu::always_inline]] inline bool CodesNoise(const WaveShape& w, const double* v, const double* noise,
                                              int count, std::uint8_t* out, std::size_t step)
{
    // Codes are monotonic in the limited volts: when the limits' codes lie within -1 .. top + 1
    // (a margin for a fused rounding), truncation keeps every code within 0 .. top.
    const bool bounded = w.lo * w.scale + w.mid > -0.75 && w.hi * w.scale + w.mid < w.maxCode + 0.75;
    if (bounded)
        return w.shift ? CodesLoop<W, Word, Noisy, true, true>(w, v, noise, count, out, step)
                       : CodesLoop<W, Word, Noisy, true, false>(w, v, noise, count, out, step);
    return w.shift ? CodesLoop<W, Word, Noisy, false, true>(w, v, noise, count, out, step)
                   : CodesLoop<W, Word, Noisy, false, false>(w, v, noise, count, out, step);
}

template <int W, class Word>
[[gnu::always_inline]] inline bool CodesImpl(const WaveShape& shape, const double* v, const double* noise,
                                             int count, std::uint8_t* out, std::size_t step)
{
    // A local copy: the stores through out could otherwise alias the shape and force reloads.
    const WaveShape w = shape;
    return noise ? CodesNoise<W, Word, true>(w, v, noise, count, out, step)
                 : CodesNoise<W, Word, false>(w, v, noise, count, out, step);
}

struct KernelSet
{
    void (*values)(const WaveShape&, double, int, double*);
    void (*noise)(std::uint32_t&, double, int, double*);
    bool (*codes8)(const WaveShape&, const double*, const double*, int, std::uint8_t*, std::size_t);
    bool (*codes16)(const WaveShape&, const double*, const double*, int, std::uint8_t*, std::size_t);
};

#define KORVEL_SIM_KERNEL_SET(NAME, W, ATTRIBUTES)                                                           \
    ATTRIBUTES void NAME##Values(const WaveShape& w, double n0, int count, double* v)                        \
    {                                                                                                        \
        ValuesImpl<W>(w, n0, count, v);                                                                      \
    }                                                                                                        \
    ATTRIBUTES void NAME##Noise(std::uint32_t& state, double volts, int count, double* noise)                \
    {                                                                                                        \
        NoiseImpl<W>(state, volts, count, noise);                                                            \
    }                                                                                                        \
    ATTRIBUTES bool NAME##Codes8(const WaveShape& w, const double* v, const double* noise, int count,        \
                                 std::uint8_t* out, std::size_t step)                                        \
    {                                                                                                        \
        return CodesImpl<W, std::uint8_t>(w, v, noise, count, out, step);                                    \
    }                                                                                                        \
    ATTRIBUTES bool NAME##Codes16(const WaveShape& w, const double* v, const double* noise, int count,       \
                                  std::uint8_t* out, std::size_t step)                                       \
    {                                                                                                        \
        return CodesImpl<W, std::uint16_t>(w, v, noise, count, out, step);                                   \
    }                                                                                                        \
    constexpr KernelSet k##NAME = {&NAME##Values, &NAME##Noise, &NAME##Codes8, &NAME##Codes16};

KORVEL_SIM_KERNEL_SET(Portable, 2, )

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// The AVX-512 set fuses multiplies and adds: its values may differ from the other sets' in the
// last place, which moves no code but one at a rounding edge.
KORVEL_SIM_KERNEL_SET(Avx2, 4, __attribute__((target("avx2"))))
KORVEL_SIM_KERNEL_SET(Avx512, 8, __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq"))))
#define KORVEL_SIM_HAVE_AVX2 1
#endif

std::atomic<int> g_widthLimit{0};

const KernelSet& Set()
{
    const int limit = g_widthLimit.load(std::memory_order_relaxed);
#ifdef KORVEL_SIM_HAVE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    if (avx512 && (limit == 0 || limit >= 8))
        return kAvx512;
    if (avx2 && (limit == 0 || limit >= 4))
        return kAvx2;
#endif
    (void)limit;
    return kPortable;
}

} // namespace

void Values(const WaveShape& w, double n0, int count, double* v)
{
    Set().values(w, n0, count, v);
}

void Noise(std::uint32_t& state, double volts, int count, double* noise)
{
    Set().noise(state, volts, count, noise);
}

bool Codes8(const WaveShape& w, const double* v, const double* noise, int count, std::uint8_t* out,
            std::size_t step)
{
    return Set().codes8(w, v, noise, count, out, step);
}

bool Codes16(const WaveShape& w, const double* v, const double* noise, int count, std::uint8_t* out,
             std::size_t step)
{
    return Set().codes16(w, v, noise, count, out, step);
}

void LimitVectorWidth(int doubles)
{
    g_widthLimit.store(doubles, std::memory_order_relaxed);
}

} // namespace simkernels
