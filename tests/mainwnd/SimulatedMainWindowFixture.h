#pragma once

#include "acquisition/BoardSystemEngine.h"
#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramFoldersScope.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace korvel::test {

// The program's board objects for a main window under test: simulated boards, the board system
// and its engine, default settings of the given system without the splash, an empty recent list
// and a temporary home. Everything is put back at the end.
class SimulatedMainWindowFixture : public ::testing::Test
{
protected:
    explicit SimulatedMainWindowFixture(int systemId = 1, int boardCount = 1)
    {
        global.InitPaths();
        global.Initialize();
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        CConfig::Instance() = CConfig();
        CConfig::Instance().SetDefaults(systemId, boardCount, 2, 0);
        CConfig::Instance().StartupValues.ShowSplash = false;
        CConfigList::Instance() = CConfigList();
        log.Clear();
    }
    ~SimulatedMainWindowFixture() override
    {
        global.SetBoardParts({});
        CConfig::Instance() = CConfig();
        CConfigList::Instance() = CConfigList();
    }

    static CConfig& config() { return CConfig::Instance(); }
    // The open board system and its engine (once the window has opened them).
    CBoardSystem& System() { return *global.m_boardSystem; }
    CStateMachine& Engine() { return *System().GetEngine(); }

    ProgramFoldersScope folders;
    TempHome home;
    CGlobal& global = CGlobal::Instance();
    LogCapture log;
};

} // namespace korvel::test
