#pragma once

#include <cstdint>
#include <functional>

// The searches for the calibration DAC codes of one table entry. Each takes a measurement
// function that puts a code into effect, measures and returns the reading, so that the
// searches themselves touch no board: the run context supplies the measurements, tests a
// script of readings.

// The codes of one DAC: 0..max, bits wide; direction is the way a higher code moves the signal.
struct DacCodeRange
{
    std::int32_t bits = 8;
    std::int32_t max = 255;
    std::int32_t direction = 1;
};
// The range of a DAC without the databases: 2^bits - 1.
DacCodeRange DacCodeRangeOfBits(std::int32_t bits, std::int32_t direction);
// The range of a database value: its maximum, the width its bit count, the direction +1.
DacCodeRange DacCodeRangeOfMaximum(std::int32_t maximum);

// The run's rules of every search.
struct CodeSearchRules
{
    bool interpolation = true;
    std::int32_t jumpLimit = 4;   // interpolated jumps per search; 2^bits / it the largest jump
    std::int32_t minimumJump = 3; // codes
    double damping = 0.99;
    bool trace = false;
    double warningPercent = 0.0; // DacWarningThreshold_percent
};

// How a search ended: the code found (the start code when it failed), whether it passed, and
// the run's flags it raises: the correction out of range and the code near an end of its range.
struct CodeSearchResult
{
    std::int32_t code = 0;
    bool pass = false;
    bool correction = false;
    bool codeWarning = false;
};

// True when the code lies within warningPercent of an end of 0..max.
bool CodeNearEnd(std::int32_t code, std::int32_t max, double warningPercent);

// The null-offset DAC judged with the calibrator's voltmeter: measure returns volts at a code.
// phase 0 is the coarse search, 1 the fine one; halfSpan is half the range's peak-to-peak volts
// and tolerance the coupling's offset tolerance (percent).
CodeSearchResult SearchNullOffsetCode(const CodeSearchRules& rules, const DacCodeRange& range, int phase,
                                      std::int32_t start, double halfSpan, double tolerance,
                                      const std::function<double(std::int32_t)>& measure);

// The offset DAC judged on the mean of the analysis window: measure returns volts at a code.
CodeSearchResult SearchOffsetCode(const CodeSearchRules& rules, const DacCodeRange& range, std::int32_t start,
                                  double halfSpan, double tolerance,
                                  const std::function<double(std::int32_t)>& measure);

// The position DAC judged on the record's mean (measure returns volts) against expected volts.
// span is the range's peak-to-peak volts; tolerance 5 on the models that need it, else 2.
CodeSearchResult SearchPositionCode(const CodeSearchRules& rules, const DacCodeRange& range, int phase,
                                    std::int32_t start, double expected, double span, double tolerance,
                                    const std::function<double(std::int32_t)>& measure);

// One reading of the gain search: low and high levels (modes 1-3), or the record's minimum
// (low), maximum (high) and RMS (mode 0). valid false ends the search without a result.
struct GainReading
{
    double low = 0.0;
    double high = 0.0;
    double rms = 0.0;
    bool valid = true;
};

// The gain search's measurement: mode 0 a sine judged on its RMS, 1 DC levels, 2 and 3 a square
// wave; level is the wanted amplitude (volts), span the range's peak-to-peak volts, bipolar
// UseBipolarSignals, tolerance 5 on the models that need it, else 2.
struct GainSearchSetup
{
    int mode = 1;
    double level = 0.0;
    double span = 0.0;
    bool bipolar = false;
    double tolerance = 2.0;
    double signalLimit = 0.98; // of the range's peak-to-peak volts, either way
};
CodeSearchResult SearchGainCode(const CodeSearchRules& rules, const DacCodeRange& range,
                                const GainSearchSetup& setup, std::int32_t start,
                                const std::function<GainReading(std::int32_t)>& measure);
