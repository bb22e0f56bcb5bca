#pragma once

#include <bit>
#include <cstdint>
#include <string>

// The kinds of calibration task. A kind is at once the task's bit in the 32-bit task mask, its
// slot among the per-task results and the selector of its option dialog. Bit 31 has no kind.
enum CalTaskKind : std::int32_t
{
    CAL_TASK_VERIFY_CALIBRATION = 0,
    CAL_TASK_CALIBRATE_CHANNELS = 1,
    CAL_TASK_FREQUENCY_RESPONSE = 2,
    CAL_TASK_IMPEDANCE = 3,
    CAL_TASK_CAPACITANCE = 4,
    CAL_TASK_INPUT_OFFSET = 5,
    CAL_TASK_NULL_OFFSET = 6,
    CAL_TASK_DYNAMIC_RESPONSE = 7,
    CAL_TASK_REFLECTIONS = 8,
    CAL_TASK_FAST_EXT_CLOCK = 9,
    CAL_TASK_SLOW_EXT_CLOCK = 10,
    CAL_TASK_PLL_EXT_CLOCK = 11,
    CAL_TASK_INTERNAL_CLOCK = 12,
    CAL_TASK_UNIPOLAR_POSITION = 13,
    CAL_TASK_POWER_SUPPLY = 14,
    CAL_TASK_PLL_INT_CLOCK = 15,
    CAL_TASK_PLL_INT_CLOCK_DES = 16,
    CAL_TASK_PLL_EXT_CLOCK_DES = 17,
    CAL_TASK_FAST_EXT_CLOCK_DES = 18,
    CAL_TASK_EXT_TRIGGER_LEVEL = 19,
    CAL_TASK_AUX_IO = 20,
    CAL_TASK_VERIFY_CALIBRATION_DES = 21,
    CAL_TASK_CALIBRATE_CHANNELS_DES = 22,
    CAL_TASK_OFFSET_DES = 23,
    CAL_TASK_NULL_OFFSET_DES = 24,
    CAL_TASK_DYNAMIC_RESPONSE_DES = 25,
    CAL_TASK_FREQUENCY_RESPONSE_DES = 26,
    CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND = 27,
    CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND = 28,
    CAL_TASK_2GSPS_ACQUISITION = 29,
    CAL_TASK_CROSS_TALK = 30,
};

inline constexpr std::int32_t kCalTaskCount = 31;
inline constexpr std::uint32_t kCalTaskMaskBits = 0x7FFFFFFFu; // bits 0 to 30

// Whether the mask selects the kind; false for any value that is no kind (negative or above
// 30), so a stored kind never shifts by more than the mask's width.
constexpr bool IsCalTaskSelected(std::uint32_t mask, std::int32_t kind)
{
    return kind >= 0 && kind < kCalTaskCount && ((mask >> kind) & 1u) != 0;
}

// The bit of a kind in the mask; 0 for a value that is no kind.
constexpr std::uint32_t CalTaskBit(std::int32_t kind)
{
    return kind >= 0 && kind < kCalTaskCount ? 1u << kind : 0u;
}

// The number of selected tasks; bit 31 is not counted.
constexpr int CountCalTasks(std::uint32_t mask)
{
    return std::popcount(mask & kCalTaskMaskBits);
}

// Sets of kinds that need one instrument.
inline constexpr std::uint32_t kCalTasksFilterBank =
    CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE) | CalTaskBit(CAL_TASK_DYNAMIC_RESPONSE) |
    CalTaskBit(CAL_TASK_PLL_INT_CLOCK) | CalTaskBit(CAL_TASK_PLL_INT_CLOCK_DES) |
    CalTaskBit(CAL_TASK_DYNAMIC_RESPONSE_DES) | CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE_DES) |
    CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND) | CalTaskBit(CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND);
inline constexpr std::uint32_t kCalTasksPowerSensor = CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE) |
                                                      CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE_DES) |
                                                      CalTaskBit(CAL_TASK_FREQUENCY_RESPONSE_DES_WIDEBAND);
inline constexpr std::uint32_t kCalTasksFastClockSource =
    CalTaskBit(CAL_TASK_FAST_EXT_CLOCK) | CalTaskBit(CAL_TASK_FAST_EXT_CLOCK_DES);
inline constexpr std::uint32_t kCalTasksSlowClockSource = CalTaskBit(CAL_TASK_SLOW_EXT_CLOCK);
inline constexpr std::uint32_t kCalTasksPllReferenceSource =
    CalTaskBit(CAL_TASK_PLL_EXT_CLOCK) | CalTaskBit(CAL_TASK_PLL_EXT_CLOCK_DES);

// The display name of a kind in the current language; empty for a value that is no kind.
std::string GetCalTaskName(std::int32_t kind);
