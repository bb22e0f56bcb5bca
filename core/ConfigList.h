#pragma once

#include <filesystem>
#include <list>
#include <string>
#include <vector>

// The settings files used last, newest first, kept in the recent-files file together with
// the user-interface language of CGlobal. Entries are compared exactly, letter case included.
class CConfigList
{
public:
    static constexpr std::size_t kMaxEntries = 5;

    struct MenuItem
    {
        unsigned id = 0;
        std::string text;
        bool checked = false;
    };

    // The process-wide list, built empty on first use.
    static CConfigList& Instance();

    CConfigList() = default;
    CConfigList(const CConfigList&) = default;
    CConfigList& operator=(const CConfigList&) = default;
    virtual ~CConfigList();

    // Reads the entries and the language; false when the file is missing (silently) or
    // malformed (logged), keeping what was read before the fault.
    bool Load(const std::filesystem::path& path);
    // Replaces the file only when all of it was written; false (logged) otherwise, the old
    // file then staying as it was.
    bool Save(const std::filesystem::path& path) const;

    // Makes the path the newest entry, moving it when listed and dropping the oldest beyond 5.
    bool AddHead(const std::string& path);
    // False on an empty list; path is then untouched.
    bool GetHead(std::string& path) const;
    bool Remove(const std::string& path);
    // Appends one item per entry, newest first, the newest checked; false for a null menu.
    // Entry i (0 = newest) is the command cmd::RecentFiles.At(i).
    bool BuildMenu(std::vector<MenuItem>* menu) const;
    bool GetPathFromMenuId(unsigned id, std::string& path) const;

    const std::list<std::string>& Entries() const { return m_entries; }

private:
    std::list<std::string> m_entries; // newest first
};
