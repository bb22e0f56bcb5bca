#pragma once

#include <QPoint>
#include <array>
#include <string>

// The canvas's pop-up read-out: up to 36 lines shown at a screen point. UI thread only. The
// window itself comes with the canvas interaction; until then the tip keeps its lines and where
// it was asked to show them.
class CCanvasTip
{
public:
    static constexpr int kLineCount = 36;

    // An index outside 0..35 or a null text changes nothing.
    void SetLine(int index, const char* text);
    // Shows the lines at the screen point (null: where the tip is).
    void Show(const QPoint* point);
    void Hide();

    const std::string& Line(int index) const { return m_Lines[static_cast<std::size_t>(index)]; }
    bool IsShown() const { return m_Shown; }
    QPoint Position() const { return m_Position; }

private:
    std::array<std::string, kLineCount> m_Lines;
    bool m_Shown = false;
    QPoint m_Position;
};
