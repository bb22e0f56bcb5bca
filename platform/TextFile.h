#pragma once

#include "platform/Export.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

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

private:
    bool Fail();

    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    char* m_buffer = nullptr; // getline's buffer, reused across lines
    std::size_t m_capacity = 0;
    int m_error = 0;
};

} // namespace platform
