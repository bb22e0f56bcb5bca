#pragma once

#include "core/ChannelConfig.h"

#include <cstdint>
#include <string>

// A reference waveform: a channel record followed by what is known of the file it came from.
class CReferenceChannelConfig : public CChannelConfig
{
public:
    std::string Path;
    bool HaveFileParams = false; // the fields below describe the file
    std::int32_t BitsPerSample = 0;
    std::int32_t BytesPerSample = 0;
    std::uint32_t SamplesPerRecord = 0;
    double SamplesPerSecond = 0.0;
    std::int32_t FileInputRangeId = 10; // kvx::input_range_t, +/-1 V
    double FileProbeAttenuation = 0.0;  // key "ProbeAttenuation" of the section
    std::uint32_t PreTriggerSamples = 0; // not stored in the settings file
    std::uint32_t FirstSample = 0;
    std::uint32_t SampleCount = 0;
    std::int32_t RecordIndex = 0;
    // Not stored: a failure to reload the waveform at a system opening was logged.
    bool LoadReported = false;
};
