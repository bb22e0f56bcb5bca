// A stand-in for the temperature and humidity probe's library, "libTLTSPB_64.so": every entry
// answers from the script. A build with KORVEL_PROBE_NO_TEMPERATURE lacks
// TLTSPB_getTemperatureData.
#include "tests/libs/ambientprobe/AmbientProbeScript.h"

#include <cstring>

// C linkage and default visibility keep each entry findable by its plain name, even in a build
// that hides symbols.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

AmbientProbeScript g_script;

// Maps channels 11, 12 and 13 to slots 0, 1 and 2 of the script's arrays, anything else to -1.
int ChannelSlot(std::int32_t channel)
{
    return channel >= 11 && channel <= 13 ? channel - 11 : -1;
}

} // namespace

PROBE_EXPORT AmbientProbeScript* AmbientProbeScriptOf()
{
    return &g_script;
}

PROBE_EXPORT std::int32_t TLTSPB_findRsrc(std::uint32_t, std::uint32_t* count)
{
    *count = g_script.count;
    return g_script.findStatus;
}

PROBE_EXPORT std::int32_t TLTSPB_getRsrcName(std::uint32_t, std::uint32_t index, char* name)
{
    // Past the count the buffer stays untouched and nameStatus plays no part.
    if (index >= g_script.count)
        return -1;
    // strncpy pads with zeros, so the caller's buffer has to hold 512 bytes even for a short name.
    std::strncpy(name, g_script.name, 511);
    name[511] = 0;
    return g_script.nameStatus;
}

PROBE_EXPORT std::int32_t TLTSPB_init(const char* name, std::int32_t, std::int32_t, std::uint32_t* instrument)
{
    // Kept even when init is scripted to fail. The last byte is never written here and starts as
    // zero, which terminates a long name.
    std::strncpy(g_script.initName, name, sizeof g_script.initName - 1);
    if (g_script.initStatus != 0)
        return g_script.initStatus;
    *instrument = g_script.instrument;
    return 0;
}

PROBE_EXPORT std::int32_t TLTSPB_setHumSensOffset(std::uint32_t, double)
{
    ++g_script.offsetCalls;
    return 0;
}

PROBE_EXPORT std::int32_t TLTSPB_setTempSensOffset(std::uint32_t, std::int32_t channel, double)
{
    // Other channels are answered with 0 too but not counted; humidity and the three channels
    // together make 4 calls.
    if (ChannelSlot(channel) >= 0)
        ++g_script.offsetCalls;
    return 0;
}

PROBE_EXPORT std::int32_t TLTSPB_getHumidityData(std::uint32_t, std::int32_t, double* value)
{
    // On a scripted failure the caller's value stays as it was.
    if (g_script.humidityStatus != 0)
        return g_script.humidityStatus;
    *value = g_script.humidity;
    return 0;
}

#ifndef KORVEL_PROBE_NO_TEMPERATURE
PROBE_EXPORT std::int32_t TLTSPB_getTemperatureData(std::uint32_t, std::int32_t channel, std::int32_t,
                                                    double* value)
{
    const int slot = ChannelSlot(channel);
    if (slot < 0)
        return -1;
    if (g_script.temperatureStatus[slot] != 0)
        return g_script.temperatureStatus[slot];
    *value = g_script.temperature[slot];
    return 0;
}
#endif

PROBE_EXPORT std::int32_t TLTSPB_close(std::uint32_t instrument)
{
    ++g_script.closeCalls;
    g_script.closedInstrument = instrument;
    return 0;
}
