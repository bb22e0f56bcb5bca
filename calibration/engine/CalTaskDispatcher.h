#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CCalRunContext;

// "Task {} of {}: " with the context's task number and task count; each task's status line
// begins with it.
std::string TaskTitle(const CCalRunContext& context);

// The entry of one task kind, called with the kind's variant (0 or 1; the auxiliary IO task
// gets its mask bit). Errors are exceptions; "Calibration aborted" on abort.
using CalibrationTaskEntry = std::function<void(CCalRunContext&, std::int32_t variant)>;
// Puts a test's entry in place of a kind's own; an empty entry restores it. UI thread, no run.
void SetCalibrationTaskEntry(std::int32_t kind, CalibrationTaskEntry entry);

// The report of a run with points: "Creating report..." and the installed report writer over
// the base path of the run's boards.
void WriteCalibrationReport(CCalRunContext& context);
// The base path of the run's report: report folder, system name, each board's identity and
// the time, every name made safe for a file name.
std::string CalibrationReportBasePath(const CCalRunContext& context);

// What CountProgressSteps needs of the boards: the master board's calibration properties, the
// system's channels, the coupling table's ids, the board's impedance ids and, per impedance,
// the driver values of the channel's ranges (for the impedance and capacitance kinds only
// those the impedance allows).
struct ProgressStepFacts
{
    bool dcCoupling = true; // the model's DC coupling rule holds
    bool offsetCalibration = false;
    bool zeroLevelCheck = false;
    bool acVerification = false;
    int channelCount = 1;
    std::vector<std::int32_t> couplings;
    std::vector<std::int32_t> impedances;
    std::function<std::vector<std::int32_t>(std::int32_t impedance)> rangesAt;
};
// The facts of the open system for the context's kind.
ProgressStepFacts ProgressStepFactsOfSystem(const CCalRunContext& context);
// The progress steps a channel-level task of the context's kind sends over the selected
// channels, couplings, impedances and ranges.
int CountProgressSteps(const CCalRunContext& context, const ProgressStepFacts& facts);
int CountProgressSteps(const CCalRunContext& context);
