// The openers of the math and reference channels' tool windows and the channel commands of the canvas context
// menu: one scale step, Disable toggled, and the other inputs disabled or enabled, on the channel the canvas
// stored in ContextChannel (0..63 inputs, 64..71 math, 72..79 reference channels).
#include "mainwnd/KorvelDsoDlg.h"

#include "analysis/ReferenceChannel.h"
#include "analysis/ui/MathDlg.h"
#include "analysis/ui/ReferenceDlg.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "mainwnd/BoardRearm.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/ToolWindowPosition.h"
#include "mainwnd/VerticalDlg.h"

namespace {

// Trace indices are one continuous range, and subtracting the first index of a group gives the
// position in it: trace 66 is math channel 2, trace 74 is reference channel 2.
constexpr int kFirstMath = 64;
constexpr int kFirstReference = 72;
constexpr int kTraces = 80;
constexpr int kLastScaleRow = 12; // 20 V per division

CBoardSystem* ChannelSystem()
{
    return CGlobal::Instance().m_boardSystem.get();
}

// Every board of the system re-derives its channel parameters.
void RearmAllBoards()
{
    CBoardSystem* system = ChannelSystem();
    const int boards = CConfig::Instance().BoardCount;
    // Without an open system the loop condition fails at once and nothing is rearmed.
    for (int b = 0; system && b < boards; ++b)
        RearmBoard(system->GetBoard(b), kRearmChannel);
}

} // namespace

void CKorvelDsoDlg::InstallChannelCommands()
{
    // The id's offset from the start of the range is the channel index, so the ids of a range must
    // stay consecutive and in channel order.
    MapCommandRange(cmd::ConfigureMath.first, cmd::ConfigureMath.last, [this](std::uint32_t id) {
        OpenMathDlg(static_cast<int>(id - cmd::ConfigureMath.first));
    });
    // The selection is read when the command runs, not when it is installed, so the dialog follows
    // the panel's current choice.
    MapCommand(cmd::PanelMathSettings, [this] { OpenMathDlg(m_frontPanel->m_nSelectedMath); });
    MapCommandRange(cmd::ConfigureReference.first, cmd::ConfigureReference.last, [this](std::uint32_t id) {
        OpenReferenceDlg(static_cast<int>(id - cmd::ConfigureReference.first));
    });
    MapCommand(cmd::PanelReferenceSettings, [this] { OpenReferenceDlg(m_frontPanel->m_nSelectedReference); });
    // Steps are table rows, and increasing the vertical scale moves one row towards the start of
    // the table, hence -1.
    MapCommand(cmd::ContextIncreaseVertical, [this] { StepContextScale(-1); });
    MapCommand(cmd::ContextDecreaseVertical, [this] { StepContextScale(1); });
    MapCommand(cmd::ContextDisable, [this] { OnToggleContextChannel(); });
    MapCommand(cmd::ContextDisableOtherInputs, [this] { OnDisableOtherInputs(); });
    MapCommand(cmd::ContextEnableOtherInputs, [this] { OnEnableOtherInputs(); });
}

CReferenceDlg* CKorvelDsoDlg::ReferenceTool() const
{
    return OpenTool<CReferenceDlg>();
}

// One reference dialog serves all channels. An open one is raised and switched to the requested
// channel, otherwise a new one is made. An index out of range does nothing.
void CKorvelDsoDlg::OpenReferenceDlg(int reference)
{
    if (reference < 0 || reference >= CConfig::kMaxReferenceChannels)
        return;
    if (CReferenceDlg* open = ReferenceTool(); RaiseTool(open)) {
        open->SelectChannel(reference);
        return;
    }
    CReferenceDlg* dlg = MakeTool<CReferenceDlg>(this);
    // The channel is set before StartTool, so the dialog already knows it when it starts.
    // StartTool is also called when MakeTool gave null, together with the text for that failure.
    if (dlg)
        dlg->SelectedChannel = reference;
    StartTool(dlg, "ReferenceDlg", "[476] New CReferenceDlg failed");
}

void CKorvelDsoDlg::ReferenceUpdateAllPanels()
{
    UpdateAllPanels();
}

void CKorvelDsoDlg::ReferenceSettingsChanged()
{
    OnReferenceSettingsChanged();
}

void CKorvelDsoDlg::ReferenceRefreshDisplay()
{
    RefreshDisplay();
}

// Null when no system is open, so callers must test the result.
CReferenceChannel* CKorvelDsoDlg::ReferenceChannel(int k)
{
    CBoardSystem* system = ChannelSystem();
    return system ? system->GetReferenceChannel(k) : nullptr;
}

// Moves the context channel's scale by step rows and lets ApplyChannelScale carry out the rest. An
// index outside 0..79 or a trace without a record does nothing.
void CKorvelDsoDlg::StepContextScale(int step)
{
    const int n = CGlobal::Instance().ContextChannel.load();
    CChannelConfig* record = n >= 0 && n < kTraces ? CConfig::Instance().GetTrace(n) : nullptr;
    if (!record)
        return;
    const int row = record->VoltsPerDivListItem + step;
    // Steps past either end are ignored, not wrapped: from row 12 a step of 1 gives 13 and returns
    // with the record unchanged.
    if (row < 0 || row > kLastScaleRow)
        return;
    record->VoltsPerDivListItem = row;
    ApplyChannelScale(n);
}

// Turns the record's scale row into volts per division and updates whatever shows the trace. The
// row must be stored in the record first, and a row outside the table leaves everything as it was.
void CKorvelDsoDlg::ApplyChannelScale(int n)
{
    CConfig& config = CConfig::Instance();
    CChannelConfig* record = config.GetTrace(n);
    const CArrayIdValue<double>& table = CGlobal::Instance().VoltsDivTable;
    if (!record || record->VoltsPerDivListItem < 0 ||
        static_cast<std::size_t>(record->VoltsPerDivListItem) >= table.size())
        return;
    record->VoltsPerDivision = table[static_cast<std::size_t>(record->VoltsPerDivListItem)].m_value;
    // References are tested first because their indices also satisfy the math test below.
    if (n >= kFirstReference) {
        // The panel shows one channel of each kind at a time, so it is refreshed only if it shows
        // this one. The open tool is held to the same rule.
        if (n - kFirstReference == m_frontPanel->m_nSelectedReference)
            m_frontPanel->UpdateReferencePanel();
        if (CReferenceDlg* tool = ReferenceTool(); tool && tool->ShownChannel() == n - kFirstReference)
            tool->FillChannelCombo();
    } else if (n >= kFirstMath) {
        if (n - kFirstMath == m_frontPanel->m_nSelectedMath)
            m_frontPanel->UpdateMathPanel();
        if (CMathDlg* tool = MathTool(); tool && tool->ShownChannel() == n - kFirstMath)
            tool->FillChannelCombo();
    } else {
        if (n == m_frontPanel->m_nSelectedInput)
            m_frontPanel->UpdateInputPanel();
        // The range has to follow the new scale before the board is rearmed below, since rearming
        // derives the channel parameters again.
        if (record->SetRangeFromScale)
            SetRangeFromScale(n);
        PanelMarkScaleChange(n);
        CBoardSystem* system = ChannelSystem();
        // At least 1, so that a zero count cannot divide by zero. With 2 channels per board, input
        // 5 belongs to board 2, and that board alone is rearmed.
        const int perBoard = std::max(config.ChannelsPerBoard, 1);
        RearmBoard(system ? system->GetBoard(n / perBoard) : nullptr, kRearmChannel);
        if (CVerticalDlg* tool = VerticalTool(); tool && tool->ChannelIndex == n)
            tool->Refresh();
    }
    // Traces kept from the old scale no longer match the new one, so persistence is cleared before
    // the redraw.
    PanelClearPersistence();
    RefreshDisplay();
}

void CKorvelDsoDlg::OnToggleContextChannel()
{
    const int n = CGlobal::Instance().ContextChannel.load();
    CChannelConfig* record = n >= 0 && n < kTraces ? CConfig::Instance().GetTrace(n) : nullptr;
    if (!record)
        return;
    // Unlike the panel's Disable box, the board keeps its channel set until the next run.
    record->Disabled = !record->Disabled;
    // Inputs are below 64, references from 72 up, and what remains is math (64..71). The panel is
    // updated whichever channel it shows, while an open tool is refilled only when it shows this
    // one.
    if (n < kFirstMath) {
        m_frontPanel->UpdateInputPanel();
        if (CVerticalDlg* tool = VerticalTool(); tool && tool->ChannelIndex == n)
            tool->Refresh();
    } else if (n >= kFirstReference) {
        m_frontPanel->UpdateReferencePanel();
        if (CReferenceDlg* tool = ReferenceTool(); tool && tool->ShownChannel() == n - kFirstReference)
            tool->FillChannelCombo();
    } else {
        m_frontPanel->UpdateMathPanel();
        if (CMathDlg* tool = MathTool(); tool && tool->ShownChannel() == n - kFirstMath)
            tool->FillChannelCombo();
    }
    PanelClearPersistence();
    RefreshDisplay();
}

// Works on inputs only: with a math or reference channel as context it returns without a change.
void CKorvelDsoDlg::OnDisableOtherInputs()
{
    CConfig& config = CConfig::Instance();
    const int n = CGlobal::Instance().ContextChannel.load();
    if (n < 0 || n >= config.ChannelCount)
        return;
    // The context channel is enabled as well, even if it was disabled before. With 4 inputs and n
    // = 2, inputs 0, 1 and 3 are disabled and 2 is enabled.
    for (int i = 0; i < config.ChannelCount; ++i)
        if (CChannelConfig* record = config.GetTrace(i))
            record->Disabled = i != n;
    // The channel set can change on several boards at once, so all of them are rearmed, after the
    // loop has finished with the records.
    RearmAllBoards();
    m_frontPanel->UpdateInputPanel();
    PanelClearPersistence();
    RefreshDisplay();
}

void CKorvelDsoDlg::OnEnableOtherInputs()
{
    CConfig& config = CConfig::Instance();
    const int n = CGlobal::Instance().ContextChannel.load();
    // The index serves only to turn away math and reference channels. The loop below enables each
    // input that has a record, the context channel included.
    if (n > 63)
        return;
    for (int i = 0; i < config.ChannelCount; ++i)
        if (CChannelConfig* record = config.GetTrace(i))
            record->Disabled = false;
    RearmAllBoards();
    m_frontPanel->UpdateInputPanel();
    PanelClearPersistence();
    RefreshDisplay();
}
