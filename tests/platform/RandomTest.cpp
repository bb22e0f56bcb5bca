/*
 * Checks that the generator repeats the known sequence for a seed, keeps its state per thread, and
 * covers its whole range. Seeding comes before drawing wherever a sequence is compared.
 */
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace platform;

namespace {

std::vector<int> Draw(int n)
{
    std::vector<int> values;
    for (int i = 0; i < n; ++i)
        values.push_back(Rand());
    return values;
}

} // namespace

TEST(Random, TheRunTimeSequencePerThread)
{
    // The run time's well-known first values for seed 1.
    const std::vector<int> seedOne = {41, 18467, 6334, 26500, 19169};
    SRand(1);
    EXPECT_EQ(Draw(5), seedOne);

    // A fresh thread starts at seed 1 whatever this thread did.
    SRand(12345);
    // Moves this thread's state on, so a state shared between threads would show in the other
    // one's values.
    Draw(3);
    std::vector<int> other;
    std::thread([&] { other = Draw(5); }).join();
    EXPECT_EQ(other, seedOne);

    SRand(777);
    const auto first = Draw(100);
    SRand(777);
    EXPECT_EQ(Draw(100), first);
}

TEST(Random, StaysWithinRandMax)
{
    SRand(3);
    // Both start at the opposite end, so the draws alone have to move them to the limits.
    int low = kRandMax, high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int v = Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kRandMax);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, kRandMax);
}
