#pragma once

#include <string_view>

// CheckDirectory of the folder helpers with its question and warnings shown in message boxes
// over the active window.
bool CheckDirectory(std::string_view path);
