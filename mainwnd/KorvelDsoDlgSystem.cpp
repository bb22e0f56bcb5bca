// The main window's side of the driver binding and the board system.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"

void CKorvelDsoDlg::LoadDriverBinding()
{
    // No binding yet: the library stays unloaded and the simulated boards open.
}

bool CKorvelDsoDlg::OpenBoardSystem()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    // A global state built without its board objects (tools, tests) has no system to open.
    if (!system)
        return true;
    if (!system->Open(nullptr))
        return false;
    // Without a canvas the engine has no parent window to tell when a run ends.
    if (CStateMachine* engine = system->GetEngine(); engine && !engine->MainWindow)
        engine->MainWindow = Handle();
    return true;
}

void CKorvelDsoDlg::CloseBoardSystem()
{
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
        system->Close();
}

std::uint32_t CKorvelDsoDlg::OpenSystemId() const
{
    if (const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
        system && system->GetBoardCount() > 0)
        return system->GetSystemId();
    const std::int32_t id = CConfig::Instance().SystemId;
    return id < 1 ? 1u : static_cast<std::uint32_t>(id);
}

std::string CKorvelDsoDlg::OpenSystemName() const
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system ? system->GetSystemName() : std::string();
}

int CKorvelDsoDlg::MasterBoardIndex() const
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const CBoard* master = system ? system->GetMasterBoard() : nullptr;
    return master ? master->GetBoardIndex() : 0;
}
