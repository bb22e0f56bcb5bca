#pragma once

#include <cstdint>
#include <string>

// The text of a system error code (an errno value) for log lines; 0 means the calling
// thread's errno. A code with bit 0x20000000 (application-defined) reads "User Error: %d".
// Returns its own string, so concurrent callers never see each other's text.
std::string ErrorText(std::uint32_t code = 0);
