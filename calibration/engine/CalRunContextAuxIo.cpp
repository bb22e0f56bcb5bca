/*
 * Checks the AUX connector of the selected boards in both directions: as a TTL output, whose low
 * and high voltages the analog calibrator measures, and then as a digital input, whose reading is
 * compared with a DC level the calibrator supplies. The task makes one series per board and passes
 * its point list down to be filled with two output points and three input points. A wrong voltage
 * or reading becomes a failed point, while an abort or a refused board call throws and ends the
 * task. A completed check leaves the calibrator at 0 V and the connector as a trigger output.
 */
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>

namespace {

// The AUX connector's driver modes.
constexpr std::uint32_t kAuxTriggerOutput = 0;
constexpr std::uint32_t kAuxDigitalInput = 13;
constexpr std::uint32_t kAuxTtlOutput = 14;

} // namespace

void CCalRunContext::VerifyAuxIoTask()
{
    if (AbortRequested())
        throw Tchar_exception("Calibration aborted");
    const std::vector<SelectedBoard> boards = SelectedBoards(*this);
    if (boards.empty()) {
        LogPrintf("[1517] Nothing to do!");
        return;
    }
    // Five steps per board: two output levels and three input levels. The factor must follow the
    // two loops in VerifyAuxIoOn, or the progress range no longer fits the steps sent.
    SendProgress(0, static_cast<std::intptr_t>(5 * boards.size()));
    SendStatus(TaskTitle(*this) + LoadResString(sid::CalVerifyingAuxIo));
    CCalDataSeriesArray& results = this->results.AllocCalDataSeriesArray(CAL_TASK_AUX_IO);
    for (const SelectedBoard& board : boards) {
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = board.firstChannel;
        series->m_coupling = 2;
        series->m_impedance = 2;
        series->m_inputRange = 10;
        VerifyAuxIo(board.index, series->m_points);
        // The points are filled in before this move, because the pointer is empty afterwards.
        results.Add(std::move(series));
    }
}

void CCalRunContext::VerifyAuxIo(int boardIndex, std::vector<CCalDataPoint>& points)
{
    VerifyAuxIoOn(SystemBoard(boardIndex), boardIndex, points);
}

void CCalRunContext::VerifyAuxIoOn(CBoard& board, int boardIndex, std::vector<CCalDataPoint>& points)
{
    CCalPlugin& analog = AnalogDevice(*this);
    const CCalConfig& cal = CCalConfig::Instance();
    SetSwitchPaths(*this, {{1, 27}});
    analog.PrepareVoltage();
    const std::string output = LoadResString(sid::CalAuxOutput);
    const std::string input = LoadResString(sid::CalAuxInput);
    const std::string high = LoadResString(sid::CalAuxHigh);
    const std::string low = LoadResString(sid::CalAuxLow);
    // Closes a measured point for both loops: failure count, storage, result line, one progress
    // step and total. A skipped input level does its own bookkeeping, since it counts as neither
    // passed nor failed.
    const auto finish = [&](CCalDataPoint& point, bool passed) {
        if (!passed)
            ++pointsFailed;
        points.push_back(point);
        SendLogLine(passed ? "$P" + passText + "\n" : "$F" + failText + "\n");
        SendProgress(1, 0);
        ++pointsTotal;
    };

    for (const bool isHigh : {false, true}) {
        if (AbortRequested())
            throw Tchar_exception("Calibration aborted");
        SendLogLine(
            fmt::format("Verifying board {} : {} : {} ... ", boardIndex + 1, output, isHigh ? high : low));
        if (!board.ConfigureAuxIO(kAuxTtlOutput, isHigh ? 1 : 0))
            throw Tchar_exception("Configure AUX as TTL output failed.");
        double volts = 0.0;
        bool outOfRange = false;
        analog.MeasureVoltage(volts, outOfRange);
        CCalDataPoint point;
        point.expected = isHigh ? 5.0 : 0.0;
        point.measured = volts;
        point.lowerLimit = isHigh ? cal.MinOutHigh_volts : cal.MinOutLow_volts;
        point.upperLimit = isHigh ? cal.MaxOutHigh_volts : cal.MaxOutLow_volts;
        const bool passed = volts >= point.lowerLimit && volts <= point.upperLimit;
        point.status = passed ? CCalDataPoint::kPass : CCalDataPoint::kFail;
        point.taskIntegerB = 0;
        finish(point, passed);
    }

    if (!board.ConfigureAuxIO(kAuxDigitalInput, 0))
        throw Tchar_exception("Configure AUX as digital input failed.");
    double minimum = 0.0;
    double maximum = 0.0;
    analog.GetDcLimits(0, minimum, maximum);
    for (const double wanted : {cal.HighLevel_1_volts, cal.HighLevel_2_volts, 0.0}) {
        if (AbortRequested())
            throw Tchar_exception("Calibration aborted");
        // The expected state comes from the wanted level, before clamping, so a high level that
        // the calibrator must lower is still expected to read high.
        const bool isHigh = wanted >= cal.MinOutHigh_volts;
        SendLogLine(
            fmt::format("Verifying board {} : {} : {} ... ", boardIndex + 1, input, isHigh ? high : low));
        const double level = std::clamp(wanted, minimum, maximum);
        const bool clamped = level != wanted;
        const bool inWindow = isHigh ? level >= cal.MinOutHigh_volts && level <= 5.0
                                     : level >= 0.0 && level <= cal.MaxOutLow_volts;
        CCalDataPoint point;
        point.taskIntegerB = 1;
        // A clamped level is skipped when it leaves its logic window. With a high minimum of 2.4
        // V, a wanted 5 V clamped to 3 V is still measured and marked as changed, but clamped to 2
        // V it is skipped.
        if (clamped && !inWindow) {
            point.expected = wanted;
            point.status = CCalDataPoint::kSkippedStatus;
            points.push_back(point);
            ++pointsSkipped;
            SendLogLine("$S" + skipText + "\n");
            SendProgress(1, 0);
            ++pointsTotal;
            continue;
        }
        analog.SetDcLevel(0, level);
        bool read = false;
        if (!board.GetAuxInput(read))
            throw Tchar_exception("Get AUX input failed.");
        point.expected = level;
        point.measured = read ? 1.0 : 0.0;
        const bool passed = read == isHigh;
        point.status = (passed ? CCalDataPoint::kPass : CCalDataPoint::kFail) |
                       (clamped ? CCalDataPoint::kMarkSettingChanged : 0u);
        finish(point, passed);
    }
    // The calibrator goes to 0 V before the connector becomes an output, so it no longer drives a
    // high level into it.
    analog.SetDcLevel(0, 0.0);
    if (!board.ConfigureAuxIO(kAuxTriggerOutput, 0))
        throw Tchar_exception("Configure AUX as trigger output failed.");
}
