/*
 * Wraps a POSIX descriptor in CreateFile-like open modes with optional O_DIRECT. Open turns the
 * access and creation values into open flags, picks direct or buffered I/O from the process-wide
 * mode, and records the alignment that later reads and writes are checked against. The stream
 * calls and ReadAt/WriteAt leave their error in m_error, while the positioned calls return it and
 * change no member, which lets threads share one file. The mode, the fallback handler and the set
 * of reported devices are shared by the whole process.
 */
#include "platform/File.h"

#include "platform/Volume.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr int kModeUnset = -1;
std::atomic<int> g_directIoMode{kModeUnset};
std::atomic<bool> g_refuseDirectIo{false};

std::mutex g_fallbackMutex;
DirectIoFallbackHandler g_fallbackHandler;
std::set<dev_t> g_fallbackDevices;

// The insert fails for a device already reported, which ends the call; when fstat fails, 0 serves
// as the device number. The handler is copied under the lock and run after its release, so it may
// itself call SetDirectIoFallbackHandler without a deadlock.
void ReportFallback(int fd, const std::filesystem::path& path)
{
    struct stat st = {};
    const dev_t device = fstat(fd, &st) == 0 ? st.st_dev : 0;
    DirectIoFallbackHandler handler;
    {
        std::lock_guard lock(g_fallbackMutex);
        if (!g_fallbackDevices.insert(device).second)
            return;
        handler = g_fallbackHandler;
    }
    if (handler)
        handler(path, EINVAL);
}

int OpenRetrying(const char* path, int flags)
{
    int fd;
    do {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

// Case is folded for ASCII letters, so "DIRECT" and "Direct" both match. Other text, even with a
// stray space, gives nullopt, which GetDirectIoMode turns into Auto.
std::optional<DirectIoMode> ParseDirectIoMode(std::string_view text)
{
    std::string lower;
    for (char c : text)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "auto")
        return DirectIoMode::Auto;
    if (lower == "direct")
        return DirectIoMode::ForceDirect;
    if (lower == "buffered")
        return DirectIoMode::ForceBuffered;
    return std::nullopt;
}

void SetDirectIoMode(DirectIoMode mode)
{
    g_directIoMode.store(static_cast<int>(mode));
}

DirectIoMode GetDirectIoMode()
{
    int mode = g_directIoMode.load();
    if (mode == kModeUnset) {
        const char* text = std::getenv("KORVEL_DIRECT_IO");
        const auto parsed = text ? ParseDirectIoMode(text) : std::nullopt;
        int fromEnvironment = static_cast<int>(parsed.value_or(DirectIoMode::Auto));
        // When another thread has stored a mode in the meantime, the exchange fails and loads that
        // value into mode, so the environment does not overwrite an explicit SetDirectIoMode.
        if (g_directIoMode.compare_exchange_strong(mode, fromEnvironment))
            mode = fromEnvironment;
    }
    return static_cast<DirectIoMode>(mode);
}

void SetDirectIoFallbackHandler(DirectIoFallbackHandler handler)
{
    std::lock_guard lock(g_fallbackMutex);
    g_fallbackHandler = std::move(handler);
}

void testing::RefuseDirectIo(bool refuse)
{
    g_refuseDirectIo.store(refuse);
}

// The source is left with -1, so its destructor neither closes the descriptor nor removes a
// DeleteOnClose name.
File::File(File&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(other.m_error), m_flags(other.m_flags),
      m_direct(other.m_direct), m_fallback(other.m_fallback), m_alignment(other.m_alignment),
      m_path(std::move(other.m_path))
{
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_flags = other.m_flags;
        m_direct = other.m_direct;
        m_fallback = other.m_fallback;
        m_alignment = other.m_alignment;
        m_path = std::move(other.m_path);
    }
    return *this;
}

// Always returns false, so that callers can end with "result == 0 || Fail(errno)". errno is set
// along with m_error for callers that read it directly.
bool File::Fail(int error)
{
    m_error = error;
    errno = error;
    return false;
}

bool File::Open(const std::filesystem::path& path, FileAccess access, FileCreation creation, unsigned flags)
{
    // Must run before the members change: closing uses the old m_flags and m_path for a
    // DeleteOnClose removal.
    Close();
    m_error = 0;
    m_path = path;
    m_flags = flags;
    m_direct = false;
    m_fallback = false;
    m_alignment = 1;

    int openFlags = O_CLOEXEC | ((flags & NoFollow) ? O_NOFOLLOW : 0);
    switch (access) {
    case FileAccess::Read:
        openFlags |= O_RDONLY;
        break;
    case FileAccess::Write:
        openFlags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        openFlags |= O_RDWR;
        break;
    }
    switch (creation) {
    case FileCreation::CreateNew:
        openFlags |= O_CREAT | O_EXCL;
        break;
    case FileCreation::CreateAlways:
        openFlags |= O_CREAT | O_TRUNC;
        break;
    case FileCreation::OpenExisting:
        break;
    case FileCreation::OpenAlways:
        openFlags |= O_CREAT;
        break;
    case FileCreation::TruncateExisting:
        openFlags |= O_TRUNC;
        break;
    }

    const DirectIoMode mode = GetDirectIoMode();
    int fd = -1;
    if ((flags & NoBuffering) && mode != DirectIoMode::ForceBuffered) {
        if (g_refuseDirectIo.load()) {
            errno = EINVAL;
        } else {
            fd = OpenRetrying(path.c_str(), openFlags | O_DIRECT);
        }
        if (fd < 0 && errno == EINVAL) {
            // The kernel creates the file before it checks O_DIRECT: a new file now exists, so
            // O_EXCL must go for the second attempt (EEXIST would have come first otherwise).
            const int retryFlags = openFlags & ~O_EXCL;
            if (mode == DirectIoMode::ForceDirect) {
                // The refused open has just created this file, so it is removed again. Under
                // RefuseDirectIo no open was tried, and a file of that name is not this call's
                // work.
                if ((openFlags & O_EXCL) && !g_refuseDirectIo.load())
                    unlink(path.c_str());
                return Fail(EINVAL);
            }
            fd = OpenRetrying(path.c_str(), retryFlags);
            if (fd >= 0) {
                m_fallback = true;
                ReportFallback(fd, path);
            }
        } else if (fd >= 0) {
            m_direct = true;
        }
    } else {
        fd = OpenRetrying(path.c_str(), openFlags);
    }
    if (fd < 0)
        return Fail(errno);
    m_fd = fd;
    if (flags & NoBuffering) {
        // The alignment is recorded for buffered files too, since Misaligned goes by the flag and
        // not by the path taken. A result of 0 is replaced, because m_alignment - 1 serves as a
        // bit mask.
        const std::uint32_t alignment = DirectIoAlignmentOfFile(fd);
        m_alignment = alignment ? alignment : 4096;
    }
    return true;
}

bool File::CreateUnique(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix,
                        unsigned flags)
{
    thread_local std::mt19937 random{std::random_device{}() ^ static_cast<unsigned>(getpid())};
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        std::uint32_t value = random();
        // Digits come from the highest four bits down: 0x1F3A09C2 is shifted by 28 first, giving
        // '1', then by 24, giving 'F'.
        for (int digit = 7; digit >= 0; --digit)
            name += kHex[(value >> (digit * 4)) & 0xF];
        name += suffix;
        if (Open(folder / name, FileAccess::ReadWrite, FileCreation::CreateNew, flags))
            return true;
        // Only a name that is already taken leads to another draw. After 100 taken names the
        // result is false, with EEXIST left in m_error.
        if (m_error != EEXIST)
            return false;
    }
    return false;
}

bool File::Close()
{
    if (m_fd < 0)
        return true;
    // The name goes while the descriptor is still open, which POSIX allows. The result is ignored,
    // so a file that is already gone does not make Close fail.
    if (m_flags & DeleteOnClose)
        unlink(m_path.c_str());
    // Linux closes the descriptor even when close() reports EINTR: never retry it.
    const bool ok = close(std::exchange(m_fd, -1)) == 0;
    if (!ok)
        return Fail(errno);
    return true;
}

// ORing the three values keeps each low bit that is set in one of them, so one mask tests them
// all; this needs a power-of-two alignment. With 4096 the mask is 0xFFF, and an offset of 512
// alone makes the result true. The flag decides, not m_direct, so files that fell back to buffered
// I/O obey the same rule.
bool File::Misaligned(const void* address, std::size_t bytes, std::uint64_t offset) const
{
    if (!(m_flags & NoBuffering))
        return false;
    const std::uint64_t mask = m_alignment - 1;
    return ((reinterpret_cast<std::uintptr_t>(address) | bytes | offset) & mask) != 0;
}

File::IoResult File::PositionedRead(void* buffer, std::size_t bytes, std::uint64_t offset) const
{
    if (m_fd < 0)
        return {0, EBADF};
    if (Misaligned(buffer, bytes, offset))
        return {0, EINVAL};
    IoResult result;
    auto* out = static_cast<char*>(buffer);
    // Loops because pread may return fewer bytes than asked for or be interrupted. When a direct
    // read of 12288 bytes from a 10000-byte file with alignment 4096 returns 10000, the low 12
    // bits are 1808, so the loop ends instead of going on from an unaligned offset.
    while (result.bytes < bytes) {
        const ssize_t n =
            pread(m_fd, out + result.bytes, bytes - result.bytes, static_cast<off_t>(offset + result.bytes));
        if (n > 0) {
            result.bytes += static_cast<std::size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            result.error = errno;
            break;
        }
        // An unbuffered read stops at the end of the file with a partial block.
        if (m_direct && n > 0 && (static_cast<std::size_t>(n) & (m_alignment - 1)) != 0)
            break;
    }
    return result;
}

File::IoResult File::PositionedWrite(const void* data, std::size_t bytes, std::uint64_t offset) const
{
    if (m_fd < 0)
        return {0, EBADF};
    if (Misaligned(data, bytes, offset))
        return {0, EINVAL};
    IoResult result;
    const auto* in = static_cast<const char*>(data);
    while (result.bytes < bytes) {
        const ssize_t n =
            pwrite(m_fd, in + result.bytes, bytes - result.bytes, static_cast<off_t>(offset + result.bytes));
        if (n > 0) {
            result.bytes += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // A write without progress is reported as a full disk; otherwise the loop would spin.
            result.error = ENOSPC;
            break;
        } else if (errno != EINTR) {
            result.error = errno;
            break;
        }
    }
    return result;
}

std::size_t File::ReadAt(void* buffer, std::size_t bytes, std::uint64_t offset)
{
    const IoResult result = PositionedRead(buffer, bytes, offset);
    m_error = result.error;
    return result.bytes;
}

void File::AdviseSequential() const
{
    // A length of 0 reaches to the end of the file. Direct reads bypass the page cache that
    // read-ahead fills.
    if (m_fd >= 0 && !m_direct)
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t File::WriteAt(const void* data, std::size_t bytes, std::uint64_t offset)
{
    const IoResult result = PositionedWrite(data, bytes, offset);
    m_error = result.error;
    return result.bytes;
}

std::size_t File::Read(void* buffer, std::size_t bytes)
{
    m_error = 0;
    if (m_fd < 0) {
        Fail(EBADF);
        return 0;
    }
    if (Misaligned(buffer, bytes, 0)) {
        Fail(EINVAL);
        return 0;
    }
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < bytes) {
        const ssize_t n = read(m_fd, out + done, bytes - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (m_direct && (static_cast<std::size_t>(n) & (m_alignment - 1)) != 0)
                break;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            Fail(errno);
            break;
        }
    }
    return done;
}

std::size_t File::Write(const void* data, std::size_t bytes)
{
    m_error = 0;
    if (m_fd < 0) {
        Fail(EBADF);
        return 0;
    }
    if (Misaligned(data, bytes, 0)) {
        Fail(EINVAL);
        return 0;
    }
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(data);
    while (done < bytes) {
        const ssize_t n = write(m_fd, in + done, bytes - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            Fail(ENOSPC);
            break;
        } else if (errno != EINTR) {
            Fail(errno);
            break;
        }
    }
    return done;
}

// A closed file needs no check of its own: lseek on -1 fails with EBADF, which is stored like
// other errors.
std::int64_t File::Seek(std::int64_t offset, int whence)
{
    m_error = 0;
    const off_t position = lseek(m_fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        Fail(errno);
    return position;
}

std::int64_t File::Size()
{
    m_error = 0;
    struct stat st = {};
    if (fstat(m_fd, &st) != 0) {
        Fail(errno);
        return -1;
    }
    return st.st_size;
}

bool File::SetSize(std::uint64_t bytes)
{
    m_error = 0;
    int result;
    do {
        result = ftruncate(m_fd, static_cast<off_t>(bytes));
    } while (result != 0 && errno == EINTR);
    return result == 0 || Fail(errno);
}

bool File::Sync()
{
    m_error = 0;
    return fsync(m_fd) == 0 || Fail(errno);
}

bool File::Lock(bool exclusive, bool wait)
{
    m_error = 0;
    // flock ties the lock to the open file description, so two File objects opened on the same
    // path conflict even within one process.
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    int result;
    do {
        result = flock(m_fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0 || Fail(errno);
}

bool File::Unlock()
{
    m_error = 0;
    return flock(m_fd, LOCK_UN) == 0 || Fail(errno);
}

} // namespace platform
