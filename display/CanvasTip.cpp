/*
 * Lays out, times and draws the canvas's pop-up read-out. Texts set line by line are measured by
 * Show, which places the window and either shows it or leaves it waiting for OnTimer. One tick,
 * m_EventTick, serves each state in turn: the moment to appear, to vanish, or to be allowed back.
 * Hide empties the lines, so they have to be set again before the next Show.
 */
#include "display/CanvasTip.h"

#include "core/LogFile.h"
#include "display/ICanvasTipWindow.h"
#include "platform/Tick.h"

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

// A signed difference, so that ticks on either side of a wrap still compare correctly.
bool Passed(std::uint32_t now, std::uint32_t tick)
{
    return static_cast<std::int32_t>(now - tick) >= 0;
}

QColor Colour(platform::COLORREF c)
{
    return platform::ColorRefToQColor(c);
}

} // namespace

void CCanvasTip::Create(ICanvasTipWindow* window, const QFont& font)
{
    // Kept as a plain pointer and not deleted here, so the window has to outlive its use by the
    // tip.
    m_Window = window;
    m_Font = font;
}

void CCanvasTip::SetLine(int index, const char* text)
{
    if (index < 0 || index >= kLineCount || !text)
        return;
    m_Lines[static_cast<std::size_t>(index)] = text;
}

void CCanvasTip::SetColors(const std::array<platform::COLORREF, kValueLines>& lines,
                           platform::COLORREF secondary, platform::COLORREF background)
{
    m_LineColors = lines;
    m_SecondaryColor = secondary;
    m_Background = background;
}

bool CCanvasTip::Visible() const
{
    // With a window its real visibility counts, not m_State.
    return m_Window ? m_Window->IsWindowVisible() : m_State == Shown;
}

bool CCanvasTip::IsShown() const
{
    return Visible();
}

void CCanvasTip::Show(const QPoint* point)
{
    if (Visible())
        return;
    const QPoint at = point ? *point : QCursor::pos();
    // A cursor at rest neither restarts a waiting tip nor brings back one that has just been
    // hidden.
    if (!point && at == m_ShowPoint)
        return;
    m_ShowPoint = at;

    std::string first;
    for (int i = 0; i < kValueLines; ++i) {
        const std::string& line = m_Lines[static_cast<std::size_t>(i)];
        if (line.empty())
            continue;
        if (first.empty())
            first = " ";
        // The blanks mirror the gaps Paint leaves: A and B are measured as two blanks, A, three
        // blanks, B, then trailing blanks.
        first += " " + line + "  ";
    }
    if (!first.empty())
        first += " ";
    std::string second;
    for (int i = kValueLines; i < kLineCount; ++i)
        if (!m_Lines[static_cast<std::size_t>(i)].empty())
            second += "  " + m_Lines[static_cast<std::size_t>(i)] + "  ";
    if (first.empty() && second.empty())
        return;

    const QFontMetrics metrics(m_Font);
    const int width = std::max(metrics.horizontalAdvance(QString::fromStdString(first)),
                               metrics.horizontalAdvance(QString::fromStdString(second)));
    const int firstHeight = metrics.height();
    m_ShownText = first.empty() ? second : second.empty() ? first + " " : first + " \n" + second;
    // Measured as lines of text: the widest line by as many rows as there are lines.
    int widest = 0;
    int rows = 0;
    for (const QString& line : QString::fromStdString(m_ShownText).split(QLatin1Char('\n'))) {
        widest = std::max(widest, metrics.horizontalAdvance(line));
        ++rows;
    }
    const int height = rows * firstHeight;
    // A single row keeps the width measured before the extra trailing blank was added.
    m_TextRect = QRect(0, 0, height == firstHeight ? width : widest, height);

    // At the cursor the tip starts 32 * 2 / 3 = 21 pixels lower.
    const QPoint corner = point ? at + QPoint(4, 4) : at + QPoint(0, kCursorWidth * 2 / 3);
    m_WindowRect = QRect(corner, m_TextRect.size());

    if (m_Window && !m_TimerRunning) {
        m_TimerRunning = m_Window->StartTimer(100);
        // Without the timer a tip could neither appear after its delay nor end by itself, so
        // nothing is shown.
        if (!m_TimerRunning) {
            LogPrintf("[064] SetTimer failed -- %d", 0);
            return;
        }
    }
    const std::uint32_t now = platform::GetTickCount();
    if (point) {
        if (m_Window)
            m_Window->ShowAt(m_WindowRect);
        m_State = Shown;
        m_EventTick = now + kVisibleTime;
    } else {
        // A hide just before still keeps its re-show delay.
        m_State = Waiting;
        // After a hide at 1000 the tick is 1500. A show at 1100 would be due at 1200 and keeps
        // 1500; one at 1450 moves it to 1550.
        if (Passed(now + kShowDelay, m_EventTick))
            m_EventTick = now + kShowDelay;
    }
    if (m_Window)
        m_Window->SetCapture(true);
}

void CCanvasTip::OnTimer()
{
    const std::uint32_t now = platform::GetTickCount();
    if (m_State == Waiting && Passed(now, m_EventTick)) {
        if (m_Window)
            m_Window->ShowAt(m_WindowRect);
        m_State = Shown;
        m_EventTick = now + kVisibleTime;
    } else if (m_State == Shown && Passed(now, m_EventTick)) {
        Hide();
    }
}

// The state is not tested, so a move also cancels a tip that is still waiting.
void CCanvasTip::OnMouseMove(QPoint screen)
{
    if (screen != m_ShowPoint)
        Hide();
}

void CCanvasTip::Hide()
{
    if (m_Window) {
        if (m_Window->HasCapture())
            m_Window->SetCapture(false);
        m_Window->HideWindow();
        if (m_TimerRunning)
            m_Window->StopTimer();
    }
    m_TimerRunning = false;
    // Start of the re-show delay, which the next Show without a point respects. m_ShowPoint stays
    // as it is.
    m_EventTick = platform::GetTickCount() + kReshowDelay;
    m_State = Hidden;
    for (std::string& line : m_Lines)
        line.clear();
}

void CCanvasTip::Paint(QPainter& painter) const
{
    painter.save();
    painter.setFont(m_Font);
    const QFontMetrics metrics(m_Font);
    const int blank = metrics.horizontalAdvance(QLatin1Char(' '));
    const int height = metrics.height();
    int left = m_TextRect.left() + blank;
    int top = m_TextRect.top() + 2;
    bool anyValue = false;
    // Read before the value lines change the pen, for use in the second row.
    const QColor plain = painter.pen().color();
    for (int i = 0; i < kLineCount; ++i) {
        const std::string& line = m_Lines[static_cast<std::size_t>(i)];
        if (!line.empty()) {
            const QString text = QString::fromStdString(" " + line + " ");
            const int width = metrics.horizontalAdvance(text);
            const QRect box(left, top, width, height);
            if (i < kValueLines) {
                // Opaque, in the trace's colour on the view's background.
                painter.fillRect(box, Colour(m_Background));
                painter.setPen(Colour(m_LineColors[static_cast<std::size_t>(i)]));
                anyValue = true;
            } else {
                painter.setPen(i == 33 || i == 34 ? Colour(m_SecondaryColor) : plain);
            }
            painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
            left += blank + width;
        }
        // After the last value line drawing returns to the left edge. It moves down a row if a
        // value was drawn; otherwise the second row takes the top, matching the single row
        // measured in Show.
        if (i == kValueLines - 1) {
            left = m_TextRect.left() + blank;
            if (anyValue)
                top = m_TextRect.top() + 2 + height;
        }
    }
    painter.restore();
}
