/*
 * Connects the log to the log window: on the logging thread, the hook reads two atomics of CGlobal
 * and posts the line to the main window, or drops it when nothing would show it.
 */
#include "core/LogMirror.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/WindowMessages.h"

void MirrorLogLine(const std::string& prefix, const std::string& line)
{
    const CGlobal& global = CGlobal::Instance();
    if (global.m_logWindowOpen.load(std::memory_order_acquire) == 0)
        return;
    const platform::HWND mainWnd = global.m_hMainWnd.load(std::memory_order_acquire);
    // A dead handle reads as hidden.
    if (!platform::IsWindowVisible(mainWnd))
        return;
    // Prefix first, marked 1; the text follows, marked 0.
    platform::PostMessageWithText(mainWnd, WM_DSO_LOG_LINE, 1, prefix);
    platform::PostMessageWithText(mainWnd, WM_DSO_LOG_LINE, 0, line);
}

void InstallLogMirror()
{
    CLogFile::SetMirrorHook(&MirrorLogLine);
}
