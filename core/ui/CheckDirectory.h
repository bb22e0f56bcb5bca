#pragma once

#include <string_view>

// CheckDirectory of the folder helpers with its question (Yes/No) and warnings shown through
// the prompt layer over the active window.
bool CheckDirectory(std::string_view path);
