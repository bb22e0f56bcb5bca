/*
 * Drives window handles through sends, posts and pumps, with the test's own thread playing the UI
 * thread and short-lived threads playing the workers. A send hands the handler's result back to
 * its caller, so from a worker it completes only while the UI thread serves sends; a post is
 * queued and reaches the handler when messages are pumped. Handlers run on the UI thread alone,
 * which lets the tests collect results in plain vectors. Quit and loop-ended state outlives a
 * single test, so the fixture drains the queue and then resets that state after each one.
 */
#include "platform/Messages.h"

#include "platform/Thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kMsg = WM_USER + 7;

// A plain handler window that records what reaches it on the UI thread.
struct Recorder
{
    struct Entry
    {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        std::string text;
    };

    // The handler captures this, so a Recorder has to stay where it was built for as long as its
    // handle exists. The result is w * 2 + 1, for example 41 for 20: it differs for each wParam
    // and is odd, so it can't be mistaken for the 0 that a send to a dead window returns.
    Recorder()
    {
        handle = CreateWindowHandle([this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
            EXPECT_TRUE(IsUiThread());
            entries.push_back({msg, w, l, {}});
            return static_cast<intptr_t>(w) * 2 + 1;
        });
    }
    // The body runs before the members are destroyed, so no handler call can reach entries after
    // it is gone.
    ~Recorder() { DestroyWindowHandle(handle); }

    std::vector<Entry> entries;
    HWND handle;
};

class Messages : public ::testing::Test
{
protected:
    // Windows local to the test body are already destroyed here, so the pump only clears what is
    // left in the queue. Without the reset, a quit or an ended main loop would carry over into the
    // next test.
    void TearDown() override
    {
        PumpMessages();
        ResetMessageLoopState();
    }
};

} // namespace

TEST_F(Messages, RegisteredIdsAreStable)
{
    const uint32_t a = RegisterWindowMessage("DSO_TEST_A_1B2C");
    const uint32_t b = RegisterWindowMessage("DSO_TEST_B_1B2C");
    EXPECT_GE(a, kFirstRegisteredMessage);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("DSO_TEST_A_1B2C"), a);
    // The same name in another case, passed as a std::string, has to find the existing id.
    EXPECT_EQ(RegisterWindowMessage(std::string("dso_test_a_1b2c")), a);
    // An empty name gets 0, which lies below the range of registered ids.
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    // Threads racing on the same names all get the same ids.
    std::vector<std::vector<uint32_t>> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread appends only to its own vector, and the outer vector is sized
            // beforehand, so the only shared state in this race is the id table itself.
            for (int i = 0; i < 50; ++i)
                seen[t].push_back(RegisterWindowMessage("DSO_RACE_" + std::to_string(i)));
        });
    for (auto& t : threads)
        t.join();
    // Fifty names must give fifty ids; comparing whole vectors afterwards also checks that each
    // name got the same id in every thread.
    std::set<uint32_t> distinct(seen[0].begin(), seen[0].end());
    EXPECT_EQ(distinct.size(), 50u);
    for (const auto& ids : seen)
        EXPECT_EQ(ids, seen[0]);
}

TEST_F(Messages, SendOnTheUiThreadIsADirectCall)
{
    Recorder window;
    EXPECT_TRUE(IsWindow(window.handle));
    // 20 * 2 + 1 = 41. The entry is expected right after the call, with no pump in between.
    EXPECT_EQ(SendMessage(window.handle, kMsg, 20, -5), 41);
    ASSERT_EQ(window.entries.size(), 1u);
    EXPECT_EQ(window.entries[0].msg, kMsg);
    EXPECT_EQ(window.entries[0].lParam, -5);
}

TEST_F(Messages, PostOrderIsKeptAcrossThreads)
{
    constexpr int kPerThread = 300;
    Recorder window;
    // Two producers at once: each keeps its own order. Then a third that starts only after
    // the first has posted everything: all of its messages come after the first's.
    auto producer = [&](intptr_t id) {
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_TRUE(PostMessage(window.handle, kMsg, static_cast<uintptr_t>(i), id));
    };
    std::thread a(producer, 1), b(producer, 2);
    a.join();
    // Starting c after a has been joined is what orders their posts; b may still be posting, so
    // nothing is expected of its order against the others.
    std::thread c(producer, 3);
    b.join();
    c.join();
    // All producers have finished by now, so the pump finds 900 messages waiting and stops once
    // the last one is recorded.
    ASSERT_TRUE(PumpUntil([&] { return window.entries.size() == 3 * kPerThread; }, 5000));

    // Holds the next expected wParam per producer, indexed directly by the ids 1 to 3, so slot 0
    // stays unused. The range asserts in the loop come first because lParam is the index.
    int next[4] = {0, 0, 0, 0};
    bool sawThird = false;
    for (const auto& e : window.entries) {
        ASSERT_GE(e.lParam, 1);
        ASSERT_LE(e.lParam, 3);
        EXPECT_EQ(e.wParam, static_cast<uintptr_t>(next[e.lParam]++)) << "producer " << e.lParam;
        if (e.lParam == 3)
            sawThird = true;
        if (e.lParam == 1) {
            EXPECT_FALSE(sawThird) << "a later producer overtook an earlier one";
        }
    }
}

TEST_F(Messages, PostedTextIsAnOwnedCopy)
{
    std::vector<std::string> texts;
    HWND h = CreateWindowHandle([&](uint32_t, uintptr_t w, intptr_t l) -> intptr_t {
        // The pointer in lParam is turned into a string during the call, so the test doesn't
        // depend on how long the text lives after the handler returns.
        texts.push_back(std::to_string(w) + ":" + reinterpret_cast<const char*>(l));
        return 0;
    });
    std::thread([&] {
        std::string line = "first line \xC3\xA4";
        PostMessageWithText(h, kMsg, 1, line);
        // Overwriting the string and then ending the thread removes the sender's text before
        // anything is pumped. Only a copy held by the message can still deliver the first line.
        line.assign(5000, 'x');
        PostMessageWithText(h, kMsg, 0, std::move(line));
    }).join();
    ASSERT_TRUE(PumpUntil([&] { return texts.size() == 2; }, 5000));
    EXPECT_EQ(texts[0], "1:first line \xC3\xA4");
    EXPECT_EQ(texts[1], "0:" + std::string(5000, 'x'));
    DestroyWindowHandle(h);
}

TEST_F(Messages, DestroyedWindowIsRecognisedAndIgnored)
{
    int calls = 0;
    HWND h = CreateWindowHandle([&](uint32_t, uintptr_t, intptr_t) -> intptr_t { return ++calls; });
    // A message posted before the window goes is dropped with it.
    ASSERT_TRUE(PostMessage(h, kMsg, 0, 0));
    ASSERT_TRUE(PostMessageWithText(h, kMsg, 0, "lost"));
    DestroyWindowHandle(h);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(WidgetFromHandle(h), nullptr);
    EXPECT_EQ(SendMessage(h, kMsg, 0, 0), 0);
    EXPECT_FALSE(PostMessage(h, kMsg, 0, 0));
    // Starts at -1 so that a send that returned 0 can be told from one that never ran.
    intptr_t fromWorker = -1;
    std::thread([&] { fromWorker = SendMessage(h, kMsg, 0, 0); }).join();
    EXPECT_EQ(fromWorker, 0);
    // The condition is never met, so this pumps for the full 20 ms and gives a leftover message
    // every chance to reach the handler.
    PumpUntil([] { return false; }, 20);
    EXPECT_EQ(calls, 0);
    // A new window never gets the old handle; unknown handles are no windows.
    Recorder other;
    EXPECT_NE(other.handle, h);
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
    DestroyWindowHandle(h); // twice is harmless
}

TEST_F(Messages, WidgetHandleFollowsTheWidget)
{
    auto* widget = new QWidget;
    int calls = 0;
    HWND h = CreateWindowHandle(widget, [&](uint32_t, uintptr_t, intptr_t) -> intptr_t { return ++calls; });
    EXPECT_EQ(WidgetFromHandle(h), widget);
    EXPECT_FALSE(IsWindowVisible(h));
    widget->show();
    EXPECT_TRUE(IsWindowVisible(h));
    bool seenFromWorker = false;
    // The plain join serves nothing, so the visibility query has to be answered without help from
    // the UI thread.
    std::thread([&] { seenFromWorker = IsWindowVisible(h); }).join();
    EXPECT_TRUE(seenFromWorker);
    widget->hide();
    EXPECT_FALSE(IsWindowVisible(h));
    // This direct send brings calls to 1; the count is still 1 at the end because the message
    // posted next is dropped with the widget.
    EXPECT_EQ(SendMessage(h, kMsg, 0, 0), 1);

    // Deleting the widget destroys the handle, also for what was already posted.
    PostMessage(h, kMsg, 0, 0);
    delete widget;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(WidgetFromHandle(h), nullptr);
    PumpMessages();
    EXPECT_EQ(calls, 1);

    // An explicit destroy leaves the widget alone.
    QWidget kept;
    HWND k = CreateWindowHandle(&kept, {});
    DestroyWindowHandle(k);
    EXPECT_FALSE(IsWindow(k));
    EXPECT_EQ(SendMessage(k, kMsg, 0, 0), 0);
    kept.show();
    EXPECT_FALSE(IsWindowVisible(k));
}

namespace {

// The ways the UI thread may wait for a worker; each must serve the worker's sends.
enum class UiWait
{
    // Here Thread::Join itself must serve the sends, since nothing else runs on the UI thread
    // meanwhile.
    ThreadJoin,
    JoinServing,
    WaitServing,
    PumpUntil,
    EventLoop,
};

} // namespace

TEST_F(Messages, WorkerSendingWhileTheUiWaitsForItCannotDeadlock)
{
    constexpr int kSends = 50;
    for (UiWait wait : {UiWait::ThreadJoin, UiWait::JoinServing, UiWait::WaitServing, UiWait::PumpUntil,
                        UiWait::EventLoop}) {
        SCOPED_TRACE(static_cast<int>(wait));
        Recorder window;
        // Set by the worker and polled by the UI thread, hence atomic. The results vector needs no
        // such care because it is read only after the worker has been joined.
        std::atomic<bool> finished{false};
        Event finishedEvent(true);
        std::vector<intptr_t> results;
        auto body = [&] {
            for (int i = 0; i < kSends; ++i)
                results.push_back(SendMessage(window.handle, kMsg, static_cast<uintptr_t>(i), 0));
            finished = true;
            finishedEvent.Set();
        };
        switch (wait) {
        case UiWait::ThreadJoin: {
            Thread worker("sender", body);
            EXPECT_TRUE(worker.Join(10000));
            break;
        }
        case UiWait::JoinServing: {
            std::thread worker(body);
            JoinServing(worker);
            EXPECT_FALSE(worker.joinable());
            break;
        }
        case UiWait::WaitServing: {
            std::thread worker(body);
            EXPECT_EQ(WaitServing(finishedEvent, 10000), kWaitObject0);
            // A plain join is enough now: the event is set after the last send, so the worker
            // needs nothing more from the UI thread.
            worker.join();
            break;
        }
        case UiWait::PumpUntil: {
            std::thread worker(body);
            EXPECT_TRUE(PumpUntil([&] { return finished.load(); }, 10000));
            worker.join();
            break;
        }
        case UiWait::EventLoop: {
            // Plain Qt event processing (a modal loop, the main loop) serves sends as well.
            std::thread worker([&] {
                body();
                // The loop may see finished as false and go to sleep just before the worker sets
                // it. This queued call comes after that, so the loop wakes and checks again.
                QMetaObject::invokeMethod(
                    qApp, [] {}, Qt::QueuedConnection); // wakes the loop
            });
            while (!finished)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            worker.join();
            break;
        }
        }
        ASSERT_EQ(results.size(), static_cast<size_t>(kSends));
        for (int i = 0; i < kSends; ++i)
            EXPECT_EQ(results[i], 2 * i + 1);
        EXPECT_EQ(window.entries.size(), static_cast<size_t>(kSends));
    }
}

TEST_F(Messages, ASendHandledInsideAnotherSendsHandler)
{
    // The first send's handler starts a second sender and waits for it; that send must be
    // served by the nested wait.
    Event secondDone(true);
    std::vector<int> order;
    intptr_t first = 0, second = 0;
    // Declared outside the handler so that the second thread outlives the call that starts it and
    // can be joined by the test.
    Thread b;
    // h is captured by reference because it gets its value only after the lambda has been built,
    // and the second sender needs it.
    HWND h = CreateWindowHandle([&](uint32_t, uintptr_t w, intptr_t) -> intptr_t {
        order.push_back(static_cast<int>(w));
        if (w == 1) {
            b = Thread("second", [&] {
                second = SendMessage(h, kMsg, 2, 0);
                secondDone.Set();
            });
            // The handler for 1 is still on the stack here while the handler for 2 runs inside
            // this wait. That gives the order 1, 2 and the results 101 and 102.
            EXPECT_EQ(WaitServing(secondDone, 10000), kWaitObject0);
        }
        return static_cast<intptr_t>(w) + 100;
    });
    Thread a("first", [&] { first = SendMessage(h, kMsg, 1, 0); });
    EXPECT_TRUE(a.Join(10000));
    EXPECT_TRUE(b.Join(10000));
    EXPECT_EQ(first, 101);
    EXPECT_EQ(second, 102);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    DestroyWindowHandle(h);
}

TEST_F(Messages, ManySendersAtOnce)
{
    Recorder window;
    std::atomic<int> wrong{0};
    std::vector<Thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back("sender", [&] {
            for (int i = 0; i < 200; ++i) {
                // Each sender checks its own reply, so a result handed to the wrong sender is
                // counted as well as a lost one.
                if (SendMessage(window.handle, kMsg, static_cast<uintptr_t>(i), 0) != 2 * i + 1)
                    ++wrong;
            }
        });
    for (auto& w : workers)
        EXPECT_TRUE(w.Join(10000));
    EXPECT_EQ(wrong.load(), 0);
    // Four senders with 200 messages each make 800 entries.
    EXPECT_EQ(window.entries.size(), 800u);
}

TEST_F(Messages, SendAfterTheMainLoopEndedReturnsAtOnce)
{
    Recorder window;
    // A sender already waiting is released when the loop ends; later ones return at once.
    // The UI thread waits below without serving, so a send that blocked would hang here.
    intptr_t blocked = -1, later = -1;
    Event done(true);
    std::thread worker([&] {
        blocked = SendMessage(window.handle, kMsg, 5, 0);
        later = SendMessage(window.handle, kMsg, 6, 0);
        done.Set();
    });
    // Gives the worker time to block in its first send. If it is slower than that, both sends
    // start after the loop has ended and return 0 as well, so the outcome doesn't depend on
    // timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(MainLoopEnded());
    MarkMainLoopEnded();
    EXPECT_TRUE(MainLoopEnded());
    EXPECT_EQ(done.Wait(5000), kWaitObject0);
    worker.join();
    // A served send would have returned 5 * 2 + 1 = 11, so 0 shows that the handler never ran for
    // it.
    EXPECT_EQ(blocked, 0);
    EXPECT_EQ(later, 0);
    // Any wake left over serves nothing.
    PumpMessages();
    EXPECT_TRUE(window.entries.empty());
    // The UI thread itself may still call its windows.
    EXPECT_EQ(SendMessage(window.handle, kMsg, 1, 0), 3);
}

TEST_F(Messages, QuitEndsNestedPumps)
{
    EXPECT_FALSE(QuitRequested());
    std::thread([] { PostQuitMessage(7); }).join();
    EXPECT_TRUE(QuitRequested());
    EXPECT_EQ(QuitExitCode(), 7);
    const auto start = std::chrono::steady_clock::now();
    // The pending quit must end the pump long before its ten seconds are up; the five-second bound
    // below leaves room for a slow machine.
    EXPECT_FALSE(PumpUntil([] { return false; }, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A condition already met still counts.
    EXPECT_TRUE(PumpUntil([] { return true; }, 10000));
    ResetMessageLoopState();
    EXPECT_FALSE(QuitRequested());
    // With the quit cleared, only the 5 ms limit ends this pump.
    EXPECT_FALSE(PumpUntil([] { return false; }, 5));
}
