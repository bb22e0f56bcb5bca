#pragma once

#include "calibration/engine/VerificationSteps.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBoard;
class CCalDataSeries;
class CCalPlugin;
class CCalRunContext;

// What the frequency, power and dynamic response sweeps share: the rates they acquire at, the
// groups they walk and the lines they log.

// The frequencies (Hz, ascending) of the valid sample rate ids that the board supports for
// activeChannels, an id without a frequency as empty. capLowCrosstalk: on a board with the
// low-crosstalk option none above its calibration clock (1.5 GHz on type 29).
std::vector<std::optional<double>> UsableSampleRates(CBoard& board, int activeChannels, bool capLowCrosstalk);

// The context's frequency limits from the calibration settings.
void LoadFrequencyLimits(CCalRunContext& context);

// The system channels of the selection: every channel of the open system, or the selected one.
std::vector<std::int32_t> SweepChannels(const CCalRunContext& context);

// The board's input bandwidth (Hz) at impedance, coupling and range; low 0 and high -1 when
// the board has none for them.
void InputBandwidth(CBoard& board, std::int32_t impedance, std::int32_t coupling, std::int32_t range,
                    bool dualEdge, double& low, double& high);

// The names of a sweep group's driver values for its log lines, the channel by its system index.
CombinationNames SweepPointNames(std::int32_t channel, std::int32_t coupling, std::int32_t impedance,
                                 std::int32_t range);

// A new, empty series of one sweep group.
std::unique_ptr<CCalDataSeries> NewSweepSeries(std::int32_t channel, std::int32_t coupling,
                                               std::int32_t impedance, std::int32_t range);

// The frequency a sweep measures for f at the sample rate: moved below Nyquist where it reaches
// it (NyquistGuardedFrequency), counted in the run's footnote counter, with the moved mark in
// movedMark (else 0).
double SweepPointFrequency(CCalRunContext& context, double f, double previous, double sampleRate,
                           std::uint32_t& movedMark);
