#include "board/RegNotifyChangeTask.h"

#include "board/DriverApi.h"
#include "core/Global.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "resources/CommandIds.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using korvel::test::TempHome;

// Stands in for the main window: records what the watcher posts to it.
class TraceWatcherTest : public ::testing::Test
{
protected:
    TraceWatcherTest()
    {
        CGlobal& global = CGlobal::Instance();
        if (global.WM_DSO_CANVAS_UPDATE == 0)
            global.WM_DSO_CANVAS_UPDATE = platform::RegisterWindowMessage(CGlobal::kMessageNames[1]);
        m_window = platform::CreateWindowHandle([this](std::uint32_t msg, uintptr_t wParam, intptr_t lParam) {
            if (msg == CGlobal::Instance().WM_DSO_CANVAS_UPDATE)
                posted.emplace_back(wParam, lParam);
            return intptr_t{0};
        });
        m_saved = global.m_hMainWnd.exchange(m_window);
    }
    ~TraceWatcherTest() override
    {
        EXPECT_TRUE(task.Stop());
        CGlobal::Instance().m_hMainWnd = m_saved;
        platform::DestroyWindowHandle(m_window);
    }

    // Waits for the count of posted messages, then a little longer for any surplus one.
    bool WaitFor(std::size_t count)
    {
        const bool reached = platform::PumpUntil([&] { return posted.size() >= count; }, 3000);
        platform::PumpUntil([] { return false; }, 100);
        return reached && posted.size() == count;
    }

    TempHome home;
    platform::RegistryStore store{home.Config() / "KorvelTech" / "registry.ini"};
    RegNotifyChangeTask task{store.Path()};
    std::vector<std::pair<uintptr_t, intptr_t>> posted;

private:
    platform::HWND m_window = nullptr;
    platform::HWND m_saved = nullptr;
};

using Posted = std::vector<std::pair<uintptr_t, intptr_t>>;

TEST_F(TraceWatcherTest, PostsTheSwitchAtStartAndAfterEveryChangeOfTheKey)
{
    ASSERT_EQ(store.SetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName, 1), 0);
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(posted, (Posted{{cmd::ToolsApiTrace, 1}}));

    // Written by another writer: one more message with the new value.
    ASSERT_EQ(platform::RegistryStore(store.Path()).SetDword(RegNotifyChangeTask::kKey, "EnableApiTrace", 0),
              0);
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(posted.back(), (std::pair<uintptr_t, intptr_t>{cmd::ToolsApiTrace, 0}));

    // Another value of the key changes: the switch is read again, unchanged.
    ASSERT_EQ(store.SetString(RegNotifyChangeTask::kKey, "ApiLogPath", "/tmp/api.log"), 0);
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(posted.back(), (std::pair<uintptr_t, intptr_t>{cmd::ToolsApiTrace, 0}));

    // Other keys are no concern of the watcher.
    ASSERT_EQ(store.SetDword("SOFTWARE\\KorvelTech\\KorvelDSO\\DacDlg", "Value", 5), 0);
    EXPECT_TRUE(WaitFor(3));
}

TEST_F(TraceWatcherTest, WithoutTheValueNothingIsPostedUntilItIsWritten)
{
    ASSERT_FALSE(store.KeyExists(RegNotifyChangeTask::kKey));
    ASSERT_TRUE(task.Start());
    // The worker creates the missing key and waits.
    ASSERT_TRUE(platform::PumpUntil([&] { return store.KeyExists(RegNotifyChangeTask::kKey); }, 3000));
    EXPECT_TRUE(WaitFor(0));

    ASSERT_EQ(store.SetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName, 1), 0);
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(posted, (Posted{{cmd::ToolsApiTrace, 1}}));
}

TEST_F(TraceWatcherTest, StopAndRestart)
{
    EXPECT_TRUE(task.Stop()); // never started
    ASSERT_EQ(store.SetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName, 1), 0);
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(WaitFor(1));
    // A second start replaces the worker, which reads the switch again.
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(WaitFor(2));
    ASSERT_TRUE(task.Stop());
    EXPECT_FALSE(task.IsRunning());
    ASSERT_EQ(store.SetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName, 0), 0);
    EXPECT_TRUE(WaitFor(2));
}

TEST_F(TraceWatcherTest, NoMainWindowNoMessage)
{
    CGlobal::Instance().m_hMainWnd = nullptr;
    ASSERT_EQ(store.SetDword(RegNotifyChangeTask::kKey, RegNotifyChangeTask::kValueName, 1), 0);
    ASSERT_TRUE(task.Start());
    EXPECT_TRUE(WaitFor(0));
}

} // namespace

TEST_F(TraceWatcherTest, FollowsTheSwitchTheBindingWrites)
{
    ASSERT_TRUE(task.Start());
    EXPECT_TRUE(WaitFor(0));                // no value yet: nothing posted
    ASSERT_TRUE(SetApiTraceRegistry(true)); // the user's registry: under the temporary HOME
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(posted, (Posted{{33047, 1}}));
    EXPECT_EQ(store.GetDword(CDriverApi::kTraceKey, CDriverApi::kTraceValue), 1u);
    ASSERT_TRUE(SetApiTraceRegistry(false));
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(posted.back(), (std::pair<uintptr_t, intptr_t>{33047, 0}));
}
