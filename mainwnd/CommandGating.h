#pragma once

#include "mainwnd/ICommandState.h"
#include "platform/ui/CommandSet.h"
#include "resources/CommandIds.h"

// The enabling, check and text rules of the main window's commands. They run when a popup is
// about to open and once more when a command comes from a menu item or a key, which is
// dropped when its rule disables it; commands sent by controls or other windows skip them.
// Commands without a rule are enabled. Radio marks are given as checks; the menu groups
// the radio items.
//
// Fills ui for id. False when the rule leaves the item as it was (a channel or board that is
// not there, no master board).
bool ApplyCommandRule(cmd::Id id, const ICommandState& state, platform::CmdUI& ui);

// The display channel index a cursor command names (inputs, math, reference), or -1.
int CursorCommandChannel(cmd::Id id);
