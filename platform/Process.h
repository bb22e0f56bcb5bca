#pragma once

#include "platform/Export.h"

#include <sys/types.h>

namespace platform {

enum class ProcessWait
{
    Ended,
    Timeout,
    NoSuchProcess,
    Failed, // errno tells why
};

// Waits until the process ends or timeoutMs pass (-1 waits without limit). A child of the
// caller counts as ended once it has exited, before it is reaped.
KORVEL_API ProcessWait WaitForProcessExit(pid_t pid, int timeoutMs);
// The fall-back for kernels without pidfd_open: asks kill(pid, 0) every few milliseconds.
// Unlike the above it sees an unreaped child as still running.
KORVEL_API ProcessWait WaitForProcessExitByPolling(pid_t pid, int timeoutMs);

} // namespace platform
