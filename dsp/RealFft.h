#pragma once

#include <cstddef>
#include <filesystem>

// In-place transform of n real doubles (n a power of two, 2 <= n <= 2^30), computed by FFTW.
//
// data holds RealFftDataSize(n) = n + 2 doubles: the n values in, the result below out; the two
// behind them are the transform's scratch.
// Forward (direction >= 0), with the kernel e^(+2 pi i j k / n) and no scaling:
//   data[0] = R(0), data[1] = R(n/2), data[2k] = R(k), data[2k+1] = I(k) for 1 <= k < n/2,
//   R(k) = sum x[j] cos(2 pi j k / n), I(k) = sum x[j] sin(2 pi j k / n).
// Inverse (direction < 0) takes that layout back to n/2 times the sequence.
//
// Plans are kept per length, direction and alignment of data (FFTW's vector kernels depend on it;
// RealFftAllocate gives the fastest). A transform whose plan was never asked for makes a quick
// plan on the spot; the measured plan is made on the planner thread ("fft planner") and replaces
// it when ready. Any number of threads may transform at once.
void RealFft(int n, int direction, double* data);
// The forward transform with data[2k + 1] = -I(k) (the conjugate of RealFft's result, the rest
// alike): for readers of magnitudes, one pass over the data less.
void RealFftForwardConjugate(int n, double* data);

inline std::size_t RealFftDataSize(std::size_t n)
{
    return n + 2;
}

// Off: no planner thread; plans are FFTW's quick ones, made on the spot (the tests' mode, whose
// processes fork and must stay single-threaded). On by default.
void RealFftSetBackgroundPlanning(bool on);

// Has the planner thread make the plans of forward transforms of n points over data's alignment:
// the quick one first, then the measured one. Returns at once.
void RealFftPlanAhead(int n, const double* data);
// Waits until the planner thread has made every plan asked for so far. FFTW's planner serves one
// thread at a time: whoever plans with FFTW directly (benchmarks) waits here first.
void RealFftWaitForPlans();
// Measured plans are read from this file (FFTW's wisdom) and written back to it as they are made,
// so a later run plans at once. Empty: nothing is kept.
void RealFftSetWisdomFile(const std::filesystem::path& file);

// count doubles on a 64-byte boundary (nullptr when out of memory), and their release.
double* RealFftAllocate(std::size_t count);
void RealFftFree(double* data);
