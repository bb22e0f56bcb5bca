#pragma once

#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <filesystem>

// The room's relative humidity and temperature from a USB probe, read once by the constructor
// through the probe maker's library, bound by name at run time. Nothing here throws: every
// failure is logged and leaves its readings invalid. One object per report, on the report's
// thread; the destructor closes the probe and unloads the library.
class CAmbientSensor
{
public:
    struct Reading
    {
        double value = 0.0;
        bool valid = false;
    };

    CAmbientSensor();
    ~CAmbientSensor();
    CAmbientSensor(const CAmbientSensor&) = delete;
    CAmbientSensor& operator=(const CAmbientSensor&) = delete;

    // The library loaded: "libTLTSPB_64.so" through the loader's search; tests set a path.
    static std::filesystem::path& LibraryPath();

    bool IsLoaded() const { return m_library.IsOpen(); }

    using FindRsrc = std::int32_t (*)(std::uint32_t, std::uint32_t*);
    using GetRsrcName = std::int32_t (*)(std::uint32_t, std::uint32_t, char*);
    using Init = std::int32_t (*)(const char*, std::int32_t, std::int32_t, std::uint32_t*);
    using SetHumSensOffset = std::int32_t (*)(std::uint32_t, double);
    using SetTempSensOffset = std::int32_t (*)(std::uint32_t, std::int32_t, double);
    using GetHumidityData = std::int32_t (*)(std::uint32_t, std::int32_t, double*);
    using GetTemperatureData = std::int32_t (*)(std::uint32_t, std::int32_t, std::int32_t, double*);
    using Close = std::int32_t (*)(std::uint32_t);

    platform::DynamicLibrary m_library;
    char m_resourceName[512] = {};
    std::uint32_t m_instrument = 0; // 0: no probe open
    FindRsrc m_findRsrc = nullptr;
    GetRsrcName m_getRsrcName = nullptr;
    Init m_init = nullptr;
    SetHumSensOffset m_setHumSensOffset = nullptr;
    SetTempSensOffset m_setTempSensOffset = nullptr;
    GetHumidityData m_getHumidityData = nullptr;
    GetTemperatureData m_getTemperatureData = nullptr;
    Close m_close = nullptr;
    Reading m_humidity;      // percent
    Reading m_temperature11; // degrees Celsius, by probe channel
    Reading m_temperature12;
    Reading m_temperature13;

private:
    // Loads the library and binds the entries; false when either fails.
    bool Bind();
    void Read();
};
