#pragma once

// The calibrator date (CALIBRATOR_DATE of the calibrator plugin contract): packing, unpacking
// and the due-date rule. Header-only, so the plugin libraries use the same rule as the host.

#include "kvx/CalibratorPlugin.h"
#include "platform/Tick.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <tuple>

struct CalibratorDateParts
{
    int year = 0; // signed 16-bit in the packed form
    int month = 0;
    int day = 0;
};

inline constexpr CALIBRATOR_DATE CalibratorPackDate(int year, int month, int day)
{
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(year)) |
           (static_cast<std::uint32_t>(month) & 0xFFu) << 16 | (static_cast<std::uint32_t>(day) & 0xFFu) << 24;
}

inline constexpr CalibratorDateParts CalibratorUnpackDate(CALIBRATOR_DATE date)
{
    return {static_cast<std::int16_t>(date & 0xFFFFu), static_cast<int>((date >> 16) & 0xFFu),
            static_cast<int>(date >> 24)};
}

// Today's local date from the program's wall clock (platform::WallClockNow).
inline CalibratorDateParts CalibratorToday()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::WallClockNow());
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// A due date strictly before today (year, then month, then day): the instrument is out of
// calibration. A due date of today is still in.
inline bool CalibratorDueBeforeToday(CALIBRATOR_DATE due)
{
    const CalibratorDateParts d = CalibratorUnpackDate(due);
    const CalibratorDateParts t = CalibratorToday();
    return std::tie(d.year, d.month, d.day) < std::tie(t.year, t.month, t.day);
}
