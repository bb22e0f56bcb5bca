#pragma once

#include <filesystem>
#include <string>

// The "FileVersion" text of a library's version information. False, with a log line, when
// the file has none; text is changed only when the value exists and is not empty.
bool GetFileVersionText(const std::filesystem::path& file, std::string& text);
