// The window title, the front panel's refreshes, the tabs that list the system's channels and
// the canvas's trigger markers.
#include "mainwnd/KorvelDsoDlg.h"

#include "analysis/ReferenceChannel.h"
#include "board/Board.h"
#include "board/BoardFactory.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "core/Config.h"
#include "core/Global.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/WindowTitle.h"

namespace {

CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

} // namespace

void CKorvelDsoDlg::UpdateTitle()
{
    const CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = System();
    WindowTitleFacts facts;
    facts.systemName = OpenSystemName();
    facts.systemId = static_cast<std::int32_t>(OpenSystemId());
    facts.boardCount = system && system->GetBoardCount() > 0 ? system->GetBoardCount() : config.BoardCount;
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
    const CBoardSystem* system = System();
    const int boards = system && system->GetBoardCount() > 0 ? system->GetBoardCount() : config.BoardCount;
    m_mainCommands->Menu().RebuildInputPopups(config.ChannelCount, boards);
}

void CKorvelDsoDlg::BuildMathMenus()
{
    m_frontPanel->BuildMathTabs();
    CConfig& config = CConfig::Instance();
    for (int m = std::max(config.MathChannelCount, 0); m < CConfig::kMaxMathChannels; ++m)
        config.MathChannels[m].Disabled = true;
    m_mainCommands->Menu().RebuildMathPopups(config.MathChannelCount, config.FirstChannelLetter);
}

void CKorvelDsoDlg::BuildReferenceMenus()
{
    CConfig& config = CConfig::Instance();
    CBoardSystem* system = System();
    for (int r = std::max(config.ReferenceChannelCount, 0); r < CConfig::kMaxReferenceChannels; ++r) {
        if (CReferenceChannel* reference = system ? system->GetReferenceChannel(r) : nullptr)
            reference->Free();
        CReferenceChannelConfig& record = config.ReferenceChannels[r];
        record.Disabled = true;
        record.Path.clear();
        record.HaveFileParams = false;
    }
    m_frontPanel->BuildReferenceTabs();
    m_mainCommands->Menu().RebuildReferencePopups(config.ReferenceChannelCount, config.FirstReferenceLetter);
}

void CKorvelDsoDlg::OrderPanelControls()
{
    m_frontPanel->OrderPanelControls();
}

bool CKorvelDsoDlg::PanelReferenceHasData(int reference)
{
    CBoardSystem* system = System();
    const CReferenceChannel* channel = system ? system->GetReferenceChannel(reference) : nullptr;
    return channel && channel->IsLoaded();
}

void CKorvelDsoDlg::OnMathSettingsChanged()
{
    m_frontPanel->UpdateMathPanel();
    PanelClearPersistence();
    RefreshDisplay();
}

void CKorvelDsoDlg::OnReferenceSettingsChanged()
{
    UpdateAllPanels();
    PanelClearPersistence();
    RefreshDisplay();
}

// The canvas is not part of the window yet: its markers, colours, persistence and highlights
// wait for it.
void CKorvelDsoDlg::UpdateTriggerMarkers(int /*board*/) {}
void CKorvelDsoDlg::UpdateTriggerColor() {}
void CKorvelDsoDlg::PanelClearPersistence() {}
void CKorvelDsoDlg::PanelUpdateHorizontalSpan() {}
void CKorvelDsoDlg::PanelMarkScaleChange(int /*displayChannel*/) {}
void CKorvelDsoDlg::PanelChanged(int /*controlId*/, int /*channel*/) {}
void CKorvelDsoDlg::UpdateOpenToolWindows() {}
