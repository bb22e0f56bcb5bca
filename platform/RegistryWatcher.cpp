/*
 * Turns inotify events of the store's folder into notices about one key. The constructor arms the
 * watch and takes a first snapshot; Wait polls the inotify descriptor together with an eventfd
 * that Stop writes to. An event is only a hint: Wait then takes a new snapshot and reports Changed
 * if it differs from the last. The snapshot has no lock, which is why one thread waits at a time.
 */
#include "platform/RegistryWatcher.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

namespace {

// The store replaces its file by a rename, which arrives as IN_MOVED_TO; watching the file itself
// would stay with the replaced one.
constexpr std::uint32_t kEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

RegistryWatcher::RegistryWatcher(std::string key, std::filesystem::path file)
    : m_store(std::move(file)), m_key(std::move(key))
{
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_wake < 0 || m_inotify < 0) {
        m_error = errno;
        return;
    }
    // The watch comes first, so that a change made while the snapshot is read is not missed.
    if (!Arm())
        return;
    m_snapshot = m_store.Snapshot(m_key);
}

RegistryWatcher::~RegistryWatcher()
{
    if (m_inotify >= 0)
        close(m_inotify);
    if (m_wake >= 0)
        close(m_wake);
}

// inotify can only watch a folder that exists, so it is created first. If that fails, adding the
// watch fails too and supplies the error.
bool RegistryWatcher::Arm()
{
    const auto folder = m_store.Path().parent_path();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    m_watch = inotify_add_watch(m_inotify, folder.c_str(), kEvents);
    if (m_watch < 0) {
        m_error = errno;
        return false;
    }
    return true;
}

void RegistryWatcher::Stop()
{
    // The flag is set before the wake-up, so the woken thread finds it set.
    m_stopped.store(true);
    const std::uint64_t one = 1;
    if (m_wake >= 0) [[maybe_unused]]
        auto written = write(m_wake, &one, sizeof one);
}

RegistryWatcher::Result RegistryWatcher::Wait(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    if (m_stopped.load())
        return Result::Stopped;
    if (!IsValid() || m_watch < 0)
        return Result::Failed;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    const std::string fileName = m_store.Path().filename().string();
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // Rounds up, so that 0.4 ms left waits 1 ms instead of timing out early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_inotify, POLLIN, 0}};
        const int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return Result::Failed;
        }
        // Stop takes precedence over changes that are already pending.
        if (m_stopped.load() || (fds[0].revents & POLLIN))
            return Result::Stopped;
        if (ready == 0)
            return Result::Timeout;

        bool relevant = false;
        bool lost = false;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(m_inotify, buffer, sizeof buffer);
            if (n <= 0)
                break; // EAGAIN: drained
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Each event is followed by len bytes of name, so records differ in size.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    relevant = true;
                    lost = lost || (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF));
                } else if (event->len && fileName == event->name) {
                    relevant = true;
                }
            }
        }
        if (lost) {
            // The folder went away: watch the one that takes its place.
            inotify_rm_watch(m_inotify, m_watch);
            if (!Arm())
                return Result::Failed;
        }
        if (relevant) {
            std::string now = m_store.Snapshot(m_key);
            // Otherwise the loop goes on waiting for the time that is left.
            if (now != m_snapshot) {
                m_snapshot = std::move(now);
                return Result::Changed;
            }
        }
    }
}

} // namespace platform
