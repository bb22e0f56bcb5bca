#pragma once

#include <string>

// The log's mirror for the log window: while the log-window flag of CGlobal is set and the
// main window exists and is visible, posts copies of the line's prefix and text to it as
// WM_DSO_LOG_LINE. Posting, not sending: a thread that logs never waits for the UI thread.
void MirrorLogLine(const std::string& prefix, const std::string& line);

// Makes MirrorLogLine the log's mirror hook (done by CGlobal's constructor).
void InstallLogMirror();
