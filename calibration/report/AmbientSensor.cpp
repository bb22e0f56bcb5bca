/*
 * Loads a probe library at run time, reads humidity and three temperatures once, and keeps the
 * results as values with a valid flag. Construction drives it all: the entries are bound first,
 * and reading starts only when binding succeeded, because reading calls through those pointers
 * unchecked. A failed step is logged and ends the work or skips its one reading, so a caller must
 * check the valid flag before using a value. The nonzero instrument handle marks an open probe and
 * decides what the destructor has to release.
 */
#include "calibration/report/AmbientSensor.h"

#include "core/LogFile.h"

#include <string>
#include <type_traits>

CAmbientSensor::CAmbientSensor()
{
    // A missing library and a missing entry give the same one line.
    if (!Bind()) {
        LogPrintf("%s", std::string("[TLTSP] Error while loading library"));
        return;
    }
    Read();
}

CAmbientSensor::~CAmbientSensor()
{
    // The probe is closed before the library is unloaded, since m_close points into the library's
    // code. Clearing the pointers leaves none aimed at unloaded code.
    if (m_instrument != 0) {
        m_close(m_instrument);
        m_instrument = 0;
        m_findRsrc = nullptr;
        m_getRsrcName = nullptr;
        m_init = nullptr;
        m_setHumSensOffset = nullptr;
        m_setTempSensOffset = nullptr;
        m_getHumidityData = nullptr;
        m_getTemperatureData = nullptr;
        m_close = nullptr;
        m_library.Close();
    }
}

std::filesystem::path& CAmbientSensor::LibraryPath()
{
    static std::filesystem::path path = "libTLTSPB_64.so";
    return path;
}

bool CAmbientSensor::Bind()
{
    if (!m_library.Open(LibraryPath()))
        return false;
    // The pointer type is taken from the member passed in, so the signatures declared in the class
    // must match the library's entries; nothing checks them at run time.
    const auto bind = [this](auto& entry, const char* name) {
        entry = m_library.Symbol<std::remove_reference_t<decltype(entry)>>(name);
        return entry != nullptr;
    };
    // The first missing entry ends the binding; the library stays loaded.
    if (!bind(m_findRsrc, "TLTSPB_findRsrc") || !bind(m_getRsrcName, "TLTSPB_getRsrcName") ||
        !bind(m_init, "TLTSPB_init") || !bind(m_setHumSensOffset, "TLTSPB_setHumSensOffset") ||
        !bind(m_setTempSensOffset, "TLTSPB_setTempSensOffset") ||
        !bind(m_getHumidityData, "TLTSPB_getHumidityData") ||
        !bind(m_getTemperatureData, "TLTSPB_getTemperatureData") || !bind(m_close, "TLTSPB_close"))
        return false;
    return true;
}

void CAmbientSensor::Read()
{
    std::uint32_t count = 0;
    if (m_findRsrc(0, &count) != 0) {
        LogPrintf("%s", std::string("[TLTSB] Instrument not found"));
        return;
    }
    // With a count of 0 the name is not asked for; otherwise index 0 picks the first probe found.
    if (count == 0 || m_getRsrcName(0, 0, m_resourceName) != 0) {
        LogPrintf("%s", std::string("[TLTSP] Instrument not found"));
        return;
    }
    // Forces an end to the name, even if it filled the buffer, before it is used as a C string.
    m_resourceName[sizeof m_resourceName - 1] = 0;
    // A local handle keeps m_instrument at 0 when opening fails, so the destructor then closes
    // nothing.
    std::uint32_t instrument = 0;
    if (m_init(m_resourceName, 0, 0, &instrument) != 0) {
        LogPrintf("[TLTSP] Error while opening '%s'", std::string(m_resourceName));
        return;
    }
    m_instrument = instrument;

    m_setHumSensOffset(m_instrument, 0.0);
    for (const std::int32_t channel : {11, 12, 13})
        m_setTempSensOffset(m_instrument, channel, 0.0);

    double value = 0.0;
    if (m_getHumidityData(m_instrument, 0, &value) == 0)
        m_humidity = {value, true};
    else
        LogPrintf("%s", std::string("[TLTSP] Error while getting humidity"));
    struct Channel
    {
        std::int32_t number;
        Reading* reading;
        const char* failure;
    };
    const Channel channels[] = {
        {11, &m_temperature11, "[TLTSP] Error while getting temperature channel 1"},
        {12, &m_temperature12, "[TLTSP] Error while getting temperature channel 2"},
        {13, &m_temperature13, "[TLTSP] Error while getting temperature channel 3"},
    };
    // A failed channel keeps its invalid reading and the loop goes on to the next one.
    for (const Channel& channel : channels) {
        if (m_getTemperatureData(m_instrument, channel.number, 0, &value) == 0)
            *channel.reading = {value, true};
        else
            LogPrintf("%s", std::string(channel.failure));
    }
}
