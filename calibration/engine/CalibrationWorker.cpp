#include "calibration/engine/CalibrationWorker.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/Messages.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <utility>

namespace {

std::mutex g_stepLock;
CalibrationTaskStep g_step;

CalibrationTaskStep TaskStep()
{
    std::lock_guard lock(g_stepLock);
    return g_step;
}

// The run is over: the flag down and the wizard on to its finish page.
void EndRun(CCalSheetState& sheet)
{
    CGlobal::Instance().m_calibrationRunning = 0;
    platform::PostMessage(sheet.sheetHandle, platform::PSM_PRESSBUTTON, platform::PSBTN_NEXT, 0);
}

// The boards' databases and EEPROM images kept in the report folder before anything changes;
// false when the run must not go on.
bool SaveBoardData(CCalSheetState& sheet)
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (!master)
        return true;
    if (master->UsesBoardDatabases() || CBoard::ApiSupportsDatabases())
        if (!master->ExportBoardDataBases(sheet.reportDirectory))
            LogPrintf("[1071] ExportBoardDataBases() failed");
    if (master->UsesBoardDatabases())
        return true;
    std::vector<std::uint8_t> images;
    const bool saved = system->BackupCalibrationData(sheet.reportDirectory, &images);
    if (saved && images.size() == sheet.eeprom.size())
        std::copy(images.begin(), images.end(), sheet.eeprom.begin());
    return saved || (sheet.taskKind != CAL_TASK_CALIBRATE_CHANNELS &&
                     sheet.taskKind != CAL_TASK_CALIBRATE_CHANNELS_DES);
}

void FillContext(CCalRunContext& context, CCalSheetState& sheet)
{
    context.taskMask = sheet.taskMask;
    context.taskCount = sheet.taskCount;
    context.allChannels = sheet.options.allChannels;
    context.allImpedances = sheet.options.allImpedances;
    context.allInputRanges = sheet.options.allRanges;
    context.allCouplings = sheet.options.allCouplings;
    context.selectedChannel = sheet.options.selectedChannel;
    context.selectedImpedance = sheet.options.selectedImpedance;
    context.selectedInputRange = static_cast<std::int32_t>(sheet.options.selectedRange);
    context.selectedCoupling = sheet.options.selectedCoupling;
    context.analogDevice = sheet.Device(CAL_DEVICE_ANALOG);
    context.switchDevice = sheet.Device(CAL_DEVICE_SWITCH);
    context.filterBankDevice = sheet.Device(CAL_DEVICE_FILTER_BANK);
    context.powerSensorDevice = sheet.Device(CAL_DEVICE_POWER_SENSOR);
    context.fastClockDevice = sheet.Device(CAL_DEVICE_FAST_CLOCK);
    context.slowClockDevice = sheet.Device(CAL_DEVICE_SLOW_CLOCK);
    context.pllClockDevice = sheet.Device(CAL_DEVICE_PLL_CLOCK);
    context.sheet = &sheet;
    context.abortFlag = &sheet.abortRequested;
    context.eepromImages = sheet.eeprom.empty() ? nullptr : sheet.eeprom.data();
    context.reportDirectory = sheet.reportDirectory;
}

void WriteResults(CCalSheetState& sheet, const CCalRunContext& context, int succeeded)
{
    if (succeeded) {
        sheet.resultText = LoadResString(sid::CalWizardSucceeded);
    } else if (sheet.abortRequested.load()) {
        sheet.resultText = LoadResString(sid::CalWizardAborted);
    } else {
        sheet.resultText = LoadResString(sid::CalWizardFailed);
        if (const CCalPlugin* analog = sheet.Device(CAL_DEVICE_ANALOG);
            analog && analog->GetLastResult() != 0)
            sheet.resultText += "\n" + CCalPlugin::RunResultLine(analog->GetLastResult());
    }
    sheet.failed = context.pointsTotal == 0 || context.pointsFailed > 0;
    sheet.banner = CConfig::Instance().LastCalibrationFlag != 0;
    sheet.resultHeadline =
        LoadResString(context.pointsFailed > 0 ? sid::CalResultFail : sid::CalResultSuccess);
    const int passed = context.pointsTotal - context.pointsSkipped - context.pointsFailed;
    sheet.summaryText =
        FormatResString(sid::CalReportSummary, passed, context.pointsFailed, context.pointsSkipped);
    sheet.reportPath = sheet.reportFormat == 0 ? context.reportPath : context.textReportPath;
    sheet.reportAvailable = !sheet.reportPath.empty();
    if (sheet.reportAvailable)
        sheet.summaryText += "\n" + LoadResString(sid::CalReportDetails);
    sheet.dataChanged = sheet.dataChanged || context.valuesChanged != 0;
}

} // namespace

void SetCalibrationTaskStep(CalibrationTaskStep step)
{
    std::lock_guard lock(g_stepLock);
    g_step = std::move(step);
}

int CalibrationWorker(CCalSheetState& sheet)
{
    CGlobal::Instance().m_calibrationRunning = 1;
    if (!SaveBoardData(sheet)) {
        EndRun(sheet);
        return 0;
    }
    std::string error;
    if (!sheet.OpenPlugins(&error)) {
        sheet.resultText += "\n" + error;
        sheet.ClosePlugins();
        EndRun(sheet);
        return 0;
    }
    CCalRunContext context;
    FillContext(context, sheet);
    const CalibrationTaskStep step = TaskStep();
    const int succeeded = step ? step(context) : RunCalibrationTasks(context);
    WriteResults(sheet, context, succeeded);
    sheet.ClosePlugins();
    EndRun(sheet);
    return 0;
}
