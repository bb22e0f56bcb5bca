#pragma once

#include <cstdint>

// What the stand-in probe library answers, entry by entry, and what it saw. Tests reach the
// loaded copy's script through its exported AmbientProbeScriptOf.
struct AmbientProbeScript
{
    std::int32_t findStatus = 0;
    std::uint32_t count = 1;
    std::int32_t nameStatus = 0;
    char name[64] = "USB0::0x1313::0x80F8::M00000001::RAW";
    std::int32_t initStatus = 0;
    std::uint32_t instrument = 0x1234;
    std::int32_t humidityStatus = 0;
    double humidity = 45.26;
    std::int32_t temperatureStatus[3] = {0, 0, 0}; // channels 11, 12, 13
    double temperature[3] = {21.5, 23.04, 24.5};

    // Seen: the name init was given, the offsets set (humidity, channels 11 to 13) and the
    // instrument closed.
    char initName[512] = {};
    std::int32_t offsetCalls = 0;
    std::int32_t closeCalls = 0;
    std::uint32_t closedInstrument = 0;
};

using AmbientProbeScriptOfFn = AmbientProbeScript* (*)();
