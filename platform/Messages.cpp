/*
 * Implements the window-message calls on top of the window registry, the post queue and the send
 * queue. A post finds the window's record and queues it for the event loop; a send calls the
 * handler directly on the UI thread and otherwise blocks in the send queue until that thread
 * serves it. The pumps and serving waits therefore keep calling Serve, so that a worker's send is
 * not stuck behind a waiting UI thread. The quit request is a pair of atomics that PumpUntil
 * polls.
 */
#include "platform/Messages.h"

#include "platform/MessageDispatcher.h"
#include "platform/PostQueue.h"
#include "platform/SendQueue.h"
#include "platform/WindowRegistry.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace platform {

namespace {

// Short enough that posted events and the predicate are seen promptly, long enough that a
// pump costs next to nothing; a send wakes the pump at once.
constexpr uint32_t kPumpSliceMs = 2;

std::atomic<bool> g_quitRequested{false};
std::atomic<int> g_quitExitCode{0};

// Names that differ only in the case of A-Z compare as neither less, which the map takes as the
// same key; other bytes compare unchanged.
struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const
    {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
            return lower(x) < lower(y);
        });
    }
};

struct MessageNames
{
    std::mutex mutex;
    std::map<std::string, uint32_t, CaseInsensitiveLess> ids;
    uint32_t next = kFirstRegisteredMessage;
};

using Clock = std::chrono::steady_clock;

// kInfinite passes through and never counts down. With a limit of 100 ms, 30 ms elapsed leaves 70,
// and 100 or more leaves 0 instead of wrapping.
uint32_t RemainingMs(Clock::time_point start, uint32_t timeoutMs)
{
    if (timeoutMs == kInfinite)
        return kInfinite;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    return elapsed >= timeoutMs ? 0 : timeoutMs - static_cast<uint32_t>(elapsed);
}

} // namespace

uint32_t RegisterWindowMessage(std::string_view name)
{
    if (name.empty())
        return 0;
    static MessageNames names;
    std::lock_guard lock(names.mutex);
    // Finds the name or adds it with the next free id in one step; a known name keeps its id even
    // when the range is used up.
    auto [it, inserted] = names.ids.try_emplace(std::string(name), names.next);
    if (inserted) {
        // 0xFFFF is the last id given out. After it next stays at 0x10000, and the new entry is
        // removed so that a later call with the same name gets 0 too.
        if (names.next > 0xFFFF) {
            names.ids.erase(it);
            return 0;
        }
        ++names.next;
    }
    return it->second;
}

HWND CreateWindowHandle(QWidget* widget, Handler handler)
{
    return WindowRegistry::Instance().Create(widget, std::move(handler));
}

HWND CreateWindowHandle(Handler handler)
{
    return WindowRegistry::Instance().Create(nullptr, std::move(handler));
}

void DestroyWindowHandle(HWND h)
{
    WindowRegistry::Instance().Destroy(h);
}

bool IsWindow(HWND h)
{
    return WindowRegistry::Instance().Find(h) != nullptr;
}

QWidget* WidgetFromHandle(HWND h)
{
    auto record = WindowRegistry::Instance().Find(h);
    return record ? record->widget : nullptr;
}

bool IsWindowVisible(HWND h)
{
    auto record = WindowRegistry::Instance().Find(h);
    return record && record->visible.load(std::memory_order_acquire);
}

bool PostMessage(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // The shared record travels with the message, so it stays alive in the queue even if the
    // handle is destroyed before delivery.
    auto record = WindowRegistry::Instance().Find(h);
    if (!record)
        return false;
    return PostQueue::Instance().Push(std::move(record), msg, wParam, lParam);
}

bool PostMessageWithText(HWND h, uint32_t msg, uintptr_t wParam, std::string text)
{
    auto record = WindowRegistry::Instance().Find(h);
    if (!record)
        return false;
    return PostQueue::Instance().PushText(std::move(record), msg, wParam, std::move(text));
}

intptr_t SendMessage(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    auto record = WindowRegistry::Instance().Find(h);
    if (!record)
        return 0;
    // Queueing here would make the UI thread wait for itself.
    if (IsUiThread())
        return record->Call(msg, wParam, lParam);
    if (!QCoreApplication::instance())
        return 0;
    return SendQueue::Instance().SendAndWait(std::move(record), msg, wParam, lParam);
}

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void ServeSendQueue()
{
    if (IsUiThread())
        SendQueue::Instance().Serve();
}

void PumpMessages()
{
    if (!IsUiThread())
        return;
    MessageDispatcher::EnsureCreated();
    // Served on both sides of the event round: waiting senders go first, and those that arrive
    // during the events need not wait for the next round.
    SendQueue::Instance().Serve();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    SendQueue::Instance().Serve();
}

bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs)
{
    const bool ui = IsUiThread();
    const auto start = Clock::now();
    for (;;) {
        // One round runs before the tests, so a time-out of 0 still handles what is pending on the
        // UI thread, and done() wins over a quit request or an expired time.
        PumpMessages();
        if (done())
            return true;
        if (QuitRequested())
            return false;
        const uint32_t remaining = RemainingMs(start, timeoutMs);
        if (remaining == 0)
            return false;
        const uint32_t slice = std::min(remaining, kPumpSliceMs);
        // On other threads PumpMessages returns at once, so the loop only tests done() again
        // between these short sleeps.
        if (ui)
            SendQueue::Instance().Arrived().Wait(slice);
        else
            QThread::msleep(slice);
    }
}

uint32_t WaitServing(Event& event, uint32_t timeoutMs)
{
    Event* events[] = {&event};
    return WaitForAnyServing(events, 1, timeoutMs);
}

uint32_t WaitForAnyServing(Event* const* events, size_t count, uint32_t timeoutMs)
{
    if (!IsUiThread())
        return WaitForAny(events, count, timeoutMs);
    // One slot is reserved for the send queue's event, hence >= and not >.
    if (!events || count == 0 || count >= kMaximumWaitObjects)
        return kWaitFailed;
    Event* all[kMaximumWaitObjects];
    std::copy(events, events + count, all);
    // Last, so that the caller's events win over a send arriving at the same time.
    all[count] = &SendQueue::Instance().Arrived();
    const auto start = Clock::now();
    for (;;) {
        SendQueue::Instance().Serve();
        const uint32_t result = WaitForAny(all, count + 1, RemainingMs(start, timeoutMs));
        // The index just past the caller's events means that a send arrived: go round, serve it
        // and wait for the time that is left. Other results, time-out and failure included, go to
        // the caller.
        if (result != kWaitObject0 + count)
            return result;
    }
}

void PostQuitMessage(int exitCode)
{
    // Stored before the flag, so a thread that sees the request also reads its exit code.
    g_quitExitCode.store(exitCode);
    g_quitRequested.store(true);
    // Ends the event loops that run (the main loop, modal loops inside it); pumps see the flag.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Reads the globals rather than captures: the call runs on the UI thread.
        QMetaObject::invokeMethod(
            app,
            [] {
                // Tested again when the queued call runs, because ResetMessageLoopState may have
                // cleared the request by then. A loop level of 0 means no event loop is running
                // that could exit.
                if (g_quitRequested.load() && QThread::currentThread()->loopLevel() > 0)
                    QCoreApplication::exit(g_quitExitCode.load());
            },
            Qt::QueuedConnection);
    }
}

bool QuitRequested()
{
    return g_quitRequested.load();
}

int QuitExitCode()
{
    return g_quitExitCode.load();
}

void MarkMainLoopEnded()
{
    SendQueue::Instance().Close();
}

bool MainLoopEnded()
{
    return SendQueue::Instance().Closed() || !QCoreApplication::instance();
}

void ResetMessageLoopState()
{
    g_quitRequested.store(false);
    g_quitExitCode.store(0);
    SendQueue::Instance().Reopen();
}

} // namespace platform
