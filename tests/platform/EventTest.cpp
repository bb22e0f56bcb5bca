/*
 * Exercises Event alone and through WaitForAny, first with single-threaded tables of states and
 * expected results, then with real threads. A zero time-out probes an event without blocking, but
 * a successful wait on an auto-reset event also clears it, so the order of the waits is part of
 * what is checked. IsSet is used where a state must be read without consuming it.
 */
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// One row gives the construction, the calls made before waiting, and the results of two waits in a
// row. The second wait tells the kinds apart: the first consumes an auto-reset event but leaves a
// manual one set.
struct StateCase
{
    const char* name;
    bool manual;
    bool initial;
    bool setBefore;
    bool resetBefore;
    uint32_t firstWait;
    uint32_t secondWait;
};

} // namespace

TEST(Event, StatesAndResets)
{
    const StateCase cases[] = {
        {"auto, clear", false, false, false, false, kWaitTimeout, kWaitTimeout},
        {"auto, initially set, consumed by one wait", false, true, false, false, kWaitObject0, kWaitTimeout},
        {"auto, set", false, false, true, false, kWaitObject0, kWaitTimeout},
        {"auto, set then reset", false, false, true, true, kWaitTimeout, kWaitTimeout},
        {"manual, clear", true, false, false, false, kWaitTimeout, kWaitTimeout},
        {"manual, initially set, stays set", true, true, false, false, kWaitObject0, kWaitObject0},
        {"manual, set", true, false, true, false, kWaitObject0, kWaitObject0},
        {"manual, initially set then reset", true, true, false, true, kWaitTimeout, kWaitTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Event event(c.manual, c.initial);
        if (c.setBefore) {
            event.Set();
            event.Set(); // a second Set of a set event changes nothing
        }
        // Reset comes after the Sets, so a row with both flags starts its waits with a clear
        // event.
        if (c.resetBefore)
            event.Reset();
        EXPECT_EQ(event.Wait(0), c.firstWait);
        // In the row "auto, set" two Sets were made, yet this wait times out: Sets are remembered
        // as a state, not counted.
        EXPECT_EQ(event.Wait(0), c.secondWait);
        EXPECT_EQ(event.IsManualReset(), c.manual);
    }
}

TEST(Event, TimedWaitTimesOutAfterItsTime)
{
    Event event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(20), kWaitTimeout);
    // Only a lower bound is checked, because the scheduler may wake the thread any time later.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

namespace {

// The three vectors run in parallel, one entry per event. The result is the index of the winner or
// kWaitTimeout, and setAfter shows that nothing but an auto-reset winner is cleared.
struct AnyCase
{
    const char* name;
    std::vector<bool> manual;
    std::vector<bool> set;
    uint32_t result;
    std::vector<bool> setAfter;
};

} // namespace

TEST(Event, WaitForAnyPriorityAndConsumption)
{
    const AnyCase cases[] = {
        {"none set", {false, false, false}, {false, false, false}, kWaitTimeout, {false, false, false}},
        {"only the last", {false, false, false}, {false, false, true}, 2, {false, false, false}},
        {"lowest of several wins, others keep",
         {false, false, false},
         {false, true, true},
         1,
         {false, false, true}},
        {"manual winner stays set", {true, false}, {true, true}, 0, {true, true}},
        {"auto winner consumed over a manual", {false, true}, {true, true}, 0, {false, true}},
        {"manual second", {false, true, false}, {false, true, true}, 1, {false, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Event>> owned;
        std::vector<Event*> events;
        // The order in events is the priority. With auto-reset events set as {false, true, true}
        // the call returns 1 and clears only event 1, so event 2 is still set afterwards.
        for (size_t i = 0; i < c.manual.size(); ++i) {
            owned.push_back(std::make_unique<Event>(c.manual[i], c.set[i]));
            events.push_back(owned.back().get());
        }
        for (uint32_t timeout : {0u, 5u}) {
            if (timeout == 5u) { // same again with a timed wait, from the same states
                for (size_t i = 0; i < events.size(); ++i) {
                    if (c.set[i])
                        events[i]->Set();
                    else
                        events[i]->Reset();
                }
            }
            EXPECT_EQ(WaitForAny(events.data(), events.size(), timeout), c.result);
            for (size_t i = 0; i < events.size(); ++i)
                EXPECT_EQ(events[i]->IsSet(), c.setAfter[i]) << "event " << i << ", time-out " << timeout;
        }
    }
}

TEST(Event, WaitForAnyRejectsBadArguments)
{
    Event a;
    Event* none[] = {nullptr};
    // Repeating one pointer is enough to exceed the limit. Duplicates are no error in themselves:
    // exactly kMaximumWaitObjects copies are accepted below and give index 0.
    std::vector<Event*> tooMany(kMaximumWaitObjects + 1, &a);
    EXPECT_EQ(WaitForAny(nullptr, 1, 0), kWaitFailed);
    EXPECT_EQ(WaitForAny(none, 0, 0), kWaitFailed);
    EXPECT_EQ(WaitForAny(none, 1, 0), kWaitFailed);
    EXPECT_EQ(WaitForAny(tooMany.data(), tooMany.size(), 0), kWaitFailed);
    std::vector<Event*> most(kMaximumWaitObjects, &a);
    a.Set();
    EXPECT_EQ(WaitForAny(most.data(), most.size(), 0), kWaitObject0);
}

TEST(Event, WaitForAnyWakesWhenAnotherThreadSets)
{
    for (uint32_t timeout : {kInfinite, 5000u}) {
        Event quit, refresh, run;
        Event* events[] = {&quit, &refresh, &run};
        std::thread setter([&] {
            // The pause normally lets the main thread block first. If it is late, run simply stays
            // set and the wait still returns 2.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            run.Set();
        });
        EXPECT_EQ(WaitForAny(events, 3, timeout), 2u);
        setter.join();
        EXPECT_FALSE(run.IsSet());
        // The successful wait consumed run, so an immediate second wait finds nothing set.
        EXPECT_EQ(WaitForAny(events, 3, 0), kWaitTimeout);
    }
}

// The acquisition worker's pattern: three auto-reset events, each Set seen exactly once.
TEST(Event, EverySetOfAnAutoEventReleasesOneWait)
{
    constexpr int kRounds = 2000;
    // quit is manual-reset so that one Set ends both consumers; an auto-reset event would release
    // one and leave the other join hanging.
    Event work, done, quit(true);
    std::atomic<int> handled{0};
    auto consumer = [&] {
        // quit stands first and therefore wins over work, so index 0 means stop and index 1 means
        // one item to handle.
        Event* events[] = {&quit, &work};
        for (;;) {
            if (WaitForAny(events, 2, kInfinite) == 0)
                return;
            ++handled;
            done.Set();
        }
    };
    std::thread a(consumer), b(consumer);
    for (int i = 0; i < kRounds; ++i) {
        work.Set();
        // Waiting for done before the next Set is essential: two Sets of a still-set event merge
        // into one, and handled would fall short of kRounds.
        ASSERT_EQ(done.Wait(5000), kWaitObject0);
    }
    quit.Set();
    a.join();
    b.join();
    EXPECT_EQ(handled.load(), kRounds);
    EXPECT_FALSE(work.IsSet());
}

TEST(Event, ManualSetReleasesEveryWaiter)
{
    Event gate(true);
    std::atomic<int> through{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            Event other;
            Event* events[] = {&other, &gate};
            // Odd threads wait on the gate directly, even ones through WaitForAny, where the gate
            // is index 1 and other is never set. A thread that starts waiting after the Set gets
            // through too, since the gate stays set.
            if (i % 2 ? gate.Wait(5000) == kWaitObject0 : WaitForAny(events, 2, 5000) == 1)
                ++through;
        });
    }
    gate.Set();
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(through.load(), 4);
    EXPECT_TRUE(gate.IsSet());
}
