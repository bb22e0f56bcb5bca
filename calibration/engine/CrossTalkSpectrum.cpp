/*
 * Supplies the arithmetic for judging cross-talk from spectra: it folds a sine's frequency into
 * the sampled band, looks up the power there, and turns two powers into decibels to compare with a
 * limit.
 */
#include "calibration/engine/CrossTalkSpectrum.h"

#include "dsp/FFT.h"

#include <cmath>

std::optional<double> FoldedFrequency(double f, double rate)
{
    const double half = std::trunc(rate / 2.0);
    const double whole = std::trunc(f);
    if (!(half >= 1.0) || !std::isfinite(half) || !(whole >= 0.0) || !std::isfinite(whole))
        return std::nullopt;
    double folded = std::fmod(whole, half);
    const double zone = std::trunc(whole / half);
    // At a rate of 100 Hz, a 70 Hz sine leaves 20 in zone 1, so it shows at 50 - 20 = 30 Hz.
    if (std::fmod(zone, 2.0) == 1.0)
        folded = half - folded;
    return folded;
}

double PowerAtFrequency(const CFFT& fft, double folded, double bufferRate, std::uint32_t recordLength)
{
    const double* table = fft.GetPowerTable();
    const int bins = fft.GetBinCount();
    const int length = CFFT::TransformLength(recordLength, fft.GetLengthLimit());
    const double width = length > 0 ? bufferRate / length : 0.0;
    if (!table || bins <= 0 || !(width > 0.0) || !std::isfinite(width))
        return 0.0;
    const double bin = std::trunc(folded / width);
    // The negated test also catches NaN, which must not reach the cast to int below.
    if (!(bin >= 0.0))
        return table[0];
    return bin >= bins ? table[bins - 1] : table[static_cast<int>(bin)];
}

double CrossTalkDecibels(double victimPower, double aggressorPower)
{
    return 10.0 * std::log10(victimPower / aggressorPower);
}

bool CrossTalkPasses(double decibels, double limitDecibels)
{
    return decibels < limitDecibels;
}
