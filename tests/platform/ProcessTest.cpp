/*
 * Forks short-lived children and checks both ways of waiting for a process by its id. The result
 * depends on the child's stage: running gives a timeout, exited gives Ended, and reaped gives
 * NoSuchProcess, so the order of waits and waitpid calls matters.
 */
#include "platform/Process.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::ProcessWait;
using namespace std::chrono_literals;

namespace {

pid_t StartChild(int lifeMs)
{
    const pid_t pid = fork();
    if (pid == 0) {
        usleep(static_cast<useconds_t>(lifeMs) * 1000);
        // _exit skips the exit handlers and stream buffers inherited from the test program, which
        // would otherwise run or be flushed twice.
        _exit(0);
    }
    return pid;
}

} // namespace

TEST(Process, WaitsForAnotherProcessToEnd)
{
    const pid_t child = StartChild(150);
    ASSERT_GT(child, 0);
    EXPECT_EQ(platform::WaitForProcessExit(child, 10), ProcessWait::Timeout);
    EXPECT_EQ(platform::WaitForProcessExit(child, 5000), ProcessWait::Ended);
    EXPECT_EQ(platform::WaitForProcessExit(child, 0), ProcessWait::Ended); // exited, not yet reaped
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(platform::WaitForProcessExit(child, 100), ProcessWait::NoSuchProcess);
    EXPECT_EQ(platform::WaitForProcessExit(0, 100), ProcessWait::NoSuchProcess);
}

TEST(Process, PollingFallBack)
{
    const pid_t child = StartChild(100);
    ASSERT_GT(child, 0);
    EXPECT_EQ(platform::WaitForProcessExitByPolling(child, 20), ProcessWait::Timeout);
    // Another process's parent reaps it; here a thread plays that part.
    std::thread reaper([child] { waitpid(child, nullptr, 0); });
    EXPECT_EQ(platform::WaitForProcessExitByPolling(child, 5000), ProcessWait::Ended);
    reaper.join();
    // The reaper has been joined, so the id no longer names the child.
    EXPECT_EQ(platform::WaitForProcessExitByPolling(child, 100), ProcessWait::NoSuchProcess);
}
