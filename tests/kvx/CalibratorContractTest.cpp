// The calibrator contract's helpers: the date rule and the prompt protocol.
#include "kvx/CalibratorDate.h"
#include "kvx/CalibratorPrompt.h"
#include "core/PackedDate.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "tests/support/ScriptedPrompts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

// Sets the wall clock to local noon of a day for the test's lifetime.
class WallClockAt
{
public:
    // std::tm counts years from 1900 and months from 0. Noon keeps the time well away from both
    // ends of the day, and tm_isdst = -1 lets mktime work out daylight saving. The source returns
    // a copy of one fixed instant, so the clock stands still.
    WallClockAt(int year, int month, int day)
    {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = 12;
        local.tm_isdst = -1;
        const auto at = std::chrono::system_clock::from_time_t(std::mktime(&local));
        platform::SetWallClockSource([at] { return at; });
    }
    // Without this, later tests in the same process would go on seeing the fixed day.
    ~WallClockAt() { platform::ResetWallClockSource(); }
};

// The year fills the low 16 bits, the month starts at bit 16 and the day at bit 24. The year is
// read back as signed, so 0xFFFF becomes -1.
TEST(CalibratorDate, PacksAndUnpacksWithASignedYear)
{
    EXPECT_EQ(CalibratorPackDate(2026, 12, 28), 2026u | 12u << 16 | 28u << 24);
    EXPECT_EQ(PackDate(2026, 12, 28), CalibratorPackDate(2026, 12, 28));
    const CalibratorDateParts parts = CalibratorUnpackDate(CalibratorPackDate(2026, 2, 5));
    EXPECT_EQ(parts.year, 2026);
    EXPECT_EQ(parts.month, 2);
    EXPECT_EQ(parts.day, 5);
    EXPECT_EQ(CalibratorUnpackDate(0xFFFFu | 1u << 16 | 1u << 24).year, -1);
}

// The parts must be compared as year, month, day. As plain integers the day would weigh most, and
// 1 January 2027 would come before 1 March 2026.
TEST(CalibratorDate, DueTodayIsInAndADayPastIsOut)
{
    const WallClockAt clock(2026, 3, 1);
    EXPECT_FALSE(CalibratorDueBeforeToday(CalibratorPackDate(2026, 3, 1)));
    EXPECT_TRUE(CalibratorDueBeforeToday(CalibratorPackDate(2026, 2, 28)));
    EXPECT_FALSE(CalibratorDueBeforeToday(CalibratorPackDate(2027, 1, 1)));
    EXPECT_TRUE(CalibratorDueBeforeToday(CalibratorPackDate(2025, 12, 31)));
    // A negative year lies before any real day.
    EXPECT_TRUE(CalibratorDueBeforeToday(0xFFFFu | 12u << 16 | 31u << 24));
}

// A worker asks a UI-thread window; the window answers with the scripted value.
std::int32_t AskFromWorker(platform::HWND owner, std::uint32_t message, int board)
{
    std::atomic<bool> done{false};
    std::int32_t result = -1;
    std::thread worker([&] {
        result = CalibratorPrompt(owner, message, board, u"Connect the cable");
        done = true;
    });
    // The window answers on this thread, so messages must be pumped while the worker waits.
    // Joining first would block the thread that has to answer.
    platform::PumpUntil([&] { return done.load(); }, 60000);
    worker.join();
    return result;
}

TEST(CalibratorPrompt, TheWorkerWaitsForTheWindowsAnswer)
{
    const std::uint32_t message = platform::RegisterWindowMessage("KorvelTestCalibratorPrompt");
    // Only the answer 1 means OK; 2 and 0 both abort.
    for (const auto& [answer, expected] : {std::pair{1, CALIBRATOR_OK}, std::pair{2, CALIBRATOR_ABORTED},
                                           std::pair{0, CALIBRATOR_ABORTED}}) {
        int seenBoard = 0;
        std::u16string seenText;
        bool onUiThread = false;
        const platform::HWND owner = platform::CreateWindowHandle(
            [&, answer = answer](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) -> std::intptr_t {
                if (msg != message)
                    return 0;
                onUiThread = platform::IsUiThread();
                // wParam is unsigned, so it goes through the signed type of the same width to
                // bring back board -1.
                seenBoard = static_cast<int>(static_cast<std::intptr_t>(wParam));
                // Copies the text while the message is being handled, so the check does not depend
                // on the worker's pointer afterwards.
                seenText = reinterpret_cast<const char16_t*>(lParam);
                return answer;
            });
        EXPECT_EQ(AskFromWorker(owner, message, -1), expected) << answer;
        EXPECT_TRUE(onUiThread);
        EXPECT_EQ(seenBoard, -1);
        EXPECT_EQ(seenText, u"Connect the cable");
        platform::DestroyWindowHandle(owner);
    }
}

// The handler would answer 1, so the abort can come only from the window being gone.
TEST(CalibratorPrompt, ADestroyedOwnerAborts)
{
    const std::uint32_t message = platform::RegisterWindowMessage("KorvelTestCalibratorPrompt");
    const platform::HWND owner = platform::CreateWindowHandle([](std::uint32_t, std::uintptr_t, std::intptr_t) {
        return std::intptr_t{1};
    });
    platform::DestroyWindowHandle(owner);
    EXPECT_EQ(AskFromWorker(owner, message, 0), CALIBRATOR_ABORTED);
}

TEST(CalibratorPrompt, WithoutAnOwnerAnOkCancelBoxAsks)
{
    korvel::test::ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "Connect the cable").Answer(platform::IDCANCEL, "Connect the cable");
    EXPECT_EQ(AskFromWorker(nullptr, 0, 1), CALIBRATOR_OK);
    EXPECT_EQ(AskFromWorker(nullptr, 0, 1), CALIBRATOR_ABORTED);
    ASSERT_EQ(prompts.Asked().size(), 2u);
    // The low four bits of a message box type hold its button set; the mask drops icon and other
    // flags.
    EXPECT_EQ(prompts.Asked()[0].type & 0xFu, platform::MB_OKCANCEL);
}

} // namespace
