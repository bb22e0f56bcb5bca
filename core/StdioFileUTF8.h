#pragma once

#include "core/FileException.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

// A text file written and read as UTF-8 (HTML and text reports, capture file texts). Writing
// turns every "\n" into CR LF whatever the open mode; reading decodes UTF-8 and throws
// CFileException (invalidFile) on a malformed sequence. Open, read and write failures throw
// CFileException too.
class CStdioFileUTF8
{
public:
    // Open flags, combined with |.
    static constexpr unsigned modeRead = 0x0000;
    static constexpr unsigned modeWrite = 0x0001;
    static constexpr unsigned modeReadWrite = 0x0002;
    static constexpr unsigned modeCreate = 0x1000;
    static constexpr unsigned modeNoTruncate = 0x2000;
    static constexpr unsigned typeText = 0x4000; // reading drops the CR of CR LF
    static constexpr unsigned typeBinary = 0x8000;

    CStdioFileUTF8(const std::filesystem::path& path, unsigned openFlags);
    // Closes without reporting errors; call Close to hear of them.
    virtual ~CStdioFileUTF8();
    CStdioFileUTF8(const CStdioFileUTF8&) = delete;
    CStdioFileUTF8& operator=(const CStdioFileUTF8&) = delete;

    static constexpr const char* ClassName() { return "CStdioFileUTF8"; }

    // The whole text as UTF-8, each "\n" as CR LF. UTF-16 text is converted as a whole, so
    // surrogate pairs become one 4-byte sequence (a lone surrogate becomes U+FFFD).
    void WriteString(std::string_view text);
    void WriteString(std::u16string_view text);

    // The next line into buffer as UTF-16, at most size - 1 units and a terminating 0; the line
    // ends after its "\n", which is stored. A character outside the Basic Multilingual Plane
    // takes two units and is never split: it waits for the next call when one unit is left.
    // Null at the end of the file when nothing was stored, and for a size of 0.
    char16_t* ReadString(char16_t* buffer, std::uint32_t size);
    // The next line as UTF-8 without its "\n"; false at the end of the file.
    bool ReadString(std::string& line);

    void Flush();
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const std::filesystem::path& GetFilePath() const { return m_path; }

private:
    // The next character, or -1 at the end of the file.
    std::int32_t ReadChar();
    int ReadByte();
    [[noreturn]] void ThrowInvalid() const;
    [[noreturn]] void ThrowErrno(int error) const;
    void WriteBytes(const char* data, std::size_t size);

    std::FILE* m_file = nullptr;
    std::filesystem::path m_path;
    bool m_text = true;
    std::int32_t m_pending = -1; // a character read but not yet stored
};
