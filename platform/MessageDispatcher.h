#pragma once

#include <QObject>
#include <atomic>
#include <mutex>

class QEvent;

namespace platform {

// The message layer's receiver on the UI thread: created with the application, it delivers
// posted messages and serves the send queue from whatever event loop is running.
class MessageDispatcher : public QObject
{
public:
    explicit MessageDispatcher(QObject* parent);
    ~MessageDispatcher() override;

    // Posts (and takes) the event; false, with the event deleted, without an application.
    static bool Post(QEvent* event);
    // Makes the dispatcher when the application exists and this is its thread.
    static void EnsureCreated();

protected:
    bool event(QEvent* event) override;

private:
    static std::mutex s_mutex;
    static MessageDispatcher* s_instance;
};

} // namespace platform
