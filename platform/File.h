#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace platform {

// Which path files opened with File::NoBuffering take, for the whole process. Until set, the
// environment variable KORVEL_DIRECT_IO ("auto", "direct", "buffered") decides; Auto uses
// O_DIRECT where the file system takes it and buffered I/O elsewhere.
enum class DirectIoMode
{
    Auto,
    ForceDirect,   // a file system that refuses O_DIRECT fails the open (EINVAL)
    ForceBuffered, // never O_DIRECT; the alignment rules still hold
};
KORVEL_API void SetDirectIoMode(DirectIoMode mode);
KORVEL_API DirectIoMode GetDirectIoMode();
KORVEL_API std::optional<DirectIoMode> ParseDirectIoMode(std::string_view text);

// Called the first time per device that a file system refuses O_DIRECT and a file falls back
// to buffered I/O, so that the caller can log it once. Runs on the opening thread.
using DirectIoFallbackHandler = std::function<void(const std::filesystem::path& path, int error)>;
KORVEL_API void SetDirectIoFallbackHandler(DirectIoFallbackHandler handler);

enum class FileAccess
{
    Read,
    Write,
    ReadWrite,
};

// The creation dispositions of CreateFile, with the same numbers.
enum class FileCreation
{
    CreateNew = 1,        // fails with EEXIST when the file exists
    CreateAlways = 2,     // truncates an existing file
    OpenExisting = 3,     // fails with ENOENT when the file is missing
    OpenAlways = 4,       // creates a missing file
    TruncateExisting = 5, // fails when missing, else truncates
};

// An open file. Sizes and offsets are 64-bit; a count below the one asked for means an error
// (LastError() != 0) or, when reading, the end of the file (LastError() == 0).
class KORVEL_API File
{
public:
    enum Flags : unsigned
    {
        None = 0,
        // Unbuffered: buffers, sizes and offsets must be multiples of Alignment(), else the call
        // fails with EINVAL, whichever path GetDirectIoMode() chose.
        NoBuffering = 1,
        // The name is removed when the file is closed (a crashed run leaves it for the clean-up).
        DeleteOnClose = 2,
        // The last part of the path may not be a symbolic link (ELOOP).
        NoFollow = 4,
    };

    struct IoResult
    {
        std::size_t bytes = 0;
        int error = 0;
    };

    File() = default;
    ~File() { Close(); }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::filesystem::path& path, FileAccess access, FileCreation creation,
              unsigned flags = None);
    // Creates a new file named prefix + 8 hex digits + suffix in the folder, for reading and
    // writing ("KVX1F3A09C2.tmp").
    bool CreateUnique(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                      unsigned flags = None);
    // False when the system reports an error on close (a late write error); the file is closed
    // either way.
    bool Close();

    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }
    const std::filesystem::path& Path() const { return m_path; }
    int LastError() const { return m_error; }

    // O_DIRECT is in effect.
    bool IsDirect() const { return m_direct; }
    // NoBuffering was asked for and the file system refused O_DIRECT.
    bool DirectFallback() const { return m_fallback; }
    // What buffers, sizes and offsets must be multiples of: the logical block size of the
    // device when NoBuffering was asked for, else 1.
    std::uint32_t Alignment() const { return m_alignment; }

    std::size_t Read(void* buffer, std::size_t bytes);
    std::size_t Write(const void* data, std::size_t bytes);
    std::size_t ReadAt(void* buffer, std::size_t bytes, std::uint64_t offset);
    std::size_t WriteAt(const void* data, std::size_t bytes, std::uint64_t offset);
    // The same without touching LastError(), so that several threads may use one file.
    IoResult PositionedRead(void* buffer, std::size_t bytes, std::uint64_t offset) const;
    IoResult PositionedWrite(const void* data, std::size_t bytes, std::uint64_t offset) const;
    // Tells the system that the file will be read from start to end, so that it reads further
    // ahead of the reads (nothing for an unbuffered file). A hint: failures are ignored.
    void AdviseSequential() const;

    // The new position, or -1.
    std::int64_t Seek(std::int64_t offset, int whence = SEEK_SET);
    // The size in bytes, or -1.
    std::int64_t Size();
    bool SetSize(std::uint64_t bytes);
    bool Sync();

    // An advisory lock (flock) on the whole file; without wait, EWOULDBLOCK when held elsewhere.
    bool Lock(bool exclusive = true, bool wait = true);
    bool Unlock();

private:
    bool Fail(int error);
    bool Misaligned(const void* address, std::size_t bytes, std::uint64_t offset) const;

    int m_fd = -1;
    int m_error = 0;
    unsigned m_flags = None;
    bool m_direct = false;
    bool m_fallback = false;
    std::uint32_t m_alignment = 1;
    std::filesystem::path m_path;
};

namespace testing {
// Makes every O_DIRECT open fail as on a file system without direct I/O.
KORVEL_API void RefuseDirectIo(bool refuse);
} // namespace testing

} // namespace platform
