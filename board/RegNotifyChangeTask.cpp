/*
 * Runs a worker thread that waits for changes of one registry key and posts the trace switch it
 * finds there to the main window. Start creates the watcher and then the thread; Stop signals the
 * watcher, joins the thread and then frees both. The worker uses the watcher through a plain
 * pointer, so the watcher has to outlive the thread, and that fixes the order of these steps.
 */
#include "board/RegNotifyChangeTask.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "platform/Messages.h"
#include "platform/RegistryWatcher.h"
#include "platform/Thread.h"
#include "resources/CommandIds.h"

#include <cerrno>
#include <system_error>

RegNotifyChangeTask::RegNotifyChangeTask() : RegNotifyChangeTask(platform::RegistryStore::DefaultPath()) {}

RegNotifyChangeTask::RegNotifyChangeTask(std::filesystem::path registryFile)
    : m_registryFile(std::move(registryFile))
{
}

// May block for up to kStopWait_ms while the worker ends.
RegNotifyChangeTask::~RegNotifyChangeTask()
{
    Stop();
    // A worker that would not end still reads the watcher: leave both to it rather than free
    // them under it.
    if (m_thread) {
        (void)m_thread.release();
        (void)m_stopEvent.release();
    }
}

bool RegNotifyChangeTask::Start()
{
    Stop();
    auto watcher = std::make_unique<platform::RegistryWatcher>(kKey, m_registryFile);
    if (!watcher->IsValid()) {
        LogPrintf("[1564] Create event failed - %d", watcher->LastError());
        return false;
    }
    // Stored before the thread starts, since the worker's pointer is taken from this member. If
    // the thread cannot be created, the watcher stays here until a later Stop or Start drops it.
    m_stopEvent = std::move(watcher);
    try {
        m_thread = std::make_unique<platform::Thread>(
            "RegNotify", [changes = m_stopEvent.get(), file = m_registryFile] { Run(changes, file); });
    } catch (const std::system_error& e) {
        LogPrintf("[1565] AfxBeginThread failed - %d", e.code().value());
        return false;
    }
    return true;
}

// Without a worker it just drops the watcher and returns true. After a timeout both members are
// kept, so a later call can signal and join again.
bool RegNotifyChangeTask::Stop()
{
    if (m_thread) {
        m_stopEvent->Stop();
        if (!m_thread->Join(kStopWait_ms)) {
            LogPrintf("[1568] RegNotifyChangeTask thread did not exit after %u ms", kStopWait_ms);
            return false;
        }
        m_thread.reset();
    }
    m_stopEvent.reset();
    return true;
}

std::uint32_t RegNotifyChangeTask::Run(platform::RegistryWatcher* changes, std::filesystem::path registryFile)
{
    const platform::RegistryStore key(std::move(registryFile));
    if (const int error = key.CreateKey(kKey); error != 0) {
        LogPrintf("[1569] RegOpenKeyEx failed -- %d\n", error);
        return 0;
    }
    // Posts the present value before the first wait, so the window need not wait for a change to
    // learn it.
    ReadTraceSwitch(key);
    for (;;) {
        const platform::RegistryWatcher::Result result = changes->Wait(-1);
        if (result == platform::RegistryWatcher::Result::Changed) {
            ReadTraceSwitch(key);
            continue;
        }
        if (result == platform::RegistryWatcher::Result::Stopped)
            break;
        if (result == platform::RegistryWatcher::Result::Failed)
            LogPrintf("[1571] RegNotifyChangeKeyValue failed -- %d.\n", changes->LastError());
        else
            LogPrintf("[1574] WaitForMultipleObjects failed -- %u\n", static_cast<std::uint32_t>(result));
        break;
    }
    // Also reached after a failed wait; 0 is returned just for a key error.
    return 1;
}

// A value that cannot be read posts nothing, so the window keeps what it had.
void RegNotifyChangeTask::ReadTraceSwitch(const platform::RegistryStore& key)
{
    platform::RegistryValue value;
    if (key.Get(kKey, kValueName, value) != 0)
        return;
    // The type is not checked: whatever fits into four bytes is read as the switch.
    std::uint32_t on = 0;
    if (value.type == platform::RegistryType::Dword) {
        on = value.dword;
    } else if (value.type == platform::RegistryType::Binary && value.bytes.size() <= 4) {
        // The lowest byte comes first: bytes 01 00 give 1, 00 01 give 256, and an empty value
        // gives 0.
        for (std::size_t i = 0; i < value.bytes.size(); ++i)
            on |= std::uint32_t{value.bytes[i]} << (8 * i);
    } else {
        return;
    }
    const CGlobal& global = CGlobal::Instance();
    // The handle is loaded once, so the test and the post use the same one.
    if (const platform::HWND main = global.m_hMainWnd.load())
        platform::PostMessage(main, global.WM_DSO_CANVAS_UPDATE, cmd::ToolsApiTrace,
                              static_cast<intptr_t>(on));
}
