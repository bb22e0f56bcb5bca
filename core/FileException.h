#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

// The exception of the program's file classes: a cause, the system's error number and the
// file's path. Writers log its message text.
class CFileException : public std::exception
{
public:
    enum Cause
    {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14,
    };

    CFileException(int cause, std::int32_t osError, std::filesystem::path file);
    ~CFileException() override;

    // The cause that fits a system error number of a failed open, read or write.
    static int CauseFromErrno(int error);

    // "<file>: <what went wrong> (<system text>)".
    const std::string& ErrorMessage() const { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

    int m_cause;
    std::int32_t m_lOsError;
    std::filesystem::path m_strFileName;

private:
    std::string m_message;
};
