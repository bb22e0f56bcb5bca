/*
 * Runs small functions on worker threads and checks timed joins, thread names and what happens to
 * a running thread when its owner is moved, overwritten or destroyed. An event holds the first
 * worker back, so its short join has to time out.
 */
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>

using namespace platform;

TEST(Thread, NamedJoinWithTimeOut)
{
    Event release(true);
    std::string name;
    Thread worker("korvel-worker-long-name", [&] {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        name = buffer;
        release.Wait();
    });
    EXPECT_TRUE(worker.Joinable());
    EXPECT_FALSE(worker.Join(10));
    EXPECT_FALSE(worker.Finished());
    EXPECT_TRUE(worker.Joinable());
    release.Set();
    EXPECT_TRUE(worker.Join(5000));
    EXPECT_TRUE(worker.Finished());
    EXPECT_FALSE(worker.Joinable());
    EXPECT_TRUE(worker.Join(0));
    // Linux keeps 15 bytes of a thread name plus the NUL, so the rest is cut.
    EXPECT_EQ(name, "korvel-worker-l");
}

TEST(Thread, MovedAndDestroyedThreadsAreJoined)
{
    std::atomic<int> ran{0};
    {
        Thread a("a", [&] { ++ran; });
        Thread b = std::move(a);
        EXPECT_FALSE(a.Joinable());
        Thread c("c", [&] { ++ran; });
        c = std::move(b); // joins c's own thread first
        // Only the thread first held by c is sure to have run by now.
        EXPECT_EQ(ran.load() >= 1, true);
    }
    EXPECT_EQ(ran.load(), 2);
}
