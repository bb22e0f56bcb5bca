#pragma once

#include "platform/ColorRef.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>

class ICanvasTipWindow;
class QPainter;

// The canvas's pop-up read-out: up to 36 lines shown near the mouse, after a short delay when
// asked without a point, hidden after a few seconds, on a key, a button or a move away, and then
// kept away for a short re-show delay. Lines 0-31 are trace values drawn in their trace's colour
// on the view's background; 32-35 a second row (time or frequency, a math channel's secondary
// text, the sample number). UI thread only; the ticks come from platform::GetTickCount.
class CCanvasTip
{
public:
    static constexpr int kLineCount = 36;
    static constexpr int kValueLines = 32;
    static constexpr std::uint32_t kShowDelay = 100;
    static constexpr std::uint32_t kVisibleTime = 5000;
    static constexpr std::uint32_t kReshowDelay = 500;
    // Width of the system's mouse cursor; a tip at the cursor starts two thirds of it lower.
    static constexpr int kCursorWidth = 32;
    enum State : int
    {
        Waiting = 0,
        Shown = 1,
        Hidden = 2,
    };

    // The window (may be null: the tip then keeps its state alone) and the canvas's text font.
    void Create(ICanvasTipWindow* window, const QFont& font);
    // An index outside 0..35 or a null text changes nothing.
    void SetLine(int index, const char* text);
    // The colours of the value lines and of line 33, and the view's background behind them.
    void SetColors(const std::array<platform::COLORREF, kValueLines>& lines, platform::COLORREF secondary,
                   platform::COLORREF background);
    // Lays the lines out and shows them: at once at the screen point, or without a point at the
    // cursor after the show delay (nothing when the cursor has not moved since the last show).
    void Show(const QPoint* point);
    void Hide();
    // The window's 100 ms timer.
    void OnTimer();
    // A mouse move at a screen point while the tip is up: hides it off the show point.
    void OnMouseMove(QPoint screen);
    // Draws the lines into the window's client area (origin at its top-left corner).
    void Paint(QPainter& painter) const;

    const std::string& Line(int index) const { return m_Lines[static_cast<std::size_t>(index)]; }
    // Shown: the window is up, or without a window the tip would be.
    bool IsShown() const;
    State GetState() const { return m_State; }
    QPoint Position() const { return m_ShowPoint; }
    QRect WindowRect() const { return m_WindowRect; }
    QRect TextRect() const { return m_TextRect; }
    std::uint32_t EventTick() const { return m_EventTick; }
    // The text laid out at the last Show: the value row and, after a line break, the second row.
    const std::string& ShownText() const { return m_ShownText; }

private:
    bool Visible() const;

    ICanvasTipWindow* m_Window = nullptr;
    QFont m_Font;
    std::array<std::string, kLineCount> m_Lines;
    std::array<platform::COLORREF, kValueLines> m_LineColors{};
    platform::COLORREF m_SecondaryColor = 0;
    platform::COLORREF m_Background = 0;
    QRect m_TextRect;
    QPoint m_ShowPoint{-1, -1};
    bool m_TimerRunning = false;
    QRect m_WindowRect;
    std::uint32_t m_EventTick = 0;
    State m_State = Hidden;
    std::string m_ShownText;
};
