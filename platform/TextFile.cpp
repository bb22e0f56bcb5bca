/*
 * Reads and writes text over a C stdio stream, turning "\n" into CR LF on the way out and back on
 * the way in. Both readers look first at m_pending, which holds text put back or fetched but not
 * yet returned, and then at the stream. Failed stdio calls go through Fail, which keeps their
 * errno; reading or writing without an open file gives EBADF.
 */
#include "platform/TextFile.h"

#include "platform/Utf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace platform {

// stat does not open the file, so a pipe without a writer cannot block the check. A size of
// exactly maxBytes passes.
int CheckWholeFileRead(const std::filesystem::path& path, std::uintmax_t maxBytes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno ? errno : EIO;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return EFBIG;
    return 0;
}

TextFile::~TextFile()
{
    Close();
    std::free(m_buffer);
}

TextFile::TextFile(TextFile&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr)), m_path(std::move(other.m_path)),
      m_buffer(std::exchange(other.m_buffer, nullptr)), m_capacity(std::exchange(other.m_capacity, 0)),
      m_pending(std::move(other.m_pending)), m_error(other.m_error)
{
}

TextFile& TextFile::operator=(TextFile&& other) noexcept
{
    if (this != &other) {
        Close();
        std::free(m_buffer);
        m_file = std::exchange(other.m_file, nullptr);
        m_path = std::move(other.m_path);
        m_buffer = std::exchange(other.m_buffer, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_pending = std::move(other.m_pending);
        m_error = other.m_error;
    }
    return *this;
}

// Callers zero errno before the stdio call, so no stale value is reported; EIO stands in when the
// call set none.
bool TextFile::Fail()
{
    m_error = errno ? errno : EIO;
    return false;
}

bool TextFile::Open(const std::filesystem::path& path, Mode mode)
{
    Close();
    m_error = 0;
    m_pending.clear();
    m_path = path;
    // The "e" sets close-on-exec, so programs started later do not inherit the descriptor.
    const char* how = "rbe";
    switch (mode) {
    case Mode::Read:
        how = "rbe";
        break;
    case Mode::Write:
        how = "wbe";
        break;
    case Mode::Append:
        how = "abe";
        break;
    }
    errno = 0;
    m_file = std::fopen(path.c_str(), how);
    return m_file ? true : Fail();
}

bool TextFile::Close()
{
    if (!m_file)
        return true;
    errno = 0;
    const int rc = std::fclose(m_file);
    // fclose ends the stream even when it fails, so the pointer must go either way.
    m_file = nullptr;
    return rc == 0 ? true : Fail();
}

bool TextFile::WriteString(std::string_view text)
{
    if (!m_file) {
        m_error = EBADF;
        return false;
    }
    errno = 0;
    // "a\nb" goes out as "a", CR LF, "b".
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view part = text.substr(0, nl);
        if (!part.empty() && std::fwrite(part.data(), 1, part.size(), m_file) != part.size())
            return Fail();
        if (nl == std::string_view::npos)
            break;
        if (std::fwrite("\r\n", 1, 2, m_file) != 2)
            return Fail();
        text.remove_prefix(nl + 1);
    }
    return true;
}

bool TextFile::Flush()
{
    if (!m_file) {
        m_error = EBADF;
        return false;
    }
    errno = 0;
    return std::fflush(m_file) == 0 ? true : Fail();
}

bool TextFile::ReadLine(std::string& line)
{
    line.clear();
    if (!m_file) {
        m_error = EBADF;
        return false;
    }
    if (!m_pending.empty()) {
        // Pending text without "\n" is only the start of a line: with "ab" pending and "cd" next
        // in the file, the result is "abcd". If nothing follows, "ab" is the last line.
        if (m_pending.find('\n') == std::string::npos)
            FetchLine();
        const auto nl = m_pending.find('\n');
        line.assign(m_pending, 0, nl);
        m_pending.erase(0, nl == std::string::npos ? nl : nl + 1);
        return true;
    }
    errno = 0;
    const ssize_t n = getline(&m_buffer, &m_capacity, m_file);
    if (n < 0) {
        if (std::ferror(m_file))
            Fail();
        return false;
    }
    std::size_t len = static_cast<std::size_t>(n);
    // Only a CR right before the "\n" is dropped: "ab\r\n" has n = 4 and yields 2 bytes, while a
    // final "ab\r" keeps all 3.
    if (len > 0 && m_buffer[len - 1] == '\n') {
        --len;
        if (len > 0 && m_buffer[len - 1] == '\r')
            --len;
    }
    line.assign(m_buffer, len);
    return true;
}

bool TextFile::FetchLine()
{
    errno = 0;
    const ssize_t n = getline(&m_buffer, &m_capacity, m_file);
    if (n < 0) {
        if (std::ferror(m_file))
            Fail();
        return false;
    }
    std::size_t len = static_cast<std::size_t>(n);
    const bool newline = len > 0 && m_buffer[len - 1] == '\n';
    if (newline) {
        --len;
        if (len > 0 && m_buffer[len - 1] == '\r')
            --len;
    }
    m_pending.append(m_buffer, len);
    if (newline)
        m_pending.push_back('\n');
    return true;
}

bool TextFile::ReadLinePart(std::string& text, std::size_t maxChars)
{
    text.clear();
    if (!m_file) {
        m_error = EBADF;
        return false;
    }
    // A failed fetch still lets pending text out; the read fails here only when there is none.
    if (m_pending.find('\n') == std::string::npos && !FetchLine() && m_pending.empty())
        return false;
    const auto nl = m_pending.find('\n');
    const std::string_view line(m_pending.data(), nl == std::string::npos ? m_pending.size() : nl + 1);
    const std::size_t take = Utf8PrefixBytes(line, maxChars);
    if (take == 0 && !line.empty())
        return false; // maxChars 0: nothing can be read
    // Copied before the erase, since line points into m_pending.
    text.assign(line.substr(0, take));
    m_pending.erase(0, take);
    return true;
}

// The text goes in front of what is already pending, so several lines are put back last one first,
// each with the "\n" that ReadLine removed.
void TextFile::Unread(std::string_view text)
{
    m_pending.insert(0, text);
}

} // namespace platform
