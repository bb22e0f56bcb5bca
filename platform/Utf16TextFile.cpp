/*
 * Reads and writes little-endian UTF-16 text mixed with raw bytes through one buffer, which serves
 * as read-ahead or as pending output depending on the mode. Writes collect there until it is full,
 * or until Flush or Close. Reads take put-back bytes first, then the buffer, then the file, so
 * lines and raw blocks can alternate without losing their place. Failures pass through Fail, which
 * records the error code.
 */
#include "platform/Utf16TextFile.h"

#include "platform/Utf.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Stores the low byte first whatever the byte order of the machine.
void PutUnit(std::uint8_t* out, char16_t unit)
{
    out[0] = static_cast<std::uint8_t>(unit & 0xFF);
    out[1] = static_cast<std::uint8_t>(unit >> 8);
}

} // namespace

Utf16TextFile::~Utf16TextFile()
{
    Close();
}

// Returns false so that callers can fail in one statement. An error of 0 becomes EIO, so a
// recorded failure never looks like success.
bool Utf16TextFile::Fail(int error)
{
    m_error = error != 0 ? error : EIO;
    return false;
}

bool Utf16TextFile::Open(const std::filesystem::path& path, Mode mode)
{
    // Has to come before the state is reset: it flushes pending output according to the old mode
    // and m_end.
    Close();
    m_error = 0;
    m_mode = mode;
    m_begin = m_end = 0;
    m_fileOffset = 0;
    m_unread.clear();
    m_unreadAt = 0;
    const bool opened = mode == Mode::Read ? m_file.Open(path, FileAccess::Read, FileCreation::OpenExisting)
                                           : m_file.Open(path, FileAccess::Write, FileCreation::CreateAlways);
    if (!opened)
        return Fail(m_file.LastError());
    m_buffer.resize(kBufferBytes);
    return true;
}

bool Utf16TextFile::Close()
{
    if (!m_file.IsOpen())
        return true;
    // The file is closed even when the flush failed; the failure is still returned, and m_error
    // keeps its code unless closing fails too.
    const bool flushed = m_mode != Mode::Write || FlushBuffer();
    if (!m_file.Close())
        return Fail(m_file.LastError());
    return flushed;
}

bool Utf16TextFile::FlushBuffer()
{
    if (m_end == 0)
        return true;
    const std::size_t put = m_file.Write(m_buffer.data(), m_end);
    if (put != m_end) {
        // What was written is gone from the buffer; the rest stays for no one.
        m_end = 0;
        // A short write that left no error code is reported as a full disk.
        return Fail(m_file.LastError() != 0 ? m_file.LastError() : ENOSPC);
    }
    m_end = 0;
    return true;
}

bool Utf16TextFile::Flush()
{
    if (!m_file.IsOpen() || m_mode != Mode::Write)
        return Fail(EBADF);
    return FlushBuffer();
}

bool Utf16TextFile::WriteBytes(const void* data, std::size_t bytes)
{
    if (!m_file.IsOpen() || m_mode != Mode::Write)
        return Fail(EBADF);
    const auto* in = static_cast<const std::uint8_t*>(data);
    // With 65000 of 65536 bytes held, 500 more are just copied; 1000 do not fit in the 536 left,
    // so the buffer is flushed and then holds those 1000.
    if (bytes <= m_buffer.size() - m_end) {
        std::memcpy(m_buffer.data() + m_end, in, bytes);
        m_end += bytes;
        return true;
    }
    // Older bytes must reach the file first, also ahead of a large block that bypasses the buffer.
    if (!FlushBuffer())
        return false;
    if (bytes < m_buffer.size()) {
        std::memcpy(m_buffer.data(), in, bytes);
        m_end = bytes;
        return true;
    }
    // Large blocks of samples go to the file directly.
    if (m_file.Write(in, bytes) != bytes)
        return Fail(m_file.LastError() != 0 ? m_file.LastError() : ENOSPC);
    return true;
}

bool Utf16TextFile::WriteString(std::string_view text)
{
    m_units.clear();
    AppendUtf8ToUtf16(m_units, text);
    // On a little-endian machine the units already lie in memory as the file wants them; elsewhere
    // each is put in order byte by byte.
    if constexpr (std::endian::native == std::endian::little)
        return WriteBytes(m_units.data(), m_units.size() * 2);
    std::uint8_t pair[2];
    for (const char16_t unit : m_units) {
        PutUnit(pair, unit);
        if (!WriteBytes(pair, 2))
            return false;
    }
    return true;
}

bool Utf16TextFile::Refill()
{
    if (m_begin < m_end)
        return true;
    m_begin = m_end = 0;
    if (!m_file.IsOpen() || m_mode != Mode::Read)
        return Fail(EBADF);
    const std::size_t got = m_file.Read(m_buffer.data(), m_buffer.size());
    m_end = got;
    // Counts bytes when they enter the buffer, not when a caller gets them; RemainingBytes adds
    // the unconsumed part back.
    m_fileOffset += got;
    if (got == 0 && m_file.LastError() != 0)
        return Fail(m_file.LastError());
    // Zero bytes without an error code is the end of the file: false, with m_error left alone.
    return got != 0;
}

bool Utf16TextFile::NextByte(std::uint8_t& byte)
{
    if (m_unreadAt < m_unread.size()) {
        byte = static_cast<std::uint8_t>(m_unread[m_unreadAt++]);
        return true;
    }
    if (!Refill())
        return false;
    byte = m_buffer[m_begin++];
    return true;
}

bool Utf16TextFile::ReadLinePart(std::string& text, std::size_t maxUnits)
{
    text.clear();
    m_units.clear();
    // The line feed is stored before the loop ends, so it counts towards maxUnits. Units gathered
    // before the end of the file or an error are still returned; false comes only when there are
    // none.
    while (m_units.size() < maxUnits) {
        std::uint8_t lo, hi;
        if (!NextByte(lo))
            break;
        if (!NextByte(hi))
            break;
        const auto unit = static_cast<char16_t>(lo | (hi << 8));
        m_units.push_back(unit);
        if (unit == u'\n')
            break;
    }
    if (m_units.empty())
        return false;
    AppendUtf16ToUtf8(text, m_units);
    return true;
}

void Utf16TextFile::Unread(std::string_view text)
{
    m_units.clear();
    AppendUtf8ToUtf16(m_units, text);
    std::string bytes(m_units.size() * 2, '\0');
    for (std::size_t i = 0; i < m_units.size(); ++i)
        PutUnit(reinterpret_cast<std::uint8_t*>(bytes.data()) + 2 * i, m_units[i]);
    // Earlier put-back bytes not yet read follow the new ones, so the text put back last is read
    // first.
    bytes.append(m_unread, m_unreadAt, std::string::npos);
    m_unread = std::move(bytes);
    m_unreadAt = 0;
}

std::size_t Utf16TextFile::ReadBytes(void* buffer, std::size_t bytes)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    if (m_unreadAt < m_unread.size()) {
        const std::size_t n = std::min(bytes, m_unread.size() - m_unreadAt);
        std::memcpy(out, m_unread.data() + m_unreadAt, n);
        m_unreadAt += n;
        done = n;
    }
    while (done < bytes) {
        // The file is read directly only once put-back and buffered bytes are used up; otherwise
        // later data would overtake them. One such read ends the loop, and a short count goes to
        // the caller as it is.
        if (m_begin == m_end && bytes - done >= m_buffer.size() && m_file.IsOpen() && m_mode == Mode::Read) {
            // Large blocks of samples come from the file directly.
            const std::size_t got = m_file.Read(out + done, bytes - done);
            m_fileOffset += got;
            done += got;
            if (got == 0 && m_file.LastError() != 0)
                Fail(m_file.LastError());
            break;
        }
        if (!Refill())
            break;
        const std::size_t n = std::min(bytes - done, m_end - m_begin);
        std::memcpy(out + done, m_buffer.data() + m_begin, n);
        m_begin += n;
        done += n;
    }
    return done;
}

std::int64_t Utf16TextFile::RemainingBytes()
{
    if (!m_file.IsOpen() || m_mode != Mode::Read)
        return -1;
    const std::int64_t size = m_file.Size();
    if (size < 0)
        return -1;
    const auto taken = static_cast<std::int64_t>(m_fileOffset);
    // In a file of 100000 bytes, after one fill of 65536 of which 10 were consumed, 34464 are left
    // in the file and 65526 in the buffer, together 99990. A file that has shrunk meanwhile counts
    // as 0 here, not as negative.
    const std::int64_t left = size > taken ? size - taken : 0;
    return left + static_cast<std::int64_t>(m_end - m_begin) +
           static_cast<std::int64_t>(m_unread.size() - m_unreadAt);
}

} // namespace platform
