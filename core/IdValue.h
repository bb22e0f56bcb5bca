#pragma once

#include <cstdint>
#include <utility>

// An option-table row: the value the program stores or hands to the driver (the id) and what
// the user sees (a number or a display text, T = double or std::string).
template <class T> class CIdValue
{
public:
    CIdValue() = default;
    CIdValue(std::int32_t id, T value) : m_id(id), m_value(std::move(value)) {}
    virtual ~CIdValue() = default;
    CIdValue(const CIdValue&) = default;
    CIdValue& operator=(const CIdValue&) = default;
    CIdValue(CIdValue&&) noexcept = default;
    CIdValue& operator=(CIdValue&&) noexcept = default;

    std::int32_t m_id = 0;
    T m_value{};
};
