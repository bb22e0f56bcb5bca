// The canvas's column threads: every item of a range is visited once, short work stays on the
// caller, a nested call runs inline, and two callers take turns.
#include "display/ColumnPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts the visits of every item and the threads that made them.
struct Visits
{
    explicit Visits(std::uint64_t count) : hits(count) {}
    void operator()(std::uint64_t begin, std::uint64_t end)
    {
        for (std::uint64_t i = begin; i < end; ++i)
            hits[i].fetch_add(1, std::memory_order_relaxed);
        if (std::this_thread::get_id() != caller)
            others.fetch_add(1, std::memory_order_relaxed);
    }
    bool EachOnce() const
    {
        for (const auto& h : hits)
            if (h.load() != 1)
                return false;
        return true;
    }
    std::vector<std::atomic<int>> hits;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> others{0};
};

TEST(ColumnPool, EveryItemOnceWhateverTheCountAndGrain)
{
    struct Case
    {
        std::uint64_t count, grain;
    };
    CColumnPool pool(4);
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{5, 1}, Case{7, 2}, Case{64, 1}, Case{1000, 3},
                         Case{1000, 1000}, Case{1001, 1000}, Case{100000, 7}}) {
        SCOPED_TRACE(testing::Message() << c.count << " by " << c.grain);
        Visits visits(c.count);
        ForEachColumnRange(&pool, c.count, c.grain, visits);
        EXPECT_TRUE(visits.EachOnce());
    }
    EXPECT_LE(pool.ThreadCount(), 4u);
    // Without workers the caller does it all.
    Visits alone(10);
    ForEachColumnRange(nullptr, 10, 1, alone);
    EXPECT_TRUE(alone.EachOnce());
    EXPECT_EQ(alone.others.load(), 0);
}

TEST(ColumnPool, ShortWorkStartsNoThreadAndANestedCallRunsInline)
{
    CColumnPool pool(3);
    Visits shortWork(100);
    ForEachColumnRange(&pool, 100, 100, shortWork);
    EXPECT_TRUE(shortWork.EachOnce());
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(shortWork.others.load(), 0);

    // A task that shares work of its own again: the inner call runs on the task's thread.
    std::vector<std::atomic<int>> inner(16 * 16);
    std::atomic<int> foreign{0};
    ForEachColumnRange(&pool, 16, 1, [&](std::uint64_t b, std::uint64_t e) {
        for (std::uint64_t row = b; row < e; ++row) {
            const auto id = std::this_thread::get_id();
            ForEachColumnRange(&pool, 16, 1, [&, row, id](std::uint64_t ib, std::uint64_t ie) {
                if (std::this_thread::get_id() != id)
                    foreign.fetch_add(1);
                for (std::uint64_t i = ib; i < ie; ++i)
                    inner[row * 16 + i].fetch_add(1);
            });
        }
    });
    for (const auto& h : inner)
        EXPECT_EQ(h.load(), 1);
    EXPECT_EQ(foreign.load(), 0);
    EXPECT_GE(pool.ThreadCount(), 1u);
}

TEST(ColumnPool, TwoCallersTakeTurns)
{
    CColumnPool pool(2, 1);
    std::atomic<bool> ok{true};
    auto caller = [&] {
        for (int round = 0; round < 200; ++round) {
            Visits visits(257);
            ForEachColumnRange(&pool, visits.hits.size(), 1, visits);
            if (!visits.EachOnce())
                ok = false;
        }
    };
    std::thread a(caller);
    std::thread b(caller);
    a.join();
    b.join();
    EXPECT_TRUE(ok.load());
}

} // namespace
