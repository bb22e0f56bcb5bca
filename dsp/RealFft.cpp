#include "dsp/RealFft.h"

#include <cmath>
#include <cstring>
#include <numbers>

// The n reals are taken as m = n/2 complex values and transformed by a depth-first split-radix
// decimation in frequency (bit-reversed result, then one permutation); a last step separates the
// spectra of the even and odd samples.
//
// Table layout, both built for the longest length so far:
//   table[0 .. nw): one section per split-step size s = 16, 32, ... up to mt = 2 nw, at s/4 - 4, with
//                   cos t, sin t for t = 2 pi j / s, j < s/8: each step reads its own factors in order
//                   and takes the others of its butterflies from symmetry and one product.
//   table[nw .. nw + nc): 0.5 cos(2 pi j / nt) for j < nt/4, nt = 4 nc, read with a stride.
//   work[2 ..): the q-bit reversal of every q-bit index, q = floor(log2(mt) / 2).

namespace {

using v2d = double __attribute__((vector_size(16)));

inline v2d Load(const double* p)
{
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(double* p, v2d v)
{
    std::memcpy(p, &v, sizeof v);
}

inline v2d Swap(v2d a)
{
    return __builtin_shufflevector(a, a, 1, 0);
}

// i * a
inline v2d TimesI(v2d a)
{
    return Swap(a) * v2d{-1.0, 1.0};
}

// a * (c + i s)
inline v2d Mul(v2d a, double c, double s)
{
    return a * v2d{c, c} + Swap(a) * v2d{-s, s};
}

inline void Butterfly(double* p0, double* p1, double* p2, double* p3, double c1, double s1, double c3,
                      double s3)
{
    const v2d x0 = Load(p0), x1 = Load(p1), x2 = Load(p2), x3 = Load(p3);
    Store(p0, x0 + x2);
    Store(p1, x1 + x3);
    const v2d d = x0 - x2;
    const v2d t = TimesI(x1 - x3);
    Store(p2, Mul(d + t, c1, s1));
    Store(p3, Mul(d - t, c3, s3));
}

inline void Butterfly0(double* p0, double* p1, double* p2, double* p3)
{
    const v2d x0 = Load(p0), x1 = Load(p1), x2 = Load(p2), x3 = Load(p3);
    Store(p0, x0 + x2);
    Store(p1, x1 + x3);
    const v2d d = x0 - x2;
    const v2d t = TimesI(x1 - x3);
    Store(p2, d + t);
    Store(p3, d - t);
}

// One split-radix step over s >= 8 points: the first half becomes the s/2-point problem of the even
// bins, the quarters behind it the s/4-point problems of bins 4k+1 and 4k+3.
void SplitStage(double* a, std::size_t s, const double* tw)
{
    const std::size_t q = s / 4;
    const std::size_t e = s / 8;
    double* p0 = a;
    double* p1 = a + 2 * q;
    double* p2 = a + 4 * q;
    double* p3 = a + 6 * q;
    Butterfly0(p0, p1, p2, p3);
    const double* w = tw + s / 4 - 4;
    for (std::size_t j = 1; j < e; ++j) {
        const double c1 = w[2 * j], s1 = w[2 * j + 1];
        const double c2 = c1 * c1 - s1 * s1, s2 = 2 * c1 * s1;
        const double c3 = c1 * c2 - s1 * s2, s3 = c1 * s2 + s1 * c2;
        Butterfly(p0 + 2 * j, p1 + 2 * j, p2 + 2 * j, p3 + 2 * j, c1, s1, c3, s3);
        const std::size_t k = 2 * (q - j);
        Butterfly(p0 + k, p1 + k, p2 + k, p3 + k, s1, c1, -s3, -c3);
    }
    constexpr double r = std::numbers::sqrt2 / 2;
    Butterfly(p0 + 2 * e, p1 + 2 * e, p2 + 2 * e, p3 + 2 * e, r, r, -r, r);
}

void Dft4(double* a)
{
    const v2d x0 = Load(a), x1 = Load(a + 2), x2 = Load(a + 4), x3 = Load(a + 6);
    const v2d s02 = x0 + x2, s13 = x1 + x3;
    const v2d d02 = x0 - x2, t = TimesI(x1 - x3);
    Store(a, s02 + s13);
    Store(a + 2, s02 - s13);
    Store(a + 4, d02 + t);
    Store(a + 6, d02 - t);
}

void Dft2(double* a)
{
    const v2d x0 = Load(a), x1 = Load(a + 2);
    Store(a, x0 + x1);
    Store(a + 2, x0 - x1);
}

// The split step of 8 points followed by its 4- and 2-point problems, in registers.
void Dft8(double* a)
{
    constexpr double r = std::numbers::sqrt2 / 2;
    const v2d x0 = Load(a), x1 = Load(a + 2), x2 = Load(a + 4), x3 = Load(a + 6);
    const v2d x4 = Load(a + 8), x5 = Load(a + 10), x6 = Load(a + 12), x7 = Load(a + 14);
    const v2d e0 = x0 + x4, e1 = x1 + x5, e2 = x2 + x6, e3 = x3 + x7;
    const v2d d0 = x0 - x4, t0 = TimesI(x2 - x6);
    const v2d d1 = x1 - x5, t1 = TimesI(x3 - x7);
    const v2d y0 = d0 + t0, y1 = Mul(d1 + t1, r, r);
    const v2d z0 = d0 - t0, z1 = Mul(d1 - t1, -r, r);
    const v2d s02 = e0 + e2, s13 = e1 + e3;
    const v2d f02 = e0 - e2, u = TimesI(e1 - e3);
    Store(a, s02 + s13);
    Store(a + 2, s02 - s13);
    Store(a + 4, f02 + u);
    Store(a + 6, f02 - u);
    Store(a + 8, y0 + y1);
    Store(a + 10, y0 - y1);
    Store(a + 12, z0 + z1);
    Store(a + 14, z0 - z1);
}

// s-point transform with the kernel e^(+2 pi i j k / s), result in bit-reversed order.
void Dif(double* a, std::size_t s, const double* tw)
{
    while (s > 8) {
        SplitStage(a, s, tw);
        Dif(a + s, s / 4, tw);
        Dif(a + s + s / 2, s / 4, tw);
        s /= 2;
    }
    if (s == 8) {
        Dft8(a);
    } else if (s == 4) {
        Dft4(a);
    } else if (s == 2) {
        Dft2(a);
    }
}

inline void SwapPoints(double* a, std::size_t i, std::size_t j)
{
    const v2d x = Load(a + 2 * i);
    Store(a + 2 * i, Load(a + 2 * j));
    Store(a + 2 * j, x);
}

// Permutes m = 2^p complex points into natural order. An index splits into its high q bits A, an
// optional middle bit and its low q bits rev(B); its partner is B, the middle bit, rev(A). Every pair
// with A < B swaps once and A == B stays, so no test is needed.
void BitReverse(double* a, int p, const int* rev, int qt)
{
    const int q = p / 2;
    if (q == 0) {
        return;
    }
    const int mid = p - 2 * q;
    const int shift = qt - q;
    const std::size_t half = std::size_t(1) << q;
    const int rowShift = q + mid;
    for (std::size_t A = 0; A < half; ++A) {
        const std::size_t ra = std::size_t(rev[A]) >> shift;
        for (std::size_t B = A + 1; B < half; ++B) {
            const std::size_t i = (A << rowShift) | (std::size_t(rev[B]) >> shift);
            const std::size_t j = (B << rowShift) | ra;
            SwapPoints(a, i, j);
            if (mid) {
                SwapPoints(a, i | half, j | half);
            }
        }
    }
}

int Log2(std::size_t v)
{
    int p = 0;
    while ((std::size_t(1) << p) < v) {
        ++p;
    }
    return p;
}

void BuildTwiddles(std::size_t n, int* work, double* table)
{
    const std::size_t mt = n / 2;
    for (std::size_t s = 16; s <= mt; s *= 2) {
        double* w = table + s / 4 - 4;
        const double step = 2 * std::numbers::pi / double(s);
        for (std::size_t j = 0; j < s / 8; ++j) {
            w[2 * j] = std::cos(step * double(j));
            w[2 * j + 1] = std::sin(step * double(j));
        }
    }
    const int qt = Log2(mt) / 2;
    int* rev = work + 2;
    for (int x = 0; x < (1 << qt); ++x) {
        int r = 0;
        for (int b = 0; b < qt; ++b) {
            r |= ((x >> b) & 1) << (qt - 1 - b);
        }
        rev[x] = r;
    }
}

void BuildCosines(std::size_t n, double* ct)
{
    const double step = 2 * std::numbers::pi / double(n);
    for (std::size_t j = 0; j < n / 4; ++j) {
        ct[j] = 0.5 * std::cos(step * double(j));
    }
}

// Bins k and m - k of the complex result give bins k and m - k of the real sequence.
void RealStepForward(double* a, std::size_t n, const double* ct, std::size_t t)
{
    const std::size_t m = n / 2;
    for (std::size_t k = 1; k < m / 2; ++k) {
        const double hi = ct[k * t];
        const double hr = 0.5 - ct[(m / 2 - k) * t];
        double* x = a + 2 * k;
        double* y = a + 2 * (m - k);
        const double dr = x[0] - y[0];
        const double di = x[1] + y[1];
        const double yr = dr * hr - di * hi;
        const double yi = dr * hi + di * hr;
        x[0] -= yr;
        x[1] -= yi;
        y[0] += yr;
        y[1] -= yi;
    }
}

void RealStepInverse(double* a, std::size_t n, const double* ct, std::size_t t)
{
    const std::size_t m = n / 2;
    for (std::size_t k = 1; k < m / 2; ++k) {
        const double gr = ct[(m / 2 - k) * t];
        const double gi = ct[k * t];
        double* x = a + 2 * k;
        double* y = a + 2 * (m - k);
        const double er = 0.5 * (x[0] + y[0]);
        const double ei = 0.5 * (x[1] - y[1]);
        const double dr = x[0] - y[0];
        const double di = x[1] + y[1];
        const double yr = gr * dr - gi * di;
        const double yi = gr * di + gi * dr;
        x[0] = er + yr;
        x[1] = ei + yi;
        y[0] = er - yr;
        y[1] = yi - ei;
    }
}

void Conjugate(double* a, std::size_t m)
{
    for (std::size_t k = 0; k < m; ++k) {
        a[2 * k + 1] = -a[2 * k + 1];
    }
}

} // namespace

std::size_t RealFftWorkSize(std::size_t n)
{
    return std::size_t(std::floor(std::sqrt(double(n / 2)) + 2.5));
}

void RealFft(int n, int direction, double* data, int* work, double* table)
{
    if (n < 2 || (n & (n - 1)) != 0 || !data || !work || !table) {
        return;
    }
    const std::size_t nn = std::size_t(n);
    const std::size_t m = nn / 2;
    if (nn >= 8) {
        bool rebuilt = false;
        if (nn > 4 * std::size_t(work[0])) {
            BuildTwiddles(nn, work, table);
            work[0] = int(nn / 4);
            rebuilt = true;
        }
        // The cosines live behind the twiddles, so new twiddles displace them too.
        if (rebuilt || nn > 4 * std::size_t(work[1])) {
            BuildCosines(nn, table + work[0]);
            work[1] = int(nn / 4);
        }
    }
    const std::size_t nw = std::size_t(work[0]);
    const std::size_t mt = 2 * nw;
    const int qt = Log2(mt) / 2;
    const double* ct = table + nw;
    const std::size_t ctStride = nn >= 8 ? 4 * std::size_t(work[1]) / nn : 0;

    if (direction >= 0) {
        if (m >= 2) {
            Dif(data, m, table);
            BitReverse(data, Log2(m), work + 2, qt);
            RealStepForward(data, nn, ct, ctStride);
        }
        const double sum = data[0] + data[1];
        data[1] = data[0] - data[1];
        data[0] = sum;
    } else {
        const double re = 0.5 * (data[0] + data[1]);
        data[1] = 0.5 * (data[0] - data[1]);
        data[0] = re;
        if (m >= 2) {
            RealStepInverse(data, nn, ct, ctStride);
            Conjugate(data, m);
            Dif(data, m, table);
            BitReverse(data, Log2(m), work + 2, qt);
            Conjugate(data, m);
        }
    }
}
