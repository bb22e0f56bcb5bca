#pragma once

#include "mainwnd/CommandTable.h"
#include "mainwnd/ICommandState.h"
#include "mainwnd/IRunControl.h"

#include <functional>
#include <unordered_map>

namespace platform {
class CmdUI;
class CommandSet;
} // namespace platform

// The main window's one dispatch by command id. Every row of the command table reaches its
// handler; a row without one is a stand-in: its menu item and key are shown disabled and a
// sent id does nothing. Commands from menu items and keys pass their rule first
// (CommandSet::Execute); commands from controls, other windows and the engine's stop message
// come straight to Dispatch. Stop is the window's: it clears the resume flag, so a run the user
// stopped is not resumed by a command waiting for it.
class CCommandRouter
{
public:
    using Action = std::function<void()>;
    using IndexAction = std::function<void(int index)>;
    // Work of a command that must not run during an acquisition. resume tells whether a run
    // was stopped for it; work clears it when the run is not to start again here (Exit,
    // Restart and Board Calibration keep it for the next start instead).
    using StoppedWork = std::function<void(bool& resume)>;

    CCommandRouter(IRunControl& run, const ICommandState& state);
    CCommandRouter(const CCommandRouter&) = delete;
    CCommandRouter& operator=(const CCommandRouter&) = delete;

    // Registers the handler of a single-id row (a second way to a command then runs this one
    // in its place); std::invalid_argument for any other id.
    void Handle(cmd::Id id, Action action);
    // Of a block: the handler gets the index within the block.
    void Handle(cmd::IdRange block, IndexAction action);
    // Of a row that stops a run: work runs through RunStopped with the row's pending id.
    void HandleStopped(cmd::Id id, StoppedWork work);
    // What the acquisition-stopped message runs for a pending id in place of the command's
    // own handler (the settings loads continue where they stopped instead of asking again).
    void HandleReissue(cmd::Id id, Action action);

    // Whether first..last is a row of the table.
    static bool HasRow(cmd::Id first, cmd::Id last);
    // Whether the command (or the one it stands for) has a handler.
    bool HasHandler(cmd::Id id) const;
    // A known command without a handler yet.
    bool IsStandIn(cmd::Id id) const;

    // Runs the handler without the rule. False for an unknown id, a stand-in, and an index
    // with no board, channel or file behind it, all ignored without a message.
    bool Dispatch(cmd::Id id);

    // The stop-do-resume path. With a run active: sets the resume flag, stops the run with
    // pendingId as the pending command and returns false; the acquisition-stopped message
    // brings the command back. Otherwise takes and clears the flag, runs work, and starts
    // the acquisition again when the flag was taken set and work left it so.
    bool RunStopped(cmd::Id pendingId, const StoppedWork& work);

    // For the acquisition-stopped message: runs the pending command again when it is one
    // that comes back after a stop, through its re-issue handler when it has one (a plugin
    // change made during the run starts a new run). False when the pending command is none
    // of these, or nothing ran.
    bool ReissuePending(std::uint64_t pendingCommand);

    // Gives the window's command set every menu and key command with its rule (stand-ins
    // disabled). The window's dispatch comes here for the table's ids; the keys are the
    // application's table 159.
    void Install(platform::CommandSet& commands);
    // The state of one command as the menus and keys see it; previousEnabled stays when the
    // rule leaves the item as it was.
    void UpdateCommand(cmd::Id id, platform::CmdUI& ui, bool previousEnabled) const;

private:
    // The row whose handler runs for id, after following a second way to a command.
    const CommandRow* TargetRow(cmd::Id& id) const;
    bool IndexExists(const CommandRow& row, int index) const;

    IRunControl& m_run;
    const ICommandState& m_state;
    std::unordered_map<cmd::Id, IndexAction> m_handlers; // by the row's first id
    std::unordered_map<cmd::Id, Action> m_reissue;
};
