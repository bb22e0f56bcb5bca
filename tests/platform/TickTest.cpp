/*
 * Compares the tick count, steady clock and wall clock with the real clocks, then replaces their
 * sources and checks that callers see the substitutes. A replaced source also reaches other
 * threads, so each test that installs one takes it away again before it ends.
 */
#include "platform/Tick.h"

#include "tests/support/ManualClock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

TEST(Tick, FollowsTheSteadyClockInMilliseconds)
{
    const uint32_t before = GetTickCount();
    const auto steadyBefore = SteadyNow();
    Sleep(5);
    const uint32_t elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 4u);
    // The upper bound is wide so that a busy machine does not fail the test.
    EXPECT_LT(elapsed, 5000u);
    EXPECT_GE(SteadyNow() - steadyBefore, std::chrono::milliseconds(5));
}

TEST(Tick, ReplacedSourcesAndWrapAround)
{
    {
        korvel::test::ManualClock clock(0xFFFFFFF0u);
        const auto start = SteadyNow();
        const uint32_t tick = GetTickCount();
        EXPECT_EQ(tick, 0xFFFFFFF0u);
        // 0xFFFFFFF0 + 0x20 is 0x100000010, which leaves 0x10 in 32 bits.
        clock.Advance(0x20);
        // Differences stay right across the wrap, as the callers compute them.
        EXPECT_EQ(GetTickCount(), 0x10u);
        // Unsigned subtraction works modulo 2^32, so 0x10 - 0xFFFFFFF0 gives 0x20.
        EXPECT_EQ(GetTickCount() - tick, 0x20u);
        EXPECT_EQ(SteadyNow() - start, std::chrono::milliseconds(0x20));
        // Other threads see the replaced clock too.
        uint32_t seen = 0;
        std::thread([&] { seen = GetTickCount(); }).join();
        EXPECT_EQ(seen, 0x10u);
    }
    const auto real = std::chrono::steady_clock::now();
    EXPECT_LT(std::chrono::abs(SteadyNow() - real), std::chrono::seconds(1));

    SetTickSource([] { return 7u; });
    EXPECT_EQ(GetTickCount(), 7u);
    // An empty function brings the real tick source back.
    SetTickSource({});
    EXPECT_NE(GetTickCount(), 7u);
}

TEST(Tick, WallClockCanBeReplaced)
{
    using namespace platform;
    const auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    SetWallClockSource([fixed] { return fixed; });
    EXPECT_EQ(WallClockNow(), fixed);
    std::chrono::system_clock::time_point seen;
    std::thread([&] { seen = WallClockNow(); }).join();
    EXPECT_EQ(seen, fixed);
    ResetWallClockSource();
    EXPECT_LT(std::chrono::abs(WallClockNow() - std::chrono::system_clock::now()), std::chrono::seconds(5));
}
