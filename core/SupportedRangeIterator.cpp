/*
 * Skips unsupported ranges by asking the board about each entry. The iterator keeps pointers to
 * the list and the board, so both must outlive it.
 */
#include "core/SupportedRangeIterator.h"

CSupportedRangeIterator::CSupportedRangeIterator(const std::vector<kvx::input_range_t>& list,
                                                 const ISettingsBoard& board, int impedanceId)
    : m_list(&list), m_board(&board), m_impedanceId(impedanceId)
{
    FindNextSupported(*this);
}

CSupportedRangeIterator& CSupportedRangeIterator::operator++()
{
    // At the end an increment changes nothing.
    if (!AtEnd())
        ++m_index;
    FindNextSupported(*this);
    return *this;
}

void FindNextSupported(CSupportedRangeIterator& it)
{
    while (!it.AtEnd() &&
           !it.m_board->IsInputRangeIdSupported(static_cast<int>((*it.m_list)[it.m_index]), it.m_impedanceId))
        ++it.m_index;
}
