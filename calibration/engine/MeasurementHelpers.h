#pragma once

#include "kvx/Versions.h"

#include <cstdint>
#include <vector>

class CBoard;
class CCaptureBuffer;
namespace kvx {
enum class impedance_t : std::int32_t;
enum class input_range_t : std::int32_t;
} // namespace kvx

// The measurement rules the calibration tasks share that need no board or capture: coherent
// test frequencies, square-wave measuring windows, clock and tolerance constants.

// What AdjustCoherentFrequency keeps a test signal's harmonics away from, in FFT bins.
struct CoherentFrequencyRules
{
    std::int32_t fftEntries = 8192;           // FFTMaxEntries
    std::int32_t maxHarmonicOrder = 5;        // MaxHarmonicOrder
    std::int32_t dcLeakageBins = 10;          // DcLeakage_bins
    std::int32_t fundamentalLeakageBins = 20; // FundamentalLeakage_bins
    std::int32_t harmonicLeakageBins = 8;     // HarmonicLeakage_bins
    std::int32_t offsetBins = -1;             // DynFreqOffset_bins: its sign sets the direction of the moves
};

// The settings' rules: FFTMaxEntries of the settings, the rest of the calibration settings.
CoherentFrequencyRules CoherentFrequencyRulesFromSettings();

// Moves frequency (Hz) by whole bins of an FFT at sampleRate until no harmonic up to the
// highest order folds near DC, onto the fundamental or onto an earlier harmonic. 1 when the
// frequency was moved, else 0. Moves that cycle end after a bounded number of rounds with the
// last frequency. Throws Tchar_exception "Alloc memory failed" when the harmonic table cannot
// be made.
int AdjustCoherentFrequency(double sampleRate, double& frequency, const CoherentFrequencyRules& rules);
int AdjustCoherentFrequency(double sampleRate, double& frequency);

// The two spans of a 1 kHz square wave measured between its edges: a falling edge at first,
// the following rising edge at second, halfPeriod samples in half a period. Each span is
// count samples from its start.
struct SquareWaveWindows
{
    std::int32_t firstStart = 0;
    std::int32_t secondStart = 0;
    std::uint32_t count = 0;
};
// Throws Tchar_exception "Rising and falling edges distance is not what is should be" when the
// edges are not 0.9 to 1.1 half periods apart (or too close for a span).
SquareWaveWindows SquareWaveMeasuringWindows(std::int32_t first, std::int32_t second,
                                             std::int32_t halfPeriod);

// A system channel (board index x channels per board + channel on the board) split into its
// board and on-board channel.
struct BoardChannel
{
    int board = 0;
    int channel = 0;
};
BoardChannel SplitSystemChannel(int channel, int channelsPerBoard);

// Minimum, maximum, mean and RMS in volts of count samples (0: the whole record) of record 0
// from first, and the channel's over-range bit; every out-pointer may be null. Returns 1.
// Throws Tchar_exception: no buffers "Invalid capture buffer array", the board's buffer
// missing "Board Capture buffer is NULL", a disabled channel "Channel is disabled", a span
// that does not read "Channel get waveform stats failed".
int WaveformStats(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel,
                  double* minimum, double* maximum, double* mean, double* rms, int* overRange,
                  std::uint32_t first, std::uint32_t count);
// The same on the engine's displayed capture and the settings' channels per board.
int WaveformStats(int channel, double* minimum, double* maximum, double* mean, double* rms, int* overRange,
                  std::uint32_t first, std::uint32_t count);

// The smallest and largest volts of count samples from first in every record of the capture.
// Throws as WaveformStats does.
struct CaptureExtremes
{
    double minimum = 0.0;
    double maximum = 0.0;
};
CaptureExtremes AllRecordExtremes(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard,
                                  int channel, std::uint32_t first, std::uint32_t count);

// The stored sample codes of record 0 of the channel (8-bit samples widened), as many as the
// capture's own record holds and at most limit; false when they cannot be read. Throws the
// buffer texts of WaveformStats.
bool RecordSamples(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel,
                   std::uint32_t limit, std::vector<std::uint16_t>& samples);
bool RecordSamples(int channel, std::uint32_t limit, std::vector<std::uint16_t>& samples);

// The high and low levels of a 1 kHz square wave on the channel, each the mean of the middle
// eight tenths between a falling edge through level (volts) and the following rising one;
// overRange when either span was over range. Throws Tchar_exception "Finding first edge
// failed", "Finding second edge failed", the SquareWaveMeasuringWindows text and those of
// WaveformStats.
void SquareWaveLevels(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel,
                      double level, double& high, double& low, int& overRange);
void SquareWaveLevels(int channel, double level, double& high, double& low, int& overRange);

// The fastest rate (Hz) the board samples all its channels at (one channel in dual-edge mode);
// on a low-crosstalk board none above its calibration clock; with limitMsps above 0, the last
// rate not above the limit (the lowest when every rate is). Throws Tchar_exception "Sampling
// rate is invalid." when no rate qualifies.
double HighestSampleRate(CBoard& board, bool dualEdge, double limitMsps);
// The same for the master board, limited by LimitSampleRate and MaxSampleRate_MSPS of the
// calibration settings.
double HighestSampleRate(bool dualEdge);

// The input ranges, in the driver's list order, that the board supports at the impedance
// (impedanceOnly: and that the impedance is allowed), all of them or only the range whose
// driver value is selected.
std::vector<kvx::input_range_t> RangesForChannel(CBoard& board, kvx::impedance_t impedance,
                                                 bool impedanceOnly, bool all, std::int32_t selected);

// The sample rate (Hz) that calibration acquires at on a board model; variant 1 is the
// faster clock of model 29. Throws std::runtime_error "invalid sampling rate" when the model's
// rate has no frequency.
double CalibrationClockFrequency(std::int32_t boardType, int variant);

// Offset-search tolerances in calibration codes, by board model, revision and coupling
// (1 AC).
double OffsetTolerance(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling);
double OffsetTolerance2(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling);

// Whether an impedance correction is in force (more than 0.01 ohm either way).
bool HasImpedanceCorrection(double correctionOhms);
