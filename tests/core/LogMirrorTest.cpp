/*
 * Checks that a logged line also reaches the log window, as two messages to the main window: first
 * the time prefix, then the text. The fixture puts a plain QWidget behind CGlobal's main window
 * handle, marks the log window as open and collects what arrives. Messages are delivered while the
 * test pumps, so a test logs first, then calls Drain with the expected count, and only then looks
 * at received.
 */
#include "core/LogMirror.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/WindowMessages.h"
#include "platform/Messages.h"
#include "tests/support/TempHome.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace korvel::test;

namespace {

// A stand-in main window that keeps what the log window would be handed.
class LogMirrorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CLogFile::Instance().Open(home.Temp(), std::string("mirror")));
        // Other log tests unhook the mirror; CGlobal put it in once.
        InstallLogMirror();
        handle =
            platform::CreateWindowHandle(&window, [this](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
                // Copies the text during the call, so the test does not depend on the pointer
                // after the handler returns.
                if (msg == WM_DSO_LOG_LINE)
                    received.push_back({w, reinterpret_cast<const char*>(l)});
                return 0;
            });
        window.show();
        global.m_hMainWnd = handle;
        global.m_logWindowOpen = 1;
    }
    void TearDown() override
    {
        // Both settings are cleared before the handle is destroyed, so no line is sent to a dead
        // window.
        global.m_logWindowOpen = 0;
        global.m_hMainWnd = nullptr;
        platform::DestroyWindowHandle(handle);
        CLogFile::SetMirrorHook(nullptr);
        CLogFile::Instance().Close();
    }

    // Lets every posted copy arrive; the count is known, so no fixed wait.
    void Drain(size_t expected)
    {
        // Waits until the expected count is there or the limit of 5000 runs out; the second pump
        // then lets in surplus messages, so the exact counts in the tests can catch them.
        platform::PumpUntil([&] { return received.size() >= expected; }, 5000);
        platform::PumpMessages();
    }

    // The file's lines as the window would show them: prefix + text + "\n".
    std::vector<std::string> FileLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileBytes(home.Temp() / "mirror.log"));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line + "\n");
        }
        return lines;
    }

    TempHome home;
    CGlobal& global = CGlobal::Instance();
    QWidget window;
    platform::HWND handle = nullptr;
    std::vector<std::pair<uintptr_t, std::string>> received;
};

} // namespace

TEST_F(LogMirrorTest, LinesReachTheWindowInFileOrder)
{
    LogPrintf("[%03d] first from the UI thread", 7);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                LogPrintf("worker %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    LogPrintf("last");
    // 1 + 3 * 100 + 1 = 302 lines, with two messages each.
    Drain(2 * 302);

    ASSERT_EQ(received.size(), 2u * 302u);
    std::vector<std::string> shown;
    // A prefix must be followed at once by its own text, even with three threads logging, so the
    // list is read in pairs.
    for (size_t i = 0; i < received.size(); i += 2) {
        ASSERT_EQ(received[i].first, 1u) << "the prefix comes first";
        ASSERT_EQ(received[i + 1].first, 0u);
        shown.push_back(received[i].second + received[i + 1].second);
    }
    EXPECT_EQ(shown, FileLines());
    EXPECT_EQ(received[1].second, "[007] first from the UI thread\n");
}

TEST_F(LogMirrorTest, NothingIsSentUnlessTheLogWindowIsOpenAndTheMainWindowShown)
{
    struct Case
    {
        const char* name;
        int flag;
        bool shown;
        bool handleAlive;
        size_t copies;
    };
    const Case cases[] = {
        {"open and shown", 1, true, true, 2},
        {"log window closed", 0, true, true, 0},
        {"main window hidden", 1, false, true, 0},
        {"main window gone", 1, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        QWidget main;
        platform::HWND h =
            platform::CreateWindowHandle(&main, [&](uint32_t, uintptr_t w, intptr_t l) -> intptr_t {
                received.push_back({w, reinterpret_cast<const char*>(l)});
                return 0;
            });
        if (c.shown)
            main.show();
        if (!c.handleAlive)
            platform::DestroyWindowHandle(h);
        // In the last case this handle has already been destroyed but is still set, so the mirror
        // must notice that by itself.
        global.m_hMainWnd = h;
        global.m_logWindowOpen = c.flag;
        LogPrintf("one line");
        Drain(c.copies);
        EXPECT_EQ(received.size(), c.copies);
        platform::DestroyWindowHandle(h);
    }
    global.m_hMainWnd = nullptr;
    global.m_logWindowOpen = 1;
    received.clear();
    LogPrintf("no main window yet");
    // Nothing is expected, so the wait ends at once and the pump after it brings in anything sent
    // wrongly.
    Drain(0);
    EXPECT_TRUE(received.empty());
}

TEST_F(LogMirrorTest, ALoggingThreadNeverWaitsForTheUiThread)
{
    // The UI thread joins without serving anything: a mirror that waited for it would hang.
    std::thread worker([] {
        for (int i = 0; i < 200; ++i)
            LogPrintf("busy line %d", i);
    });
    worker.join();
    // 200 lines make 400 messages, delivered only after the worker has ended.
    Drain(400);
    EXPECT_EQ(received.size(), 400u);
}
