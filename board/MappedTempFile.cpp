#include "board/MappedTempFile.h"

#include "board/CaptureBufferEnvironment.h"
#include "core/Config.h"
#include "core/LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Space for the whole file now, so that writing through the view can never meet a full disk
// (which would end the process with SIGBUS instead of failing here).
int Reserve(int fd, std::uint64_t size)
{
    if (size > static_cast<std::uint64_t>(INT64_MAX))
        return EFBIG;
    int result;
    do {
        result = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return 0;
    if (errno != EOPNOTSUPP)
        return errno;
    // A file system without reservation: the file gets its size at least.
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

} // namespace

std::filesystem::path CMappedTempFile::Folder()
{
    const std::string& folder = CConfig::Instance().TempFolder;
    if (!folder.empty())
        return folder;
    return capture_buffer_env::ProgramTempFolder();
}

void* CMappedTempFile::Open(std::uint64_t size)
{
    Close();
    const std::filesystem::path folder = Folder();
    // The start-up clean-up of another instance deletes unlocked files: one that vanished between
    // its creation and our lock is made again.
    for (int attempt = 0;; ++attempt) {
        if (!m_file.CreateUnique(folder, "KVX", ".tmp")) {
            LogPrintf("[230] Open %s failed -- %d", m_file.Path(), m_file.LastError());
            return nullptr;
        }
        struct stat opened = {}, named = {};
        if (m_file.Lock(true, false) && ::fstat(m_file.Handle(), &opened) == 0 && opened.st_nlink > 0 &&
            ::stat(m_file.Path().c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino)
            break;
        const int error = m_file.LastError() ? m_file.LastError() : errno;
        m_file.Close();
        if (attempt == 2) {
            LogPrintf("[230] Open %s failed -- %d", m_file.Path(), error);
            return nullptr;
        }
    }

    int error = Reserve(m_file.Handle(), size);
    if (error != 0) {
        LogPrintf("[234] Unable to open shared file -- %d", error);
    } else if (size > SIZE_MAX || !m_mapping.Map(m_file, platform::MappedFile::Access::ReadWrite, 0,
                                                 static_cast<std::size_t>(size))) {
        error = size > SIZE_MAX ? ENOMEM : m_mapping.LastError();
        LogPrintf("[235] Unable to map view of a file -- %d", error);
    }
    if (error != 0) {
        const std::filesystem::path path = m_file.Path();
        LogPrintf("[231] Open map file %s failed -- %d", path, error);
        if (::unlink(path.c_str()) != 0)
            LogPrintf("[232] Delete '%s' failed -- %d", path, errno);
        m_file.Close();
        return nullptr;
    }
    m_open = 1;
    return m_mapping.Data();
}

void CMappedTempFile::Close()
{
    if (!m_open)
        return;
    m_open = 0;
    m_mapping.Unmap();
    // Removed while still locked, so that no clean-up can take it first.
    const std::filesystem::path path = m_file.Path();
    if (!path.empty() && ::unlink(path.c_str()) != 0)
        LogPrintf("[233] Delete '%s' failed -- %d", path, errno);
    m_file.Close();
}
