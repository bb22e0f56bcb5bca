/*
 * Opens a set of boards as one system, runs the capture calls over them and takes them down again.
 * Open repeats OpenOnce until it succeeds or gives up, and the user's answers change the system id
 * or switch to the simulator between rounds. A round creates the boards, starts them, finds the
 * master and publishes it to the settings before the engine is opened. The capture loops rely on
 * m_boardCount, which stays 0 until a master is found, and on the transfer mode that
 * ConfigureBoards stores. Close undoes all this and also begins each round.
 */
#include "board/BoardSystem.h"

#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardHandle.h"
#include "board/SettingsBoardAdapter.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/MasterBoardInfo.h"
#include "core/ResString.h"
#include "platform/Tick.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace {

using platform::MB_ICONERROR;
using platform::MB_ICONWARNING;
using platform::MB_OK;
using platform::MB_TOPMOST;
using platform::MB_YESNO;

// Each CBoardSystem copies these when it is constructed, so a later change does not reach a system
// that already exists.
CBoardSystem::EngineHooks g_engineHooks;
CBoardSystem::ReferenceHooks g_referenceHooks;

bool AskYes(const std::string& text)
{
    return platform::AfxMessageBox(text, MB_YESNO | MB_ICONWARNING | MB_TOPMOST) == platform::IDYES;
}

void ShowError(const std::string& text)
{
    platform::AfxMessageBox(text, MB_OK | MB_ICONERROR | MB_TOPMOST);
}

} // namespace

void CBoardSystem::SetEngineHooks(const EngineHooks& hooks)
{
    g_engineHooks = hooks;
}

void CBoardSystem::SetReferenceHooks(const ReferenceHooks& hooks)
{
    g_referenceHooks = hooks;
}

// The deleter takes its function from the global hooks because m_engine is declared before
// m_engineHooks and is therefore initialised first; the member copy does not exist yet at that
// point.
CBoardSystem::CBoardSystem()
    : m_engine(nullptr, EngineDeleter{g_engineHooks.destroy}), m_engineHooks(g_engineHooks),
      m_referenceHooks(g_referenceHooks)
{
    if (m_engineHooks.create)
        m_engine.reset(m_engineHooks.create());
}

// Close stops the engine but keeps the object, so one engine serves repeated openings. It is
// destroyed only here, after Close has dealt with the boards.
CBoardSystem::~CBoardSystem()
{
    Close();
    m_systemName.clear();
    m_referenceChannels.clear();
    m_engine.reset();
    m_boards.clear();
}

// --- opening and closing ---

namespace {
// Once set, this is never cleared: a single kept set of boards counts for the rest of the process.
std::atomic<bool> g_keptBoards{false};
}

bool CBoardSystem::HasKeptBoards()
{
    return g_keptBoards.load();
}

// OpenOnce calls this at the start of each round, so it also runs when nothing is open or when
// only some of the boards were made.
void CBoardSystem::Close()
{
    // Without an engine or a close hook the boards are freed as usual; only a false from the hook
    // keeps them. After release() the slots are null, so the resets further down do nothing to
    // those boards.
    if (m_engine && m_engineHooks.close && !m_engineHooks.close(m_engine.get())) {
        // The engine's worker did not end (it was reported) and may still use the boards and
        // their buffers: they are let go without being freed.
        LogPrintf("[1558] Boards kept for a running acquisition worker");
        g_keptBoards.store(true);
        for (auto& board : m_boards)
            board.release();
    }
    // Nothing may ask the boards through the settings or the board settings after this.
    CGlobal::Instance().m_masterBoard.reset();
    CBoardSettings::SetMasterBoard(nullptr);
    // The published master board info holds plain pointers to these views, so it has to go before
    // them, and the views go before the boards they were made from.
    m_settingsViews.clear();
    for (auto& board : m_boards)
        board.reset();
    m_boards.clear();
    m_systemId = 0;
    m_boardCount = 0;
    m_master = nullptr;
    m_masterRecord = nullptr;
    m_factory = nullptr;
    m_pollIndex = 0;
    m_referenceChannels.clear();
}

// Searches by board id, not by array index. Empty slots are skipped, because they occur while
// OpenOnce is still filling the array and while Close is emptying it.
CBoard* CBoardSystem::FindBoard(std::uint32_t boardId) const
{
    for (const auto& board : m_boards)
        if (board && board->GetBoardId() == boardId)
            return board.get();
    return nullptr;
}

CBoard* CBoardSystem::GetBoard(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_boards.size())
        return nullptr;
    return m_boards[static_cast<std::size_t>(index)].get();
}

CReferenceChannel* CBoardSystem::GetReferenceChannel(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_referenceChannels.size())
        return nullptr;
    return m_referenceChannels[static_cast<std::size_t>(index)].get();
}

bool CBoardSystem::Open(IFrameTarget* canvas)
{
    const CConfig& config = CConfig::Instance();
    // Ids start at 1, so a configured 0 or negative id opens system 1.
    std::uint32_t system = config.SystemId < 1 ? 1u : static_cast<std::uint32_t>(config.SystemId);
    bool simulate = config.UseSimulator;
    for (;;) {
        Step step = Step::Fail;
        try {
            // OpenOnce changes system and simulate by reference before it returns Retry, which is
            // how the next round knows what to try.
            step = OpenOnce(canvas, system, simulate);
        } catch (const std::exception& e) {
            LogPrintf("[1952] Open board system %d failed -- %s", system, e.what());
            ShowError(FormatResString(sid::OpenSystemFailed, system));
            // The exception may have come after some boards were made or published, so everything
            // is taken down before giving up.
            Close();
            return false;
        }
        if (step == Step::Open)
            return true;
        if (step == Step::Fail)
            return false;
    }
}

// Makes one attempt. A Retry may leave boards behind, since the Close at the top of the next round
// removes them.
CBoardSystem::Step CBoardSystem::OpenOnce(IFrameTarget* canvas, std::uint32_t& system, bool& simulate)
{
    CConfig& config = CConfig::Instance();
    CGlobal& global = CGlobal::Instance();

    Close();
    CBoardFactory* factory = global.GetBoardFactory(simulate ? 1 : 0);
    // No factory counts as no boards. The limit of 32 also bounds k, which indexes both m_boards
    // and the board records in the configuration.
    const std::uint32_t count =
        factory ? std::min<std::uint32_t>(factory->GetBoardCount(system), kMaxBoards) : 0;

    if (count == 0) {
        if (system != 1 && AskYes(FormatResString(sid::NoBoardsInSystem, system))) {
            system = 1;
            return Step::Retry;
        }
        if (simulate) {
            ShowError(LoadResString(sid::NoBoardsFound));
            return Step::Fail;
        }
        if (AskYes(LoadResString(sid::StartSimulator))) {
            system = 1;
            simulate = true;
            return Step::Retry;
        }
        ShowError(LoadResString(sid::NoBoardsFound));
        return Step::Fail;
    }

    // The result is not used: a damaged database brings up its own message, and opening goes on.
    if (!simulate)
        CheckCalibrationDatabases(*factory, system, count);

    // Board 1 answers for the whole system. A reported 0 becomes 1 and a reported 20 becomes 16.
    const std::uint32_t channelsPerBoard =
        std::clamp<std::uint32_t>(factory->GetChannelCount(system, 1), 1, kMaxChannelsPerBoard);

    // The memory and temporary-space checks need the first board's figures before the ring
    // size of the real boards is known: a probe board of the configured ring answers them and
    // is gone before the system's boards are made.
    int ringSize = config.CaptureRingSize;
    {
        // Copies are passed, so the probe cannot alter the system id used for the real boards.
        std::uint32_t probeSystem = system, probeBoard = 1;
        std::unique_ptr<CBoard> probe(
            factory->CreateSystemBoard(probeSystem, probeBoard, config.CaptureRingSize));
        ringSize = CheckMemory(*factory, system, probe.get());
        // Without a probe board the temporary-space check is skipped, and a failure to create the
        // board shows up in the loop below instead.
        if (probe) {
            const Step step =
                CheckTempSpaceForSystem(*factory, probe.get(), system, simulate, channelsPerBoard, ringSize);
            if (step != Step::Open)
                return step;
        }
    }

    m_factory = factory;
    // All slots start out null and are filled by index. Board ids count from 1 and indexes from 0,
    // so slot 0 holds the board requested with id 1.
    m_boards.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        std::uint32_t boardSystem = system, boardId = k + 1;
        CBoard* board = factory->CreateSystemBoard(boardSystem, boardId, ringSize);
        if (!board)
            return OnBoardFailure(system, k + 1, system, simulate);
        board->SetBoardIndex(static_cast<int>(k));
        board->GetSettings().m_boardRecord = &config.Boards[k];
        m_boards[k].reset(board);
    }

    // Starting begins only when all boards exist. If more than one reports itself as master, the
    // last one is kept.
    for (std::uint32_t k = 0; k < count; ++k) {
        CBoard* board = m_boards[k].get();
        if (!board->Start()) {
            std::string name;
            factory->GetBoardName(system, board->GetBoardId(), name);
            LogPrintf("[043] Open board %d:%d (%s) failed", system, board->GetBoardId(), name);
            return OnBoardFailure(system, board->GetBoardId(), system, simulate);
        }
        if (board->IsMasterBoard()) {
            m_master = board;
            m_masterRecord = &config.Boards[k];
        }
    }

    if (!m_master) {
        if (system != 1 && AskYes(FormatResString(sid::NoMasterBoardTrySystemOne, system))) {
            system = 1;
            return Step::Retry;
        }
        if (!simulate && AskYes(FormatResString(sid::NoMasterBoardStartSimulator, system))) {
            system = 1;
            simulate = true;
            return Step::Retry;
        }
        ShowError(LoadResString(sid::NoMasterBoard));
        Close();
        return Step::Fail;
    }

    // From here on the per-board loops see the boards. Publishing needs m_master, which was
    // checked above, and must come before ValidateForBoard, whose checks ask the published boards.
    m_boardCount = static_cast<int>(count);
    PublishMasterBoard();
    // The configuration is reset only when the opened system differs from the stored one, for
    // example when one board is found where two were configured. Opening the same system again
    // keeps the settings.
    if (static_cast<std::int32_t>(system) != config.SystemId ||
        static_cast<std::int32_t>(count) != config.BoardCount || simulate != config.UseSimulator ||
        static_cast<std::int32_t>(channelsPerBoard) != config.ChannelsPerBoard)
        config.ResetForBoardSystem(static_cast<int>(system), static_cast<int>(count),
                                   static_cast<int>(channelsPerBoard), simulate);
    try {
        config.ValidateForBoard();
    } catch (const std::exception& e) {
        // A model without input ranges at any impedance: the settings stay as far as the check
        // got, and the system still opens.
        LogPrintf("[1950] Checking the settings against board %d:%d failed -- %s", system,
                  m_master->GetBoardId(), e.what());
    }

    m_systemId = system;
    m_channelsPerBoard = static_cast<int>(channelsPerBoard);
    m_triggeredStreaming = m_master->SupportsTriggeredStreaming();
    m_busBenchmark = m_master->GetDreqAssert();
    LoadReferenceChannels();
    // The engine is given this system, so it is opened only when the boards, the master and the
    // reference channels are in place.
    if (m_engine && m_engineHooks.open)
        m_engineHooks.open(m_engine.get(), this, canvas);
    m_simulated = factory->IsSimulator();
    m_ringSize = ringSize;
    m_openTick = platform::GetTickCount();
    m_canvas = canvas;

    std::string name;
    factory->GetBoardName(static_cast<std::uint32_t>(config.SystemId), 1, name);
    // The name comes from board 1, with the count added for several: two boards give the name
    // followed by " x 2".
    m_systemName = count > 1 ? name + platform::Format(" x %d", count) : name;
    return Step::Open;
}

// Each question is asked only while its change is still possible, and a yes makes that change, so
// these prompts cannot repeat forever. System 3 on hardware can become system 1, then the
// simulator, and a further failure ends in Fail. The system parameter is a copy, so the messages
// name the system that failed.
CBoardSystem::Step CBoardSystem::OnBoardFailure(std::uint32_t system, std::uint32_t boardId,
                                                std::uint32_t& newSystem, bool& simulate)
{
    if (system != 1 && AskYes(FormatResString(sid::OpenBoardTrySystemOne, system, boardId))) {
        newSystem = 1;
        return Step::Retry;
    }
    if (!simulate && AskYes(FormatResString(sid::OpenBoardStartSimulator, system, boardId))) {
        newSystem = 1;
        simulate = true;
        return Step::Retry;
    }
    ShowError(FormatResString(sid::OpenSystemFailed, system));
    Close();
    return Step::Fail;
}

bool CBoardSystem::CheckCalibrationDatabases(CBoardFactory& factory, std::uint32_t system,
                                             std::uint32_t count)
{
    bool allGood = true;
    for (std::uint32_t id = 1; id <= count; ++id) {
        bool corrupted = false;
        try {
            board_handle handle(system, id);
            // A board without the databases keeps its calibration in its EEPROM: nothing to check.
            if (handle.config_count == 0 || handle.calibration_count == 0 ||
                !board_handle::api_supports_databases())
                continue;
            // An empty list counts as corrupted. So does any exception in this block, including
            // one from opening the handle.
            corrupted =
                handle.get_calibration_entries(static_cast<kvx::calibration_db_location_t>(3)).empty();
        } catch (const std::exception& e) {
            LogPrintf("[1951] Reading the calibration data of board %d:%d failed -- %s", system, id,
                      e.what());
            corrupted = true;
        }
        if (corrupted) {
            allGood = false;
            std::string serial;
            factory.GetSerialNumberText(system, id, serial);
            ShowError(FormatResString(sid::CorruptedCalibration, serial));
        }
    }
    return allGood;
}

// Needs a master and no empty slot in m_boards. The views are added in board order, so
// info.boards[i] belongs to m_boards[i]. Each view is allocated on its own, so its address stays
// valid when the vector grows.
void CBoardSystem::PublishMasterBoard()
{
    m_settingsViews.clear();
    CMasterBoardInfo info;
    for (const auto& board : m_boards) {
        m_settingsViews.push_back(std::make_unique<CSettingsBoardAdapter>(*board));
        info.boards.push_back(m_settingsViews.back().get());
    }
    info.boardIndex = m_master->GetBoardIndex();
    info.boardType = static_cast<std::int32_t>(m_master->GetBoardType());
    info.channelCount = m_master->GetChannelCount();
    info.streamingCapable = m_master->IsStreamingCapable();
    info.generation2 = m_master->IsGeneration2();
    info.hasOnBoardMemory = m_master->HasOnBoardMemory();
    info.maxNptPretriggerSamples = m_master->GetMaxNptPretriggerSamples();
    CGlobal::Instance().m_masterBoard = std::move(info);
    CBoardSettings::SetMasterBoard(m_master);
}

// --- per-board loops ---

CCaptureBuffer* CBoardSystem::CurrentBuffer(int index) const
{
    // A null result means there is no engine or no hook for it; callers must expect it.
    if (!m_engine || !m_engineHooks.currentBuffer)
        return nullptr;
    return m_engineHooks.currentBuffer(m_engine.get(), index);
}

bool CBoardSystem::ConfigureBoards()
{
    // The mode is stored once here. StartCapture, IsBusy and AbortCapture go by this copy, so a
    // settings change during a run does not switch them halfway.
    m_mode = CConfig::Instance().TransferMethod;
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->ConfigureAcquisition(CurrentBuffer(i)))
            return false;
    return true;
}

bool CBoardSystem::PrepareCapture()
{
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->PrepareCapture())
            return false;
    return true;
}

bool CBoardSystem::StartCapture()
{
    bool ok = true;
    // Outside the auto DMA mode only the master is started, and a missing master is a failure. In
    // that mode each board is started in turn, up to the first that fails.
    if (m_mode != kAutoDmaMode) {
        ok = m_master && m_master->StartCapture();
    } else {
        for (int i = 0; i < m_boardCount && ok; ++i)
            ok = m_boards[static_cast<std::size_t>(i)]->StartCapture();
    }
    // Cleared whether or not the start succeeded, so a forced trigger counts for one capture only.
    m_forcedTrigger = false;
    return ok;
}

bool CBoardSystem::IsBusy()
{
    if (m_mode != kAutoDmaMode)
        return m_master && m_master->IsBusy();
    for (int i = 0; i < m_boardCount; ++i)
        if (m_boards[static_cast<std::size_t>(i)]->IsBusy())
            return true;
    return false;
}

bool CBoardSystem::ForceTrigger()
{
    // Set before the master is asked, and it stays set even if the master refuses.
    m_forcedTrigger = true;
    return m_master && m_master->ForceTrigger();
}

bool CBoardSystem::AbortCapture()
{
    if (!m_master)
        return false;
    bool ok = m_master->AbortCapture();
    // The other boards take part only in auto DMA mode, as in StartCapture. A failure is
    // remembered but does not stop the loop, so each board still gets its abort.
    if (m_mode == kAutoDmaMode)
        for (int i = 0; i < m_boardCount; ++i) {
            CBoard* board = m_boards[static_cast<std::size_t>(i)].get();
            if (board != m_master && !board->AbortCapture())
                ok = false;
        }
    return ok;
}

bool CBoardSystem::RequestAbort()
{
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->RequestAbort())
            return false;
    return true;
}

bool CBoardSystem::PostTransfers()
{
    if (m_boardCount == 0) {
        m_pollIndex = 0;
        return true;
    }
    CBoard* master = nullptr;
    CCaptureBuffer* masterBuffer = nullptr;
    for (int i = 0; i < m_boardCount; ++i) {
        CBoard* board = m_boards[static_cast<std::size_t>(i)].get();
        CCaptureBuffer* buffer = CurrentBuffer(i);
        if (board == m_master) {
            master = board;
            masterBuffer = buffer;
            // The master is set aside until the loop ends. With three boards and the master at
            // index 0, the order is 1, 2, 0.
            continue;
        }
        if (!board->PostTransfer(buffer))
            return false;
    }
    if (master && masterBuffer && !master->PostTransfer(masterBuffer))
        return false;
    // A new set of transfers is under way, so AllTransfersDone has to begin at the first board
    // again.
    m_pollIndex = 0;
    return true;
}

// Boards already found done are not asked again. With three boards, if 0 is done and 1 is busy,
// the index stays at 1 and the next call starts there. When board 2 is done the index returns to
// 0, ready for the next round.
bool CBoardSystem::AllTransfersDone()
{
    for (int i = m_pollIndex; i < m_boardCount; ++i) {
        if (!m_boards[static_cast<std::size_t>(i)]->IsTransferDone())
            return false;
        m_pollIndex = i + 1 < m_boardCount ? i + 1 : 0;
    }
    return true;
}

bool CBoardSystem::AnyTransferFailed()
{
    for (int i = 0; i < m_boardCount; ++i)
        if (m_boards[static_cast<std::size_t>(i)]->TransferFailed())
            return true;
    return false;
}

bool CBoardSystem::ResetTransferEvents()
{
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->ResetTransferEvent())
            return false;
    return true;
}

// Goes through all boards even after a failure, so each one gets to finish, and the result is true
// only if all succeeded.
bool CBoardSystem::FinishCapture(bool flag)
{
    bool ok = true;
    for (int i = 0; i < m_boardCount; ++i)
        if (!m_boards[static_cast<std::size_t>(i)]->FinishCapture(flag))
            ok = false;
    return ok;
}

bool CBoardSystem::AnyBoardRequested()
{
    for (int i = 0; i < m_boardCount; ++i)
        if (m_boards[static_cast<std::size_t>(i)]->GetSettings().m_applyPending.load() != 0)
            return true;
    return false;
}

std::uint32_t CBoardSystem::GetBuffersCompleted()
{
    return m_master ? m_master->GetBuffersCompleted() : 0;
}

// Without a master this returns false and leaves percent as it was.
bool CBoardSystem::GetTransferProgress(double& percent)
{
    return m_master && m_master->GetTransferProgress(percent);
}

void CBoardSystem::ComputePixfoldParameters(bool useSettings)
{
    for (int i = 0; i < m_boardCount; ++i)
        m_boards[static_cast<std::size_t>(i)]->ComputePixfoldParameters(useSettings);
}
