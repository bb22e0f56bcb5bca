#include "analysis/MathChannel.h"

int CMathChannel::Init(int index)
{
    if (index < 0 || index > 7)
        return 0;
    m_index = index;
    return 1;
}

void CMathChannel::Free() {}

void CMathChannel::Draw(TraceTarget&, std::span<CCaptureBuffer* const>, int, int, int, double, double) {}

void CMathChannel::DrawSpectrum(TraceTarget&, std::span<CCaptureBuffer* const>, int, double, double, double,
                                double)
{
}

std::string CMathChannel::GetHorizontalCursorText()
{
    return {};
}

std::string CMathChannel::GetVerticalCursorText()
{
    return {};
}

std::string CMathChannel::GetExpansionPointText()
{
    return {};
}

int CMathChannel::GetCursorValueText(std::string&, std::string&)
{
    return 0;
}

int CMathChannel::Export(std::span<CCaptureBuffer* const>, int, int, int, int, const std::string&, int, int)
{
    return 0;
}
