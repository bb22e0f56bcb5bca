/*
 * Turns a calibration task kind into the display text of its string resource. The kind indexes a
 * fixed table of string ids, so the table must follow the order of the CalTaskKind values: kind 3,
 * CAL_TASK_IMPEDANCE, takes the fourth entry.
 */
#include "calibration/wizard/CalTaskKind.h"

#include "core/ResString.h"
#include "resources/StringIds.h"

#include <array>

namespace {

// By kind.
constexpr std::array<std::uint32_t, kCalTaskCount> kNames = {
    sid::CalTaskVerifyCalibration,
    sid::CalTaskCalibrateChannels,
    sid::CalTaskFrequencyResponse,
    sid::CalTaskImpedance,
    sid::CalTaskCapacitance,
    sid::CalTaskInputOffset,
    sid::CalTaskNullOffset,
    sid::CalTaskDynamicResponse,
    sid::CalTaskReflections,
    sid::CalTaskFastExtClock,
    sid::CalTaskSlowExtClock,
    sid::CalTaskPllExtClock,
    sid::CalTaskInternalClock,
    sid::CalTaskUnipolarPosition,
    sid::CalTaskPowerSupply,
    sid::CalTaskPllIntClock,
    sid::CalTaskPllIntClockDes,
    sid::CalTaskPllExtClockDes,
    sid::CalTaskFastExtClockDes,
    sid::CalTaskExtTriggerLevel,
    sid::CalTaskAuxIo,
    sid::CalTaskVerifyCalibrationDes,
    sid::CalTaskCalibrateChannelsDes,
    sid::CalTaskOffsetDes,
    sid::CalTaskNullOffsetDes,
    sid::CalTaskDynamicResponseDes,
    sid::CalTaskFrequencyResponseDes,
    sid::CalTaskFrequencyResponseDesWideband,
    sid::CalTaskDynamicResponseDesWideband,
    sid::CalTask2GspsAcquisition,
    sid::CalTaskCrossTalk,
};

} // namespace

std::string GetCalTaskName(std::int32_t kind)
{
    // The range test must come before the cast: -1 turned into std::size_t would be a huge index,
    // and the array's operator[] need not check it.
    if (kind < 0 || kind >= kCalTaskCount)
        return {};
    return LoadResString(kNames[static_cast<std::size_t>(kind)]);
}
