/*
 * Routes command ids to registered handlers and carries commands across the end of an acquisition.
 * Handlers are stored under the first id of their table row, so Dispatch resolves an id to its row
 * through TargetRow, turns the offset into an index and calls the handler. A command registered
 * with HandleStopped goes through RunStopped twice when a run is active: the first pass asks for
 * the stop, and the second, started by ReissuePending, does the work. Install gives menu and key
 * commands their enabled state, which Dispatch itself does not check.
 */
#include "mainwnd/CommandRouter.h"

#include "mainwnd/CommandGating.h"
#include "platform/Format.h"
#include "platform/ui/CommandSet.h"

#include <QAction>
#include <stdexcept>

namespace {

constexpr std::uint8_t kUserSources =
    CommandSource::MainMenu | CommandSource::ContextMenu | CommandSource::Key;
constexpr int kMaxInputChannels = 64;

// Both ends must match, so an id inside a block cannot be registered as a single command, nor part
// of a block as a block.
const CommandRow* OwnRow(cmd::Id first, cmd::Id last)
{
    const CommandRow* row = FindCommandRow(first);
    return row && row->first == first && row->last == last ? row : nullptr;
}

const CommandRow& RowFor(cmd::Id first, cmd::Id last)
{
    const CommandRow* row = OwnRow(first, last);
    if (!row)
        throw std::invalid_argument(platform::Format("no command row %u..%u", first, last));
    return *row;
}

} // namespace

bool CCommandRouter::HasRow(cmd::Id first, cmd::Id last)
{
    return OwnRow(first, last) != nullptr;
}

CCommandRouter::CCommandRouter(IRunControl& run, const ICommandState& state) : m_run(run), m_state(state) {}

void CCommandRouter::Handle(cmd::Id id, Action action)
{
    RowFor(id, id);
    // The wrapper drops the index, which lets single commands and blocks share one map. An empty
    // action unregisters the command, and a second way to another command then runs that command's
    // handler again.
    if (action)
        m_handlers[id] = [action = std::move(action)](int) { action(); };
    else
        m_handlers.erase(id);
}

void CCommandRouter::Handle(cmd::IdRange block, IndexAction action)
{
    RowFor(block.first, block.last);
    if (action)
        m_handlers[block.first] = std::move(action);
    else
        m_handlers.erase(block.first);
}

void CCommandRouter::HandleStopped(cmd::Id id, StoppedWork work)
{
    const CommandRow& row = RowFor(id, id);
    // The id is fixed at registration: ToolsRepeatCalibration stops a run with
    // ToolsBoardCalibration pending, while FileOpen uses its own id.
    const cmd::Id pending = row.PendingId(id);
    Handle(id, [this, pending, work = std::move(work)] { RunStopped(pending, work); });
}

void CCommandRouter::HandleReissue(cmd::Id id, Action action)
{
    if (!FindCommandRow(id))
        throw std::invalid_argument(platform::Format("no command %u", id));
    // Keyed by the exact id, not by the row's first id as m_handlers is.
    if (action)
        m_reissue[id] = std::move(action);
    else
        m_reissue.erase(id);
}

const CommandRow* CCommandRouter::TargetRow(cmd::Id& id) const
{
    const CommandRow* row = FindCommandRow(id);
    // A second way to a command runs that command, unless it was given a handler of its own.
    if (row && row->sameAs && m_handlers.count(row->first) == 0) {
        // The caller's id changes along with the row, so an index computed afterwards is relative
        // to the target row. One step is followed, not a chain.
        id = row->sameAs;
        row = FindCommandRow(id);
    }
    return row;
}

bool CCommandRouter::HasHandler(cmd::Id id) const
{
    const CommandRow* row = TargetRow(id);
    return row && m_handlers.count(row->first) != 0;
}

bool CCommandRouter::IsStandIn(cmd::Id id) const
{
    return FindCommandRow(id) && !HasHandler(id);
}

bool CCommandRouter::IndexExists(const CommandRow& row, int index) const
{
    // Board, channel and file counts are read at dispatch time, since a block may hold more ids
    // than currently exist. The kinds under default are bounded by the length of their row alone.
    switch (row.index) {
    case CommandIndex::Board:
        return index < m_state.BoardCount();
    case CommandIndex::SimulatorChannel:
        return index < m_state.ChannelCount();
    case CommandIndex::RecentFile:
        return index < m_state.RecentFileCount();
    case CommandIndex::InputChannel:
        return index < kMaxInputChannels;
    default:
        return true;
    }
}

bool CCommandRouter::Dispatch(cmd::Id id)
{
    const CommandRow* row = TargetRow(id);
    if (!row)
        return false;
    const auto it = m_handlers.find(row->first);
    const int index = static_cast<int>(id - row->first);
    if (it == m_handlers.end() || !IndexExists(*row, index))
        return false;
    // A copy: the handler may register handlers itself.
    const IndexAction action = it->second;
    action(index);
    return true;
}

bool CCommandRouter::RunStopped(cmd::Id pendingId, const StoppedWork& work)
{
    // A reference into the run control, so the flag set here is still there when the command comes
    // back.
    int& resumeRun = m_run.ResumeRun();
    if (m_run.AcquisitionRunning()) {
        resumeRun = 1;
        // A stop that times out leaves the command pending: it runs when the run ends.
        m_run.StopAcquisition(pendingId, 0);
        return false;
    }
    bool resume = resumeRun != 0;
    // Cleared before work runs, so a value that work stores in the run control for a later start
    // is kept.
    resumeRun = 0;
    work(resume);
    if (resume)
        m_run.StartAcquisition(-1, -1, -1, 0, 1);
    return true;
}

bool CCommandRouter::ReissuePending(std::uint64_t pendingCommand)
{
    // A wider value would be cut by the cast below and could match an unrelated command.
    if (pendingCommand > UINT32_MAX)
        return false;
    const auto id = static_cast<cmd::Id>(pendingCommand);
    if (const auto it = m_reissue.find(id); it != m_reissue.end()) {
        const Action action = it->second;
        action();
        return true;
    }
    // Tested ahead of the row's flags because the ConfigurePlugins row has no Reissued flag.
    if (id == cmd::ConfigurePlugins)
        return Dispatch(cmd::Run);
    const CommandRow* row = FindCommandRow(id);
    if (!row || !(row->flags & CommandFlag::Reissued))
        return false;
    return Dispatch(id);
}

void CCommandRouter::Install(platform::CommandSet& commands)
{
    for (const CommandRow& row : CommandTable()) {
        // Rows reached just from the panel or by sent commands get no update rule.
        if (!(row.sources & kUserSources))
            continue;
        for (cmd::Id id = row.first; id <= row.last; ++id) {
            // The callback holds this router and the command set by reference, so both must
            // outlive its last call.
            commands.OnUpdate(id, [this, &commands, id](platform::CmdUI& ui) {
                const QAction* action = commands.Action(id);
                UpdateCommand(id, ui, !action || action->isEnabled());
            });
        }
    }
}

void CCommandRouter::UpdateCommand(cmd::Id id, platform::CmdUI& ui, bool previousEnabled) const
{
    // Tested before the rule, which could otherwise enable a command that has no handler.
    if (IsStandIn(id)) {
        ui.Enable(false);
        return;
    }
    if (!ApplyCommandRule(id, m_state, ui))
        ui.Enable(previousEnabled);
}
