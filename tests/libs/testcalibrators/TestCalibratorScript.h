#pragma once

// The script of the test calibrator plugins: what each copy answers and what it received. A
// test reaches a copy's script through its exported TestCalibratorScriptOf entry (each library
// file is its own instance).

#include "kvx/CalibratorPlugin.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TestCalibratorScript
{
    std::uint32_t versionMajor = 3;
    std::uint32_t versionMinor = 0;
    std::uint32_t versionPatch = 0;
    std::int32_t openResult = CALIBRATOR_OK;
    bool openThrows = false;
    // Every command after the open (CLOSE included unless closeResult is set).
    std::int32_t result = CALIBRATOR_OK;
    bool throws = false;
    bool closeResultSet = false;
    std::int32_t closeResult = CALIBRATOR_OK;
    // At open: one "%s %d %hs" line through the host's log function ("text", 42, "narrow").
    bool logOnOpen = false;

    // This command asks the operator first (through the host's prompt message, for promptBoard)
    // and returns CALIBRATOR_ABORTED unless the answer is OK.
    std::uint32_t promptCommand = 0xFFFFFFFFu;
    int promptBoard = -1;
    std::u16string promptText;

    // Bytes copied over a command's record, from offset 0, before it returns.
    std::map<std::uint32_t, std::vector<std::uint8_t>> replies;

    // What arrived: each command and its record's bytes on entry (empty without a record).
    std::vector<std::uint32_t> commands;
    std::vector<std::vector<std::uint8_t>> records;
    CALIBRATOR_OPEN_PARAMS open{};
    std::u16string dataFolder;

    std::size_t Count(std::uint32_t command) const
    {
        std::size_t n = 0;
        for (const std::uint32_t c : commands)
            n += c == command ? 1 : 0;
        return n;
    }
};

using TestCalibratorScriptFn = TestCalibratorScript* (*)();
inline constexpr const char* kTestCalibratorScriptEntry = "TestCalibratorScriptOf";

// The record size of each command of the contract, 0 for those without one.
inline std::size_t TestCalibratorRecordSize(std::uint32_t command)
{
    switch (command) {
    case CALIBRATOR_OPEN:
        return sizeof(CALIBRATOR_OPEN_PARAMS);
    case CALIBRATOR_IDENTIFY:
        return sizeof(CALIBRATOR_IDENTITY_TEXT);
    case CALIBRATOR_GET_WAVEFORM_LIMITS:
    case CALIBRATOR_GET_DC_LIMITS:
    case CALIBRATOR_GET_TRIGGER_LIMITS:
    case CALIBRATOR_PREPARE_IMPEDANCE:
    case CALIBRATOR_PREPARE_CAPACITANCE:
    case CALIBRATOR_PREPARE_VOLTAGE:
    case CALIBRATOR_GET_POWER_LIMITS:
        return sizeof(CALIBRATOR_LIMITS);
    case CALIBRATOR_SET_WAVEFORM:
    case CALIBRATOR_SET_DC_LEVEL:
    case CALIBRATOR_SET_TRIGGER:
        return sizeof(CALIBRATOR_SIGNAL);
    case CALIBRATOR_MEASURE_IMPEDANCE:
    case CALIBRATOR_MEASURE_CAPACITANCE:
    case CALIBRATOR_MEASURE_VOLTAGE:
    case CALIBRATOR_MEASURE_POWER:
        return sizeof(CALIBRATOR_MEASUREMENT);
    case CALIBRATOR_GET_SWITCH_INFO:
    case CALIBRATOR_SET_SWITCH_PATHS:
        return sizeof(CALIBRATOR_SWITCH_MATRIX);
    case CALIBRATOR_GET_FILTERS:
    case CALIBRATOR_SET_FILTER:
        return sizeof(CALIBRATOR_FILTER_LIST);
    case CALIBRATOR_GET_DEVICES:
        return sizeof(CALIBRATOR_DEVICE_LIST);
    default:
        return 0;
    }
}
