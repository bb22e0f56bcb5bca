#pragma once

#include <cstdint>
#include <vector>

class CCaptureBuffer;
class CCalRunContext;
struct CCalDataPoint;

// The readings of the reflections task on one capture: the pulse before its edge and the
// window after it.
struct ReflectionGeometry
{
    bool negatePulse = false; // the edge falls through 0 V (else it rises)
    std::int32_t preTriggerSamples = 0;
    std::int32_t samplesPerRecord = 0; // the record the task asked for
    std::int32_t samplesToIgnore = 0;  // after the edge, before the window
    std::int32_t samplesPerWindow = 0;
};

struct ReflectionReading
{
    double amplitude = 0.0;  // A: maximum - minimum of the record before the edge, V
    double reflection = 0.0; // R: maximum - mean of the window, V
    std::uint32_t windowStart = 0;
    std::uint32_t windowLength = 0;
    double sampleRate = 0.0; // of the buffer, Hz
    bool overRange = false;  // the channel's over-range bit in the buffer's flags
};

// The calibrator's pulse limits (GetWaveformLimits).
struct PulseLimits
{
    double minFrequency = 0.0, maxFrequency = 0.0; // Hz
    double minAmplitude = 0.0, maxAmplitude = 0.0; // V peak-to-peak
    double minWidth = 0.0, maxWidth = 0.0;         // s
};

// The pulse asked for: amplitudePercent of the range's span, widthSamples sample periods at rate
// wide, repeating every 100 widths; an amplitude or width outside the limits is made at the
// limit (limited), a repetition outside them at the nearer limit.
struct PulsePlan
{
    double amplitude = 0.0;
    double width = 0.0;
    double frequency = 0.0;
    bool limited = false;
};
PulsePlan PlanPulse(double spanVolts, double amplitudePercent, double widthSamples, double rateHz,
                    const PulseLimits& limits);

// Reads record 0 of the system channel. Throws Tchar_exception: no buffers "Invalid capture
// buffer array", the board's buffer missing "Capture buffer is NULL.", a disabled channel
// "Channel is disabled.", no crossing of 0 V with the pulse's slope or an edge too late for a
// window "Unexpected edge position.", the span before the edge unreadable "Waveform stats
// failed.", the window unreadable "Get waveform stats failed.".
ReflectionReading ReadReflection(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard,
                                 int channel, const ReflectionGeometry& geometry);

// The point's error, limits and verdict for a reflection within maxErrorPercent of the pulse
// amplitude: FAIL above it (also for no amplitude, whose ratio means nothing; beep and failed
// count), else a warning when over range (mark and counter) or above 0.8 of it. limited marks a
// pulse the calibrator could not make as asked (with its counter). True when it failed.
bool JudgeReflection(CCalRunContext& context, CCalDataPoint& point, const ReflectionReading& reading,
                     double maxErrorPercent, bool limited);
