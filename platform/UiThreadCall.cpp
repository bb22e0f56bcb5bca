/*
 * Runs a function on the UI thread, directly when already there, otherwise by sending its address
 * to a relay window created once.
 */
#include "platform/UiThreadCall.h"

#include "platform/Messages.h"

namespace platform {

bool CallOnUiThread(const std::function<void()>& fn)
{
    if (IsUiThread()) {
        fn();
        return true;
    }
    static const HWND relay = CreateWindowHandle([](uint32_t, uintptr_t, intptr_t lParam) -> intptr_t {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 1;
    });
    // The address of fn stays valid because the send waits; the relay's 1 reports that fn ran.
    return SendMessage(relay, WM_USER, 0, reinterpret_cast<intptr_t>(&fn)) == 1;
}

} // namespace platform
