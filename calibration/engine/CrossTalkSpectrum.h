#pragma once

#include <cstdint>
#include <optional>

class CFFT;

// How the cross-talk task reads a sine's power out of the channels' spectra.

// The frequency (Hz) a sine of f shows at when sampled at rate: with N = rate / 2 and both
// truncated to whole hertz, f mod N, mirrored (N - that) in the odd Nyquist zones. None when N
// is below 1 Hz (no rate).
std::optional<double> FoldedFrequency(double f, double rate);

// The power of the spectrum's bin that holds the folded frequency, for a record of
// recordLength samples at bufferRate: the bin of the spectrum's own transform length. A bin at
// or past the end of the power table reads the last one; 0 without bins or bin width.
double PowerAtFrequency(const CFFT& fft, double folded, double bufferRate, std::uint32_t recordLength);

// 10 x log10(victim / aggressor): -inf for a victim without power, +inf or NaN for an aggressor
// without it.
double CrossTalkDecibels(double victimPower, double aggressorPower);
// A cross-talk below the limit passes: -inf does, +inf and NaN do not.
bool CrossTalkPasses(double decibels, double limitDecibels);
