/*
 * Brings up the real main window and acquisition engine on simulated boards, so that tests can
 * drive the trigger tools through commands and controls. The constructor gives each test a fresh
 * configuration, and the destructor resets it along with the board parts, because these singletons
 * outlive a test. OpenWindow() comes before OpenTool(), which dereferences the window.
 */
#pragma once

#include "acquisition/BoardSystemEngine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/TriggerDlg.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramFoldersScope.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <gtest/gtest.h>
#include <memory>

namespace korvel::test {

constexpr int kRangePm1V = 10; // +/-1 V: 2 V peak to peak

// The main window on two simulated boards of two channels, with the real engine.
class ToolWindowTest : public ::testing::Test
{
protected:
    ToolWindowTest()
    {
        global.InitPaths();
        global.Initialize();
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        global.SetBoardParts(std::move(parts));
        CConfig::Instance() = CConfig();
        config().SetDefaults(2, 2, 2, 0);
        config().SimBoardCount = 2;
        config().UseSimulator = true;
        config().StartupValues.ShowSplash = false;
        config().ShowDemoDlg = false;
        CConfigList::Instance() = CConfigList();
        CBoardSystem::SetEngineHooks({});
    }
    ~ToolWindowTest() override
    {
        // The window exits and is destroyed while the board parts and configuration it ran with
        // are still in place.
        if (dlg)
            dlg->OnExit();
        dlg.reset();
        global.SetBoardParts({});
        CConfig::Instance() = CConfig();
        CConfigList::Instance() = CConfigList();
    }

    static CConfig& config() { return CConfig::Instance(); }
    static void Settle()
    {
        // The condition never holds, so the pump runs for its whole limit.
        platform::PumpUntil([] { return false; }, 20);
    }
    CBoardSystem& System() { return *global.m_boardSystem; }

    void OpenWindow()
    {
        dlg = std::make_unique<CKorvelDsoDlg>();
        dlg->InitDialog();
        ASSERT_EQ(System().GetBoardCount(), 2);
    }
    // The trigger tool by Configure > Trigger > Board n (1-based).
    CTriggerDlg* OpenTool(int boardNumber)
    {
        // The command counts boards from 0 and is only posted, so the window is looked up after
        // Settle(); callers check the result for null.
        dlg->PostCommand(cmd::ConfigureTrigger.At(static_cast<std::uint32_t>(boardNumber - 1)));
        Settle();
        return dlg->TriggerTool();
    }
    template <class T = QComboBox> T* Get(CTriggerDlg& tool, int id) { return tool.Control<T>(id); }
    static bool On(CTriggerDlg& tool, int id) { return tool.Item(id)->isEnabled(); }

    // Order matters: both scopes exist before the constructor body sets up the paths and go after
    // the window.
    ProgramFoldersScope folders;
    TempHome home;
    CGlobal& global = CGlobal::Instance();
    LogCapture log;
    std::unique_ptr<CKorvelDsoDlg> dlg;
};

} // namespace korvel::test
