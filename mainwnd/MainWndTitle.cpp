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
#include "display/Canvas.h"
#include "display/CanvasEngineHost.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/MainWindowCommands.h"
#include "mainwnd/TriggerMarkers.h"
#include "mainwnd/WindowTitle.h"
#include "platform/Tick.h"

namespace {

// The values are passed by position, so their order must match the fields of BoardTriggerFacts:
// the operation, then source and level of engine 1, then of engine 2.
BoardTriggerFacts TriggerFactsOf(const CBoard& board)
{
    const BOARD_SETTINGS record = board.GetSettings().GetRecord();
    return BoardTriggerFacts{record.TrigOperationID, record.TrigEngine1SourceID, record.TrigEngine1Level,
                             record.TrigEngine2SourceID, record.TrigEngine2Level};
}

// Null while no board system is open, so callers test it. The pointer does not own the system and
// goes stale when the system is replaced; fetch it again in each method instead of storing it.
CBoardSystem* System()
{
    return CGlobal::Instance().m_boardSystem.get();
}

} // namespace

// Gathers what is known into one WindowTitleFacts and leaves the wording to BuildWindowTitle and
// BuildBoardText. Each source may be absent (system, factory, driver library, canvas host), and
// the title is then built from the rest.
void CKorvelDsoDlg::UpdateTitle()
{
    const CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const CBoardSystem* system = System();
    WindowTitleFacts facts;
    facts.systemName = OpenSystemName();
    facts.systemId = static_cast<std::int32_t>(OpenSystemId());
    // An open system with at least one board decides the count; otherwise the configured count
    // stands in.
    facts.boardCount = system && system->GetBoardCount() > 0 ? system->GetBoardCount() : config.BoardCount;
    facts.viewMode = config.ViewMode;
    facts.productVersion = global.m_productVersionText;
    CBoardFactory* factory = global.GetBoardFactory(config.UseSimulator ? 1 : 0);
    // Serial numbers are asked for only when a factory exists and it is not the simulator.
    facts.hardware = factory && !factory->IsSimulator();
    if (facts.hardware)
        for (std::int32_t board = 1; board <= facts.boardCount; ++board) {
            // Boards are numbered from 1 for the factory, while the list starts at 0. An entry is
            // added whatever the call returns, so entry i belongs to board i + 1: with two boards,
            // board 2 is entry 1.
            std::string serial;
            factory->GetSerialNumberText(OpenSystemId(), static_cast<std::uint32_t>(board), serial);
            facts.serialNumbers.push_back(serial);
        }
    // A missing version must not stop the title from being set, so the exception ends here and
    // apiVersion keeps its initial value.
    try {
        facts.apiVersion = theDriverApi.GetApiVersion().text;
    } catch (const std::exception&) {
        // No driver library: the title leaves its version out.
    }
    // The text goes through a local and is copied only on success, so a failed query for board 1
    // leaves facts.cpldText as it was.
    std::string cpldText;
    std::uint32_t capability = 0;
    if (factory && factory->GetCpldVersion(OpenSystemId(), 1, cpldText, facts.cpldVersion, capability))
        facts.cpldText = cpldText;
    setWindowTitle(QString::fromStdString(BuildWindowTitle(facts)));
    if (m_canvasHost)
        m_canvasHost->systemDescription = BuildBoardText(facts);
}

void CKorvelDsoDlg::UpdateControls()
{
    m_frontPanel->UpdateRunControls(IsAcquisitionRunning());
    m_frontPanel->UpdateInputPanel();
    m_frontPanel->UpdateMathPanel();
    m_frontPanel->UpdateReferencePanel();
    m_frontPanel->update();
}

// Adds the tab colours to what UpdateControls does. Use it when a colour or a loaded reference may
// have changed, and UpdateControls when only values have.
void CKorvelDsoDlg::UpdateAllPanels()
{
    m_frontPanel->UpdateTabColors();
    UpdateControls();
}

void CKorvelDsoDlg::FillTimebaseCombo()
{
    m_frontPanel->FillTimebaseCombo();
}

// The panel tabs and the menu popups list the same channels, so they are rebuilt together. The
// board count falls back to config as in UpdateTitle.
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
    // Channels beyond the count are disabled so that none stays active without a tab. With a count
    // of 2 this starts at index 2, and a negative count starts at 0. Channels below the count keep
    // their state.
    for (int m = std::max(config.MathChannelCount, 0); m < CConfig::kMaxMathChannels; ++m)
        config.MathChannels[m].Disabled = true;
    m_mainCommands->Menu().RebuildMathPopups(config.MathChannelCount, config.FirstChannelLetter);
}

// References beyond the count lose their data and their file settings before the tabs and popups
// are rebuilt from the new count.
void CKorvelDsoDlg::BuildReferenceMenus()
{
    CConfig& config = CConfig::Instance();
    CBoardSystem* system = System();
    for (int r = std::max(config.ReferenceChannelCount, 0); r < CConfig::kMaxReferenceChannels; ++r) {
        // The samples can only be freed while a system is open, but the configuration record below
        // is reset in either case.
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

// No system, no such channel and a channel without data all answer false.
bool CKorvelDsoDlg::PanelReferenceHasData(int reference)
{
    CBoardSystem* system = System();
    const CReferenceChannel* channel = system ? system->GetReferenceChannel(reference) : nullptr;
    return channel && channel->IsLoaded();
}

// Persistence is cleared before the redraw, because traces kept from the old settings would
// otherwise stay under the new ones.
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

// Brings the canvas markers of one board's two trigger engines up to date. Without the board or
// the canvas it returns early, and the trigger tool is not refreshed either.
void CKorvelDsoDlg::UpdateTriggerMarkers(int board)
{
    CBoardSystem* system = System();
    const CBoard* b = system ? system->GetBoard(board) : nullptr;
    if (!b || !m_canvasObject)
        return;
    const auto markers = ComputeTriggerMarkers(CConfig::Instance(), board, TriggerFactsOf(*b));
    for (int e = 0; e < 2; ++e) {
        // Each board owns two consecutive markers: board 0 has 0 and 1, board 1 has 2 and 3. An
        // engine without a marker has its number cleared, or the old level would stay on screen.
        const int marker = 2 * board + e;
        if (const auto& m = markers[static_cast<std::size_t>(e)])
            m_canvasObject->SetTriggerLevelMarker(marker, m->channel, m->levelCode, m->levelPercent,
                                                  m->levelVolts, m->slope);
        else
            m_canvasObject->ClearTriggerLevelMarker(marker);
    }
    // PanelChanged answers this id by refreshing the trigger tool if it is open, so the tool and
    // the markers change together.
    PanelChanged(CFrontPanel::IDC_TRIGGER_SETTINGS, board);
}

// The colour depends on the trigger facts of all boards together, not on one board, so the list is
// collected again on each call.
void CKorvelDsoDlg::UpdateTriggerColor()
{
    std::vector<BoardTriggerFacts> facts;
    for (const CBoard* board : SystemBoards())
        facts.push_back(TriggerFactsOf(*board));
    if (m_canvasObject)
        m_canvasObject->SetTriggerColor(ComputeTriggerColor(CConfig::Instance(), facts));
}

void CKorvelDsoDlg::PanelClearPersistence()
{
    if (m_canvasObject)
        m_canvasObject->ClearPersistence();
}

void CKorvelDsoDlg::PanelUpdateHorizontalSpan()
{
    if (m_canvas)
        m_canvas->UpdateHorizontalSpan(false);
}

void CKorvelDsoDlg::PanelMarkScaleChange(int displayChannel)
{
    // The canvas marks the channel while its bit is set; its timer clears it.
    CConfig& config = CConfig::Instance();
    // The channel indexes ScaleChangeTick below, so negative values and the trigger engine traces
    // are turned away before anything is written.
    if (displayChannel < 0 || displayChannel >= CConfig::kFirstTriggerEngineTrace)
        return;
    config.ScaleChangeTick[displayChannel] = platform::GetTickCount();
    config.ScaleChangeMask |= 1u << (displayChannel % 32);
}
