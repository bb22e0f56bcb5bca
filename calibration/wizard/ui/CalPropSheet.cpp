/*
 * Runs the calibration wizard from stored settings to results written to the boards. Initialize
 * reads CCalConfig, adds the pages and fills the plugin catalogue; SettingsToPages and
 * SaveSettings carry values between CCalConfig and the page fields. PagesToState copies the
 * choices into m_state, which StartCalibration hands to a worker thread after its hardware checks.
 * Messages to the sheet drive the busy page and the operator prompts. EndCalibration joins the
 * worker before it saves, and FinishWizard stores the changed data and closes the plugins.
 */
#include "calibration/wizard/ui/CalPropSheet.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/BoardTypes.h"
#include "calibration/engine/CalibrationWorker.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalTaskKind.h"
#include "calibration/wizard/ui/CalBusyPage.h"
#include "calibration/wizard/ui/CalConfirmPage.h"
#include "calibration/wizard/ui/CalFinishPage.h"
#include "calibration/wizard/ui/CalModeBasicPage.h"
#include "calibration/wizard/ui/CalModeBatchPage.h"
#include "calibration/wizard/ui/CalOptionsPage.h"
#include "calibration/wizard/ui/CalPluginPage.h"
#include "calibration/wizard/ui/CalReportPage.h"
#include "calibration/wizard/ui/CalSwitchPluginPage.h"
#include "calibration/wizard/ui/CalWelcomePage.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/WindowMessages.h"
#include "core/ui/HtmlHelpDialog.h"
#include "platform/Utf.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <new>
#include <set>
#include <system_error>

namespace {

// The help topics by page index (the mode page's by the sheet's kind).
constexpr int kHelpIds[] = {259, 260, 261, 262, 329, 263, 264, 265, 266};

// A borrowed pointer that CGlobal keeps owning; it is null when there is no board system, and
// callers test for that.
CBoardSystem* OpenSystem()
{
    return CGlobal::Instance().m_boardSystem.get();
}

CBoardFactory* Factory()
{
    return CGlobal::Instance().GetBoardFactory(CConfig::Instance().UseSimulator ? 1 : 0);
}

// The error_code overload makes a missing or unreadable folder count as unusable instead of
// throwing.
bool UsableReportFolder(const std::string& folder)
{
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(folder, ec) && access(folder.c_str(), W_OK) == 0;
}

// The boards a run covers: every board, or the one of the selected channel.
std::vector<CBoard*> SelectedBoards(const CCalSheetState& state)
{
    std::vector<CBoard*> boards;
    CBoardSystem* system = OpenSystem();
    if (!system)
        return boards;
    // Kept at 1 or more because it divides the channel number below. With 2 channels per board,
    // channel 5 gives 5 / 2 = 2, the third board.
    const int perBoard = std::max(system->GetChannelsPerBoard(), 1);
    if (state.options.allChannels) {
        for (int i = 0; i < system->GetBoardCount(); ++i)
            if (CBoard* board = system->GetBoard(i))
                boards.push_back(board);
    } else if (CBoard* board = system->GetBoard(state.options.selectedChannel / perBoard)) {
        boards.push_back(board);
    }
    return boards;
}

// The model name is the starting value and stands when there is no factory to ask.
std::string BoardName(CBoardFactory* factory, const CBoard& board)
{
    std::string name = board.GetModelName();
    if (factory)
        factory->GetBoardName(board.GetSystemId(), board.GetBoardId(), name);
    return name;
}

// Returns an empty string when there is no factory.
std::string SerialText(CBoardFactory* factory, const CBoard& board)
{
    std::string serial;
    if (factory)
        factory->GetSerialNumberText(board.GetSystemId(), board.GetBoardId(), serial);
    return serial;
}

} // namespace

CCalPropSheet::CCalPropSheet(std::uint32_t captionId, QWidget* parent, int startPage, QPixmap watermark,
                             QPixmap header, bool batch)
    : platform::PropertySheet(LoadResString(captionId), parent, startPage, 258), m_batch(batch),
      m_ledTimer(new QTimer(this))
{
    // The pages must exist before Initialize runs at the end of this constructor, because it
    // writes to their fields.
    m_welcome = std::make_unique<CCalWelcomePage>(*this);
    m_modeBasic = std::make_unique<CCalModeBasicPage>(*this);
    m_modeBatch = std::make_unique<CCalModeBatchPage>(*this);
    m_options = std::make_unique<CCalOptionsPage>(*this);
    m_plugin = std::make_unique<CCalPluginPage>(*this);
    m_switch = std::make_unique<CCalSwitchPluginPage>(*this);
    m_report = std::make_unique<CCalReportPage>(*this);
    m_confirm = std::make_unique<CCalConfirmPage>(*this);
    m_busy = std::make_unique<CCalBusyPage>(*this);
    m_finish = std::make_unique<CCalFinishPage>(*this);
    SetWizard97(std::move(watermark), std::move(header));
    // OnTimer flips the LED on each tick, so a full on and off cycle takes one second.
    m_ledTimer->setInterval(500);
    connect(m_ledTimer, &QTimer::timeout, this, [this] { OnTimer(); });
    m_state.sheetHandle = Handle();
    // The state keeps a pointer to this sheet's catalogue, so it must not be used after the sheet
    // is gone.
    m_state.catalogue = &m_pluginList;
    OnMessage(WM_WIZARD_PROGRESS,
              [this](std::uintptr_t code, std::intptr_t value) { return OnWizardProgress(code, value); });
    CGlobal& global = CGlobal::Instance();
    // The id is kept in CGlobal, so a later sheet finds it non-zero and does not register again.
    if (global.WM_DSO_CALIBRATOR == 0)
        global.WM_DSO_CALIBRATOR = platform::RegisterWindowMessage("WM_DSO_CALIBRATOR");
    OnMessage(global.WM_DSO_CALIBRATOR,
              [this](std::uintptr_t board, std::intptr_t text) { return OnCalibratorPrompt(board, text); });
    Initialize();
}

CCalPropSheet::~CCalPropSheet()
{
    // The worker runs on m_state, so it has to end before the settings are saved and the plugins
    // are closed.
    JoinWorker();
    m_ledTimer->stop();
    // A sheet that was never shown has no position or choices worth keeping, so the settings file
    // is left alone.
    if (m_shown)
        OnNcDestroy();
    m_state.ClosePlugins();
}

void CCalPropSheet::OnNcDestroy()
{
    CCalConfig& cal = CCalConfig::Instance();
    cal.WindowPosition[0] = pos().x();
    cal.WindowPosition[1] = pos().y();
    SaveSettings(nullptr);
}

void CCalPropSheet::Initialize()
{
    CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = OpenSystem();
    // One fixed-size block per board, in board index order; without a board system the size is 0.
    const std::size_t bytes =
        static_cast<std::size_t>(system ? system->GetBoardCount() : 0) * CCalSheetState::kEepromBytesPerBoard;
    // Running out of memory does not stop the wizard from opening: the buffer is left empty, and
    // StartCalibration asks HasEepromImage before it starts a worker.
    try {
        m_state.eeprom.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        LogPrintf("[375] Alloc %lu bytes for EEPROM data failed", static_cast<unsigned long>(bytes));
        m_state.eeprom.clear();
    }
    CCalConfig::Instance().Read(global.m_calibrationSettingsFile);
    SettingsToPages();
    // The order of the AddPage calls gives the page indexes that OnHelpInfo looks up in kHelpIds,
    // so a page added or moved here needs the same change in that table.
    AddPage(m_welcome.get());
    // Both mode pages exist and receive settings, but just one is added, so the indexes of the
    // later pages are the same for both kinds of sheet.
    AddPage(m_batch ? static_cast<platform::PropertyPage*>(m_modeBatch.get()) : m_modeBasic.get());
    for (platform::PropertyPage* page : std::initializer_list<platform::PropertyPage*>{
             m_options.get(), m_plugin.get(), m_switch.get(), m_report.get(), m_confirm.get(), m_busy.get(),
             m_finish.get()})
        AddPage(page);
    m_state.abortRequested = 0;
    m_ledState = 0;
    m_ledBoard = -1;
    m_restart = false;
    m_pluginList.Fill();
    m_modeBatch->m_pluginList = &m_pluginList;
    m_plugin->m_pluginList = &m_pluginList;
    m_switch->m_pluginList = &m_pluginList;
    // SettingsToPages ran before Fill, when its Contains tests could not yet rely on the
    // catalogue, so the stored paths are set here without that test.
    const CCalConfig& cal = CCalConfig::Instance();
    m_plugin->m_path = cal.PluginPath;
    m_switch->m_path = cal.SwitchPluginPath;
}

void CCalPropSheet::SettingsToPages()
{
    CCalConfig& cal = CCalConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    // The replacement goes into CCalConfig itself, not just the page, so the next save stores it
    // too.
    if (!UsableReportFolder(cal.ReportDirectory))
        cal.ReportDirectory = global.m_calibrationReportsFolder.string();
    // Valid items run from 0 to ChannelCount - 1. With 4 channels a stored 4 falls back to 0.
    if (cal.ChannelListItem < 0 || cal.ChannelListItem >= CConfig::Instance().ChannelCount)
        cal.ChannelListItem = 0;
    m_modeBasic->m_modeIndex = cal.ModeBasic;
    m_modeBatch->m_selectedMask = cal.TaskIds;
    // Reads the mode pages' fields, so it comes after they are set.
    UpdateTaskMask();
    CCalOptionsPage& options = *m_options;
    options.m_allChannels = cal.CalibrateAllChannels;
    options.m_allCouplings = cal.CalibrateAllCouplings;
    options.m_allImpedances = cal.CalibrateAllImpedances;
    options.m_allRanges = cal.CalibrateAllInputRanges;
    options.m_channelItem = cal.ChannelListItem;
    options.m_impedance = cal.Impedance;
    options.m_rangeItem = cal.RangeListItem;
    options.m_couplingItem = cal.CouplingListItem;
    m_plugin->m_moreEnabled = CConfig::Instance().KorvelDSOMode == 2;
    m_report->m_folder = cal.ReportDirectory;
    m_report->m_format = cal.ReportFormat;
    // The finish page gets the template id of the mode page this sheet really added.
    m_finish->m_backTarget = m_batch ? int{CCalModeBatchPage::IDD} : int{CCalModeBasicPage::IDD};
    // A stored plugin that the catalogue does not hold leaves the page's present path in place;
    // the switch below is treated the same way.
    if (m_pluginList.Contains(cal.PluginPath))
        m_plugin->m_path = cal.PluginPath;
    if (m_pluginList.Contains(cal.SwitchPluginPath))
        m_switch->m_path = cal.SwitchPluginPath;
    cal.ReadIdentity(global.m_calibratorIdentityFile);
}

// A null path means the default settings file. The pages are refreshed even when the read fails,
// so they match whatever CCalConfig then holds; the result tells the caller about the read.
bool CCalPropSheet::LoadSettings(const std::filesystem::path* path)
{
    const bool read =
        CCalConfig::Instance().Read(path ? *path : CGlobal::Instance().m_calibrationSettingsFile);
    SettingsToPages();
    return read;
}

// The reverse of SettingsToPages, followed by the write; a null path again means the default file.
// CCalConfig fields without a page field here, such as the window position, are written as they
// stand.
bool CCalPropSheet::SaveSettings(const std::filesystem::path* path)
{
    CCalConfig& cal = CCalConfig::Instance();
    const CCalOptionsPage& options = *m_options;
    cal.ModeBasic = m_modeBasic->m_modeIndex;
    cal.TaskIds = m_modeBatch->m_selectedMask;
    cal.CalibrateAllChannels = options.m_allChannels;
    cal.CalibrateAllCouplings = options.m_allCouplings;
    cal.CalibrateAllImpedances = options.m_allImpedances;
    cal.CalibrateAllInputRanges = options.m_allRanges;
    cal.ChannelListItem = options.m_channelItem;
    cal.CouplingListItem = options.m_couplingItem;
    cal.Impedance = options.m_impedance;
    cal.RangeListItem = options.m_rangeItem;
    cal.PluginPath = m_plugin->m_path;
    cal.SwitchPluginPath = m_switch->m_path;
    cal.ReportDirectory = m_report->m_folder;
    cal.ReportFormat = m_report->m_format;
    return cal.Write(path ? *path : CGlobal::Instance().m_calibrationSettingsFile);
}

// A batch sheet takes the mask from its page, while a basic sheet turns its one mode into a mask
// with that task's bit. Call it after a change of mode, since the state does not follow the pages
// by itself.
void CCalPropSheet::UpdateTaskMask()
{
    CCalSheetState& state = m_state;
    if (m_batch) {
        state.taskKind = m_modeBatch->m_currentKind;
        state.taskMask = m_modeBatch->m_selectedMask;
    } else {
        static constexpr std::int32_t kKinds[] = {CAL_TASK_VERIFY_CALIBRATION, CAL_TASK_CALIBRATE_CHANNELS,
                                                  CAL_TASK_INPUT_OFFSET, CAL_TASK_NULL_OFFSET};
        const int index = m_modeBasic->m_modeIndex;
        // Index 2 gives CAL_TASK_INPUT_OFFSET; 0 and anything outside 1 to 3, such as a bad stored
        // value, give verification, so the table is never read out of bounds.
        state.taskKind = index >= 1 && index <= 3 ? kKinds[index] : CAL_TASK_VERIFY_CALIBRATION;
        state.taskMask = CalTaskBit(state.taskKind);
    }
    state.taskCount = CountCalTasks(state.taskMask);
}

// Copies one way, and both OpenPlugins and StartCalibration call it, so each works from the
// choices made last. Channel, range and coupling come from the m_selected fields, not from the
// list positions kept in the settings.
void CCalPropSheet::PagesToState()
{
    CCalSheetState::Options& o = m_state.options;
    const CCalOptionsPage& options = *m_options;
    o.allChannels = options.m_allChannels;
    o.allRanges = options.m_allRanges;
    o.allImpedances = options.m_allImpedances;
    o.allCouplings = options.m_allCouplings;
    o.selectedChannel = options.m_selectedChannel;
    o.selectedImpedance = options.m_impedance;
    o.selectedRange = options.m_selectedRange;
    o.selectedCoupling = options.m_selectedCoupling;
    m_state.pluginPath = m_plugin->m_path;
    m_state.switchPluginPath = m_switch->m_path;
    m_state.reportDirectory = m_report->m_folder;
    m_state.reportFormat = m_report->m_format;
}

int CCalPropSheet::OpenPlugins(std::string* error)
{
    PagesToState();
    return m_state.OpenPlugins(error);
}

// Returns true when the run may go on, which includes having no master board or one without a PCIe
// link. SelectedBoards reads m_state.options, so PagesToState must have run first.
bool CCalPropSheet::CheckPcieLinkWidth()
{
    const CBoardSystem* system = OpenSystem();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (!master || !HasPcieLink(master->GetBoardType()))
        return true;
    CBoardFactory* factory = Factory();
    // The master's width is the measure for each selected board, not a width of the board's own.
    const int expected = master->GetPcieLinkWidth();
    for (CBoard* board : SelectedBoards(m_state)) {
        int lanes = 0;
        double speed = 0;
        // A board whose link cannot be queried is passed over, just like one that matches.
        if (!factory || !factory->GetLinkInfo(board->GetSystemId(), board->GetBoardId(), lanes, speed) ||
            lanes == expected)
            continue;
        const std::string name = BoardName(factory, *board);
        const std::string serial = SerialText(factory, *board);
        LogPrintf("[1144] PCIe link width error -- %s %s actual %d expected %d", name, serial, lanes,
                  expected);
        // Consent covers this board alone: the loop goes on and asks again for the next mismatch.
        if (!CalibrateAnyway(FormatResMessage(sid::CalPcieLinkWidthPrompt, name, serial, lanes, expected),
                             sid::CalPcieLinkWidthError))
            return false;
    }
    return true;
}

// Works like the link check, but compares each board with its own expected size.
bool CCalPropSheet::CheckOnBoardMemory()
{
    CBoardFactory* factory = Factory();
    for (CBoard* board : SelectedBoards(m_state)) {
        const std::uint64_t expected = board->GetExpectedOnBoardSamples();
        const std::uint64_t have = board->GetMaxSamplesPerChannel();
        // An expected size of 0 gives nothing to compare with, so the board passes.
        if (expected == 0 || expected == have)
            continue;
        const std::string name = BoardName(factory, *board);
        const std::string serial = SerialText(factory, *board);
        const std::string haveText = FormatByteCount(static_cast<std::int64_t>(have));
        const std::string expectedText = FormatByteCount(static_cast<std::int64_t>(expected));
        LogPrintf("[1236] Unexpected on-board memory size -- %s %s have %s expected %s", name, serial,
                  haveText, expectedText);
        if (!CalibrateAnyway(
                FormatResMessage(sid::CalOnBoardMemoryPrompt, name, serial, haveText, expectedText),
                sid::CalOnBoardMemoryError))
            return false;
    }
    return true;
}

// Any answer except No lets the run go on. A refusal leaves its reason in resultText and raises
// the abort flag, so callers just have to return.
bool CCalPropSheet::CalibrateAnyway(const std::string& question, std::uint32_t refusedResult)
{
    if (platform::AfxMessageBox(question, platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDNO)
        return true;
    m_state.resultText = LoadResString(refusedResult);
    m_state.abortRequested = 1;
    return false;
}

// Returns 1 once the worker has been started and 0 when it has not.
int CCalPropSheet::StartCalibration()
{
    LogPrintf("--> Begin calibration");
    // An earlier worker could still be using m_state, so it is joined before the fields are reset.
    JoinWorker();
    CCalSheetState& state = m_state;
    state.abortRequested = 0;
    // Failure is the text to begin with, so it stands if nothing later replaces it, for instance
    // when the thread cannot be created.
    state.resultText = LoadResString(sid::CalWizardFailed);
    state.summaryText.clear();
    state.resultHeadline.clear();
    state.reportPath.clear();
    state.reportAvailable = false;
    state.banner = false;
    state.failed = false;
    PagesToState();
    // Without every board's EEPROM image neither the run nor Finish has data to work on.
    if (!state.HasEepromImage()) {
        state.resultText = LoadResString(sid::CalNoEepromImage);
        state.abortRequested = 1;
        return 0;
    }
    // These checks may open message boxes, so they run here before the worker exists; PagesToState
    // above has set the options they use.
    if (!CheckPcieLinkWidth() || !CheckOnBoardMemory())
        return 0;
    try {
        // The thread uses m_state by reference, so the sheet must outlive it; the destructor joins
        // it for that reason.
        m_worker = platform::Thread("calibration", [this] { CalibrationWorker(m_state); });
    } catch (const std::system_error& e) {
        LogPrintf("[786] Unable to create worker thread -- %d", e.code().value());
        return 0;
    }
    return 1;
}

// Having nothing to join counts as success, so it can be called again at any point.
bool CCalPropSheet::JoinWorker()
{
    if (!m_worker.Joinable())
        return true;
    return m_worker.Join();
}

void CCalPropSheet::EndCalibration()
{
    // After the join the worker no longer changes m_state, so the banner flag read below is final.
    JoinWorker();
    LogPrintf("<-- End calibration");
    // A last-calibration start shows its banner once.
    if (m_state.banner)
        CConfig::Instance().LastCalibrationFlag = 0;
    SaveSettings(nullptr);
    platform::MessageBeep(platform::MB_ICONINFORMATION);
}

// Raises a flag and returns without waiting for the worker; the waiting is left to JoinWorker.
void CCalPropSheet::AbortCalibration()
{
    m_busy->SetStatus(LoadResString(sid::CalAborting));
    LogPrintf("Calibration aborted");
    m_state.abortRequested = 1;
}

// Returns 0 when the user declines or a step fails, and 1 once the data is stored or there was
// none to store.
int CCalPropSheet::FinishWizard()
{
    CCalSheetState& state = m_state;
    const CCalConfig& cal = CCalConfig::Instance();
    CBoardSystem* system = OpenSystem();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    if (state.dataChanged && master) {
        if (platform::AfxMessageBox(LoadResString(sid::CalOverwritePrompt),
                                    platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
            return 0;
        // Boards without databases get their dates and data through the EEPROM image, board by
        // board; otherwise one call on the master writes the database.
        if (!master->UsesBoardDatabases()) {
            if (!state.HasEepromImage()) {
                platform::AfxMessageBox(LoadResString(sid::CalSaveFailed), platform::MB_OK);
                return 0;
            }
            for (int i = 0; i < system->GetBoardCount(); ++i) {
                CBoard::EepromImage slice{};
                // Board i's block starts at i * slice.size(), so board 2 begins two blocks in.
                // This must match the layout that Initialize allocated.
                const auto* from = state.eeprom.data() + static_cast<std::size_t>(i) * slice.size();
                std::copy(from, from + slice.size(), slice.begin());
                CBoard* board = system->GetBoard(i);
                // The first failure ends the loop, by which time the boards before it have been
                // updated.
                if (!board || !board->UpdateEepromCalibrationDates(slice, state.stationMode)) {
                    platform::AfxMessageBox(LoadResString(sid::CalSaveFailed), platform::MB_OK);
                    return 0;
                }
            }
            std::vector<std::uint8_t> images;
            // The boards are already written here, so a failed backup is logged and does not stop
            // the finish. The images read back replace the buffer only if they have exactly its
            // size, which keeps the per-board offsets valid.
            if (!system->BackupCalibrationData(cal.ReportDirectory, &images))
                LogPrintf("[1069] Save modified eeprom data failed");
            else if (images.size() == state.eeprom.size())
                state.eeprom = std::move(images);
            // Only noted in m_restart; nothing is restarted here.
            if (platform::AfxMessageBox(LoadResString(sid::CalRestartPrompt),
                                        platform::MB_YESNO | platform::MB_ICONINFORMATION) == platform::IDYES)
                m_restart = true;
        } else if (!master->WriteCalibrationDataBase(state.stationMode)) {
            platform::AfxMessageBox(LoadResString(sid::CalSaveFailed), platform::MB_OK);
            LogPrintf("[1070] WriteCalibrationDataBase() failed");
            return 0;
        }
        // Applies after either way of storing: boards without databases of their own still export
        // when the API supports them.
        if ((master->UsesBoardDatabases() || CBoard::ApiSupportsDatabases()) &&
            !master->ExportBoardDataBases(cal.ReportDirectory)) {
            platform::AfxMessageBox(LoadResString(sid::CalSaveFailed), platform::MB_OK);
            LogPrintf("[1071] ExportBoardDataBases() failed");
            return 0;
        }
    }
    // The early returns above leave the plugins open.
    ClosePlugins();
    return 1;
}

bool CCalPropSheet::OnInitDialog()
{
    // Lets the destructor know that there is a position and a set of choices to save.
    m_shown = true;
    AddCallerButton(IDC_REPORT, LoadResString(sid::CalReportButton));
    const bool focus = platform::PropertySheet::OnInitDialog();
    const CCalConfig& cal = CCalConfig::Instance();
    // A stored pair of -1 and -1 means no position yet. A single -1 is a real coordinate, so -1
    // and 40 still moves the window.
    if (cal.WindowPosition[0] != -1 || cal.WindowPosition[1] != -1)
        move(cal.WindowPosition[0], cal.WindowPosition[1]);
    return focus;
}

bool CCalPropSheet::OnCommand(int id)
{
    if (id == IDC_REPORT) {
        OnReport();
        return true;
    }
    return platform::PropertySheet::OnCommand(id);
}

void CCalPropSheet::OnReport()
{
    const std::string& path = m_state.reportPath;
    // Without a report the button does nothing.
    if (path.empty())
        return;
    if (!platform::OpenLocalFile(path)) {
        // errno is copied first, because showing the message box may change it before the log line
        // is written.
        const int error = errno;
        platform::AfxMessageBox(LoadResString(sid::OpenLogFileFailed), platform::MB_OK);
        LogPrintf("[769] ShellExecute failed %u -- %d", 0u, error);
    }
}

bool CCalPropSheet::OnHelpInfo()
{
    const int page = GetActiveIndex();
    // The general topic, used when the active page is outside the table.
    int id = 258;
    if (page == PageMode)
        id = m_batch ? 295 : 260;
    else if (page >= 0 && page < static_cast<int>(std::size(kHelpIds)))
        id = kHelpIds[page];
    // The topic id is added to 0x20000: the switch page at index 4 has 329, which is 0x149, and
    // opens 0x20149.
    OpenHelpTopic(0x20000u + static_cast<std::uint32_t>(id));
    return true;
}

// The meaning of value depends on code: a range for 0, unused for 1, and a pointer to a C string
// for 2 and 3, which must stay valid during the call. Other codes are ignored.
std::intptr_t CCalPropSheet::OnWizardProgress(std::uintptr_t code, std::intptr_t value)
{
    switch (code) {
    case 0:
        m_busy->SetProgressRange(static_cast<int>(value));
        break;
    case 1:
        m_busy->StepProgress();
        break;
    case 2:
        // A null pointer clears the status, while for a log line it is skipped.
        m_busy->SetStatus(value ? reinterpret_cast<const char*>(value) : "");
        break;
    case 3:
        if (value)
            m_busy->AppendLogLine(reinterpret_cast<const char*>(value));
        break;
    default:
        break;
    }
    return 0;
}

// Shows the operator a prompt while the LED of the board concerned blinks, and returns the button
// pressed as the message result.
std::intptr_t CCalPropSheet::OnCalibratorPrompt(std::uintptr_t boardIndex, std::intptr_t text)
{
    // Made signed so that a -1 sent as an unsigned value fails the range test; the prompt then
    // appears without a blinking LED.
    const auto index = static_cast<std::intptr_t>(boardIndex);
    const CBoardSystem* system = OpenSystem();
    if (system && index >= 0 && index < system->GetBoardCount()) {
        // Starting from 0 makes the first tick switch the LED on. SetLED counts boards from 1, so
        // board index 0 becomes 1.
        m_ledState = 0;
        m_ledBoard = static_cast<int>(index) + 1;
        m_ledTimer->start();
    }
    // The text arrives as UTF-16, and a null pointer gives an empty message.
    const auto* wide = reinterpret_cast<const char16_t*>(text);
    const int answer = platform::AfxMessageBox(wide ? platform::Utf16ToUtf8(wide) : std::string(),
                                               platform::MB_OKCANCEL | platform::MB_ICONINFORMATION);
    // The timer may be idle by now, either because it was never started or because OnTimer gave
    // up; otherwise the LED is switched off, as the last tick may have left it on.
    if (m_ledTimer->isActive()) {
        m_ledTimer->stop();
        if (CBoardFactory* factory = Factory(); factory && system)
            factory->SetLED(system->GetSystemId(), static_cast<std::uint32_t>(m_ledBoard), 0);
    }
    return answer;
}

void CCalPropSheet::OnTimer()
{
    // The state is flipped before the call, so m_ledState holds the value being sent. If there is
    // no factory or system, or SetLED fails, the blinking stops for this prompt.
    m_ledState = m_ledState ? 0 : 1;
    CBoardFactory* factory = Factory();
    const CBoardSystem* system = OpenSystem();
    if (!factory || !system ||
        !factory->SetLED(system->GetSystemId(), static_cast<std::uint32_t>(m_ledBoard), m_ledState))
        m_ledTimer->stop();
}
