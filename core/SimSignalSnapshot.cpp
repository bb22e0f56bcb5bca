/*
 * Copies the simulator's settings out of CConfig into plain values. Capture takes the global
 * values first and then fills the channels through Channel::From, one trace record each. It takes
 * no lock itself; ConfigLock hands out the one mutex that the writing threads share.
 */
#include "core/SimSignalSnapshot.h"

#include "core/Config.h"

#include <algorithm>

void SimSignalSnapshot::Channel::From(const CChannelConfig& record)
{
    Function = record.SimFunction;
    AmplitudeVolts = record.SimAmplitudeVolts;
    OffsetVolts = record.SimOffsetVolts;
    FrequencyHz = record.SimFrequencyHz;
    PeriodSeconds = record.SimPeriodSeconds;
    NoiseVolts = record.SimNoiseVolts;
    EnableModulation = record.SimEnableModulation;
    ModulationOffsetVolts = record.SimModulationOffsetVolts;
    PulseWidthSeconds = record.SimPulseWidthSeconds;
    PulsePolarity = record.SimPulsePolarity;
}

void SimSignalSnapshot::Capture(const CConfig& config, int firstTrace, int count)
{
    EdgeWidth = config.SimTimeStep;
    TriggerOffset = config.SimTriggerOffset;
    DebugFlags = config.DebugFlags;
    TriggerTimeoutMs = config.SimTriggerTimeout_ms;
    count = std::clamp(count, 0, kMaxChannels);
    for (int c = 0; c < count; ++c) {
        // With firstTrace 4 and count 2, traces 4 and 5 become channels 0 and 1.
        const int trace = firstTrace + c;
        if (trace < 0 || trace >= CConfig::kInputTraceCount)
            continue;
        if (const CChannelConfig* record = config.GetTrace(trace))
            Channels[static_cast<std::size_t>(c)].From(*record);
    }
}

std::mutex& SimSignalSnapshot::ConfigLock()
{
    // Created on the first call, which C++ makes thread-safe, so no start-up order matters.
    static std::mutex lock;
    return lock;
}
