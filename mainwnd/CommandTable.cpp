/*
 * Holds the command table as constant data and finds the row for an id. The rows are built by
 * three helpers: One for a single command, Block for a run of ids told apart by index, and As for
 * a second way to a command that has its own row. They are sorted by first id because
 * FindCommandRow does a binary search, and a compile-time check keeps that order. The router uses
 * the result for registration, dispatch, re-issue and menu state, so an id without a row here is
 * unknown to all of them.
 */
#include "mainwnd/CommandTable.h"

#include "core/ConfigList.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace cmd;
using A = CommandArea;
using I = CommandIndex;

// Short names for the source bits, joined with | in the rows: M | K is 0x01 | 0x04 = 0x05. The
// main menu, context menu and key bits decide whether the router installs an update rule, so a row
// with P | S gets none, while M | S does.
constexpr std::uint8_t M = CommandSource::MainMenu;
constexpr std::uint8_t C = CommandSource::ContextMenu;
constexpr std::uint8_t K = CommandSource::Key;
constexpr std::uint8_t P = CommandSource::Panel;
constexpr std::uint8_t S = CommandSource::Sent;
// For a command that stops a run and then comes back under its own id: 0x01 | 0x02 = 0x03. The
// Reissued half is what lets ReissuePending dispatch it after the stop. The stop itself happens
// when the command's work is registered with HandleStopped, so the flag and the registration have
// to agree.
constexpr std::uint8_t Deferred = CommandFlag::StopsRun | CommandFlag::Reissued;

// Both ends get the same id, which is what the router's registration of a single command looks
// for. With pending left at 0, PendingId returns the id itself, so a stop made for this command
// brings the same command back.
constexpr CommandRow One(Id id, A area, std::uint8_t sources, std::uint8_t flags = 0, Id pending = 0)
{
    return {id, id, I::None, area, sources, flags, 0, pending};
}

// The whole range shares one handler, stored under range.first, and the index is the id minus
// range.first: the third id of a block gives index 2. The index kind selects the count the router
// checks that number against before it calls the handler.
constexpr CommandRow Block(IdRange range, I index, A area, std::uint8_t sources, std::uint8_t flags = 0,
                           Id pending = 0)
{
    return {range.first, range.last, index, area, sources, flags, 0, pending};
}

// A second way to the same command: the same handler, and the same stop for a run.
constexpr CommandRow As(Id id, Id target, A area, std::uint8_t sources)
{
    // Flags and pending stay 0 because the router replaces the id with target before running
    // anything, and the handler found there brings its own stop. The target must be a row with
    // sameAs 0, as the router follows one step: a second way that pointed at another second way
    // would find no handler unless the middle row had one.
    return {id, id, I::None, area, sources, 0, target, 0};
}

// A new row goes where its id falls in numeric order, not beside related commands; the group
// remarks inside the table follow the id bands. A row whose pending id differs from its own relies
// on that other command to come back: RecentFiles carries SettingsLoadRecent and
// ToolsRepeatCalibration carries ToolsBoardCalibration, and both of those rows have the Reissued
// flag. Changing the flags of either target therefore also affects the rows that borrow its id.
constexpr CommandRow kRows[] = {
    One(BoardInformation, A::ToolLaunchers, K),

    // Front panel of dialog 102.
    One(PanelInputSettings, A::ChannelCommands, P),
    One(PanelMathSettings, A::ChannelCommands, P),
    One(PanelInputMinus, A::FrontPanel, P),
    One(PanelMathMinus, A::FrontPanel, P),
    One(PanelTimebaseMinus, A::FrontPanel, P),
    One(PanelReferenceMinus, A::FrontPanel, P),
    One(PanelForceTrigger, A::FrontPanel, P),
    As(PanelHorizontalSettings, ConfigureHorizontal, A::ToolLaunchers, P),
    One(PanelInputPlus, A::FrontPanel, P),
    One(PanelTriggerSettings, A::ChannelCommands, P),
    As(PanelAcquireSettings, ConfigureAcquire, A::ToolLaunchers, P),
    One(PanelMathPlus, A::FrontPanel, P),
    One(PanelTimebasePlus, A::FrontPanel, P),
    One(PanelReferencePlus, A::FrontPanel, P),
    One(PanelReferenceSettings, A::ChannelCommands, P),
    One(Run, A::RunControl, P | S),
    One(Stop, A::RunControl, P | S),
    One(PanelDisableInput, A::FrontPanel, P),
    One(PanelDisableMath, A::FrontPanel, P),
    One(PanelDisableReference, A::FrontPanel, P),
    One(PanelInputScale, A::FrontPanel, P),
    One(PanelMathScale, A::FrontPanel, P),
    One(PanelTimebase, A::FrontPanel, P),
    One(PanelReferenceScale, A::FrontPanel, P),
    One(PanelTriggerMode, A::FrontPanel, P),
    One(PanelSimulator, A::ToolLaunchers, P),

    One(Restart, A::Lifecycle, S, Deferred),
    One(RestartAlternate, A::Lifecycle, S, CommandFlag::Reissued),

    // File, edit, configure and help.
    One(FileOpen, A::DataFiles, M | K | S, Deferred),
    One(CursorsHideVertical, A::NavigationAndCursors, M | K),
    One(CursorsShowHorizontal, A::NavigationAndCursors, M | K),
    One(SettingsLoad, A::ViewSettingsOutput, M | S, Deferred),
    One(SettingsLoadRecent, A::ViewSettingsOutput, M | S, Deferred),
    One(SettingsLoadDefault, A::ViewSettingsOutput, M | S, Deferred),
    One(SettingsSave, A::ViewSettingsOutput, M),
    One(SettingsSaveAs, A::ViewSettingsOutput, M),
    One(HelpAbout, A::HelpAndSmallDialogs, M),
    // Opens its dialog during a run too: only a changed system stops the run, for the reopen.
    One(ConfigureSystem, A::ToolLaunchers, M | S),
    One(ConfigureHorizontal, A::ToolLaunchers, M),
    One(ConfigureAcquire, A::ToolLaunchers, M),
    One(FileExit, A::Lifecycle, M | S, Deferred),
    // Applies the new plugin set first; a run it stops is followed by a fresh one.
    One(ConfigurePlugins, A::ToolLaunchers, M),
    One(AdvancedOptions, A::ToolLaunchers, S),
    One(EditCopyScreen, A::ViewSettingsOutput, M | K | S, Deferred),
    One(EditClearAcquisition, A::ViewSettingsOutput, M | K),
    One(ConfigurePreferences, A::ToolLaunchers, M | K),
    Block(ConfigureInput, I::InputChannel, A::ChannelCommands, M),
    Block(ConfigureMath, I::MathChannel, A::ChannelCommands, M),
    Block(ConfigureReference, I::ReferenceChannel, A::ChannelCommands, M),
    Block(ConfigureTrigger, I::Board, A::ChannelCommands, M | S),
    Block(CursorsInput, I::InputChannel, A::NavigationAndCursors, M | K),
    Block(CursorsMath, I::MathChannel, A::NavigationAndCursors, M | K),
    Block(CursorsReference, I::ReferenceChannel, A::NavigationAndCursors, M | K),

    // View and context menu. Browse Records and Save As refuse to run during a run
    // themselves; they come back when a stop was made for them.
    One(ViewBrowseRecords, A::ToolLaunchers, M | K | S, CommandFlag::Reissued),
    One(FileSaveAs, A::DataFiles, M | K | S, CommandFlag::Reissued),
    One(ContextDisable, A::ChannelCommands, C),
    One(ContextConfigure, A::ChannelCommands, C),
    One(ContextShowCursors, A::NavigationAndCursors, C),
    One(ContextIncreaseVertical, A::ChannelCommands, C),
    One(ContextDecreaseVertical, A::ChannelCommands, C),
    As(ContextConfigureHorizontal, ConfigureHorizontal, A::ToolLaunchers, C),
    As(ContextIncreaseTime, PanelTimebasePlus, A::FrontPanel, C),
    As(ContextDecreaseTime, PanelTimebaseMinus, A::FrontPanel, C),
    As(ContextShowHorizontalCursors, CursorsShowHorizontal, A::NavigationAndCursors, C),
    As(ContextConfigureAcquire, ConfigureAcquire, A::ToolLaunchers, C),
    As(ContextStart, Run, A::RunControl, C),
    As(ContextStop, Stop, A::RunControl, C),
    As(GraticuleConfigureHorizontal, ConfigureHorizontal, A::ToolLaunchers, C),
    As(GraticuleConfigurePreferences, ConfigurePreferences, A::ToolLaunchers, C),
    As(GraticuleStart, Run, A::RunControl, C),
    As(GraticuleStop, Stop, A::RunControl, C),
    As(GraticuleIncreaseTime, PanelTimebasePlus, A::FrontPanel, C),
    As(GraticuleDecreaseTime, PanelTimebaseMinus, A::FrontPanel, C),
    As(GraticuleConfigureAcquire, ConfigureAcquire, A::ToolLaunchers, C),
    As(GraticuleHorizontalCursors, CursorsShowHorizontal, A::NavigationAndCursors, C),
    Block(ContextSaveAsReference, I::ReferenceChannel, A::ChannelCommands, C),

    // Print, context menu, view and web.
    One(FilePrint, A::ViewSettingsOutput, M | K | S, Deferred),
    As(ContextBrowseRecords, ViewBrowseRecords, A::ToolLaunchers, C),
    As(GraticuleBrowseRecords, ViewBrowseRecords, A::ToolLaunchers, C),
    As(ContextConfigureSystem, ConfigureSystem, A::ToolLaunchers, C),
    As(ContextConfigurePlugins, ConfigurePlugins, A::ToolLaunchers, C),
    As(ContextConfigureDisplay, ConfigurePreferences, A::ToolLaunchers, C),
    One(ContextConfigureTrigger, A::ChannelCommands, C),
    One(HelpContents, A::HelpAndSmallDialogs, M),
    One(ViewOscilloscope, A::ViewSettingsOutput, M),
    One(ViewVoltmeter, A::ViewSettingsOutput, M),
    One(ToolsAcquireToFile, A::RecordingRuns, M),
    One(ToolsStreamToDisk, A::RecordingRuns, M),
    One(ViewBrowseFile, A::ToolLaunchers, M | K | S),
    One(HelpSendFeedback, A::HelpAndSmallDialogs, M),
    One(HelpWebHome, A::HelpAndSmallDialogs, M),
    One(HelpWebSupport, A::HelpAndSmallDialogs, M),
    One(ViewFullScreen, A::ViewSettingsOutput, M | K),
    As(GraticuleFullScreen, ViewFullScreen, A::ViewSettingsOutput, C),
    As(MeterConfigure, ContextConfigure, A::ChannelCommands, C),
    As(MeterDisable, ContextDisable, A::ChannelCommands, C),
    Block(MeterHighlight, I::MeterHighlight, A::ViewSettingsOutput, C),
    One(ViewSpectrum, A::ViewSettingsOutput, M),
    One(ViewNextMode, A::ViewSettingsOutput, K),
    Block(ContextScroll, I::ScrollCode, A::CanvasScroll, C),

    // View settings, simulator and tools.
    One(ConfigureView, A::ToolLaunchers, M),
    Block(ConfigureSimulator, I::SimulatorChannel, A::ToolLaunchers, M),
    One(TriggerSweep, A::ToolLaunchers, S),
    As(ContextConfigureView, ConfigureView, A::ToolLaunchers, C),
    One(ToolsSpectrumInformation, A::ToolLaunchers, M | K | S, Deferred),
    One(ViewLogFile, A::ViewSettingsOutput, M),
    One(ToolsRegisters, A::ToolLaunchers, K),
    One(ToolsDacVca, A::ToolLaunchers, K),
    One(ToolsRelay, A::ToolLaunchers, K),
    One(ToolsBenchmarkDisk, A::ToolLaunchers, M),

    // Record navigation and scrolling keys.
    One(RecordPrevious, A::NavigationAndCursors, K),
    One(RecordNext, A::NavigationAndCursors, K),
    One(RecordFirst, A::NavigationAndCursors, K),
    One(RecordLast, A::NavigationAndCursors, K),
    One(ScrollDivisionLeft, A::NavigationAndCursors, K),
    One(ScrollDivisionRight, A::NavigationAndCursors, K),
    One(ScrollPageLeft, A::NavigationAndCursors, K),
    One(ScrollPageRight, A::NavigationAndCursors, K),
    One(ScrollToStart, A::NavigationAndCursors, K),
    One(ScrollToEnd, A::NavigationAndCursors, K),
    One(ScrollTriggerCentred, A::NavigationAndCursors, K),
    One(ScrollEnd, A::NavigationAndCursors, K),

    // Plugin, benchmark, stream, calibration, debugging and input-enable commands.
    One(ContextConfigureActivePlugin, A::ActivePlugin, C),
    One(ToolsBenchmarkBus, A::ToolLaunchers, M),
    One(ToolsStreamToDiskKey, A::ToolLaunchers, K),
    Block(ToolsAuxIo, I::Board, A::ToolLaunchers, K | S),
    One(ToolsBoardCalibration, A::ToolLaunchers, M | S, Deferred),
    One(HelpRemoteSupport, A::HelpAndSmallDialogs, M),
    One(ToolsDataVerification, A::ToolLaunchers, M),
    One(ToolsDebugFlags, A::ToolLaunchers, K),
    One(ToolsPulseMeasurement, A::ToolLaunchers, K),
    One(ToolsLogWindow, A::ToolLaunchers, K),
    Block(ToolsCoprocessor, I::Board, A::ToolLaunchers, M),
    One(ToolsCoprocessorSelected, A::ToolLaunchers, K),
    // The last calibration again: it waits for a stopped run as Board Calibration does.
    One(ToolsRepeatCalibration, A::ToolLaunchers, K | S, CommandFlag::StopsRun, ToolsBoardCalibration),
    One(ToolsStreamToMemory, A::RecordingRuns, M),
    One(EditFind, A::ToolLaunchers, M | K),
    One(ToolsDigitalFilter, A::ToolLaunchers, M),
    One(ToolsApiTrace, A::ViewSettingsOutput, M | C),
    One(ToolsApiLogView, A::ViewSettingsOutput, M | C),
    One(ToolsApiLogClear, A::ViewSettingsOutput, M | C),
    One(ContextDisableOtherInputs, A::ChannelCommands, C),
    One(ContextEnableOtherInputs, A::ChannelCommands, C),
    One(ConfigureInputEnables, A::ChannelCommands, M | C),

    // Any recent file stops the run as Load Recent.
    Block(RecentFiles, I::RecentFile, A::ViewSettingsOutput, M, CommandFlag::StopsRun, SettingsLoadRecent),
    One(ToolsPowerMonitor, A::ToolLaunchers, M | K),
};

// Checks the two conditions the binary search in FindCommandRow depends on. Being constexpr, it is
// evaluated by the static_assert below, so a misplaced row stops the build instead of making some
// ids impossible to find.
constexpr bool OrderedWithoutOverlap()
{
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        // A range with its ends swapped would contain no id at all, since Contains needs id >=
        // first and id <= last together.
        if (kRows[i].last < kRows[i].first)
            return false;
        // Equality fails as well, because ranges include their last id: 10..12 followed by 12..14
        // is rejected, while 10..12 followed by 13..14 passes. Gaps between rows are allowed.
        // Comparing neighbours is enough, since each row is also known to end no earlier than it
        // starts.
        if (i > 0 && kRows[i - 1].last >= kRows[i].first)
            return false;
    }
    return true;
}
static_assert(OrderedWithoutOverlap(), "command rows must be ordered by id and must not overlap");

// A recent file is chosen by its index in the RecentFiles block, so the block needs one id per
// possible list entry. If the list's limit changes, the id range has to change with it; with a
// longer list the last entries would have no command.
static_assert(static_cast<std::size_t>(RecentFiles.Count()) == CConfigList::kMaxEntries,
              "recent-file commands follow the recent-files list");

} // namespace

// The span views the static array without copying it, so it and pointers to its rows stay valid
// for as long as the program runs.
std::span<const CommandRow> CommandTable()
{
    return kRows;
}

// Finds the last row that starts at or before id, then checks that the row reaches as far as id.
// With rows 10..10, 20..23 and 30..30, id 22 makes the search stop at 30 and step back to 20..23,
// which contains it. Id 25 steps back to the same row but lies past its end, so the result is
// null.
const CommandRow* FindCommandRow(cmd::Id id)
{
    // upper_bound passes the searched value first and the element second, which fixes the
    // parameter order of the comparison. Comparing with first alone is enough because the rows do
    // not overlap.
    const auto it = std::upper_bound(std::begin(kRows), std::end(kRows), id,
                                     [](cmd::Id v, const CommandRow& row) { return v < row.first; });
    // The id is below the first row, and there is no earlier row to step back to.
    if (it == std::begin(kRows))
        return nullptr;
    // Also right when the search ran to the end: the candidate is then the last row, whose range
    // may still hold the id.
    const CommandRow& row = *std::prev(it);
    // This test turns ids in the gaps between rows, and ids beyond the last one, into null.
    return row.Contains(id) ? &row : nullptr;
}
