#pragma once

#include <cstddef>
#include <cstdint>

// The inner loops of the simulated board's synthesis, a block of one channel's record at a time:
// the noise-free values, the Gaussian noise and the clipped codes. They are built for the baseline
// processor and, on x86-64, for AVX2 and AVX-512; the widest the processor has runs. CSimSynthesizer's
// writers place the blocks.
namespace simkernels {

// Samples per block: the values of a block stay in the first-level cache between the passes.
inline constexpr int kBlock = 512;
inline constexpr int kLanes = 16;

// One channel's waveform in one record, and how volts become codes.
struct WaveShape
{
    int function = 0; // 0 sine, 1 square, 2 sawtooth, 3 triangle, 4 flat
    double A = 0.0;
    double halfA = 0.0;
    double O = 0.0;
    double P = 0.0;
    double T = 0.0;
    double phi = 0.0;
    double h = 0.0;
    double s = 0.0;
    double d = 0.5;
    double noise = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    double scale = 0.0;
    double mid = 0.0;
    double maxCode = 0.0;
    std::uint32_t shift = 0;
    // Sine: sin and cos of j x 2 pi / T for the lanes j, and of kLanes x 2 pi / T, the step of a
    // lane from one vector to the next.
    double laneSin[kLanes] = {};
    double laneCos[kLanes] = {};
    double stepSin = 0.0;
    double stepCos = 1.0;
    // The wave has no jump (sine, triangle, a square whose edges are at least a sample wide and
    // do not overlap): a phase a unit in the last place off moves a value by no more than the
    // direct formula's own rounding, so the phase may come from a product with 1 / T. A wave with
    // jumps takes the quotient, so that they fall on the same samples.
    bool continuous = false;
    // Samples after which the noise-free values repeat (a whole period of a continuous wave, or of
    // a sawtooth with a whole phase start, whose jumps land on whole quotients); 0 otherwise.
    std::uint64_t period = 0;
};

// The noise-free volts of samples n0 .. n0 + count - 1 (count <= kBlock) to v.
void Values(const WaveShape& w, double n0, int count, double* v);

// The noise of count samples (count <= kBlock; written in whole vectors of 16) to noise: each
// (sum of 12 draws / 32767 - 6) / 6 x volts, the draws taken in order from the run time's
// generator state, which moves on by 12 x count draws.
void Noise(std::uint32_t& state, double volts, int count, double* noise);

// Clips and codes v[0 .. count - 1] plus noise[0 .. count - 1] (none when null) into words step
// bytes apart; true when a value was clipped.
bool Codes8(const WaveShape& w, const double* v, const double* noise, int count, std::uint8_t* out,
            std::size_t step);
bool Codes16(const WaveShape& w, const double* v, const double* noise, int count, std::uint8_t* out,
             std::size_t step);

// The generator state after steps draws from state.
std::uint32_t JumpAhead(std::uint32_t state, std::uint64_t steps);

// Limits the kernels to vectors of at most this many doubles (2 the baseline, 4 AVX2, 8 AVX-512),
// so that tests check every set the processor runs; 0 lifts the limit.
void LimitVectorWidth(int doubles);

} // namespace simkernels
