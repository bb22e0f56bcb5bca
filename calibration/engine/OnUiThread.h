#pragma once

#include <functional>

// Runs fn on the UI thread and waits for it, as a send does: the calibration worker changes
// settings, board set-ups and the display only there, so the UI's timers and paints never see
// them half-written. An exception fn raises is raised again on the caller. Without a UI thread
// to serve it (no application), fn runs on the caller.
void OnUiThread(const std::function<void()>& fn);
