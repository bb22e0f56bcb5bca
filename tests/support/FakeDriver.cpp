#include "FakeDriver.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvel::test {

namespace {

FakeDriver* g_current = nullptr;
int g_module = 0; // its address stands for the module handle

constexpr std::uint32_t kSuccess = 512;
constexpr std::uint32_t kInvalidHandle = 572;
constexpr std::uint32_t kInvalidIndex = 539;

// Counts the call and answers a failure code put in place for the entry, else 0.
std::uint32_t Enter(const char* name)
{
    FakeDriver& d = FakeDriver::Current();
    ++d.calls[name];
    const auto it = d.fail.find(name);
    return it == d.fail.end() ? 0 : it->second;
}

bool SameItem(const kvx::c_calibration_info& a, const kvx::c_calibration_info& b)
{
    return a.id == b.id && a.channel_mask == b.channel_mask && a.impedance_mask == b.impedance_mask &&
           a.coupling_mask == b.coupling_mask && a.input_range_mask == b.input_range_mask;
}

void* GetBoardBySystemID(std::uint32_t system, std::uint32_t board)
{
    Enter("KorvelGetBoardBySystemID");
    return system == 1 && board == 1 ? FakeDriver::BoardHandle() : nullptr;
}

std::uint32_t GetBoardKind(void* board)
{
    Enter("KorvelGetBoardKind");
    return board == FakeDriver::BoardHandle() ? FakeDriver::Current().boardKind : 0;
}

std::uint32_t GetVersion(const char* name, const std::uint8_t (&version)[3], std::uint8_t* major,
                         std::uint8_t* minor, std::uint8_t* patch)
{
    if (const auto rc = Enter(name))
        return rc;
    *major = version[0];
    *minor = version[1];
    *patch = version[2];
    return kSuccess;
}

std::uint32_t GetDriverVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch)
{
    return GetVersion("KorvelGetDriverVersion", FakeDriver::Current().driverVersion, major, minor, patch);
}

std::uint32_t GetSDKVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch)
{
    return GetVersion("KorvelGetSDKVersion", FakeDriver::Current().apiVersion, major, minor, patch);
}

std::uint32_t GetKVXApiVersion(void*, std::uint8_t* major, std::uint8_t* minor, std::uint8_t* patch,
                               const char** text)
{
    const auto rc =
        GetVersion("KorvelGetKVXApiVersion", FakeDriver::Current().apiVersion, major, minor, patch);
    if (rc == kSuccess)
        *text = FakeDriver::Current().apiVersionText.c_str();
    return rc;
}

const char* ErrorToText(std::uint32_t)
{
    Enter("KorvelErrorToText");
    const char* text = FakeDriver::Current().errorText;
    return text ? text : "Unknown";
}

std::uint32_t GetBoardConfigInfos(void* board, std::uint32_t* ids, std::uint32_t capacity,
                                  std::uint32_t* count)
{
    if (const auto rc = Enter("KorvelGetBoardConfigInfos"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().configIds;
    if (count)
        *count = static_cast<std::uint32_t>(all.size());
    if (ids)
        std::copy_n(all.begin(), std::min<std::size_t>(capacity, all.size()), ids);
    return kSuccess;
}

std::uint32_t GetBoardConfigValues(void* board, const std::uint32_t* ids, std::uint64_t* values,
                                   std::uint32_t count)
{
    if (const auto rc = Enter("KorvelGetBoardConfigValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const FakeDriver& d = FakeDriver::Current();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find(d.configIds.begin(), d.configIds.end(), ids[i]);
        if (it == d.configIds.end())
            return kInvalidIndex;
        values[i] = d.configValues[static_cast<std::size_t>(it - d.configIds.begin())];
    }
    return kSuccess;
}

std::uint32_t SetBoardConfigValues(void* board, const std::uint32_t* ids, const std::uint64_t* values,
                                   std::uint32_t count)
{
    if (const auto rc = Enter("KorvelSetBoardConfigValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    FakeDriver& d = FakeDriver::Current();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find(d.configIds.begin(), d.configIds.end(), ids[i]);
        if (it == d.configIds.end())
            return kInvalidIndex;
        if (ids[i] == 12) { // the text item: the driver copies the text
            const std::string text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(values[i]));
            d.writtenTexts.push_back(text);
            d.SetText(ids[i], text);
        } else {
            d.configValues[static_cast<std::size_t>(it - d.configIds.begin())] = values[i];
        }
    }
    return kSuccess;
}

std::uint32_t GetCalibrationInfos(void* board, kvx::c_calibration_info* infos, std::uint32_t capacity,
                                  std::uint32_t* count)
{
    if (const auto rc = Enter("KorvelGetCalibrationInfos"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const auto& all = FakeDriver::Current().calibrationRecords;
    if (count)
        *count = static_cast<std::uint32_t>(all.size());
    if (infos)
        std::copy_n(all.begin(), std::min<std::size_t>(capacity, all.size()), infos);
    return kSuccess;
}

std::uint32_t GetCalibrationValues(void* board, std::uint32_t store, const kvx::c_calibration_info* infos,
                                   std::uint64_t* values, std::uint32_t count)
{
    if (const auto rc = Enter("KorvelGetCalibrationValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    const FakeDriver& d = FakeDriver::Current();
    const auto stored = d.storeValues.find(store);
    if (stored == d.storeValues.end())
        return kInvalidIndex;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find_if(d.calibrationRecords.begin(), d.calibrationRecords.end(),
                                     [&](const kvx::c_calibration_info& r) { return SameItem(r, infos[i]); });
        if (it == d.calibrationRecords.end())
            return kInvalidIndex;
        values[i] = stored->second.at(static_cast<std::size_t>(it - d.calibrationRecords.begin()));
    }
    return kSuccess;
}

std::uint32_t SetCalibrationValues(void* board, std::uint32_t store, const kvx::c_calibration_info* infos,
                                   const std::uint64_t* values, std::uint32_t count)
{
    if (const auto rc = Enter("KorvelSetCalibrationValues"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    FakeDriver& d = FakeDriver::Current();
    d.lastSetStore = store;
    d.lastSetRecords.assign(infos, infos + count);
    d.lastSetValues.assign(values, values + count);
    auto& stored = d.storeValues[store];
    stored.resize(d.calibrationRecords.size(), 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto it = std::find_if(d.calibrationRecords.begin(), d.calibrationRecords.end(),
                                     [&](const kvx::c_calibration_info& r) { return SameItem(r, infos[i]); });
        if (it == d.calibrationRecords.end())
            return kInvalidIndex;
        stored[static_cast<std::size_t>(it - d.calibrationRecords.begin())] = values[i];
    }
    return kSuccess;
}

std::uint32_t GetPowerMonitorChannels(void* board, std::uint32_t, kvx::c_power_monitor_channel*,
                                      std::uint32_t* count, std::uint32_t*)
{
    if (const auto rc = Enter("KorvelGetPowerMonitorChannels"))
        return rc;
    if (board != FakeDriver::BoardHandle())
        return kInvalidHandle;
    if (count)
        *count = FakeDriver::Current().powerMonitorChannels;
    return kSuccess;
}

} // namespace

FakeDriver::FakeDriver()
{
    if (g_current)
        throw std::logic_error("one FakeDriver at a time");
    g_current = this;
    entries.KorvelGetBoardBySystemID = &GetBoardBySystemID;
    entries.KorvelGetBoardKind = &GetBoardKind;
    entries.KorvelGetSDKVersion = &GetSDKVersion;
    entries.KorvelGetDriverVersion = &GetDriverVersion;
    entries.KorvelErrorToText = &ErrorToText;
    entries.KorvelGetCalibrationInfos = &GetCalibrationInfos;
    entries.KorvelSetCalibrationValues = &SetCalibrationValues;
    entries.KorvelGetCalibrationValues = &GetCalibrationValues;
    entries.KorvelGetBoardConfigInfos = &GetBoardConfigInfos;
    entries.KorvelSetBoardConfigValues = &SetBoardConfigValues;
    entries.KorvelGetBoardConfigValues = &GetBoardConfigValues;
    entries.KorvelGetKVXApiVersion = &GetKVXApiVersion;
    entries.KorvelGetPowerMonitorChannels = &GetPowerMonitorChannels;
    theDriverApi.ForgetApiVersion();
    Rebind();
}

FakeDriver::~FakeDriver()
{
    theDriverApi.Unload();
    theDriverApi.ForgetApiVersion();
    theDriverApi.SetTrace(0);
    g_current = nullptr;
}

FakeDriver& FakeDriver::Current()
{
    return *g_current;
}

void FakeDriver::Rebind()
{
    theDriverApi.Bind(&g_module, entries);
}

void FakeDriver::SetText(std::uint32_t id, const std::string& text)
{
    const char* address = m_texts.emplace_back(text).c_str();
    const auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    const auto it = std::find(configIds.begin(), configIds.end(), id);
    if (it == configIds.end()) {
        configIds.push_back(id);
        configValues.push_back(value);
    } else {
        configValues[static_cast<std::size_t>(it - configIds.begin())] = value;
    }
}

} // namespace korvel::test
