#pragma once

#include "core/IdValue.h"

#include <vector>

// An option table. Rows keep the order they were added in, which is the order of the combo
// box items: the position is not the id. Combo boxes keep the address of a row as item data,
// so a table is only refilled while no combo box shows it.
template <class T> class CArrayIdValue : public std::vector<CIdValue<T>>
{
public:
    using std::vector<CIdValue<T>>::vector;
};
