#pragma once

#include "core/ISettingsBoard.h"
#include "kvx/Electrical.h"

#include <cstddef>
#include <vector>

// Walks a list of input ranges, stopping only at those a board supports with one impedance.
// Construction and increment land on the next supported range (FindNextSupported), or at the end.
class CSupportedRangeIterator
{
public:
    CSupportedRangeIterator(const std::vector<kvx::input_range_t>& list, const ISettingsBoard& board,
                            int impedanceId);

    bool AtEnd() const { return m_index >= m_list->size(); }
    kvx::input_range_t operator*() const { return (*m_list)[m_index]; }
    CSupportedRangeIterator& operator++();

private:
    friend void FindNextSupported(CSupportedRangeIterator& it);

    const std::vector<kvx::input_range_t>* m_list;
    const ISettingsBoard* m_board;
    int m_impedanceId;
    std::size_t m_index = 0;
};

// Leaves the iterator where it is when its range is supported, else advances it to the next
// supported one or the end.
void FindNextSupported(CSupportedRangeIterator& it);
