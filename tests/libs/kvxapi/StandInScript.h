#pragma once

#include "kvx/Calibration.h"
#include "kvx/PowerMonitor.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// The samples the stand-in's reads deliver: a run of counting words, its start stamped with the
// board, the channel (index of its bit), the driver's record number and the buffer number, so
// that each sample tells where it came from. sample counts from the trigger (negative before it).
inline std::uint16_t StandInWord(std::uint32_t board, std::uint32_t channel, std::uint32_t record,
                                 std::int64_t sample, std::uint32_t buffer = 0)
{
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(sample) + board * 0x1000u +
                                      channel * 0x100u + record * 0x11u + buffer * 977u);
}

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
    struct Download
    {
        std::uint32_t board;
        std::u16string path;
        std::uint32_t options; // 1: by DMA
    };
    struct Call
    {
        std::string name;
        std::vector<std::uint64_t> args;
    };
    // What one asynchronous buffer (by its number in post order, from 0) completes with.
    struct Completion
    {
        std::uint32_t error = 0;   // the Windows error written into Internal
        std::uint32_t shortBy = 0; // bytes fewer than posted
        std::uint32_t delayMs = 0; // before it completes
    };
    // How the stand-in signals an overlapped record's event (set by the test support).
    using SignalFn = void (*)(void* event);
    using CallHook = void (*)(const char* name, void* context);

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
    // Register bits that do not take written values, per (board, register): reads show the old
    // bits there.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> readOnlyBits;
    std::vector<RegisterWrite> writes;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> capabilities; // (board, capability)
    // The coprocessor's registers per (board, address; a read of one not held leaves the value) and
    // the image downloads in order. The
    // PLX DMA entries answer their entries' codes ("PlxDmaStatus", "PlxDmaControl").
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> coprocessorRegisters;
    std::vector<Download> downloads;
    // Each board's serial EEPROM: board 1's (and that of a handle no board has) is eeprom, every
    // other board's its entry of otherEeproms, 512 bytes of 0xFF until written.
    std::vector<std::uint8_t> eeprom = std::vector<std::uint8_t>(512, 0xFF);
    std::map<std::uint32_t, std::vector<std::uint8_t>> otherEeproms;
    std::vector<std::uint8_t>& EepromOf(std::uint32_t board)
    {
        if (board <= 1)
            return eeprom;
        auto [it, added] = otherEeproms.try_emplace(board, 512, std::uint8_t{0xFF});
        return it->second;
    }
    std::map<std::uint32_t, std::string> serialTexts; // per board; absent: the entry answers 513
    std::uint8_t cpldVersion[2] = {30, 3};
    std::vector<std::pair<std::uint32_t, std::int32_t>> leds; // (board, state) per KorvelSetLED call
    // What KorvelGetChannelInfoEx gives, whatever code it answers.
    std::uint64_t channelSamples = 0;
    std::uint8_t channelBits = 0;
    // The footers KorvelExtractTimeDomainNPTFooters gives, and the bytes of its last call.
    std::vector<std::uint64_t> footers;
    std::vector<std::uint8_t> footerInput;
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
    // Texts KorvelSetBoardConfigValues received for the text item, in order.
    std::vector<std::string> writtenTexts;
    // The last KorvelSetCalibrationValues call.
    std::uint32_t lastSetStore = 0;
    std::vector<kvx::c_calibration_info> lastSetRecords;
    std::vector<std::uint64_t> lastSetValues;

    // Every call in order with its arguments while logCalls is set.
    bool logCalls = false;
    std::vector<Call> callLog;
    // Called after every entry, outside the lock.
    CallHook afterCall = nullptr;
    void* afterCallContext = nullptr;
    // Reads, Pixfold and AutoDMA polls fill the caller's memory, and asynchronous reads complete,
    // only while this is set: a test that passes fake buffers leaves it off.
    bool fill = false;
    // Asynchronous reads: completed in post order by the stand-in's completion thread.
    SignalFn signal = nullptr;
    std::map<std::uint32_t, Completion> completions; // by buffer number
    std::uint32_t asyncPosted = 0;                   // buffers posted since Reset
    std::uint32_t asyncCompleted = 0;
    std::uint32_t maxPending = 0; // the most buffers posted and not completed at once
    // AutoDMA: bytes each buffer gets (0: records x samples x channels x 2 of the start call),
    // buffers handed out, and the status a poll answers once they are out (with code 512 while
    // buffers remain). status 6 with code 514 reports the overrun.
    std::uint64_t autoDmaBytes = 0;
    std::uint32_t autoDmaBuffers = 0;
    std::uint32_t autoDmaLimit = 0xFFFFFFFF;
    std::int32_t autoDmaStatus = 0;
    std::uint32_t autoDmaEndCode = 513;

    static constexpr std::uint32_t kTextItem = 12;
    // Entries that answer a number rather than a code: they start at 0.
    static constexpr const char* kNumberEntries[] = {"KorvelBusy", "KorvelTriggered",
                                                     "KorvelGetWhoTriggeredBySystemID"};

    // Back to the defaults; the lock is taken.
    void Reset();
    // Gives configuration item `id` a text value that stays valid while the library is mapped;
    // the lock is taken.
    void SetText(std::uint32_t id, const std::string& text)
    {
        std::lock_guard lock(mutex);
        StoreText(id, text);
    }
    // The library's version as both KorvelGetKVXApiVersion and KorvelGetSDKVersion give it; the
    // lock is taken.
    void SetApiVersion(std::uint8_t major, std::uint8_t minor, std::uint8_t patch)
    {
        std::lock_guard lock(mutex);
        apiVersion[0] = sdkVersion[0] = major;
        apiVersion[1] = sdkVersion[1] = minor;
        apiVersion[2] = sdkVersion[2] = patch;
    }
    // The same with the lock held.
    void StoreText(std::uint32_t id, const std::string& text);

private:
    std::deque<std::string> m_texts;
};

inline void StandInScript::StoreText(std::uint32_t id, const std::string& text)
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

inline void StandInScript::Reset()
{
    std::lock_guard lock(mutex);
    entries.clear();
    for (const char* name : kNumberEntries)
        entries[name].code = 0;
    boardCount = 1;
    boardType = 13;
    boardTypes.clear();
    registers.clear();
    readOnlyBits.clear();
    writes.clear();
    capabilities.clear();
    coprocessorRegisters.clear();
    downloads.clear();
    eeprom.assign(512, 0xFF);
    otherEeproms.clear();
    serialTexts.clear();
    cpldVersion[0] = 30;
    cpldVersion[1] = 3;
    leds.clear();
    channelSamples = 0;
    channelBits = 0;
    footers.clear();
    footerInput.clear();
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
    writtenTexts.clear();
    lastSetStore = 0;
    lastSetRecords.clear();
    lastSetValues.clear();
    m_texts.clear();
    fill = false;
    logCalls = false;
    callLog.clear();
    afterCall = nullptr;
    afterCallContext = nullptr;
    completions.clear();
    asyncPosted = 0;
    asyncCompleted = 0;
    maxPending = 0;
    entries["KorvelAsyncRead"].code = 585;
    autoDmaBytes = 0;
    autoDmaBuffers = 0;
    autoDmaLimit = 0xFFFFFFFF;
    autoDmaStatus = 0;
    autoDmaEndCode = 513;
}

} // namespace korvel::test

using KvxStandInScriptFn = korvel::test::StandInScript* (*)();
