/*
 * Sounds a beep directly on the UI thread, or from a worker through a message to a relay handle.
 */
#include "platform/ui/Beep.h"

#include "platform/Messages.h"

#include <QApplication>
#include <QCoreApplication>

namespace platform {

namespace {

// Read and written on the UI thread only.
BeepSink& Sink()
{
    static BeepSink sink;
    return sink;
}

void Sound(std::uint32_t type)
{
    // Looked up at delivery, so a posted beep goes to the sink set by then.
    if (const BeepSink& sink = Sink())
        sink(type);
    else
        QApplication::beep();
}

} // namespace

bool MessageBeep(std::uint32_t type)
{
    if (!QCoreApplication::instance() || MainLoopEnded())
        return false;
    if (IsUiThread()) {
        Sound(type);
        return true;
    }
    // Made once, by the first worker beep; wParam carries the type.
    static const HWND relay = CreateWindowHandle([](uint32_t, uintptr_t wParam, intptr_t) -> intptr_t {
        Sound(static_cast<std::uint32_t>(wParam));
        return 0;
    });
    return PostMessage(relay, WM_USER, type, 0);
}

void SetBeepSink(BeepSink sink)
{
    Sink() = std::move(sink);
}

} // namespace platform
