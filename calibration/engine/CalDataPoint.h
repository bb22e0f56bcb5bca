#pragma once

#include <cstddef>
#include <cstdint>

// One result of a calibration task: what was applied, what was measured and the verdict. A
// plain 176-byte record copied by value; what a task writes into the value fields is its own.
struct CCalDataPoint
{
    // Low 16 bits of the status word.
    static constexpr std::uint32_t kFail = 0;
    static constexpr std::uint32_t kPass = 1;
    static constexpr std::uint32_t kPassWarning = 2;
    static constexpr std::uint32_t kSkip = 3;
    // High bits: marks that the report turns into footnotes.
    // 16: every skipped point of channel calibration; 17: setting kept within the calibrator's
    // output range; 18: signal frequency beyond the digitizer's bandwidth.
    static constexpr std::uint32_t kMarkSkipped = 1u << 16;
    static constexpr std::uint32_t kMarkSettingChanged = 1u << 17;
    static constexpr std::uint32_t kMarkOutOfBandwidth = 1u << 18;
    static constexpr std::uint32_t kMarkReadingOutOfRange = 1u << 19;
    static constexpr std::uint32_t kMarkNoPowerData = 1u << 20;
    static constexpr std::uint32_t kMarkMovedFromNyquist = 1u << 21;
    // Corrections out of range: 22 to 25.
    static constexpr std::uint32_t kMarkGainCorrection = 1u << 22;
    static constexpr std::uint32_t kMarkOffsetCorrection = 1u << 23;
    static constexpr std::uint32_t kMarkNullOffsetCorrection = 1u << 24;
    static constexpr std::uint32_t kMarkPositionCorrection = 1u << 25;
    // Codes near the end of their range: 27 to 30.
    static constexpr std::uint32_t kMarkGainCodeNearEnd = 1u << 27;
    static constexpr std::uint32_t kMarkOffsetCodeNearEnd = 1u << 28;
    static constexpr std::uint32_t kMarkNullOffsetCodeNearEnd = 1u << 29;
    static constexpr std::uint32_t kMarkPositionCodeNearEnd = 1u << 30;
    // The status of a skipped point.
    static constexpr std::uint32_t kSkippedStatus = kSkip | kMarkSkipped;

    std::uint32_t Result() const { return status & 0xFFFFu; }
    bool IsSkipped() const { return Result() == kSkip; }
    bool IsFailed() const { return Result() == kFail; }

    std::uint8_t reserved1[8] = {};
    double frequency = 0.0; // Hz
    double expected = 0.0;
    double measured = 0.0;
    double error = 0.0; // in the unit the task states
    std::uint32_t status = 0;
    std::uint8_t reserved2[4] = {};
    double values[11] = {};
    double lowerLimit = 0.0;
    double upperLimit = 0.0;
    std::int32_t gainCode = 0;
    std::int32_t offsetCode = 0;
    std::int32_t positionCode = 0;
    std::int32_t taskIntegerA = 0;
    std::int32_t taskIntegerB = 0;
    std::uint8_t reserved3[4] = {};
};

static_assert(sizeof(CCalDataPoint) == 176);
static_assert(offsetof(CCalDataPoint, frequency) == 8);
static_assert(offsetof(CCalDataPoint, status) == 40);
static_assert(offsetof(CCalDataPoint, values) == 48);
static_assert(offsetof(CCalDataPoint, lowerLimit) == 136);
static_assert(offsetof(CCalDataPoint, gainCode) == 152);
static_assert(offsetof(CCalDataPoint, taskIntegerB) == 168);
