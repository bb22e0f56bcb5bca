#pragma once

#include <QRect>
#include <cstdint>

// The window of the canvas's pop-up read-out (display/ui implements it); the tip works without
// one, keeping its lines and state (tests, saved images).
class ICanvasTipWindow
{
public:
    virtual ~ICanvasTipWindow() = default;

    // The window's repeating timer, which calls CCanvasTip::OnTimer; false when it cannot start.
    virtual bool StartTimer(std::uint32_t ms) = 0;
    virtual void StopTimer() = 0;
    // Shows the window at the screen rectangle on top of the others, without activating it.
    virtual void ShowAt(const QRect& screen) = 0;
    virtual void HideWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    // While captured, a key, a button or a move off the show point hides the tip; the event still
    // reaches its target.
    virtual void SetCapture(bool on) = 0;
    virtual bool HasCapture() const = 0;
};
