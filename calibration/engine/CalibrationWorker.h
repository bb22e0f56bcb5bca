#pragma once

#include <functional>

class CCalRunContext;
class CCalSheetState;

// The calibration worker's body (run on its own thread by the wizard sheet): exports the board
// databases, backs the EEPROM images up into the sheet's image, opens the devices, runs the
// selected tasks, writes the results into the sheet, closes the devices and posts Next to the
// sheet. Returns 0.
int CalibrationWorker(CCalSheetState& sheet);

// The run context from the sheet (selections, devices, abort flag, EEPROM image, report
// folder) and the calibration settings, as the worker builds it; the tasks' tests build theirs
// with it too.
void FillCalRunContext(CCalRunContext& context, CCalSheetState& sheet);

// The selected tasks of a run in TaskOrder, the report of a run with points, the results
// freed; the abort flag is tested after each task. 1 when every task returned; 0 (the error
// logged) when one raised, whatever the exception.
int RunCalibrationTasks(CCalRunContext& context);

// What the worker runs for the tasks; empty: RunCalibrationTasks. Tests put their own tasks
// here (set on the UI thread while no run is active).
using CalibrationTaskStep = std::function<int(CCalRunContext&)>;
void SetCalibrationTaskStep(CalibrationTaskStep step);
