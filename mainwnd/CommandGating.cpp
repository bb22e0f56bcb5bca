/*
 * Decides how a command's menu or toolbar item appears, enabled, checked or relabelled, from the
 * state read through ICommandState. ApplyCommandRule tries the id ranges first and then the single
 * ids in its switch. It returns false, with the item untouched, when the board or channel a rule
 * depends on does not exist. Ids without a rule return true and are left as they are.
 */
#include "mainwnd/CommandGating.h"

#include "core/LogFile.h"
#include "core/ResString.h"
#include "resources/StringIds.h"

namespace {

// One index space covers all channels: inputs are 0 to 63, math channels 64 to 71 and references
// 72 to 79.
constexpr int kDisplayChannels = 80;
constexpr int kFirstMath = 64;
constexpr int kFirstReference = 72;
constexpr std::uint32_t kDebugDataVerification = 0x80;

bool IsDisplayChannel(int channel)
{
    return channel >= 0 && channel < kDisplayChannels;
}

bool IdleWithCapture(const ICommandState& s)
{
    // Shared by commands that work on a finished capture: there must be data, and no run that
    // could replace it.
    return !s.Running() && s.HaveDisplayData();
}

// Whether an input other than the context one, below the channel count, is (not) disabled.
bool OtherInputWithState(const ICommandState& s, int context, bool disabled)
{
    // Stops at kFirstMath even for a larger count, so a math or reference channel never counts as
    // another input.
    for (int k = 0; k < s.ChannelCount() && k < kFirstMath; ++k)
        if (k != context && s.ChannelDisabled(k) == disabled)
            return true;
    return false;
}

bool MasterRule(const std::optional<bool>& ability, const char* missingLine, const ICommandState& s,
                platform::CmdUI& ui)
{
    // An empty optional means there was no board to ask, which is logged and reported as false. A
    // board that lacks the ability gives a greyed item and true.
    if (!ability) {
        LogPrintf(missingLine);
        return false;
    }
    ui.Enable(!s.Running() && *ability);
    return true;
}

} // namespace

// Maps the three cursor ranges onto the common channel index: the third id of CursorsMath gives 64
// + 2 = 66. Ids outside them give -1, which ApplyCommandRule takes as "not a cursor command".
int CursorCommandChannel(cmd::Id id)
{
    if (cmd::CursorsInput.Contains(id))
        return static_cast<int>(id - cmd::CursorsInput.first);
    if (cmd::CursorsMath.Contains(id))
        return kFirstMath + static_cast<int>(id - cmd::CursorsMath.first);
    if (cmd::CursorsReference.Contains(id))
        return kFirstReference + static_cast<int>(id - cmd::CursorsReference.first);
    return -1;
}

bool ApplyCommandRule(cmd::Id id, const ICommandState& s, platform::CmdUI& ui)
{
    using namespace cmd;

    // A disabled channel's item is greyed but still shows its check mark, as the two states are
    // set separately.
    if (const int channel = CursorCommandChannel(id); channel >= 0) {
        ui.Enable(!s.ChannelDisabled(channel));
        ui.SetCheck(s.ChannelShowsCursors(channel) ? 1 : 0);
        return true;
    }
    if (ContextSaveAsReference.Contains(id)) {
        ui.Enable(IdleWithCapture(s));
        return true;
    }
    if (MeterHighlight.Contains(id)) {
        // Works like a radio group: the item whose offset in the range equals the meter type is
        // checked, the others are cleared.
        ui.SetCheck(static_cast<int>(id - MeterHighlight.first) == s.MeterType() ? 1 : 0);
        return true;
    }
    if (ToolsCoprocessor.Contains(id)) {
        const int board = static_cast<int>(id - ToolsCoprocessor.first);
        // The range can hold more ids than there are boards; an id past the last board has nothing
        // to ask about.
        if (board >= s.BoardCount())
            return false;
        ui.Enable(s.BoardHasCoprocessor(board));
        return true;
    }

    switch (id) {
    case ContextStart:
    case GraticuleStart:
    case ToolsBenchmarkDisk:
        ui.Enable(!s.Running());
        return true;
    case ContextStop:
    case GraticuleStop:
        ui.Enable(s.Running());
        return true;
    case EditCopyScreen:
    case EditClearAcquisition:
    case FileSaveAs:
    case ContextBrowseRecords:
    case GraticuleBrowseRecords:
        ui.Enable(IdleWithCapture(s));
        return true;
    case ViewBrowseRecords:
        // Browsing needs somewhere to go, so a single record is not enough.
        ui.Enable(IdleWithCapture(s) && s.RecordCount() >= 2);
        return true;
    case FilePrint:
        ui.Enable(s.PrinterPresent() && !s.Running());
        return true;
    case ViewBrowseFile:
        ui.Enable(!s.Running() && s.CaptureFileKnown());
        return true;
    case ContextShowCursors: {
        const int channel = s.ContextChannel();
        // Without a valid context channel there is no cursor state to show, so the item is left
        // alone. ContextDisable greys its item in the same situation.
        if (!IsDisplayChannel(channel))
            return false;
        ui.SetCheck(s.ChannelShowsCursors(channel) ? 1 : 0);
        return true;
    }
    case ContextDisable:
        ui.Enable(IsDisplayChannel(s.ContextChannel()));
        return true;
    case ContextDisableOtherInputs:
    case ContextEnableOtherInputs: {
        const int channel = s.ContextChannel();
        // "Other inputs" has a meaning only when the context channel is itself an input, so math
        // and reference channels are turned away.
        if (channel < 0 || channel >= kFirstMath)
            return false;
        // Disabling others needs another enabled input; enabling needs another disabled one.
        ui.Enable(OtherInputWithState(s, channel, id == ContextEnableOtherInputs));
        return true;
    }
    case CursorsHideVertical: {
        // Checked when no channel of any kind shows vertical cursors; the loop ends at the first
        // one that does.
        bool any = false;
        for (int k = 0; k < kDisplayChannels && !any; ++k)
            any = s.ChannelShowsCursors(k);
        ui.SetCheck(any ? 0 : 1);
        return true;
    }
    case CursorsShowHorizontal:
        // The text names what the command will do next, so it is the opposite of the present
        // state.
        ui.SetText(LoadResString(s.HorizontalCursorsShown() ? sid::HideHorizontalCursors
                                                            : sid::ShowHorizontalCursors));
        return true;
    case ContextShowHorizontalCursors:
    case GraticuleHorizontalCursors:
        ui.SetCheck(s.HorizontalCursorsShown() ? 1 : 0);
        return true;
    case ViewFullScreen:
    case GraticuleFullScreen:
        ui.SetCheck(s.FullScreen() ? 1 : 0);
        return true;
    case ViewOscilloscope:
        ui.SetCheck(s.ViewMode() == 0 ? 1 : 0);
        return true;
    case ViewSpectrum:
        ui.SetCheck(s.ViewMode() == 1 ? 1 : 0);
        return true;
    case ViewVoltmeter:
        ui.SetCheck(s.ViewMode() == 2 ? 1 : 0);
        return true;
    case ToolsCoprocessorSelected: {
        const int board = s.SelectedBoard();
        // The selection is checked at both ends because it comes from the state, not from an id
        // range that starts at 0.
        if (board < 0 || board >= s.BoardCount())
            return false;
        ui.Enable(s.BoardHasCoprocessor(board));
        return true;
    }
    case ContextConfigureActivePlugin:
        ui.Enable(s.PluginsEnabled() && s.SelectedPluginConfigurable());
        return true;
    case ToolsAcquireToFile:
        return MasterRule(s.MasterSupportsPixfold(),
                          "CKorvelDsoDlg::OnUpdateToolsAcquireToFile() could not retrieve board\n", s, ui);
    case ToolsStreamToDisk:
        return MasterRule(s.MasterSupportsAutoDma(),
                          "CKorvelDsoDlg::OnUpdateToolsAutodmaToFile() could not retrieve board\n", s, ui);
    case ToolsStreamToMemory:
        // An unknown capability counts as missing: the item is greyed without a log line, unlike
        // in MasterRule.
        ui.Enable(!s.Running() && s.MasterStreamingCapable().value_or(false));
        return true;
    case ToolsBenchmarkBus:
        ui.Enable(!s.Running() && s.BenchmarkCapable());
        return true;
    case ToolsDataVerification:
    case ToolsPulseMeasurement:
        // Both tools depend on the same debug flag and stay greyed without it, even when idle.
        ui.Enable((s.DebugFlags() & kDebugDataVerification) != 0 && !s.Running());
        return true;
    case TriggerSweep:
        ui.Enable(s.SweepEnabled());
        return true;
    case HelpRemoteSupport:
        ui.Enable(s.RemoteSupportFound());
        return true;
    case ToolsApiTrace:
        ui.Enable(s.ApiLibraryLoaded());
        // The label follows the tracing state even while the item is greyed because the library is
        // not loaded.
        ui.SetText(LoadResString(s.ApiTraceOn() ? sid::StopApiLogging : sid::StartApiLogging));
        return true;
    case ToolsApiLogView:
        ui.Enable(s.ApiLogExists());
        return true;
    default:
        return true;
    }
}
