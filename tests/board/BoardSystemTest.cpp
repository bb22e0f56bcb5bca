#include "board/BoardSystem.h"

#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardTypes.h"
#include "core/MasterBoardInfo.h"
#include "platform/ui/Ids.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

// Builds the expected events board by board, with the words inside each id: "a" and "b" for 2
// boards give a 1, b 1, a 2, b 2. Ids start at 1.
std::vector<std::string> Events(std::initializer_list<const char*> words, std::uint32_t count)
{
    std::vector<std::string> out;
    for (std::uint32_t id = 1; id <= count; ++id)
        for (const char* w : words)
            out.push_back(std::string(w) + " " + std::to_string(id));
    return out;
}

} // namespace

TEST_F(BoardSystemTest, SystemsOfOneTwoAndThreeBoardsOpenMasterFirstAndCloseWithEveryBoardDeleted)
{
    for (std::uint32_t count : {1u, 2u, 3u}) {
        SCOPED_TRACE(count);
        // The three sizes run in one fixture, so events of the previous size are dropped first.
        simulated.events.Clear();
        SimulatedSystem(count);
        ASSERT_TRUE(System().Open(nullptr));

        // The probe board answers the memory checks and is gone before the real boards come.
        const auto all = simulated.events.All();
        // Stops the test before the two elements below are read from a list that is too short.
        ASSERT_GE(all.size(), 2u);
        EXPECT_EQ(all[0], "create 1");
        EXPECT_EQ(all[1], "delete 1");
        // Boards start in id order, and the master is board 1 here, so it starts first. The probe
        // board is never started and adds no event.
        EXPECT_EQ(simulated.events.Of("start"), Events({"start"}, count)) << testing::PrintToString(all);
        EXPECT_EQ(simulated.LiveBoards(), count);

        EXPECT_EQ(System().GetSystemId(), 1u);
        EXPECT_EQ(System().GetBoardCount(), static_cast<int>(count));
        ASSERT_NE(System().GetMasterBoard(), nullptr);
        EXPECT_EQ(System().GetMasterBoard(), System().GetBoard(0));
        EXPECT_EQ(System().GetMasterRecord(), &Config().Boards[0]);
        EXPECT_EQ(CBoardSettings::GetMasterBoard(), System().GetMasterBoard());
        for (int k = 0; k < static_cast<int>(count); ++k) {
            EXPECT_EQ(System().GetBoard(k)->GetBoardIndex(), k);
            EXPECT_EQ(System().GetBoard(k)->GetSettings().m_boardRecord, &Config().Boards[k]);
            EXPECT_TRUE(System().GetBoard(k)->IsCaptureThreadRunning());
        }
        EXPECT_TRUE(System().IsSimulated());
        EXPECT_EQ(System().GetRingSize(), Config().CaptureRingSize);
        EXPECT_EQ(System().GetSystemName(), count > 1 ? "KV113 x " + std::to_string(count) : "KV113");
        ASSERT_TRUE(CGlobal::Instance().m_masterBoard);
        EXPECT_EQ(CGlobal::Instance().m_masterBoard->boards.size(), count);
        // Ids count from 1 and indexes from 0, so the board with id 3 is at index 2. An id of 0 or
        // one past the last gives null and not an error.
        EXPECT_EQ(System().FindBoard(count), System().GetBoard(static_cast<int>(count) - 1));
        EXPECT_EQ(System().FindBoard(0), nullptr);
        EXPECT_EQ(System().FindBoard(count + 1), nullptr);

        // Removes the probe board's deletion from the events, so the list checked after closing
        // holds the real boards only.
        simulated.events.Clear();
        System().Close();
        EXPECT_EQ(simulated.LiveBoards(), 0u);
        EXPECT_EQ(simulated.events.Of("delete"), Events({"delete"}, count));
        // After closing, counts and ids read 0 and pointers read null, here and in the global and
        // board settings state, so nothing still refers to a deleted board.
        EXPECT_EQ(System().GetSystemId(), 0u);
        EXPECT_EQ(System().GetBoardCount(), 0);
        EXPECT_EQ(System().GetMasterBoard(), nullptr);
        EXPECT_EQ(System().GetMasterRecord(), nullptr);
        EXPECT_EQ(System().GetReferenceChannel(0), nullptr);
        EXPECT_FALSE(CGlobal::Instance().m_masterBoard);
        EXPECT_EQ(CBoardSettings::GetMasterBoard(), nullptr);
    }
}

TEST_F(BoardSystemTest, ASystemThatDiffersFromTheSettingsGetsItsDefaults)
{
    SimulatedSystem(3, 13, 2);
    // The fresh settings do not describe a system of 3 boards, so the opening loads defaults and
    // this colour is lost.
    Config().ScopeBackgroundColor = 0x123456;
    ASSERT_TRUE(System().Open(nullptr));
    EXPECT_EQ(Config().BoardCount, 3);
    EXPECT_EQ(Config().ChannelsPerBoard, 2);
    // 3 boards of 2 channels make 6.
    EXPECT_EQ(Config().ChannelCount, 6);
    EXPECT_EQ(Config().SystemId, 1);
    EXPECT_TRUE(Config().UseSimulator);
    EXPECT_EQ(Config().ScopeBackgroundColor, 0x000000u);

    // Opened again, the same system keeps what the user set.
    Config().ScopeBackgroundColor = 0x123456;
    // No Close is needed in between, as opening closes the system first. The settings now match
    // the system, so the colour survives.
    ASSERT_TRUE(System().Open(nullptr));
    EXPECT_EQ(Config().ScopeBackgroundColor, 0x123456u);
    EXPECT_EQ(Config().BoardCount, 3);
}

TEST_F(BoardSystemTest, CountsAreLimitedAndSystemZeroMeansOne)
{
    // Both numbers lie above the limits: 40 boards become 32 and 20 channels become 16. The
    // reduced figures are also the ones stored in the settings.
    SimulatedSystem(40, 13, 20);
    Config().SystemId = 0;
    ASSERT_TRUE(System().Open(nullptr));
    EXPECT_EQ(System().GetSystemId(), 1u);
    EXPECT_EQ(System().GetBoardCount(), 32);
    EXPECT_EQ(System().GetChannelsPerBoard(), 16);
    // The boards above the limit are not merely hidden: no more than 32 are alive.
    EXPECT_EQ(simulated.LiveBoards(), 32u);
    EXPECT_EQ(Config().BoardCount, 32);
    EXPECT_EQ(Config().ChannelsPerBoard, 16);
}

TEST_F(BoardSystemTest, HardwareWithoutBoardsOffersTheSimulator)
{
    driverLoaded = true;
    SimulatedSystem(1);
    // The helper turns the simulator on, so this has to come after it for the opening to look for
    // hardware.
    Config().UseSimulator = false;
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "No KorvelTech boards detected.\nStart simulator?");
        ASSERT_TRUE(System().Open(nullptr));
    }
    EXPECT_TRUE(System().IsSimulated());
    // The answer is stored in the settings, which is why the second part has to switch the
    // simulator off again.
    EXPECT_TRUE(Config().UseSimulator);
    EXPECT_EQ(simulated.LiveBoards(), 1u);

    // Refused, the program has nothing to open.
    Config().UseSimulator = false;
    ScriptedPrompts prompts;
    // A refusal leads to a second message that can only be confirmed, and then the opening fails.
    prompts.Answer(platform::IDNO, "Start simulator?").Answer(platform::IDOK, "No boards found.\nPress OK");
    EXPECT_FALSE(System().Open(nullptr));
    // The simulated board of the earlier opening is gone too, since the system was closed before
    // the new attempt.
    EXPECT_EQ(simulated.LiveBoards(), 0u);
    EXPECT_EQ(System().GetBoardCount(), 0);
}

// The stages build on each other: each changes the factories or settings that the one before it
// left behind, so their order matters.
TEST_F(BoardSystemTest, FallbacksOfAFailingSystem)
{
    // System 2 does not exist: back to system 1.
    SimulatedSystem(2);
    // The helper defines system 1 only, so id 2 finds no boards and the user is offered system 1.
    Config().SystemId = 2;
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "No boards found in system Id 2.\nTry system Id 1?");
        ASSERT_TRUE(System().Open(nullptr));
        EXPECT_EQ(System().GetSystemId(), 1u);
    }

    // A board that cannot be made, on the simulator: nothing left to try.
    simulated.systems[1].failCreateBoardId = 2;
    {
        LogCapture log;
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Failed to open board system Id 1.\nPress OK to exit program.");
        EXPECT_FALSE(System().Open(nullptr));
        EXPECT_TRUE(log.Has("[042] Create system 1 board 2 failed."));
        // Board 1 had already been made when board 2 failed, and it is deleted as well.
        EXPECT_EQ(simulated.LiveBoards(), 0u);
    }

    // A board that does not start on hardware: the simulator is offered.
    simulated.systems[1].failCreateBoardId = 0;
    // The simulator must work again at this point, because it is what the hardware failure falls
    // back to.
    driverLoaded = true;
    Config().UseSimulator = false;
    hardware.systems[1].boardCount = 2;
    // Board 1 starts and board 2 does not, so the failure comes when part of the system is already
    // running.
    hardware.systems[1].failStartBoardId = 2;
    {
        LogCapture log;
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDYES, "Failed to open system Id 1 board Id 2.\nStart simulator?");
        ASSERT_TRUE(System().Open(nullptr));
        EXPECT_TRUE(log.Has("[043] Open board 1:2 (KV113) failed"));
        EXPECT_TRUE(System().IsSimulated());
        // Both hardware boards, the started one included, are deleted when the simulator takes
        // over.
        EXPECT_EQ(hardware.LiveBoards(), 0u);
    }

    // No master: the same questions.
    simulated.systems[1].masterBoardId = 0;
    {
        ScriptedPrompts prompts;
        // Ids start at 1, so a master id of 0 matches no board. The simulator is already in use,
        // so the user can only confirm.
        prompts.Answer(platform::IDOK, "Unable to detect master board.\nPress OK to exit program.");
        EXPECT_FALSE(System().Open(nullptr));
    }
}

TEST_F(BoardSystemTest, EngineIsOpenedAfterTheBoardsAndClosedBeforeThem)
{
    // These are static so that hooks without captures can reach them. They outlive the test, so
    // they are set again at its start.
    static std::vector<std::string> order;
    static TestBoardFactory* factory = nullptr;
    order.clear();
    factory = &simulated;
    CBoardSystem::EngineHooks hooks;
    // Only the address is used, as a non-null engine handle. The hooks do not look inside it.
    static int engine = 0;
    hooks.create = [] { return reinterpret_cast<CStateMachine*>(&engine); };
    hooks.destroy = [](CStateMachine*) { order.push_back("destroy"); };
    hooks.open = [](CStateMachine*, CBoardSystem* system, IFrameTarget*) {
        order.push_back("open " + std::to_string(system->GetBoardCount()));
        return true;
    };
    hooks.close = [](CStateMachine*) {
        // Records how many boards are alive at the moment the engine closes, which shows whether
        // it closes before they are deleted.
        order.push_back("close " + std::to_string(factory->LiveBoards()));
        return true;
    };
    CBoardSystem::SetEngineHooks(hooks);
    {
        SimulatedSystem(2);
        // A local system is used because the engine hooks are taken at construction, and the
        // fixture's system already exists.
        CBoardSystem system;
        CBoardSystem::SetEngineHooks({});
        ASSERT_TRUE(system.Open(nullptr));
        // The engine closes while both boards are alive, giving "close 2". The destructor at the
        // end of the block then closes once more with no boards left and destroys the engine.
        system.Close();
    }
    // Opening closes first; the engine of the open system saw both boards.
    EXPECT_EQ(order, (std::vector<std::string>{"close 0", "open 2", "close 2", "close 0", "destroy"}));
}

TEST_F(BoardSystemTest, BoardsStayWhileTheEngineWorkerHasNotEnded)
{
    static int engine = 0;
    CBoardSystem::EngineHooks hooks;
    hooks.create = [] { return reinterpret_cast<CStateMachine*>(&engine); };
    hooks.open = [](CStateMachine*, CBoardSystem*, IFrameTarget*) { return true; };
    // False means that the worker has not ended. Deleting the boards now could pull them from
    // under it, so the system lets go of them without deleting them.
    hooks.close = [](CStateMachine*) { return false; };
    CBoardSystem::SetEngineHooks(hooks);
    std::vector<CBoard*> kept;
    {
        LogCapture log;
        SimulatedSystem(2);
        CBoardSystem system;
        CBoardSystem::SetEngineHooks({});
        ASSERT_TRUE(system.Open(nullptr));
        // The pointers are saved before closing, as the system has no boards to hand out
        // afterwards.
        kept = {system.GetBoard(0), system.GetBoard(1)};
        system.Close();
        EXPECT_EQ(simulated.LiveBoards(), 2u);
        EXPECT_EQ(system.GetBoardCount(), 0);
        EXPECT_TRUE(log.Has("[1558] Boards kept for a running acquisition worker"));
    }
    // Nobody else owns the boards any more, so the test deletes them, after the system itself has
    // been destroyed.
    for (CBoard* board : kept)
        delete board;
    EXPECT_EQ(simulated.LiveBoards(), 0u);
}

// --- the loops ---

class BoardSystemLoops : public BoardSystemTest
{
protected:
    // Turns an index into a distinct pointer that is only compared, never followed. The index must
    // be below 32, the size of the array.
    static CCaptureBuffer* Buffer(int index) { return reinterpret_cast<CCaptureBuffer*>(&g_buffers[index]); }

    // Replaces the global board system with one constructed while the hooks are set, since the
    // fixture's system was built without them. The events of the opening are dropped, so a test
    // sees only its own calls.
    void Open(std::uint32_t count, std::uint32_t masterId)
    {
        static int engine = 0;
        CBoardSystem::EngineHooks hooks;
        hooks.create = [] { return reinterpret_cast<CStateMachine*>(&engine); };
        hooks.currentBuffer = [](const CStateMachine*, int index) { return Buffer(index); };
        CBoardSystem::SetEngineHooks(hooks);
        CGlobal::Instance().m_boardSystem = CGlobal::MakeBoardSystem<CBoardSystem>();
        CBoardSystem::SetEngineHooks({});
        SimulatedSystem(count);
        // Comes after the helper, which writes a whole new description of system 1 and would
        // overwrite the master id.
        simulated.systems[1].masterBoardId = masterId;
        ASSERT_TRUE(System().Open(nullptr));
        simulated.events.Clear();
    }
    TestBoard& Board(std::uint32_t id) { return *simulated.Board(id); }

    static inline int g_buffers[32];
};

TEST_F(BoardSystemLoops, PostingLeavesTheMasterLast)
{
    // Board 2 is the master, at index 1, so the posting order differs from plain id order: the
    // slaves 1 and 3 first, then 2.
    Open(3, 2);
    EXPECT_EQ(System().GetMasterBoard(), System().GetBoard(1));
    ASSERT_TRUE(System().PostTransfers());
    EXPECT_EQ(simulated.events.Of("post"), (std::vector<std::string>{"post 1", "post 3", "post 2"}));
    // Each board gets the buffer of its own index, whatever the posting order: board id 3 gets
    // buffer 2.
    EXPECT_EQ(Board(1).posted, std::vector<CCaptureBuffer*>{Buffer(0)});
    EXPECT_EQ(Board(2).posted, std::vector<CCaptureBuffer*>{Buffer(1)});
    EXPECT_EQ(Board(3).posted, std::vector<CCaptureBuffer*>{Buffer(2)});

    ASSERT_TRUE(System().ConfigureBoards());
    EXPECT_EQ(Board(3).configured, std::vector<CCaptureBuffer*>{Buffer(2)});

    // A failing slave stops the posting before the master.
    simulated.events.Clear();
    Board(1).failPost = true;
    EXPECT_FALSE(System().PostTransfers());
    // Board 1 is the first slave, so neither board 3 nor the master is posted after it.
    EXPECT_EQ(simulated.events.Of("post"), std::vector<std::string>{"post 1"});
}

TEST_F(BoardSystemLoops, OneBoardPostsAndPollsOnlyItself)
{
    Open(1, 1);
    ASSERT_TRUE(System().PostTransfers());
    EXPECT_TRUE(System().AllTransfersDone());
    // The whole event list is compared, so any extra call to the board would fail the test.
    EXPECT_EQ(simulated.events.All(), (std::vector<std::string>{"post 1", "done? 1"}));
}

TEST_F(BoardSystemLoops, TransferPollResumesAtTheBusyBoard)
{
    Open(3, 1);
    // Only the last board is busy, so the first poll has to pass boards 1 and 2 before it finds
    // out.
    Board(3).transferDone = false;
    EXPECT_FALSE(System().AllTransfersDone());
    EXPECT_EQ(simulated.events.Of("done?"), (std::vector<std::string>{"done? 1", "done? 2", "done? 3"}));
    simulated.events.Clear();
    // The position is kept between calls: boards that were already done are not asked again.
    EXPECT_FALSE(System().AllTransfersDone());
    EXPECT_EQ(simulated.events.Of("done?"), std::vector<std::string>{"done? 3"});
    simulated.events.Clear();
    Board(3).transferDone = true;
    // The poll resumes at board 3 and, as that is the last one, reports the whole system done
    // after one question.
    EXPECT_TRUE(System().AllTransfersDone());
    EXPECT_EQ(simulated.events.Of("done?"), std::vector<std::string>{"done? 3"});
}

TEST_F(BoardSystemLoops, StartingAndPollingFollowTheTransferMode)
{
    Open(2, 1);
    // In mode 1 only the master is started, polled and aborted; in mode 2 every board is.
    for (const int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Config().TransferMethod = mode;
        // The setting is followed by a new configuration before the mode is read back, as in each
        // pass of this loop.
        ASSERT_TRUE(System().ConfigureBoards());
        EXPECT_EQ(System().GetMode(), mode);
        ASSERT_TRUE(System().ForceTrigger());
        EXPECT_TRUE(System().IsForcedTrigger());
        simulated.events.Clear();
        ASSERT_TRUE(System().StartCapture());
        // A forced trigger counts for one capture: starting the next one clears the mark.
        EXPECT_FALSE(System().IsForcedTrigger());
        EXPECT_EQ(simulated.events.Of("startcapture"),
                  mode == 2 ? (std::vector<std::string>{"startcapture 1", "startcapture 2"})
                            : std::vector<std::string>{"startcapture 1"});

        Board(2).busy = true;
        // Only board 2 is busy, and it is not the master, so mode 1 does not notice it.
        EXPECT_EQ(System().IsBusy(), mode == 2);
        Board(2).busy = false;

        simulated.events.Clear();
        Board(1).failAbort = true;
        // A failed abort on board 1 makes the result false but does not keep board 2 from being
        // aborted in mode 2.
        EXPECT_FALSE(System().AbortCapture());
        EXPECT_EQ(simulated.events.Of("abort"), mode == 2 ? (std::vector<std::string>{"abort 1", "abort 2"})
                                                          : std::vector<std::string>{"abort 1"});
        Board(1).failAbort = false;
    }

    // Every board finishes even after one failed.
    simulated.events.Clear();
    Board(1).failFinish = true;
    EXPECT_FALSE(System().FinishCapture(true));
    EXPECT_EQ(simulated.events.Of("finish"), (std::vector<std::string>{"finish 1", "finish 2"}));

    Board(2).transferFailed = true;
    EXPECT_TRUE(System().AnyTransferFailed());
    Board(1).GetSettings().m_applyPending = 0;
    Board(2).GetSettings().m_applyPending = 0;
    // Both marks are cleared first, so the later true result can only come from board 2.
    EXPECT_FALSE(System().AnyBoardRequested());
    Board(2).GetSettings().m_applyPending = 1;
    EXPECT_TRUE(System().AnyBoardRequested());
    Board(1).buffersCompleted = 7;
    EXPECT_EQ(System().GetBuffersCompleted(), 7u);
}

TEST_F(BoardSystemTest, OpeningBringsTheSettingsWithinTheMasterBoard)
{
    for (const std::uint32_t type : {13u, 16u, 22u, 29u}) {
        SCOPED_TRACE(type);
        const int channels = GetChannelCountOfKind(type);
        SimulatedSystem(1, type, static_cast<std::uint32_t>(channels));
        // Makes the settings match the system about to be opened. Otherwise the opening would load
        // defaults and the values set below would be lost before they could be corrected.
        Config().ResetForBoardSystem(1, 1, channels, true);
        // Items valid in the full tables (DC, AC, GND; 16 channels, external, PXI star, disabled)
        // that the board's tables may not have.
        CGlobal::Instance().BuildValueTables();
        // The tables were just rebuilt in full because an earlier pass leaves them cut down to its
        // board.
        Config().AutoDmaMode = 2;
        Config().Boards[0].Channels[0].CouplingListItem = 2;
        // Item 18 is the last of 19 full entries. A board with 2 channels has 2 + 2 = 4, items 0
        // to 3, so 18 is out of range and falls back to 0.
        Config().Boards[0].TrigEnableSourceListItem = 18;
        Config().Boards[0].Channels[0].Impedance = 16; // 100 ohm, which none of them offers
        Config().SamplesPerRecord = 1u << 30;
        LogCapture log;
        ASSERT_TRUE(System().Open(nullptr)) << testing::PrintToString(log.Lines());
        CBoard& master = *System().GetMasterBoard();

        // Mode 2 survives only on a board with a coprocessor; on the others it becomes 0.
        EXPECT_EQ(Config().AutoDmaMode, master.HasCoprocessor() ? 2 : 0);
        const auto& global = CGlobal::Instance();
        // Only the range is checked, because the number of couplings differs between the types.
        EXPECT_LT(Config().Boards[0].Channels[0].CouplingListItem,
                  static_cast<int>(global.CouplingTable.size()));
        EXPECT_EQ(Config().Boards[0].TrigEnableSourceListItem, 0);
        EXPECT_EQ(global.TriggerSourceTable.size(),
                  static_cast<std::size_t>(channels + (type == 26 ? 3 : 2)));
        EXPECT_EQ(global.ExtTriggerCouplingTable.size(), master.SupportsAcCoupling() ? 2u : 1u);
        EXPECT_TRUE(master.IsImpedanceSupported(Config().Boards[0].Channels[0].Impedance));
        // The request for 1 << 30 samples comes down to 8192 for all four types.
        EXPECT_EQ(Config().SamplesPerRecord, 8192u);
        System().Close();
    }
}
