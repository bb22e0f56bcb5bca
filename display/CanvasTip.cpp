#include "display/CanvasTip.h"

void CCanvasTip::SetLine(int index, const char* text)
{
    if (index < 0 || index >= kLineCount || !text)
        return;
    m_Lines[static_cast<std::size_t>(index)] = text;
}

void CCanvasTip::Show(const QPoint* point)
{
    if (point)
        m_Position = *point;
    m_Shown = true;
}

void CCanvasTip::Hide()
{
    m_Shown = false;
    for (std::string& line : m_Lines)
        line.clear();
}
