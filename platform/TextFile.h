#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The largest settings-like text file the program reads whole (settings, recent list, ini files,
// registry store): far above any it writes, far below what would hurt when read.
inline constexpr std::uintmax_t kMaxSettingsFileBytes = 8u << 20;

// Checks, without opening it, that path may be read whole: 0 for a regular file of at most
// maxBytes, EISDIR for a folder, EINVAL for anything else (a device, a pipe), EFBIG for a
// larger file, or the errno of the look-up (ENOENT for a missing one).
KORVEL_API int CheckWholeFileRead(const std::filesystem::path& path, std::uintmax_t maxBytes);

// A text file in Windows text mode: "\n" is written as CR LF and CR LF reads back as "\n"
// (a lone CR stays). The bytes are otherwise untouched, so UTF-8 passes through. Failures are
// reported by return value; Error() then holds the errno of the failing call.
class KORVEL_API TextFile
{
public:
    enum class Mode
    {
        Read,  // existing file
        Write, // created or emptied
        Append // created if missing, written at the end
    };

    TextFile() = default;
    TextFile(const std::filesystem::path& path, Mode mode) { Open(path, mode); }
    ~TextFile();
    TextFile(TextFile&& other) noexcept;
    TextFile& operator=(TextFile&& other) noexcept;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Closes any file open before.
    bool Open(const std::filesystem::path& path, Mode mode);
    // Flushes and closes; false when the flush or the close failed.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::filesystem::path& Path() const { return m_path; }
    int Error() const { return m_error; }

    // Writes text, each "\n" as CR LF.
    bool WriteString(std::string_view text);
    bool Flush();

    // Reads the next line without its line end. False at the end of the file (nothing read)
    // or on an error; a last line without a line end is still returned.
    bool ReadLine(std::string& line);
    // Reads as fgets does in text mode: the next line up to maxChars characters, its "\n"
    // kept when it fits; the rest of a longer line comes with the next read. False at the end
    // of the file (nothing read) or on an error.
    bool ReadLinePart(std::string& text, std::size_t maxChars);
    // Puts text back in front of what is left to read, so that the next read returns it
    // again (a reader that looked at a line and found it is not its own).
    void Unread(std::string_view text);

private:
    bool Fail();
    // Reads the next line from the file into m_pending, "\n" for its line end; false at the
    // end of the file or on an error.
    bool FetchLine();

    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    char* m_buffer = nullptr; // getline's buffer, reused across lines
    std::size_t m_capacity = 0;
    std::string m_pending; // read or put back, not yet returned
    int m_error = 0;
};

} // namespace platform
