/*
 * Covers three stages of a reflection measurement: choosing a pulse the calibrator can make,
 * measuring the pulse and its reflection in a captured record, and grading the result. The plan's
 * limited flag is meant to reach the judging step, where it becomes a mark on the point. The
 * reading carries the pulse amplitude along with the reflection, because the verdict is a ratio of
 * the two.
 */
#include "calibration/engine/ReflectionReading.h"

#include "board/CaptureBuffer.h"
#include "calibration/engine/CalDataPoint.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "core/Tchar_exception.h"
#include "platform/ui/Beep.h"

#include <algorithm>
#include <cmath>

PulsePlan PlanPulse(double spanVolts, double amplitudePercent, double widthSamples, double rateHz,
                    const PulseLimits& limits)
{
    PulsePlan plan;
    // A 4 V span at 80 percent asks for 3.2 V; with a maximum of 3 V the plan holds 3 V and is
    // marked limited.
    plan.amplitude = spanVolts * amplitudePercent / 100.0;
    if (plan.amplitude > limits.maxAmplitude) {
        plan.amplitude = limits.maxAmplitude;
        plan.limited = true;
    } else if (plan.amplitude < limits.minAmplitude) {
        plan.amplitude = limits.minAmplitude;
        plan.limited = true;
    }
    // 100 samples at 1 GHz make a pulse 100 ns wide.
    plan.width = widthSamples / rateHz;
    if (plan.width < limits.minWidth) {
        plan.width = limits.minWidth;
        plan.limited = true;
    } else if (plan.width > limits.maxWidth) {
        plan.width = limits.maxWidth;
        plan.limited = true;
    }
    // Derived from the width after limiting, so the 1 percent duty cycle holds for the real pulse:
    // 100 ns gives 100 kHz. Clamping the frequency does not set limited.
    plan.frequency = 1.0 / (100.0 * plan.width);
    if (plan.frequency < limits.minFrequency)
        plan.frequency = limits.minFrequency;
    else if (plan.frequency > limits.maxFrequency)
        plan.frequency = limits.maxFrequency;
    return plan;
}

ReflectionReading ReadReflection(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard,
                                 int channel, const ReflectionGeometry& geometry)
{
    if (!buffers)
        throw Tchar_exception("Invalid capture buffer array");
    const BoardChannel at = SplitSystemChannel(channel, channelsPerBoard);
    // The board index has to be checked before it is used on the vector, whose operator[] does no
    // range check.
    if (at.board < 0 || at.board >= static_cast<int>(buffers->size()) ||
        !(*buffers)[static_cast<std::size_t>(at.board)])
        throw Tchar_exception("Capture buffer is NULL.");
    CCaptureBuffer& buffer = *(*buffers)[static_cast<std::size_t>(at.board)];
    if (at.channel < 0 || at.channel >= buffer.ChannelCount || !buffer.Channels ||
        buffer.Channels[at.channel].Disabled)
        throw Tchar_exception("Channel is disabled.");

    // The crossing comes relative to the trigger point.
    std::int32_t edge = 0;
    // A negated pulse is searched with slope 0 for a falling edge, any other with slope 1 for a
    // rising one.
    if (!buffer.FindLevelCrossing(at.channel, 0, 0.0, geometry.negatePulse ? 0 : 1, edge, 0, 0, 1))
        throw Tchar_exception("Unexpected edge position.");
    // Adding the pre-trigger samples turns the trigger-relative edge into an index from the
    // record's start: edge -20 with 1024 pre-trigger samples gives 1004. The sum is 64-bit so that
    // it cannot overflow.
    const std::int64_t before = std::int64_t{edge} + geometry.preTriggerSamples;
    if (before >= geometry.samplesPerRecord)
        throw Tchar_exception("Unexpected edge position.");

    ReflectionReading reading;
    double minimum = 0.0;
    double maximum = 0.0;
    double mean = 0.0;
    double rms = 0.0;
    // A count of 0 would read the whole record: an edge at the first sample has no span before it.
    if (before <= 0 || !buffer.GetStatistics(at.channel, 0, minimum, maximum, mean, rms, 0,
                                             static_cast<std::uint32_t>(before)))
        throw Tchar_exception("Waveform stats failed.");
    reading.amplitude = maximum - minimum;

    // The edge sample itself is skipped too: an edge at 1004 with 50 samples to ignore starts the
    // window at 1055.
    const std::int64_t start = geometry.samplesToIgnore + before + 1;
    if (start >= geometry.samplesPerRecord)
        throw Tchar_exception("Unexpected edge position.");
    // The window is cut at the end of the buffer's own record, which need not equal the length the
    // task asked for. With 4096 samples and a start of 3900, a window of 512 shrinks to 196; a
    // length of 0 or less is rejected below.
    const std::int64_t length =
        std::min<std::int64_t>(geometry.samplesPerWindow, std::int64_t{buffer.SamplesPerRecord} - start);
    if (start < 0 || length <= 0 ||
        !buffer.GetStatistics(at.channel, 0, minimum, maximum, mean, rms, static_cast<std::uint32_t>(start),
                              static_cast<std::uint32_t>(length)))
        throw Tchar_exception("Get waveform stats failed.");
    reading.reflection = maximum - mean;
    reading.windowStart = static_cast<std::uint32_t>(start);
    reading.windowLength = static_cast<std::uint32_t>(length);
    reading.sampleRate = buffer.SamplesPerSecond;
    // The over-range bits start at 4096 for channel 0 and move up one per board channel, so
    // channel 2 tests 16384.
    reading.overRange = (buffer.Flags & (4096u << at.channel)) != 0;
    return reading;
}

bool JudgeReflection(CCalRunContext& context, CCalDataPoint& point, const ReflectionReading& reading,
                     double maxErrorPercent, bool limited)
{
    const double a = reading.amplitude;
    point.expected = a;
    point.measured = reading.reflection;
    // The error is in percent but the limits below are in volts: a 2 V pulse with 0.05 V of
    // reflection has an error of 2.5, and 5 percent allowed gives limits of -0.1 and 0.1 V.
    point.error = reading.reflection * 100.0 / a;
    point.lowerLimit = -a * maxErrorPercent / 100.0;
    point.upperLimit = a * maxErrorPercent / 100.0;
    const double error = std::fabs(point.error);
    // No pulse amplitude gives 0/0 or an infinite ratio: neither is a pass.
    const bool failed = !(error <= maxErrorPercent);
    std::uint32_t status = CCalDataPoint::kPass;
    // The cases exclude each other, so a failed point neither gets the over-range mark nor raises
    // its counter. With 5 percent allowed, the plain warning starts above 4.
    if (failed) {
        if (context.beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
        ++context.pointsFailed;
        status = CCalDataPoint::kFail;
    } else if (reading.overRange) {
        ++context.footnoteCounters[kFootnoteReadingOutOfRange];
        status = CCalDataPoint::kPassWarning | CCalDataPoint::kMarkReadingOutOfRange;
    } else if (error > 0.8 * maxErrorPercent) {
        status = CCalDataPoint::kPassWarning;
    }
    // Added on top of whichever verdict was reached; a pass stays a pass and only gains the mark.
    if (limited) {
        status |= CCalDataPoint::kMarkSettingChanged;
        ++context.footnoteCounters[kFootnoteSettingChanged];
    }
    point.status = status;
    return failed;
}
