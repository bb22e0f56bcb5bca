#pragma once

#include "core/IniSection.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

// Reads one of the program's text files of settings whole: "[Section]" lines, then lines of
// "key, value" or "key=value"; lines beginning with "!" or "#" are comments. A section named
// twice is one section; a repeated key keeps its last value. Lines are read whole, however
// long. Only reads: the writers write their files themselves.
class CIniFile
{
public:
    CIniFile() = default;
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // Adds the file's sections to those read before. report logs a missing or unreadable file
    // ("[391]", "[074]"); optional files are loaded without it. True also for an empty file.
    bool Load(const std::filesystem::path& path, bool report);

    // Exact, case-sensitive name; null when there is none.
    const CIniSection* FindSection(std::string_view name) const;

    const std::filesystem::path& Path() const { return m_path; }
    // In the order in which each was first completed.
    const std::vector<std::unique_ptr<CIniSection>>& Sections() const { return m_sections; }

private:
    CIniSection* Listed(std::string_view name) const;

    std::filesystem::path m_path;
    std::vector<std::unique_ptr<CIniSection>> m_sections;
};
