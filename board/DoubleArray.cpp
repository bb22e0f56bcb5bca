/*
 * Manages one owned buffer of doubles; Init overwrites the pointer without freeing it, so an array
 * in use needs Free first.
 */
#include "board/DoubleArray.h"

#include <new>

void DoubleArray::Init()
{
    *this = DoubleArray{};
}

void DoubleArray::Free()
{
    delete[] Values;
    Values = nullptr;
    Count = 0;
}

bool DoubleArray::Allocate(std::int32_t count)
{
    Free();
    if (count <= 0)
        return count == 0;
    Values = new (std::nothrow) double[static_cast<std::size_t>(count)]();
    if (!Values)
        return false;
    Count = count;
    return true;
}
