#pragma once

#include "platform/Export.h"
#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A file of 16-bit little-endian text units without a byte-order mark, every line ending in a
// single LF, with raw bytes written and read between the lines in the same sequence: what a
// wide stream opened in binary mode gives. Text is UTF-8 on this side. Failures are reported by
// return value; Error() then holds the errno of the failing call.
class KORVEL_API Utf16TextFile
{
public:
    enum class Mode
    {
        Read,  // existing file
        Write, // created or emptied
    };

    Utf16TextFile() = default;
    ~Utf16TextFile();
    Utf16TextFile(const Utf16TextFile&) = delete;
    Utf16TextFile& operator=(const Utf16TextFile&) = delete;

    // Closes any file open before.
    bool Open(const std::filesystem::path& path, Mode mode);
    // Flushes and closes; false when the flush or the close failed.
    bool Close();
    bool IsOpen() const { return m_file.IsOpen(); }
    const std::filesystem::path& Path() const { return m_file.Path(); }
    int Error() const { return m_error; }

    // Writes text as UTF-16 units; "\n" stays one LF.
    bool WriteString(std::string_view text);
    // Writes bytes unchanged into the stream.
    bool WriteBytes(const void* data, std::size_t bytes);
    bool Flush();

    // Reads as fgetws does: the next line up to maxUnits units, its LF kept when it fits; the
    // rest of a longer line comes with the next read. False at the end of the file (nothing
    // read) or on an error. A lone byte at the end of the file is no unit and is not read.
    bool ReadLinePart(std::string& text, std::size_t maxUnits);
    // Puts text back in front of what is left to read, as its UTF-16 units.
    void Unread(std::string_view text);
    // Reads up to bytes bytes; fewer at the end of the file or on an error (Error() != 0).
    std::size_t ReadBytes(void* buffer, std::size_t bytes);
    // Bytes left behind the read position; -1 when the file's size cannot be had.
    std::int64_t RemainingBytes();

private:
    static constexpr std::size_t kBufferBytes = 1 << 16;

    bool Fail(int error);
    bool FlushBuffer();
    // Fills the read buffer when it is empty; false at the end of the file or on an error.
    bool Refill();
    // The next byte of the stream: put-back bytes first, then the file.
    bool NextByte(std::uint8_t& byte);

    File m_file;
    Mode m_mode = Mode::Read;
    int m_error = 0;
    std::vector<std::uint8_t> m_buffer; // read ahead, or written not yet flushed
    std::size_t m_begin = 0;            // reading: first unread byte
    std::size_t m_end = 0;              // reading: end of the data; writing: bytes held
    std::uint64_t m_fileOffset = 0;     // reading: bytes taken from the file so far
    std::string m_unread;               // put-back units as their bytes
    std::size_t m_unreadAt = 0;
    std::u16string m_units; // reused for conversions
};

} // namespace platform
