#pragma once

class CBoard;

// The parameter groups of a board's derived settings that a change re-derives.
enum RearmParts : int
{
    kRearmClock = 1,
    kRearmChannel = 2,
    kRearmTrigger = 4,
    kRearmAll = 8,   // the whole rebuild (CBoardSettings::InitParameters)
    kRearmHeld = 16, // re-derive only: the request marker stays clear until a later rearm
};

// After a settings change to a board: re-derives the named parameter groups from the settings,
// sets the request marker so that a running engine reconfigures the board, and publishes the
// board's snapshot for the worker. Nothing for a null board. The caller asks the engine for a
// redraw (CStateMachine::Refresh) once it has rearmed every board it changed.
void RearmBoard(CBoard* board, int parts);
