#pragma once

#include <functional>

class QTimer;
namespace platform {
class Dialog;
}

// A window's timer under its id (also its object name): each timeout, and each WM_TIMER with
// that id sent to the window's handle, runs tick as a handler of the window (guarded, counted). Stopped, as made.
QTimer* AddWindowTimer(platform::Dialog& window, int id, std::function<void()> tick);
