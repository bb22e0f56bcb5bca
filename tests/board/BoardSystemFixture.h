#pragma once

#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/TempHome.h"
#include "tests/support/TestBoardFactory.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace korvel::test {

// CGlobal with a simulated and a hardware stand-in factory (both borrowed from the fixture) and
// a board system of its own; fresh settings and option tables; fixed memory figures. Whether
// the driver library counts as loaded is the fixture's driverLoaded.
class BoardSystemTest : public ::testing::Test
{
protected:
    static constexpr std::uint64_t kGiB = 1ull << 30;

    void SetUp() override
    {
        CConfig::Instance() = CConfig();
        CGlobal& global = CGlobal::Instance();
        global.BuildValueTables();
        global.m_masterBoard.reset();
        m_savedTemp = global.m_tempFolder;
        m_savedCalibrationData = global.m_calibrationDataFolder;
        global.m_tempFolder = home.Temp() / "KorvelDSO/";
        global.m_calibrationDataFolder = home.Root() / "CalData";
        std::filesystem::create_directories(global.m_tempFolder);
        std::filesystem::create_directories(global.m_calibrationDataFolder);

        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [this] {
            return CGlobal::BoardFactoryPtr(&simulated, BoardFactoryDeleter{});
        };
        parts.makeHardwareFactory = [this] {
            return CGlobal::BoardFactoryPtr(&hardware, BoardFactoryDeleter{});
        };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [this] { return driverLoaded; };
        global.SetBoardParts(std::move(parts));

        CBoardSystem::SystemHooks hooks;
        hooks.memory = [this] { return memory; };
        CBoardSystem::SetSystemHooks(std::move(hooks));
    }

    void TearDown() override
    {
        CGlobal& global = CGlobal::Instance();
        global.SetBoardParts({});
        global.m_masterBoard.reset();
        global.m_tempFolder = m_savedTemp;
        global.m_calibrationDataFolder = m_savedCalibrationData;
        CBoardSystem::SetSystemHooks({});
        CConfig::Instance() = CConfig();
    }

    CBoardSystem& System() { return *CGlobal::Instance().m_boardSystem; }
    static CConfig& Config() { return CConfig::Instance(); }

    // A simulated system 1 of that many boards of a type, board 1 the master.
    void SimulatedSystem(std::uint32_t boards, std::uint32_t type = 13, std::uint32_t channels = 2)
    {
        TestBoardFactory::System s;
        s.boardType = type;
        s.boardCount = boards;
        s.channelCount = channels;
        simulated.systems[1] = s;
        Config().UseSimulator = true;
    }

    TempHome home;
    TestBoardFactory simulated{true};
    TestBoardFactory hardware{false};
    bool driverLoaded = false;
    CBoardSystem::MemoryFacts memory{16 * kGiB, 64 * kGiB, 4096};

private:
    std::filesystem::path m_savedTemp;
    std::filesystem::path m_savedCalibrationData;
};

} // namespace korvel::test
