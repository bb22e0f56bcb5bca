#pragma once

#include "platform/Messages.h"

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <functional>

// What the canvas asks of the window it is shown in. The widget implements it; without one the
// canvas still draws its frames (tests, images).
class ICanvasView
{
public:
    virtual ~ICanvasView() = default;

    // Any thread: repaint the rectangle (client coordinates) from the front image, on the UI
    // thread, without erasing.
    virtual void Invalidate(const QRect& rect) = 0;
    // UI thread: a repeating timer that calls CCanvas::OnTimer with the id; false when it
    // cannot be started.
    virtual bool SetTimer(int id, std::uint32_t ms) = 0;
    // Any thread: stops the timer (on the UI thread).
    virtual void KillTimer(int id) = 0;
    // Any thread: runs the function on the UI thread, after the caller returns.
    virtual void Post(std::function<void()> fn) = 0;
    // UI thread: the screen position of a client point.
    virtual QPoint MapToScreen(const QPoint& client) const { return client; }
    // The parent window's handle; null when it has none.
    virtual platform::HWND ParentWindow() const = 0;
};
