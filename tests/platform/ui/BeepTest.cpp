/*
 * Replaces the real beep with a recorder and checks on which thread a requested beep sounds. On
 * the UI thread it sounds inside the call; from a worker it is queued until the UI thread pumps
 * its messages.
 */
#include "platform/ui/Beep.h"

#include "platform/Messages.h"
#include "platform/ui/Ids.h"
#include "tests/support/BeepCapture.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using korvel::test::BeepCapture;

TEST(Beep, TheUiThreadSoundsItsOwnBeepAtOnce)
{
    BeepCapture beeps;
    EXPECT_TRUE(platform::MessageBeep(platform::MB_ICONINFORMATION));
    EXPECT_EQ(beeps.Types(), (std::vector<std::uint32_t>{platform::MB_ICONINFORMATION}));
}

// The worker goes on without the UI thread; its beeps sound there, in order, when it pumps.
TEST(Beep, AWorkersBeepIsHandedToTheUiThreadWithoutWaiting)
{
    std::vector<std::pair<std::uint32_t, std::thread::id>> sounded;
    platform::SetBeepSink(
        [&](std::uint32_t type) { sounded.emplace_back(type, std::this_thread::get_id()); });
    bool posted = false;
    std::thread worker([&] {
        posted = platform::MessageBeep(platform::kSimpleBeep);
        // The call stands before "&& posted", so the second beep is requested even if the first
        // one failed.
        posted = platform::MessageBeep(platform::MB_ICONWARNING) && posted;
    });
    worker.join(); // the UI thread has served nothing meanwhile
    EXPECT_TRUE(posted);
    EXPECT_TRUE(sounded.empty());
    platform::PumpMessages();
    // The sink refers to a local vector, so it is removed before the vector goes away.
    platform::SetBeepSink({});
    ASSERT_EQ(sounded.size(), 2u);
    EXPECT_EQ(sounded[0].first, platform::kSimpleBeep);
    EXPECT_EQ(sounded[1].first, platform::MB_ICONWARNING);
    EXPECT_EQ(sounded[0].second, std::this_thread::get_id());
}
