#pragma once

#include "resources/CommandIds.h"

#include <cstdint>
#include <span>

// The main window's whole command-id space as data: one row per command or block of
// commands, where it comes from, what its index means and whether it must wait for a
// stopped acquisition.

// What an index of a block names; the router ignores indexes with nothing behind them.
enum class CommandIndex : std::uint8_t
{
    None,             // a single command
    InputChannel,     // system input channel (accepted below 64)
    MathChannel,      // 0..7
    ReferenceChannel, // 0..7
    Board,            // a board of the open system
    SimulatorChannel, // an input channel of the open system
    RecentFile,       // an entry of the recent-files list
    MeterHighlight,   // 0..3
    ScrollCode,       // the id itself is the canvas scroll code
};

// Where the behaviour behind a row lives, for the stand-in list.
enum class CommandArea : std::uint8_t
{
    RunControl,
    FrontPanel,
    DataFiles,
    ChannelCommands,
    ToolLaunchers,
    RecordingRuns,
    NavigationAndCursors,
    ViewSettingsOutput,
    HelpAndSmallDialogs,
    Lifecycle,
    CanvasScroll,
    ActivePlugin,
};

// Sources a command arrives from (bits).
namespace CommandSource {
inline constexpr std::uint8_t MainMenu = 0x01;
inline constexpr std::uint8_t ContextMenu = 0x02;
inline constexpr std::uint8_t Key = 0x04;
inline constexpr std::uint8_t Panel = 0x08;
inline constexpr std::uint8_t Sent = 0x10; // other windows, the engine's stop message
} // namespace CommandSource

namespace CommandFlag {
// Stops a running acquisition with its pending id, runs when the run has ended and then
// resumes it.
inline constexpr std::uint8_t StopsRun = 0x01;
// Run again by the acquisition-stopped message when it is the pending command.
inline constexpr std::uint8_t Reissued = 0x02;
} // namespace CommandFlag

struct CommandRow
{
    cmd::Id first;
    cmd::Id last; // first for a single command
    CommandIndex index;
    CommandArea area;
    std::uint8_t sources;
    std::uint8_t flags;
    cmd::Id sameAs;  // 0, or the command whose handler this one runs
    cmd::Id pending; // 0 (its own id), or the id a stop for it carries

    constexpr bool Contains(cmd::Id id) const { return id >= first && id <= last; }
    constexpr cmd::Id PendingId(cmd::Id id) const { return pending ? pending : id; }
};

// Every row, ordered by first id; blocks that sit inside a wider band of the id space are
// rows of their own, and no two rows share an id.
std::span<const CommandRow> CommandTable();

// The row holding id, or null for an id the main window does not know.
const CommandRow* FindCommandRow(cmd::Id id);
