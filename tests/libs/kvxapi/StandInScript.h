#pragma once

#include "kvx/Calibration.h"
#include "kvx/PowerMonitor.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// What the stand-in driver library answers, shared with the tests through its script entry
// KvxStandInScript(). Every entry locks `mutex`; a test holds it while it changes the script.
struct StandInScript
{
    struct Entry
    {
        std::uint32_t code = 512; // the result of an entry that returns a code (or a number)
        std::uint32_t failAt = 0; // nonzero: the failAt-th call answers failCode instead
        std::uint32_t failCode = 513;
        std::uint32_t calls = 0;
        std::vector<std::uint64_t> args; // the last call's arguments as words (doubles by bits)
    };
    struct RegisterWrite
    {
        std::uint32_t board, reg, value, accessCode;
    };

    static void* BoardHandle(std::uint32_t board)
    {
        return reinterpret_cast<void*>(std::uintptr_t{0xB0A2D} + (board - 1) * 0x10);
    }

    std::mutex mutex;
    std::map<std::string, Entry> entries;
    std::uint32_t boardCount = 1;
    std::uint32_t boardType = 13;
    std::map<std::uint32_t, std::uint32_t> boardTypes;                          // per board
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> registers; // (board, register)
    std::vector<RegisterWrite> writes;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> capabilities; // (board, capability)
    std::vector<std::uint8_t> eeprom = std::vector<std::uint8_t>(512, 0xFF);
    std::uint8_t sdkVersion[3] = {7, 11, 0};
    std::uint8_t apiVersion[3] = {7, 11, 0};
    std::string apiVersionText = "7.11.0";
    bool hasApiVersionEx = true; // false: KorvelGetKVXApiVersion answers 533
    std::uint8_t driverVersion[3] = {7, 0, 0};
    std::string driverVersionText = "7.0.0";
    std::string errorText = "Unknown"; // KorvelErrorToText's answer
    std::vector<kvx::c_power_monitor_channel> powerMonitor;
    std::uint32_t powerMonitorCount = 0xFFFFFFFF; // else the count reported instead of the records'
    std::uint32_t powerMonitorWord = 0;
    std::vector<std::uint8_t> featureBits = std::vector<std::uint8_t>(64, 0);
    // The board's configuration database (parallel ids and raw values) and calibration
    // database (one record per item, values per store).
    std::vector<std::uint32_t> configIds;
    std::vector<std::uint64_t> configValues;
    std::vector<kvx::c_calibration_info> calibrationRecords;
    std::map<std::uint32_t, std::vector<std::uint64_t>> storeValues;

    // Back to the defaults; the lock is taken.
    void Reset();
};

inline void StandInScript::Reset()
{
    std::lock_guard lock(mutex);
    entries.clear();
    // Entries that answer a number rather than a code start at 0.
    for (const char* name : {"KorvelBusy", "KorvelTriggered", "KorvelGetWhoTriggeredBySystemID"})
        entries[name].code = 0;
    boardCount = 1;
    boardType = 13;
    boardTypes.clear();
    registers.clear();
    writes.clear();
    capabilities.clear();
    eeprom.assign(512, 0xFF);
    const std::uint8_t sdk[3] = {7, 11, 0}, driver[3] = {7, 0, 0};
    std::copy(sdk, sdk + 3, sdkVersion);
    std::copy(sdk, sdk + 3, apiVersion);
    apiVersionText = "7.11.0";
    hasApiVersionEx = true;
    std::copy(driver, driver + 3, driverVersion);
    driverVersionText = "7.0.0";
    errorText = "Unknown";
    powerMonitor.clear();
    powerMonitorCount = 0xFFFFFFFF;
    powerMonitorWord = 0;
    featureBits.assign(64, 0);
    configIds.clear();
    configValues.clear();
    calibrationRecords.clear();
    storeValues.clear();
}

} // namespace korvel::test

using KvxStandInScriptFn = korvel::test::StandInScript* (*)();
