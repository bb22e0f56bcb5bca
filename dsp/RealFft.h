#pragma once

#include <cstddef>

// In-place transform of n real doubles (n a power of two, n >= 2).
//
// Forward (direction >= 0), with the kernel e^(+2 pi i j k / n) and no scaling:
//   data[0] = R(0), data[1] = R(n/2), data[2k] = R(k), data[2k+1] = I(k) for 1 <= k < n/2,
//   R(k) = sum x[j] cos(2 pi j k / n), I(k) = sum x[j] sin(2 pi j k / n).
// Inverse (direction < 0) takes that layout back to n/2 times the sequence.
//
// work holds at least RealFftWorkSize(n) ints, table at least RealFftTableSize(n) doubles; the caller
// sets work[0] = 0 once and then keeps both with the data they were built for. Tables built for a
// length serve every shorter one, so only a longer transform than ever before builds anything.
void RealFft(int n, int direction, double* data, int* work, double* table);

// floor(sqrt(n/2) + 2.5) ints: two build counters and the bit-reversal index table.
std::size_t RealFftWorkSize(std::size_t n);
// n/2 + 1 doubles: twiddle factors followed by the cosine table of the real step.
inline std::size_t RealFftTableSize(std::size_t n)
{
    return n / 2 + 1;
}
