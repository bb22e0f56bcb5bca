#pragma once

#include <array>
#include <cstdint>
#include <mutex>

class CChannelConfig;
class CConfig;

// The simulated signal of one board's channels and the simulator's process-wide working values,
// as the simulated boards' capture threads use them: a plain copy taken from CConfig by the
// thread that owns the values (the UI thread when it publishes settings, the acquisition worker
// for the per-trigger values), so that the synthesis never reads a record while it changes.
struct SimSignalSnapshot
{
    static constexpr int kMaxChannels = 16;

    struct Channel
    {
        std::int32_t Function = 0;   // 0 sine, 1 square, 2 sawtooth, 3 triangle, 4 pulse, else flat
        double AmplitudeVolts = 0.0; // peak to peak
        double OffsetVolts = 0.0;
        double FrequencyHz = 0.0;
        double PeriodSeconds = 0.0; // the synthesis runs at this period, not at 1 / FrequencyHz
        double NoiseVolts = 0.0;
        bool EnableModulation = false;
        double ModulationOffsetVolts = 0.0;
        double PulseWidthSeconds = 0.0;
        std::int32_t PulsePolarity = 0; // 1 inverts the pulse

        void From(const CChannelConfig& record);
    };

    std::array<Channel, kMaxChannels> Channels{};
    double EdgeWidth = 0.02;    // square-wave edge, fraction of a period (SimTimeStep)
    double TriggerOffset = 0.0; // samples (SimTriggerOffset)
    std::uint32_t DebugFlags = 0;
    std::int32_t TriggerTimeoutMs = 500; // SimTriggerTimeout_ms

    // The global values and the trace table entries firstTrace .. firstTrace + count - 1 as
    // channels 0 .. count - 1; channels without a trace entry stay as they were.
    void Capture(const CConfig& config, int firstTrace, int count);

    // Guards the simulated-signal fields of CConfig's channel records and the simulator's
    // globals among the threads that write them: the UI (simulator tool), the calibration
    // worker (simulated calibrator) and the acquisition worker (per-trigger modulation). Taken
    // before a board settings' own lock, never inside it.
    static std::mutex& ConfigLock();
};
