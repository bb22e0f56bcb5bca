/*
 * Turns a failure into a cause number, a system error number and one finished message. A caller
 * holding an errno value can get the cause from CauseFromErrno() and pass both to the constructor,
 * which does not check that they agree. The text is built once there, so what() only returns a
 * pointer and can be noexcept.
 */
#include "core/FileException.h"

#include "platform/Format.h"

#include <cerrno>
#include <system_error>

namespace {

// Returns string literals, so the pointer stays valid. genericException, removeCurrentDir and
// unknown numbers share the default text.
const char* CauseText(int cause)
{
    switch (cause) {
    case CFileException::none:
        return "no error occurred";
    case CFileException::fileNotFound:
        return "the file was not found";
    case CFileException::badPath:
        return "the path is invalid";
    case CFileException::tooManyOpenFiles:
        return "too many files are open";
    case CFileException::accessDenied:
        return "access was denied";
    case CFileException::invalidFile:
        return "the file is invalid";
    case CFileException::directoryFull:
        return "the folder is full";
    case CFileException::badSeek:
        return "the file position could not be set";
    case CFileException::hardIO:
        return "a hardware error occurred";
    case CFileException::sharingViolation:
        return "the file is in use";
    case CFileException::lockViolation:
        return "the file is locked";
    case CFileException::diskFull:
        return "the disk is full";
    case CFileException::endOfFile:
        return "the end of the file was reached";
    default:
        return "an unexpected error occurred";
    }
}

} // namespace

CFileException::CFileException(int cause, std::int32_t osError, std::filesystem::path file)
    : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(file))
{
    // Uses the member because the parameter has already been moved from.
    m_message = platform::Format("%s: %s", m_strFileName, CauseText(cause));
    // With osError 0 the message ends after the cause, without a system text in brackets.
    if (osError != 0)
        m_message += platform::Format(" (%s)", std::generic_category().message(osError));
}

CFileException::~CFileException() = default;

int CFileException::CauseFromErrno(int error)
{
    switch (error) {
    case 0:
        return none;
    case ENOENT:
        return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR:
        return badPath;
    case EMFILE:
    case ENFILE:
        return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return accessDenied;
    case EBADF:
        return invalidFile;
    // An exhausted quota or a file size limit also counts as a full disk.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return diskFull;
    case EIO:
        return hardIO;
    // lseek reports ESPIPE for a pipe and EINVAL for a bad offset.
    case ESPIPE:
    case EINVAL:
        return badSeek;
    case EBUSY:
    case ETXTBSY:
        return sharingViolation;
    default:
        return genericException;
    }
}
