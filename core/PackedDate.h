#pragma once

#include <array>
#include <cstdint>
#include <string>

// The boards' calibration dates: year in bits 0-15, month in 16-23, day in 24-31.
std::uint32_t PackDate(unsigned year, unsigned month, unsigned day);

// From the six digit bytes the boards store, day, month and year (from 2000) in pairs; the
// second digit of each pair is taken modulo 10.
std::uint32_t DateFromDigits(const std::array<std::uint8_t, 6>& digits);
// The inverse: the year is stored as year - 2000.
std::array<std::uint8_t, 6> DigitsToDate(std::uint32_t packed);

// "2026-02-05": year, month and day zero-filled to 4, 2 and 2 digits.
std::string DateToText(std::uint32_t packed);
