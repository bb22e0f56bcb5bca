#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <functional>

namespace platform {

// The simple beep's type; the others are the message box icons (MB_ICONINFORMATION ...).
inline constexpr std::uint32_t kSimpleBeep = 0xFFFFFFFF;

// Sounds the beep of a message box type. Any thread: a worker's beep is posted to the UI
// thread and the call returns at once, without waiting for it. False when no UI thread can
// sound it (no application, or the main loop has ended).
KORVEL_API bool MessageBeep(std::uint32_t type);

// Test sink: takes every beep on the UI thread in place of the sound, with its type. An
// empty sink puts the sound back. UI thread.
using BeepSink = std::function<void(std::uint32_t type)>;
KORVEL_API void SetBeepSink(BeepSink sink);

} // namespace platform
