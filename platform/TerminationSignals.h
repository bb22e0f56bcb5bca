#pragma once

#include "platform/Export.h"

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform {

// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C in the terminal) as an orderly end: while
// the object lives, each one is handed through a self-pipe to the UI thread, where onSignal
// runs from the event loop with the signal's number. The previous handlers come back with the
// object's end. One object at a time; UI thread.
class KORVEL_API TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the pipe or a handler could not be set up (the signals then end the process).
    bool IsActive() const { return m_active; }

private:
    void Drain();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_active = false;
};

} // namespace platform
