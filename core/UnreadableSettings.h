#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

// Keeps a start-up settings file that exists but does not read out of the way of the exit save,
// which writes the settings in use over the default settings file: the user's file must not be
// lost unseen. The file is renamed beside itself to "<name>.unreadable" (".unreadable.1", ".2",
// ... when taken), or copied there where it cannot be renamed. When neither works the file stays
// in place and must not be written over at exit. The recent-files list, which the exit writes
// too, is kept aside the same way by an instance of its own.
class CUnreadableSettings
{
public:
    // Moves or copies from to the new name to; false with the reason when it could not.
    using FileOperation = bool (*)(const std::filesystem::path& from, const std::filesystem::path& to,
                                   std::error_code& error);

    // The process-wide instance that the start-up load and the exit save consult.
    static CUnreadableSettings& Instance();
    // The one for the recent-files list.
    static CUnreadableSettings& RecentList();

    CUnreadableSettings();
    // For tests: other ways of renaming and copying.
    CUnreadableSettings(FileOperation rename, FileOperation copy);
    // The notices (string ids taking the file and its copy, or the file) of another kind of file.
    CUnreadableSettings(std::uint32_t keptNotice, std::uint32_t notKeptNotice);

    // "<file>.unreadable", or the first of "<file>.unreadable.1", ".2", ... that does not exist.
    static std::filesystem::path FreeName(const std::filesystem::path& file);

    // Called when the start-up load of file failed. Only the file the exit save writes over
    // (exitSaveFile) is kept, only when it exists, and once per process.
    void StartupLoadFailed(const std::filesystem::path& file, const std::filesystem::path& exitSaveFile);

    // False for the file that failed to load and could not be kept aside.
    bool MayOverwrite(const std::filesystem::path& file) const;

    // What to tell the user, the first time after a file was handled; empty otherwise.
    std::string TakeNotice();

    // The copy of the unreadable file; empty when none was made.
    const std::filesystem::path& KeptAs() const { return m_keptAs; }

private:
    FileOperation m_rename;
    FileOperation m_copy;
    std::uint32_t m_keptNotice;
    std::uint32_t m_notKeptNotice;
    std::filesystem::path m_file; // the unreadable file handled, empty before
    std::filesystem::path m_keptAs;
    bool m_stuck = false; // neither renamed nor copied: not to be written over
    bool m_told = false;
};
