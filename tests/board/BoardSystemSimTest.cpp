/*
 * Opens and closes a two-board simulated system for each type number from 1 to 58, with the
 * simulator's own factory. The factories and a fixed memory figure are installed once, before the
 * loop, while the settings start fresh for each type. These are process-wide, so they are put back
 * at the end for the tests that follow.
 */
#include "board/BoardSystem.h"

#include "board/Board.h"
#include "core/Config.h"
#include "core/Global.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using korvel::test::TempHome;

// Every board type the simulator knows opens as a simulated system through the board system.
TEST(BoardSystemSim, EveryBoardTypeOpensAsASimulatedSystem)
{
    TempHome home;
    CGlobal& global = CGlobal::Instance();
    const auto savedTemp = global.m_tempFolder;
    global.m_tempFolder = home.Temp() / "KorvelDSO/";
    std::filesystem::create_directories(global.m_tempFolder);
    global.BuildValueTables();
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    global.SetBoardParts(std::move(parts));
    CBoardSystem::SystemHooks hooks;
    hooks.memory = [] { return CBoardSystem::MemoryFacts{16ull << 30, 64ull << 30, 4096}; };
    CBoardSystem::SetSystemHooks(std::move(hooks));

    for (int type = 1; type <= 58; ++type) {
        SCOPED_TRACE(type);
        CConfig::Instance() = CConfig();
        CConfig& config = CConfig::Instance();
        config.UseSimulator = true;
        config.SystemId = 2;
        config.SimBoardType = type;
        config.SimBoardCount = 2;
        config.SimBoardMaxKSamples = 64;
        CBoardSystem& system = *global.m_boardSystem;
        bool opened = false;
        // An exception is recorded as a failure and leaves opened false, so the assertion below
        // stops the test before the system is used.
        EXPECT_NO_THROW(opened = system.Open(nullptr));
        ASSERT_TRUE(opened);
        EXPECT_EQ(system.GetSystemId(), 2u);
        EXPECT_EQ(system.GetBoardCount(), 2);
        ASSERT_NE(system.GetMasterBoard(), nullptr);
        EXPECT_EQ(system.GetMasterBoard()->GetBoardType(), static_cast<std::uint32_t>(type));
        EXPECT_TRUE(system.IsSimulated());
        EXPECT_EQ(config.BoardCount, 2);
        // Closes this type's boards before the next pass replaces the settings they were opened
        // with.
        system.Close();
    }

    // The parts are withdrawn before the master board information and the folder are restored.
    global.SetBoardParts({});
    global.m_masterBoard.reset();
    global.m_tempFolder = savedTemp;
    CBoardSystem::SetSystemHooks({});
    CConfig::Instance() = CConfig();
}
