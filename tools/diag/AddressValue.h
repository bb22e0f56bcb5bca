#pragma once

#include <cstdint>
#include <vector>

// One entry of a coprocessor register map: a register and its value, or a pause (address
// kPause) of value milliseconds.
struct CAddressValue
{
    static constexpr std::uint32_t kPause = 0xFFFFFFFFu;

    std::uint32_t address = 0;
    std::uint32_t value = 0;

    bool IsPause() const { return address == kPause; }
    bool operator==(const CAddressValue&) const = default;
};
static_assert(sizeof(CAddressValue) == 8);

// A register map, in the order its entries are written.
using CRegisterMap = std::vector<CAddressValue>;
