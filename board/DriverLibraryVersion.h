#pragma once

#include <optional>
#include <string>

// The driver library's version text; none when no library is loaded or it does not answer.
std::optional<std::string> DriverLibraryVersion();
