/*
 * Reads and writes UTF-8 text over a C stream that is always opened in binary mode, so the
 * line-end conversion is done here alone. Both WriteString forms end in WriteBytes. Both
 * ReadString forms take their characters from ReadChar, which decodes the bytes ReadByte delivers
 * and first hands out a character left over in m_pending. Errors leave through ThrowErrno,
 * malformed UTF-8 through ThrowInvalid.
 */
#include "core/StdioFileUTF8.h"

#include "platform/Utf.h"

#include <cerrno>
#include <utility>

CStdioFileUTF8::CStdioFileUTF8(const std::filesystem::path& path, unsigned openFlags)
    : m_path(path), m_text(!(openFlags & typeBinary))
{
    const unsigned access = openFlags & 0x3;
    const char* mode = "rb";
    if (access != modeRead) {
        const bool create = openFlags & modeCreate;
        // The file is emptied only with modeCreate and without modeNoTruncate; modeWrite alone
        // keeps the bytes of an existing file.
        const bool truncate = create && !(openFlags & modeNoTruncate);
        if (truncate) {
            mode = access == modeWrite ? "wb" : "w+b";
        } else {
            // Without truncation the file keeps its bytes: created when missing and allowed,
            // else it must exist.
            if (create)
                if (std::FILE* touch = std::fopen(path.c_str(), "ab"))
                    std::fclose(touch);
            mode = "r+b";
        }
    }
    errno = 0;
    m_file = std::fopen(path.c_str(), mode);
    if (!m_file)
        ThrowErrno(errno);
}

CStdioFileUTF8::~CStdioFileUTF8()
{
    if (m_file)
        std::fclose(m_file);
}

void CStdioFileUTF8::ThrowInvalid() const
{
    throw CFileException(CFileException::invalidFile, errno, m_path);
}

void CStdioFileUTF8::ThrowErrno(int error) const
{
    throw CFileException(CFileException::CauseFromErrno(error), error, m_path);
}

void CStdioFileUTF8::WriteBytes(const char* data, std::size_t size)
{
    if (!m_file)
        ThrowErrno(EBADF);
    // The stream buffers, so a full disk may show only in Flush or Close. An errno of 0 is
    // reported as EIO, so the exception never carries code 0.
    if (size != 0 && std::fwrite(data, 1, size, m_file) != size)
        ThrowErrno(errno ? errno : EIO);
}

void CStdioFileUTF8::WriteString(std::string_view text)
{
    std::size_t start = 0;
    // "a\nb" goes out as "a", CR LF, "b"; the rest after the last line feed is written below the
    // loop.
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
        WriteBytes(text.data() + start, nl - start);
        WriteBytes("\r\n", 2);
        start = nl + 1;
    }
    WriteBytes(text.data() + start, text.size() - start);
}

void CStdioFileUTF8::WriteString(std::u16string_view text)
{
    WriteString(platform::Utf16ToUtf8(text));
}

int CStdioFileUTF8::ReadByte()
{
    const int c = std::getc(m_file);
    // getc returns EOF for the end of the file and for a failure; ferror tells them apart.
    if (c == EOF && std::ferror(m_file))
        ThrowErrno(errno ? errno : EIO);
    return c;
}

std::int32_t CStdioFileUTF8::ReadChar()
{
    if (m_pending >= 0)
        return std::exchange(m_pending, -1);
    if (!m_file)
        ThrowErrno(EBADF);
    int lead = ReadByte();
    if (lead == EOF)
        return -1;
    if (m_text && lead == '\r') {
        // Text mode reads CR LF as LF; a lone CR stays.
        const int next = ReadByte();
        if (next == '\n')
            return '\n';
        // The byte after a lone CR belongs to the next character, so it goes back to the stream.
        if (next != EOF)
            std::ungetc(next, m_file);
        return '\r';
    }
    if (lead < 0x80)
        return lead;
    // The lead byte gives the number of continuation bytes and the top bits, and each further byte
    // adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    int more = 0;
    std::int32_t cp = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        cp = lead & 0x07;
    } else {
        ThrowInvalid(); // a continuation byte, or a lead of five bytes or more
    }
    for (int i = 0; i < more; ++i) {
        const int c = ReadByte();
        if (c == EOF || (c & 0xC0) != 0x80)
            ThrowInvalid();
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp > 0x10FFFF)
        ThrowInvalid();
    return cp;
}

char16_t* CStdioFileUTF8::ReadString(char16_t* buffer, std::uint32_t size)
{
    if (size == 0 || !buffer)
        return nullptr;
    std::uint32_t stored = 0;
    while (stored + 1 < size) {
        const std::int32_t cp = ReadChar();
        if (cp < 0) {
            if (stored == 0)
                return nullptr;
            break;
        }
        if (cp > 0xFFFF) {
            // One unit must stay free for the terminating 0. With size 4 and two units stored,
            // only one is left for text, so the pair waits in m_pending.
            if (stored + 2 >= size) {
                if (stored == 0 && size < 3) {
                    buffer[stored++] = 0xFFFD; // a buffer that can never hold both halves
                    break;
                }
                m_pending = cp; // no room for both halves in this call
                break;
            }
            // U+1F600 gives v = 0xF600, stored as D83D and DE00.
            const std::int32_t v = cp - 0x10000;
            buffer[stored++] = static_cast<char16_t>(0xD800 + (v >> 10));
            buffer[stored++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            continue;
        }
        buffer[stored++] = static_cast<char16_t>(cp);
        if (cp == '\n')
            break;
    }
    buffer[stored] = 0;
    return buffer;
}

bool CStdioFileUTF8::ReadString(std::string& line)
{
    line.clear();
    std::int32_t cp = ReadChar();
    if (cp < 0)
        return false;
    // A last line without a line feed still counts as a line, and an empty line gives true with
    // empty text.
    for (; cp >= 0 && cp != '\n'; cp = ReadChar())
        platform::AppendCodePoint(line, static_cast<char32_t>(cp));
    return true;
}

void CStdioFileUTF8::Flush()
{
    if (m_file && std::fflush(m_file) != 0)
        ThrowErrno(errno ? errno : EIO);
}

void CStdioFileUTF8::Close()
{
    if (!m_file)
        return;
    // Cleared before fclose, which releases the stream even when it fails, so the destructor
    // cannot close it a second time after the throw.
    std::FILE* file = std::exchange(m_file, nullptr);
    if (std::fclose(file) != 0)
        ThrowErrno(errno ? errno : EIO);
}
