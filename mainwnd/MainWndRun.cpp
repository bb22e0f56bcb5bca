// Run and Stop, the derivation of every board's settings before a run, the sample rate of the
// system, and the commands that wait for the engine to stop.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/ui/ProgressWnd.h"
#include "mainwnd/BoardErrorReport.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/InputRangeChoice.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/SampleRateChoice.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

// Looked up anew on each call and not cached, because ReopenSystem closes the system and opens
// another. Null while none is open.
CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

CStateMachine* Engine()
{
    CBoardSystem* system = System();
    return system ? system->GetEngine() : nullptr;
}

} // namespace

// Collects the boards that exist. Null entries are left out, so a position in the result need not
// equal the board's index in the system; code that needs the index asks the system, as
// SetRangeFromScale does.
std::vector<CBoard*> CKorvelDsoDlg::SystemBoards() const
{
    std::vector<CBoard*> boards;
    if (CBoardSystem* system = System()) {
        // A negative count would turn into a huge unsigned size, hence the lower bound of 0.
        boards.reserve(static_cast<std::size_t>(std::max(system->GetBoardCount(), 0)));
        for (int b = 0; b < system->GetBoardCount(); ++b)
            if (CBoard* board = system->GetBoard(b))
                boards.push_back(board);
    }
    return boards;
}

std::vector<CBoard*> CKorvelDsoDlg::PanelBoards()
{
    return SystemBoards();
}

bool CKorvelDsoDlg::PanelForceTrigger()
{
    CBoardSystem* system = System();
    return system && system->ForceTrigger();
}

void CKorvelDsoDlg::InstallRunControl()
{
    // The three ids of each group, for Run here and for Stop below, lead to the same handler.
    for (std::uint32_t id : {1050u, 32889u, 32893u})
        MapCommand(id, [this] { OnRun(); });
    for (std::uint32_t id : {1051u, 32890u, 32894u})
        MapCommand(id, [this] { OnStop(); });
    // The commands that stop a run resume it through the window's own start.
    m_mainCommands->SetStartAcquisition([this](int records, int transfers, int count, int save, int value) {
        return StartAcquisition(records, transfers, count, save, value);
    });
    InstallMessageHandlers();
    ArmScreenshot();
    ArmCommandScript();
}

// Does nothing unless the environment variable names a target file. Otherwise a timer polls the
// engine every 100 ms and takes a single picture once three acquisitions have finished.
void CKorvelDsoDlg::ArmScreenshot()
{
    const char* target = std::getenv("KORVEL_SCREENSHOT");
    if (!target || !*target)
        return;
    // A copy, because the timer fires long after this method has returned and the environment's
    // storage is not the window's to keep.
    const std::string path = target;
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, [this, timer, path] {
        const CStateMachine* engine = Engine();
        // A few finished acquisitions, so that the traces are on the display.
        if (!engine || engine->AcquisitionsFinished.load() < 3)
            return;
        timer->stop();
        if (grab().save(QString::fromStdString(path), "PNG"))
            std::printf("Screenshot of the main window: %s\n", path.c_str());
        else
            std::fprintf(stderr, "Could not save the screenshot to %s\n", path.c_str());
        std::fflush(stdout);
        // The exit is requested whether or not the picture could be saved, so an unattended run
        // still ends.
        if (std::getenv("KORVEL_EXIT_AFTER_SCREENSHOT"))
            PostCommand(cmd::FileExit);
    });
    timer->start();
}

// The variable holds decimal command ids separated by commas, with blanks allowed: "1050, 1051"
// runs the Run and then the Stop command. toUInt turns an entry that is not a number into 0.
void CKorvelDsoDlg::ArmCommandScript()
{
    const char* list = std::getenv("KORVEL_COMMANDS_AFTER_ACQUISITIONS");
    if (!list || !*list)
        return;
    std::vector<std::uint32_t> ids;
    for (const QString& id : QString::fromUtf8(list).split(',', Qt::SkipEmptyParts))
        ids.push_back(id.trimmed().toUInt());
    auto* timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, [this, timer, ids] {
        const CStateMachine* engine = Engine();
        if (!engine || engine->AcquisitionsFinished.load() < 3)
            return;
        // Stopped before the first command runs: a command that opens a modal dialog spins the
        // event loop, and a timer still active would start the list again from there.
        timer->stop();
        for (const std::uint32_t id : ids) {
            std::fprintf(stderr, "command-script: %u\n", id);
            OnCommand(static_cast<int>(id));
        }
    });
    timer->start();
}

// Prepares and starts a run, and returns 1 if the engine started and 0 otherwise. The order
// matters: the sample rate first, then the input ranges, then each board's preparation, and the
// engine last, so that it starts on settings already derived.
int CKorvelDsoDlg::StartAcquisition(int records, int transfers, int count, int save, int value)
{
    CConfig& config = CConfig::Instance();
    // One negative value is enough to replace both: a call with 100 records and -1 transfers takes
    // the two numbers from the configuration.
    if (records < 0 || transfers < 0) {
        // Transfer method 2 splits the acquisition into several transfers; the other methods take
        // the whole capture in one.
        if (config.TransferMethod == 2) {
            records = config.RecordsPerTransfer;
            transfers = config.TransfersPerAcquisition;
        } else {
            records = config.RecordsPerCapture;
            transfers = 1;
        }
    }
    // A count of 0 stands for a run that goes on until Stop.
    if (count < 0)
        count = config.AcquireUntilStopButton ? 0 : config.AcquisitionCount;

    CStateMachine* engine = Engine();
    // A rate that cannot be derived is reported here, before a board has been prepared or the
    // engine touched.
    try {
        UpdateSampleRate();
    } catch (const std::exception& e) {
        LogPrintf("%s", e.what());
        platform::AfxMessageBox(e.what(), platform::MB_OK | platform::MB_ICONERROR);
        return 0;
    }
    // The bounds keep the loop within the input traces even if the configured count is out of
    // range.
    const int channels = std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
    for (int c = 0; c < channels; ++c)
        if (const CChannelConfig* record = config.GetTrace(c); record && record->SetRangeFromScale)
            SetRangeFromScale(c);
    for (CBoard* board : SystemBoards()) {
        CBoardSettings& settings = board->GetSettings();
        // A board without a record is still prepared; it just has no place for the trigger
        // percentage.
        if (settings.m_boardRecord)
            settings.m_boardRecord->PreTrigPercent = config.GetPreTriggerPercent();
        board->PrepareRun();
    }
    // A missing engine is reported like a start that failed.
    if (!engine || !engine->Start(records, transfers, count, save != 0, value != 0)) {
        platform::AfxMessageBox(LoadResString(sid::StartAcquisitionFailed), platform::MB_OK);
        return 0;
    }
    UpdateControls();
    if (QWidget* stop = Item(CFrontPanel::IDC_STOP))
        stop->setFocus();
    // Reset after a successful start and not before, so a failed attempt keeps the state of the
    // previous run.
    m_nStartAction = 0;
    m_bOverflowSeen = 0;
    return 1;
}

void CKorvelDsoDlg::OnRun()
{
    StartAcquisition(-1, -1, -1, 0, 1);
}

void CKorvelDsoDlg::OnStop()
{
    // Cleared first, so a stop by the user is final and a resume requested earlier by a deferred
    // command is dropped.
    m_bResumeRun = 0;
    CStateMachine* engine = Engine();
    if (engine && !engine->Stop(cmd::Stop, 0))
        platform::AfxMessageBox(LoadResString(sid::StopAcquisitionFailed), platform::MB_OK);
}

// Reads and clears in one step, so one request resumes at most one run.
int CKorvelDsoDlg::TakeResumeFlag()
{
    const int resume = m_bResumeRun;
    m_bResumeRun = 0;
    return resume;
}

// Lets a command that needs an idle engine put itself off. On true the caller returns at once: the
// id goes along with the stop and comes back in OnAcquireStopped, which carries the command out
// then. On false the engine is idle and the caller goes on.
bool CKorvelDsoDlg::DeferWhileRunning(std::uint32_t command)
{
    CStateMachine* engine = Engine();
    if (!engine || engine->Running.load() == 0)
        return false;
    // Set before the stop is requested, so it is already in place when the stopped message is
    // handled.
    m_bResumeRun = 1;
    engine->Stop(command, 0);
    return true;
}

// Handles the end of a run. wParam is the command that asked for the stop, and the switch
// continues it now that the engine is idle.
intptr_t CKorvelDsoDlg::OnAcquireStopped(uintptr_t wParam, intptr_t /*lParam*/)
{
    UpdateControls();
    if (QWidget* run = Item(CFrontPanel::IDC_RUN))
        run->setFocus();
    const auto pending = static_cast<std::uint32_t>(wParam);
    switch (pending) {
    // No command is waiting, so the boards' errors, if there are any, are shown.
    case 0:
        ShowBoardErrorReport();
        break;
    case cmd::LowPowerStop:
        platform::AfxMessageBox(LoadResString(sid::AcquireStoppedErrors) + LoadResString(sid::LowPowerState),
                                platform::MB_OK | platform::MB_ICONWARNING);
        break;
    case cmd::Restart:
    case cmd::RestartAlternate:
        Restart();
        break;
    case cmd::ConfigureSystem:
        ReopenSystem();
        break;
    case cmd::FileExit:
        OnExit();
        break;
    default:
        // Plugins start a new run; file, settings, copy, print and the other commands
        // that waited for the stop run again.
        m_mainCommands->Router().ReissuePending(pending);
        break;
    }
    // The engine is looked up here and not before the switch, since a reopen or an exit there may
    // have replaced or removed it.
    if (const CStateMachine* engine = Engine(); engine && engine->RecordCount.load() > 1)
        RefreshDisplay();
    return 0;
}

// Gathers the last error text of each board and the engine's run error and lets
// BuildBoardErrorReport judge them. The overflow flag is only raised here; StartAcquisition lowers
// it at the next successful start.
void CKorvelDsoDlg::ShowBoardErrorReport()
{
    std::vector<std::string> errors;
    for (CBoard* board : SystemBoards())
        errors.push_back(board->GetLastErrorText());
    const CStateMachine* engine = Engine();
    const BoardErrorReport report =
        BuildBoardErrorReport(errors, engine ? engine->RunErrorText : std::string());
    if (report.overflowSeen)
        m_bOverflowSeen = 1;
    if (report.kind != BoardErrorReport::Kind::None)
        platform::AfxMessageBox(report.message, platform::MB_OK | platform::MB_ICONWARNING);
}

// During a run this stops it and returns 1. OnAcquireStopped then calls it again with the engine
// idle, and that second pass closes and opens the system and restarts the run if the resume flag
// was set.
int CKorvelDsoDlg::ReopenSystem()
{
    if (DeferWhileRunning(cmd::ConfigureSystem))
        return 1;
    // Taken before the system is closed, so a failed open does not leave the flag behind to start
    // a run after some later command.
    const int resume = TakeResumeFlag();
    CloseBoardSystem();
    delete m_pProgressWnd;
    m_pProgressWnd = nullptr;
    const int opened = OpenSystem();
    if (resume && opened)
        return StartAcquisition(-1, -1, -1, 0, 1);
    return opened;
}

// Copies the record length, record count and trigger position to each board that has a record,
// then rearms the board's clock. The pixfold parameters are computed last, after the new values
// are in place.
void CKorvelDsoDlg::CopyRecordSettingsToBoards(bool recomputePixfold)
{
    CConfig& config = CConfig::Instance();
    for (CBoard* board : SystemBoards()) {
        CBoardSettings& settings = board->GetSettings();
        if (CBoardConfig* record = settings.m_boardRecord) {
            record->SamplesPerRecord = config.SamplesPerRecord;
            record->RecordsPerCapture = config.RecordsPerCapture;
            record->PreTrigPercent = config.GetPreTriggerPercent();
        }
        RearmBoard(board, kRearmClock);
        if (recomputePixfold)
            board->ComputePixfoldParameters(false);
    }
}

// The boards get the record settings first, then the rate is chosen and spread, and the display
// and horizontal tool follow once both are settled.
void CKorvelDsoDlg::ReapplySettings()
{
    CopyRecordSettingsToBoards(true);
    UpdateSampleRate();
    RefreshDisplay();
    PanelChanged(CFrontPanel::IDC_HORIZONTAL_SETTINGS, 0); // the horizontal tool shows them
}

// One rate serves the whole system: it is chosen from the master board's record and clock
// abilities, kept in the configuration and copied to each board. Without a master board or its
// record nothing changes.
void CKorvelDsoDlg::UpdateSampleRate()
{
    CBoardSystem* system = System();
    CBoard* master = system ? system->GetMasterBoard() : nullptr;
    CBoardConfig* record = system ? system->GetMasterRecord() : nullptr;
    if (!master || !record)
        return;
    CConfig& config = CConfig::Instance();
    const SampleRateChoice choice = ChooseSampleRate(*record, config.SetSampleRateFromScale,
                                                     config.SecondsPerDivision, ClockQueriesOf(master));
    config.SampleRateHz = choice.rateHz;
    config.ClockSourceId = choice.clockSourceId;
    for (CBoard* board : SystemBoards()) {
        CBoardSettings& settings = board->GetSettings();
        if (CBoardConfig* boardRecord = settings.m_boardRecord) {
            boardRecord->TrigDelaySamples = config.TrigDelaySamples;
            boardRecord->RecordSampleRateHz = choice.rateHz;
        }
        settings.InitClockParameters();
        settings.m_applyPending.store(1);
        settings.InitTriggerParameters();
        settings.m_applyPending.store(1);
        // Published last, because the worker reads the settings through snapshots alone and should
        // get the clock and trigger values together.
        settings.PublishSnapshot();
    }
}

// Picks an input range that suits the volts per division of the channel's scale. If any step finds
// no answer, the channel keeps the range it has.
void CKorvelDsoDlg::SetRangeFromScale(int channel)
{
    CConfig& config = CConfig::Instance();
    CChannelConfig* record = config.GetTrace(channel);
    CBoard* board = nullptr;
    // The test guards the division. With 2 channels per board, channel 5 belongs to board 5 / 2 =
    // 2, counted from 0.
    if (config.ChannelsPerBoard > 0)
        if (CBoardSystem* system = System())
            board = system->GetBoard(channel / config.ChannelsPerBoard);
    if (!record || !board || channel >= CConfig::kInputTraceCount)
        return;
    const auto& volts = CGlobal::Instance().VoltsDivTable;
    const int item = record->VoltsPerDivListItem;
    // An item outside the table, such as -1, falls back on the channel's own volts per division.
    const double perDivision = item >= 0 && static_cast<std::size_t>(item) < volts.size()
                                   ? volts[static_cast<std::size_t>(item)].m_value
                                   : record->VoltsPerDivision;
    // An attenuation of 0 or less counts as 1, which also keeps the division below from failing.
    const double probe = record->ProbeAttenuation > 0.0 ? record->ProbeAttenuation : 1.0;
    kvx::impedance_t impedance;
    // from_c throws on an impedance it does not know, and the range is then left as it is.
    try {
        impedance = kvx::from_c<kvx::impedance_t>(record->Impedance);
    } catch (const std::exception&) {
        return;
    }
    // The screen is 8 divisions high and the probe divides the signal: 0.5 V per division with a
    // 10:1 probe asks for 0.5 * 8 / 10 = 0.4 V at the input. The callback limits the choice to
    // ranges the board supports at this impedance.
    const auto range = ChooseInputRange(perDivision * 8.0 / probe, [&](kvx::input_range_t r) {
        return board->IsInputRangeSupported(r, impedance);
    });
    // A board without any range for the impedance keeps the channel's range.
    if (range)
        record->InputRangeId = static_cast<std::int32_t>(kvx::to_c(*range));
}
