#pragma once

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"

#include <memory>

namespace korvel::test {

// The main window on simulated boards of a chosen system, board type and on-board memory,
// with the real engine, for the settings dialogs it opens.
class SettingsDialogTest : public SimulatedMainWindowFixture
{
protected:
    ~SettingsDialogTest() override
    {
        if (dlg)
            dlg->OnExit();
        dlg.reset();
    }

    // System 1 holds one board of the fixed type; system 2 boardCount of simType.
    void OpenWindow(int systemId = 1, int simType = 9, int boardCount = 1, int kSamples = 8192)
    {
        config().SetDefaults(systemId, systemId == 1 ? 1 : boardCount, 2, 0);
        config().UseSimulator = true;
        config().ShowDemoDlg = false;
        config().StartupValues.ShowSplash = false;
        config().SimBoardType = simType;
        config().SimBoardCount = boardCount;
        config().SimBoardMaxKSamples = kSamples;
        CBoardSystem::SetEngineHooks({});
        dlg = std::make_unique<CKorvelDsoDlg>();
        dlg->InitDialog();
        ASSERT_NE(System().GetMasterBoard(), nullptr);
    }
    CBoardSystem& System() { return *global.m_boardSystem; }
    CStateMachine& Engine() { return *System().GetEngine(); }
    static void Settle()
    {
        platform::PumpUntil([] { return false; }, 20);
    }

    std::unique_ptr<CKorvelDsoDlg> dlg;
};

} // namespace korvel::test
