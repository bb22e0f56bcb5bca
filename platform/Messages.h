#pragma once

#include "platform/Event.h"
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace platform {

// Opaque window handle of the message layer. A handle is never reused, so one of a
// destroyed window stays recognisable: sends and posts to it do nothing.
struct HWND__;
using HWND = HWND__*;

inline constexpr uint32_t WM_USER = 0x400;
inline constexpr uint32_t kFirstRegisteredMessage = 0xC000;

// The window procedure of a handle; runs on the UI thread only.
using Handler = std::function<intptr_t(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;

// Same name (ASCII case ignored, so the program and its plugins agree however they spell it),
// same id, from 0xC000 up;
// 0 for an empty name or when the range is used up. Any thread.
KORVEL_API uint32_t RegisterWindowMessage(std::string_view name);

// A handle for a widget (UI thread only: the layer follows the widget's visibility and
// forgets the handle when the widget is deleted) or for a plain handler (any thread).
KORVEL_API HWND CreateWindowHandle(QWidget* widget, Handler handler);
KORVEL_API HWND CreateWindowHandle(Handler handler);
// Messages still queued for the handle are dropped; a send waiting for it returns 0.
KORVEL_API void DestroyWindowHandle(HWND h);
KORVEL_API bool IsWindow(HWND h);
// The widget of a live handle (for parenting a dialog), else null. Use on the UI thread.
KORVEL_API QWidget* WidgetFromHandle(HWND h);
// Whether the handle's widget is shown; false for plain handlers and dead handles. Any thread.
KORVEL_API bool IsWindowVisible(HWND h);

// Queued delivery on the UI thread in posting order, also across threads. False when the
// handle is dead or there is no application.
KORVEL_API bool PostMessage(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Posts an owned copy of a text: the handler gets lParam = const char* to the UTF-8 text,
// valid during the call.
KORVEL_API bool PostMessageWithText(HWND h, uint32_t msg, uintptr_t wParam, std::string text);
// On the UI thread a direct call. From another thread the sender blocks until the UI thread
// has handled it in one of its serving waits or its event loop; 0 at once for a dead handle,
// without an application or after the main loop has ended.
KORVEL_API intptr_t SendMessage(HWND h, uint32_t msg, uintptr_t wParam, intptr_t lParam);

KORVEL_API bool IsUiThread();

// UI-thread waits that serve the send queue (no-ops or plain waits on other threads).
// Handles the sends that are waiting, nothing else.
KORVEL_API void ServeSendQueue();
// One round: the send queue and the pending events except user input.
KORVEL_API void PumpMessages();
// Pumps until done() holds (true), the time-out passes or a quit is requested (false).
KORVEL_API bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs);
// Event waits with the results of Event::Wait and WaitForAny (at most 63 events here).
KORVEL_API uint32_t WaitServing(Event& event, uint32_t timeoutMs);
KORVEL_API uint32_t WaitForAnyServing(Event* const* events, size_t count, uint32_t timeoutMs);

// Asks the main loop to end with the code: nested pumps return, running event loops exit.
KORVEL_API void PostQuitMessage(int exitCode);
KORVEL_API bool QuitRequested();
KORVEL_API int QuitExitCode();
// From here on sends from other threads return 0 at once, and waiting ones are released
// with 0. Also reached by QCoreApplication::aboutToQuit and by the application's end.
KORVEL_API void MarkMainLoopEnded();
KORVEL_API bool MainLoopEnded();
// Test hook: clears the quit request and the main-loop end.
KORVEL_API void ResetMessageLoopState();

} // namespace platform
