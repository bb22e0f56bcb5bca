#pragma once

#include <filesystem>
#include <string>

// The version texts of a library (a plugin, the driver library) from the record it exports
// (platform/VersionInfo.h): the library is loaded to ask. False only when the file has no
// record (it cannot be loaded or exports none); true otherwise, and text is changed only when
// the library gives that text.
bool GetFileVersionText(const std::filesystem::path& file, std::string& text);
bool GetFileDescription(const std::filesystem::path& file, std::string& text);
bool GetFileComments(const std::filesystem::path& file, std::string& text);
