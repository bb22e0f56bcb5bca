/*
 * Turns the parts flags into calls on the board's settings, derivations first, so that the request
 * marker and the published snapshot follow values that are already up to date.
 */
#include "mainwnd/BoardRearm.h"

#include "board/Board.h"
#include "board/BoardSettings.h"

void RearmBoard(CBoard* board, int parts)
{
    if (!board)
        return;
    CBoardSettings& settings = board->GetSettings();
    if (parts & kRearmAll)
        settings.InitParameters();
    if (parts & kRearmClock)
        settings.InitClockParameters();
    if (parts & kRearmChannel)
        settings.InitChannelParameters();
    if (parts & kRearmTrigger)
        settings.InitTriggerParameters();
    // With kRearmHeld a marker set by an earlier call is cleared too.
    settings.m_applyPending.store((parts & kRearmHeld) ? 0 : 1);
    settings.PublishSnapshot();
}
