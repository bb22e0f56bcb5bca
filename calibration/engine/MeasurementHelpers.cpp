#include "calibration/engine/MeasurementHelpers.h"

#include "calibration/wizard/CalConfig.h"
#include "core/Config.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/SampleRateCapabilities.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Rounding as the bin arithmetic has it: add one half and truncate.
std::int64_t RoundBins(double v)
{
    return static_cast<std::int64_t>(v + 0.5);
}

// Harmonics that push each other round in a loop give up after this many moves.
constexpr int kMaxCoherentRounds = 1000;

} // namespace

CoherentFrequencyRules CoherentFrequencyRulesFromSettings()
{
    const CCalConfig& cal = CCalConfig::Instance();
    CoherentFrequencyRules rules;
    rules.fftEntries = CConfig::Instance().FFTMaxEntries;
    rules.maxHarmonicOrder = cal.MaxHarmonicOrder;
    rules.dcLeakageBins = cal.DcLeakage_bins;
    rules.fundamentalLeakageBins = cal.FundamentalLeakage_bins;
    rules.harmonicLeakageBins = cal.HarmonicLeakage_bins;
    rules.offsetBins = cal.DynFreqOffset_bins;
    return rules;
}

int AdjustCoherentFrequency(double sampleRate, double& frequency)
{
    return AdjustCoherentFrequency(sampleRate, frequency, CoherentFrequencyRulesFromSettings());
}

int AdjustCoherentFrequency(double sampleRate, double& frequency, const CoherentFrequencyRules& rules)
{
    const int orders = rules.maxHarmonicOrder;
    if (orders <= 1 || rules.fftEntries <= 0 || !(sampleRate > 0.0)) {
        return 0;
    }
    const double binWidth = sampleRate / rules.fftEntries;
    const std::int64_t dc = rules.dcLeakageBins;
    const std::int64_t fundamental = rules.fundamentalLeakageBins;
    const std::int64_t spread = rules.harmonicLeakageBins;
    const bool up = rules.offsetBins <= 0;
    std::vector<std::int64_t> harmonic;
    try {
        harmonic.resize(static_cast<std::size_t>(orders) + 1);
    } catch (const std::bad_alloc&) {
        throw Tchar_exception("Alloc memory failed");
    }
    double f = frequency;
    int moved = 0;
    for (int round = 0; round < kMaxCoherentRounds; ++round) {
        const std::int64_t h = RoundBins(f / binWidth);
        std::int64_t move = 0;
        for (int i = 2; i <= orders && move == 0; ++i) {
            const double m = std::fmod(i * f, sampleRate);
            const double folded = m <= sampleRate / 2 ? m : sampleRate - m;
            const std::int64_t o = RoundBins(folded / binWidth);
            harmonic[static_cast<std::size_t>(i)] = o;
            if (o >= 0 && o < dc) {
                move = up ? dc - o : -o;
            } else if (std::llabs(o - h) < fundamental) {
                move = up ? h + fundamental - o : h - fundamental - o;
            } else {
                for (int r = 2; r < i; ++r) {
                    const std::int64_t earlier = harmonic[static_cast<std::size_t>(r)];
                    if (std::llabs(o - earlier) < spread) {
                        move = up ? earlier + spread - o : earlier - spread - o;
                        break;
                    }
                }
            }
        }
        if (move == 0) {
            break;
        }
        f += binWidth * static_cast<double>(move);
        moved = 1;
    }
    frequency = f;
    return moved;
}

SquareWaveWindows SquareWaveMeasuringWindows(std::int32_t first, std::int32_t second, std::int32_t halfPeriod)
{
    const std::int64_t distance = static_cast<std::int64_t>(second) - first;
    const double ratio = halfPeriod > 0 ? static_cast<double>(distance) / halfPeriod : 0.0;
    // A tenth of the distance of zero would leave spans of no samples, which read as the
    // whole record.
    if (halfPeriod <= 0 || ratio > 1.1 || ratio < 0.9 || distance < 10) {
        throw Tchar_exception("Rising and falling edges distance is not what is should be");
    }
    const auto w = static_cast<std::int32_t>(distance / 10);
    return {first + w, second + w, static_cast<std::uint32_t>(8 * w)};
}

double CalibrationClockFrequency(std::int32_t boardType, int variant)
{
    if (boardType == 29) {
        return variant == 1 ? 1.5e9 : 1.333e9;
    }
    const auto rate = kvu::calibration_sample_rate_id(static_cast<kvx::board_type_t>(boardType));
    const std::optional<double> hz = kvx::sample_rate_frequency(rate);
    if (!hz) {
        throw std::runtime_error("invalid sampling rate");
    }
    return *hz;
}

namespace {

bool WideOffsetTolerance(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling)
{
    if (boardType == 31 || boardType == 40 || boardType == 41) {
        return true;
    }
    return boardType == 32 && coupling == 1 &&
           (revision.major == 0 || (revision.major == 1 && revision.minor <= 1));
}

} // namespace

double OffsetTolerance(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling)
{
    return WideOffsetTolerance(boardType, revision, coupling) ? 5.0 : 2.0;
}

double OffsetTolerance2(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling)
{
    return WideOffsetTolerance(boardType, revision, coupling) ? 4.0 : 1.6;
}

bool HasImpedanceCorrection(double correctionOhms)
{
    return std::fabs(correctionOhms) > 0.01;
}
