/*
 * Turns termination signals into calls made from the event loop. The handler only writes the
 * signal's number into a pipe; the notifier on the read end then runs Drain, which passes each
 * number to the callback. Pipe and saved handlers are process-wide, since a signal handler gets no
 * object.
 */
#include "platform/TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kSignals.size()];

// Async-signal-safe: one byte, the signal's number, into the pipe.
void OnSignal(int signal)
{
    // write may change errno under the interrupted code.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    // With the pipe already open, this object stays inactive and has no notifier, so its
    // destructor leaves the shared state alone.
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
    struct sigaction action = {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_active = true;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (sigaction(kSignals[i], &action, &g_previous[i]) != 0)
            m_active = false;
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    // Handlers go back before the pipe closes, so OnSignal cannot write to a closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    m_notifier.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::Drain()
{
    unsigned char byte = 0;
    // The pipe is non-blocking, so an empty one ends the loop instead of stalling the thread.
    while (read(g_pipe[0], &byte, 1) == 1)
        if (m_onSignal)
            m_onSignal(byte);
}

} // namespace platform
