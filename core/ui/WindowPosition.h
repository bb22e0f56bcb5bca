#pragma once

#include "core/WindowPos.h"

#include <cstdint>

class QWidget;

// Saving and restoring the positions the dialogs keep in the settings. Positions are the
// window frame's top-left corner in screen coordinates; restoring keeps the window, at the size
// of its laid-out contents, wholly inside the work area of the screen that holds most of the
// main window (the primary screen without one).

// The corner of the window's normal (not maximised) placement into pos. True doing nothing
// when either is missing.
bool SaveWindowPosition(const QWidget* window, CWindowPos* pos);
// Moves the window, not resized, to the stored corner pulled inside the work area and writes
// the corner used back. A missing pos or (-1, -1) centres the window over its parent (over the
// work area without one), pulled inside the work area too. False without a window.
bool RestoreWindowPosition(QWidget* window, CWindowPos* pos);
// Places the window at pos with the frame size size[0] x size[1]: not moved when a coordinate
// is -1, not resized when a dimension is below 1; only when all four are valid is the
// rectangle fitted into the work area. Never activates the window.
bool RestoreWindowRect(QWidget* window, const CWindowPos& pos, const std::int32_t size[2]);
