#pragma once

#include "kvx/CalibratorPlugin.h"

#include <cstdint>
#include <span>
#include <vector>

// How the frequency, power and dynamic response sweeps step through their test frequencies.
struct FrequencyGridRule
{
    // With a step above 0, each next frequency is the last plus the step; otherwise the grid
    // goes 1, 2, 5, 10, 20, 50 ... times its start (x 2, x 2.5, x 2).
    bool useCustomStep = false;
    double customStep = 0.0;
    // A board bandwidth limit that a step would pass over becomes a grid frequency of its own,
    // and the steps go on from it; below 0: none.
    double bandwidthHigh = -1.0;
    // Not empty: the filter bank's list drives the grid instead. It starts at the first band
    // filter (type 2) whose frequency 1 is not below the start, each next frequency is that of
    // the next entry, and the grid ends after the last one.
    std::span<const CALIBRATOR_FILTER> filters;

    bool AddsSteps() const { return useCustomStep && customStep > 0.0; }
};

// The number of grid frequencies up to the limit and the last of them (-1 when none).
struct FrequencyGridSpan
{
    std::int32_t count = 0;
    double last = -1.0;
};

// The grid from a start to an end frequency (both Hz, the end included), walked once: every
// sweep and its progress count take their frequencies from here.
class CFrequencyGrid
{
public:
    // Throws Tchar_exception when a multiplying grid would start at 0 Hz or below (it would
    // never reach its end), unless there is nothing to walk.
    CFrequencyGrid(double start, double end, const FrequencyGridRule& rule);

    bool AtEnd() const { return m_atEnd; }
    // The nominal frequency of this grid point (Hz).
    double Frequency() const { return m_frequency; }
    // The position of this point's entry in the filter list; -1 without one.
    std::int32_t FilterPosition() const { return m_filter; }
    void Next();

    // The count and last frequency of the grid; the count is what a sweep over it measures.
    static FrequencyGridSpan Span(double start, double end, const FrequencyGridRule& rule);
    // Every frequency of the grid, for the tests and the logs.
    static std::vector<double> Frequencies(double start, double end, const FrequencyGridRule& rule);

private:
    void CheckEnd();

    FrequencyGridRule m_rule;
    double m_end = 0.0;
    double m_frequency = 0.0;
    std::int32_t m_step = 0;
    std::int32_t m_filter = -1;
    bool m_atEnd = false;
};

// The frequency a sweep applies for a grid frequency at a sample rate: within offsetPercent
// of a multiple of half the rate it moves below that multiple, by the smaller of half the
// last step (from previous) and the offset; the first point of a series (previous not above
// 0) is never moved. moved tells whether it was.
double NyquistGuardedFrequency(double frequency, double previous, double sampleRate, double offsetPercent,
                               bool& moved);
