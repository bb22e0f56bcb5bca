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
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/WindowTitle.h"
#include "platform/Format.h"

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

// --- the front panel's host ---

std::vector<CBoard*> CKorvelDsoDlg::PanelBoards()
{
    std::vector<CBoard*> boards;
    if (const CBoardSystem* system = BoardSystem())
        for (int i = 0; i < system->GetBoardCount(); ++i)
            boards.push_back(system->GetBoard(i));
    return boards;
}

void CKorvelDsoDlg::PanelClearPersistence() {}
void CKorvelDsoDlg::PanelUpdateHorizontalSpan() {}
void CKorvelDsoDlg::PanelMarkScaleChange(int /*displayChannel*/) {}

bool CKorvelDsoDlg::PanelForceTrigger()
{
    CBoardSystem* system = BoardSystem();
    return system && system->ForceTrigger();
}

bool CKorvelDsoDlg::PanelReferenceHasData(int /*reference*/)
{
    return false;
}

void CKorvelDsoDlg::PanelChanged(int /*controlId*/, int /*channel*/) {}

// --- refreshes after an opened system ---

void CKorvelDsoDlg::UpdateTitle()
{
    const CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    WindowTitleFacts facts;
    facts.systemName = OpenSystemName();
    facts.systemId = static_cast<std::int32_t>(OpenSystemId());
    facts.boardCount = config.BoardCount;
    facts.viewMode = config.ViewMode;
    facts.productVersion = global.m_productVersionText;
    CBoardFactory* factory = global.GetBoardFactory(config.UseSimulator ? 1 : 0);
    facts.hardware = factory && !factory->IsSimulator();
    if (facts.hardware)
        for (std::int32_t board = 1; board <= facts.boardCount; ++board) {
            std::string serial;
            factory->GetSerialNumberText(OpenSystemId(), static_cast<std::uint32_t>(board), serial);
            facts.serialNumbers.push_back(serial);
        }
    try {
        facts.apiVersion = theDriverApi.GetApiVersion().text;
    } catch (const std::exception&) {
        // No driver library: the title leaves its version out.
    }
    std::string cpldText;
    std::uint32_t capability = 0;
    if (factory && factory->GetCpldVersion(OpenSystemId(), 1, cpldText, facts.cpldVersion, capability))
        facts.cpldText = cpldText;
    setWindowTitle(QString::fromStdString(BuildWindowTitle(facts)));
}

void CKorvelDsoDlg::UpdateControls()
{
    m_frontPanel->UpdateRunControls(IsAcquisitionRunning());
    m_frontPanel->UpdateInputPanel();
    m_frontPanel->UpdateMathPanel();
    m_frontPanel->UpdateReferencePanel();
    m_frontPanel->update();
}

void CKorvelDsoDlg::UpdateAllPanels()
{
    m_frontPanel->UpdateTabColors();
    UpdateControls();
}

void CKorvelDsoDlg::FillTimebaseCombo()
{
    m_frontPanel->FillTimebaseCombo();
}

void CKorvelDsoDlg::BuildInputMenus()
{
    m_frontPanel->BuildInputTabs();
    const CConfig& config = CConfig::Instance();
    m_mainCommands->Menu().RebuildInputPopups(config.ChannelCount, config.BoardCount);
}

void CKorvelDsoDlg::BuildMathMenus()
{
    m_frontPanel->BuildMathTabs();
    const CConfig& config = CConfig::Instance();
    m_mainCommands->Menu().RebuildMathPopups(config.MathChannelCount, config.FirstChannelLetter);
}

void CKorvelDsoDlg::BuildReferenceMenus()
{
    m_frontPanel->BuildReferenceTabs();
    const CConfig& config = CConfig::Instance();
    m_mainCommands->Menu().RebuildReferencePopups(config.ReferenceChannelCount, config.FirstReferenceLetter);
}

void CKorvelDsoDlg::OrderPanelControls()
{
    m_frontPanel->OrderPanelControls();
}

void CKorvelDsoDlg::UpdateSampleRate() {}
void CKorvelDsoDlg::SetRangeFromScale(int /*channel*/) {}
void CKorvelDsoDlg::UpdateTriggerMarkers(int /*board*/) {}
void CKorvelDsoDlg::UpdateTriggerColor() {}
void CKorvelDsoDlg::UpdateOpenToolWindows() {}
