#pragma once

#include "platform/Export.h"

#include <functional>

namespace platform {

// Runs fn on the UI thread and waits for it (a blocking queued call): directly there, else
// through a send of the message layer that the UI thread serves in its event loop or in any
// serving wait, so a worker can have a dialog shown. False when it did not run (no
// application, or the main loop has ended). fn must not throw.
KORVEL_API bool CallOnUiThread(const std::function<void()>& fn);

} // namespace platform
