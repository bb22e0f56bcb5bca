/*
 * Maps a byte range of a file with mmap and hands out a pointer to the first requested byte. The
 * File and path overloads end in the descriptor one, which drops the current mapping before it
 * makes a new one. Two ranges are kept: the page-aligned one that munmap and msync work on, and
 * the caller's range inside it. Fail records an error in both m_error and errno.
 */
#include "platform/MappedFile.h"

#include "platform/File.h"
#include "platform/SystemMemory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_base(std::exchange(other.m_base, nullptr)), m_length(std::exchange(other.m_length, 0)),
      m_error(other.m_error)
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    // Moving an object onto itself must not unmap the region it is about to take over.
    if (this != &other) {
        Unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_base = std::exchange(other.m_base, nullptr);
        m_length = std::exchange(other.m_length, 0);
        m_error = other.m_error;
    }
    return *this;
}

bool MappedFile::Fail(int error)
{
    m_error = error;
    errno = error;
    return false;
}

bool MappedFile::Map(int fd, Access access, std::uint64_t offset, std::size_t bytes)
{
    Unmap();
    m_error = 0;
    if (bytes == 0) {
        struct stat st = {};
        if (fstat(fd, &st) != 0)
            return Fail(errno);
        // Tested before the subtraction below, which is unsigned and would wrap for an offset past
        // the end.
        if (static_cast<std::uint64_t>(st.st_size) <= offset)
            return Fail(EINVAL); // nothing to map
        bytes = static_cast<std::size_t>(static_cast<std::uint64_t>(st.st_size) - offset);
    }
    // mmap takes page-aligned offsets only: map from the page start and hand out the inside.
    const std::uint64_t skew = offset % PageSize();
    // With 4096-byte pages, offset 5000 and 100 bytes give a skew of 904: 1004 bytes are mapped
    // from file offset 4096, and m_data points 904 bytes in.
    const std::size_t length = bytes + static_cast<std::size_t>(skew);
    const int protection = access == Access::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
    void* base = mmap(nullptr, length, protection, MAP_SHARED, fd, static_cast<off_t>(offset - skew));
    if (base == MAP_FAILED)
        return Fail(errno);
    m_base = base;
    m_length = length;
    m_data = static_cast<std::byte*>(base) + skew;
    m_size = bytes;
    return true;
}

bool MappedFile::Map(const File& file, Access access, std::uint64_t offset, std::size_t bytes)
{
    return Map(file.Handle(), access, offset, bytes);
}

bool MappedFile::Map(const std::filesystem::path& path, Access access, std::uint64_t offset,
                     std::size_t bytes)
{
    const int fd = open(path.c_str(), (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        Unmap();
        return Fail(errno);
    }
    const bool ok = Map(fd, access, offset, bytes);
    close(fd);
    return ok;
}

void MappedFile::Unmap()
{
    if (m_base)
        munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
    m_data = nullptr;
    m_size = 0;
}

bool MappedFile::Flush()
{
    if (!m_base)
        return true;
    // msync needs a page-aligned address, so the whole mapping is written from m_base, not from
    // m_data.
    return msync(m_base, m_length, MS_SYNC) == 0 || Fail(errno);
}

} // namespace platform
