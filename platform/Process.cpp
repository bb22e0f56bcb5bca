/*
 * Waits for a process, which need not be a child, to end. A pidfd becomes readable when its
 * process terminates, so poll can sleep on it; where pidfd_open is unsupported or refused, the
 * process is probed with signal 0 every 10 ms. A negative time-out waits without limit in both.
 */
#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.4 ms left gives 1 and poll does not spin with a wait of 0 just before the
// deadline.
int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

ProcessWait WaitForProcessExit(pid_t pid, int timeoutMs)
{
    if (pid <= 0)
        return ProcessWait::NoSuchProcess;
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        if (errno == ESRCH)
            return ProcessWait::NoSuchProcess;
        if (errno == ENOSYS || errno == EPERM)
            return WaitForProcessExitByPolling(pid, timeoutMs);
        return ProcessWait::Failed;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    ProcessWait result;
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // Worked out afresh on each pass, so a retry after EINTR waits only for the remaining
        // time.
        const int ready = poll(&pfd, 1, timeoutMs < 0 ? -1 : RemainingMs(deadline));
        if (ready > 0) {
            result = ProcessWait::Ended;
            break;
        }
        if (ready == 0) {
            result = ProcessWait::Timeout;
            break;
        }
        if (errno != EINTR) {
            result = ProcessWait::Failed;
            break;
        }
    }
    const int error = errno;
    close(fd);
    errno = error;
    return result;
}

ProcessWait WaitForProcessExitByPolling(pid_t pid, int timeoutMs)
{
    // kill takes 0 and negative values as process groups, so they must not reach it.
    if (pid <= 0)
        return ProcessWait::NoSuchProcess;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // EPERM: the process exists but belongs to someone else.
    const auto alive = [pid] { return kill(pid, 0) == 0 || errno == EPERM; };
    if (!alive())
        return ProcessWait::NoSuchProcess;
    for (;;) {
        // Tested before the sleep, so with a time-out of 0 a living process gives Timeout at once.
        if (timeoutMs >= 0 && RemainingMs(deadline) == 0)
            return ProcessWait::Timeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!alive())
            return ProcessWait::Ended;
    }
}

} // namespace platform
