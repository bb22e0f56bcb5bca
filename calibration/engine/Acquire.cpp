/*
 * Starts a run of acquisitions through the main window and blocks the caller until the engine
 * stops running. Returning normally means that the finished count equals the requested one; a
 * failed start, an abort, a timeout or a short count ends in a Tchar_exception. The second
 * overload looks up the engine and window and takes the abort flag from the run's context.
 */
#include "calibration/engine/Acquire.h"

#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/OnUiThread.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "core/WindowMessages.h"
#include "platform/Tick.h"
#include "resources/CommandIds.h"

namespace {

// The run wound down as the Stop command does it, on the UI thread; false when it did not end.
bool StopRun(CStateMachine& engine)
{
    // Read right after OnUiThread, so this relies on the lambda having run by then; it stays false
    // if Stop was not reached.
    bool stopped = false;
    OnUiThread([&] { stopped = engine.Stop(cmd::Stop, 0); });
    return stopped;
}

} // namespace

void Acquire(CStateMachine& engine, platform::HWND mainWindow, const std::atomic<std::int32_t>* abortFlag,
             int records, int count, std::uint32_t timeout_ms)
{
    if (!mainWindow || platform::SendMessage(mainWindow, WM_DSO_START_ACQUISITION,
                                             static_cast<std::uintptr_t>(records), count) == 0)
        throw Tchar_exception("Start acquisition failed.");
    // Elapsed ticks, so that a run that starts just before the 32-bit tick wraps still waits.
    const std::uint32_t start = platform::GetTickCount();
    while (engine.Running.load() != 0) {
        if (abortFlag && abortFlag->load() != 0) {
            if (!StopRun(engine)) {
                LogPrintf("[872] Stop acquisition failed");
                throw Tchar_exception("Stop acquisition failed.");
            }
            throw Tchar_exception("Calibration aborted");
        }
        // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 it gives 32 ms.
        if (platform::GetTickCount() - start > timeout_ms) {
            LogPrintf("[873] Acquisition timeout after %lu ms.", static_cast<unsigned long>(timeout_ms));
            StopRun(engine);
            throw Tchar_exception("Acquisition timeout.");
        }
        platform::Sleep(kAcquireWaitSlice_ms);
    }
    // Running also drops to 0 when a run ends early, so only the count tells a complete run.
    const int completed = engine.AcquisitionsFinished.load();
    if (completed != count) {
        LogPrintf("[517] Completed %d of %d acquisitions.", completed, count);
        throw Tchar_exception("Not completed all acquisitions.");
    }
}

void Acquire(CCalRunContext& context, int records, int count, std::uint32_t timeout_ms)
{
    CGlobal& global = CGlobal::Instance();
    CBoardSystem* system = global.m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    if (!engine)
        throw Tchar_exception("Start acquisition failed.");
    Acquire(*engine, global.m_hMainWnd.load(), context.abortFlag, records, count, timeout_ms);
}
