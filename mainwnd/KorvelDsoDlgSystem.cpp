// The main window's side of the driver binding, the board system and the engine, and the
// refreshes that follow an opened system.
#include "mainwnd/KorvelDsoDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/ResString.h"
#include "mainwnd/WindowTitle.h"
#include "platform/Format.h"
#include "platform/RegistryStore.h"

#include <QWidget>

namespace {

CBoardSystem* BoardSystem()
{
    return CGlobal::Instance().m_boardSystem.get();
}

CStateMachine* Engine()
{
    CBoardSystem* system = BoardSystem();
    return system ? system->GetEngine() : nullptr;
}

} // namespace

void CKorvelDsoDlg::LoadDriverBinding()
{
    // A missing library leaves the binding unloaded: the simulated boards open.
    // The register-access code is a setting of the user's registry beside the driver's trace
    // switch; without it the driver's own code.
    theDriverApi.SetRegisterAccessCode(
        platform::RegistryStore()
            .GetDword(CDriverApi::kTraceKey, CDriverApi::kRegisterAccessCodeValue)
            .value_or(CDriverApi::kRegisterAccessCode));
    theDriverApi.Load();
}

bool CKorvelDsoDlg::OpenBoardSystem()
{
    // The program's owner always makes one; a process without it has no boards to open.
    CBoardSystem* system = BoardSystem();
    if (!system)
        return false;
    if (!system->Open(m_canvas))
        return false;
    // Without a canvas the engine has no window of its own to report to: the main window is it.
    if (CStateMachine* engine = system->GetEngine(); engine && !engine->MainWindow)
        engine->MainWindow = Handle();
    return true;
}

void CKorvelDsoDlg::CloseBoardSystem()
{
    if (CBoardSystem* system = BoardSystem())
        system->Close();
}

std::uint32_t CKorvelDsoDlg::OpenSystemId() const
{
    const CBoardSystem* system = BoardSystem();
    return system ? system->GetSystemId() : 0;
}

std::string CKorvelDsoDlg::OpenSystemName() const
{
    const CBoardSystem* system = BoardSystem();
    return system ? system->GetSystemName() : std::string();
}

const CBoardConfig* CKorvelDsoDlg::MasterRecord() const
{
    const CBoardSystem* system = BoardSystem();
    return system ? system->GetMasterRecord() : nullptr;
}

bool CKorvelDsoDlg::IsAcquisitionRunning() const
{
    const CStateMachine* engine = Engine();
    return engine && engine->Running.load() != 0;
}

bool CKorvelDsoDlg::StopAcquisition(std::uint32_t pendingCommand, intptr_t pendingValue)
{
    CStateMachine* engine = Engine();
    return engine && engine->Stop(pendingCommand, pendingValue);
}

void CKorvelDsoDlg::RefreshDisplay()
{
    if (CStateMachine* engine = Engine())
        engine->Refresh(false);
}
