#include "calibration/engine/CalibrationWorker.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalSheetState.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/Messages.h"
#include "platform/ui/Ids.h"
#include "resources/CommandIds.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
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

// What the run keeps of the user's settings: the file they were saved to and a copy, the
// transient pending system and the values the defaults must not take away. Without a current
// settings file the run keeps them in a temporary file of its own.
struct UserSettings
{
    std::filesystem::path file;
    std::filesystem::path previous; // the current settings file before the run
    bool temporary = false;
    CConfig copy;
    std::int32_t pendingSystemId = 0;
    bool disableEcc = false;
    std::int32_t fft[5] = {};
};

CStateMachine* Engine()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetEngine() : nullptr;
}

CBoard* MasterBoard()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetMasterBoard() : nullptr;
}

std::filesystem::path TemporarySettingsFile()
{
    std::filesystem::path folder = CGlobal::Instance().m_tempFolder;
    std::error_code ec;
    if (folder.empty())
        folder = std::filesystem::temp_directory_path(ec);
    return folder / "CalibrationRunSettings.ini";
}

// The open system's shape as the main window's Load Default and reload read it.
void SetPendingSystem()
{
    CConfig& config = CConfig::Instance();
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (system && master) {
        config.ResetSystemId = config.SystemId;
        config.ResetBoardCount = system->GetBoardCount();
        config.ResetChannelsPerBoard = master->GetChannelCount();
    }
}

// A settings command to the main window, which closes the boards, applies it and opens them
// again before it answers; false without a main window.
bool SendSettingsCommand(cmd::Id id)
{
    const platform::HWND main = CGlobal::Instance().m_hMainWnd.load();
    if (main)
        platform::SendMessage(main, CGlobal::Instance().WM_DSO_ACQUIRE_STOPPED, id, 0);
    return main != nullptr;
}

// The user's settings saved and the defaults of the open system in force, the display records
// disabled with the user's FFT choice, the display refreshed. False (nothing changed) when the
// save failed: the final reload would bring back an older file. UI thread.
bool SaveAndLoadDefaults(UserSettings& user)
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    user.previous = global.m_currentSettingsFile;
    user.temporary = user.previous.empty();
    user.file = user.temporary ? TemporarySettingsFile() : user.previous;
    int error = 0;
    if (!config.Save(user.file, error)) {
        LogPrintf("[1072] Unable to save the settings to '%s' -- %d", user.file.string(), error);
        return false;
    }
    user.copy = config;
    user.pendingSystemId = config.ResetSystemId;
    user.disableEcc = config.DisableECC;
    user.fft[0] = config.FFTWindowListItem;
    user.fft[1] = config.FFTWindowId;
    user.fft[2] = config.FFTMaxEntries;
    user.fft[3] = config.FFTReferenceListItem;
    user.fft[4] = config.FFTReferenceId;
    SetPendingSystem();
    SendSettingsCommand(cmd::SettingsLoadDefault);
    for (int i = 0; i < 80; ++i) {
        if (CChannelConfig* record = config.GetTrace(i)) {
            record->Disabled = true;
            record->ShowCursors = false;
            record->FFTWindowListItem = user.fft[0];
            record->FFTWindowId = user.fft[1];
            record->FFTMaxEntries = user.fft[2];
            record->FFTReferenceListItem = user.fft[3];
            record->FFTReferenceId = user.fft[4];
        }
    }
    if (CBoard* master = MasterBoard(); master && master->HasECC())
        config.DisableECC = user.disableEcc;
    if (CStateMachine* engine = Engine())
        engine->Refresh(true);
    return true;
}

// The user's settings back from their file; when the file no longer reads (the main window
// then warns and keeps the defaults), or there is no main window to read it, the copy taken
// at the save is put back. A temporary file goes again and stays out of the recent files. UI
// thread.
void RestoreUserSettings(const UserSettings& user)
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();
    if (!user.temporary)
        CConfigList::Instance().AddHead(user.file.string());
    CConfig probe = user.copy;
    const bool readable = probe.Load(user.file);
    config.ResetSystemId = user.pendingSystemId;
    SetPendingSystem();
    config.ResetSystemId = user.pendingSystemId;
    global.m_currentSettingsFile = user.file;
    if (!SendSettingsCommand(cmd::SettingsLoad) || !readable) {
        const std::int32_t lastCalibration = config.LastCalibrationFlag;
        config = user.copy;
        config.LastCalibrationFlag = lastCalibration;
    }
    if (user.temporary) {
        global.m_currentSettingsFile = user.previous;
        std::error_code ec;
        std::filesystem::remove(user.file, ec);
    }
}

// Whether the selection reaches a board after the first: the set-ups and the switch routes
// serve the first board only, so such a run would measure the wrong connectors. The
// power-supply verification alone works board by board.
bool ReachesOtherBoard(const CCalSheetState& sheet)
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (!master || system->GetBoardCount() < 2 || sheet.taskMask == CalTaskBit(CAL_TASK_POWER_SUPPLY))
        return false;
    const int perBoard = std::max(1, master->GetChannelCount());
    return sheet.options.allChannels != 0 || sheet.options.selectedChannel >= perBoard;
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
    // Points skipped for a signal outside the bandwidth are skipped, as the report counts them.
    const int skipped = context.pointsSkipped + context.OutOfBandwidthSkips();
    const int passed = context.pointsTotal - skipped - context.pointsFailed;
    sheet.summaryText = FormatResString(sid::CalReportSummary, passed, context.pointsFailed, skipped);
    sheet.reportPath = sheet.reportFormat == 0 ? context.reportPath : context.textReportPath;
    sheet.reportAvailable = !sheet.reportPath.empty();
    if (sheet.reportAvailable)
        sheet.summaryText += "\n" + LoadResString(sid::CalReportDetails);
    sheet.dataChanged = sheet.dataChanged || context.valuesChanged != 0;
}

} // namespace

void FillCalRunContext(CCalRunContext& context, CCalSheetState& sheet)
{
    const CCalConfig& cal = CCalConfig::Instance();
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
    context.trace = cal.EnableTrace;
    context.interpolation = cal.EnableInterpolation;
    context.calibrateFromDefaults = cal.CalibrateFromDefaults;
    context.measureVpp = cal.MeasureVpp;
    context.acquisitionsPerMeasurement = cal.TransfersPerAcquisition;
    context.upperPassRange = cal.UpperPassRange_decibels;
    context.lowerPassRange = cal.LowerPassRange_decibels;
    context.squareWave = cal.UseSquareWave;
    context.beepOnError = cal.BeepOnError;
}

void SetCalibrationTaskStep(CalibrationTaskStep step)
{
    std::lock_guard lock(g_stepLock);
    g_step = std::move(step);
}

int CalibrationWorker(CCalSheetState& sheet)
{
    CGlobal::Instance().m_calibrationRunning = 1;
    if (ReachesOtherBoard(sheet)) {
        sheet.resultText += "\n" + LoadResString(sid::CalFirstBoardOnly);
        sheet.ClosePlugins();
        EndRun(sheet);
        return 0;
    }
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
    if (sheet.factoryCalibrator)
        LogPrintf("Detected factory calibration.");
    UserSettings user;
    bool saved = false;
    OnUiThread([&] { saved = SaveAndLoadDefaults(user); });
    if (!saved) {
        sheet.ClosePlugins();
        EndRun(sheet);
        return 0;
    }
    const std::uint32_t settling = CCalConfig::Instance().SettlingTime_ms;
    CStateMachine* engine = Engine();
    if (settling != 0 && engine)
        engine->SettleDelay_ms = settling;
    int succeeded = 0;
    {
        CCalRunContext context;
        FillCalRunContext(context, sheet);
        // The factory's runs verify the power supplies too, when the board can.
        CBoard* master = MasterBoard();
        if (sheet.factoryCalibrator && master && master->GetPsuSensorDeviceCount() > 0 &&
            CCalConfig::Instance().AutoVerify != 0 &&
            !IsCalTaskSelected(context.taskMask, CAL_TASK_POWER_SUPPLY)) {
            context.taskMask |= CalTaskBit(CAL_TASK_POWER_SUPPLY);
            ++context.taskCount;
        }
        try {
            const CalibrationTaskStep step = TaskStep();
            succeeded = step ? step(context) : RunCalibrationTasks(context);
        } catch (...) {
            // RunCalibrationTasks logs its own; a test's step may still throw.
            LogPrintf("%s", std::string("Unknown calibration error"));
            succeeded = 0;
        }
        if (settling != 0 && engine)
            engine->SettleDelay_ms = 0;
        WriteResults(sheet, context, succeeded);
        OnUiThread([] { CConfig::Instance().LastCalibrationFlag = 0; });
        sheet.ClosePlugins();
    }
    OnUiThread([&] { RestoreUserSettings(user); });
    EndRun(sheet);
    return 0;
}
