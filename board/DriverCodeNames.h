#pragma once

#include <cstdint>

// The driver's name of a return code ("ApiSuccess" for 512, "ApiFailed" for 513, ...); null for
// a number that is no code. Stateless: the power monitor plugin builds it in too.
const char* DriverCodeName(std::uint32_t code);
