/*
 * On the UI thread fn is called directly; elsewhere its exception is caught over there, held in a
 * local until the call returns, and rethrown here.
 */
#include "calibration/engine/OnUiThread.h"

#include "platform/Messages.h"
#include "platform/UiThreadCall.h"

#include <exception>

void OnUiThread(const std::function<void()>& fn)
{
    if (platform::IsUiThread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    const bool ran = platform::CallOnUiThread([&] {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (!ran)
        fn();
    else if (error)
        std::rethrow_exception(error);
}
