#pragma once

#include <functional>

class CCalRunContext;
class CCalSheetState;

// The calibration worker's body (run on its own thread by the wizard sheet): exports the board
// databases, backs the EEPROM images up into the sheet's image, opens the devices, runs the
// selected tasks, writes the results into the sheet, closes the devices and posts Next to the
// sheet. Returns 0.
int CalibrationWorker(CCalSheetState& sheet);

// The tasks of a run in task order: 1 when all succeeded, 0 when one failed or the run was
// aborted.
int RunCalibrationTasks(CCalRunContext& context);

// What the worker runs for the tasks; empty: RunCalibrationTasks. Tests put their own tasks
// here (set on the UI thread while no run is active).
using CalibrationTaskStep = std::function<int(CCalRunContext&)>;
void SetCalibrationTaskStep(CalibrationTaskStep step);
