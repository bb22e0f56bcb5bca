#include "core/LogFile.h"

#include "platform/Paths.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<CLogFile::MirrorHook> g_mirrorHook{nullptr};

// Set while this thread runs the mirror hook: a line logged from inside it is not mirrored
// again, and the per-thread buffers below are still in use by the outer call.
thread_local bool t_inMirror = false;

// Reused per thread so that logging a line allocates nothing once the buffers have grown.
thread_local bool t_buffersGone = false;

struct LineBuffers
{
    std::string text;
    std::string prefix;
    std::string line;
    ~LineBuffers() { t_buffersGone = true; }
};

// Null inside the mirror hook (the outer call still uses them) and after the thread's
// buffers are gone (a static destructor logging at exit).
LineBuffers* ThreadBuffers()
{
    if (t_inMirror || t_buffersGone)
        return nullptr;
    thread_local LineBuffers buffers;
    return &buffers;
}

void AppendTimePrefix(std::string& out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    platform::FormatTo(out, "%d/%02d/%02d  %02d:%02d:%02d.%03ld  ", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                       static_cast<int>(now.tv_nsec / 1000000));
}

class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// pread/pwrite may move fewer bytes than asked: go on until all of them are moved.
template <class Byte, class Io> bool TransferAt(Io io, int fd, Byte* buf, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = io(fd, buf, size, offset);
        if (n <= 0)
            return false;
        buf += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool ReadAt(int fd, char* buf, std::size_t size, off_t offset)
{
    return TransferAt(::pread, fd, buf, size, offset);
}

bool WriteAt(int fd, const char* buf, std::size_t size, off_t offset)
{
    return TransferAt(::pwrite, fd, buf, size, offset);
}

} // namespace

CLogFile& CLogFile::Instance()
{
    static CLogFile instance;
    return instance;
}

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Open(const std::optional<std::filesystem::path>& folder,
                    const std::optional<std::string>& baseName)
{
    std::lock_guard lock(m_lock);
    m_file.Close();
    m_open.store(false, std::memory_order_release);
    TrimLocked();

    const std::filesystem::path program = platform::ProgramPath();
    std::string path = folder ? folder->string() : program.parent_path().string();
    if (!path.empty() && path.back() != '/')
        path.push_back('/');
    path += baseName && !baseName->empty() ? *baseName : program.stem().string();
    path += ".log";
    m_path = path;

    TrimLocked();
    const bool ok = m_file.Open(m_path, platform::TextFile::Mode::Append);
    m_open.store(ok, std::memory_order_release);
    return ok;
}

void CLogFile::Close()
{
    std::lock_guard lock(m_lock);
    m_file.Close();
    m_open.store(false, std::memory_order_release);
    TrimLocked();
}

bool CLogFile::Clear()
{
    std::lock_guard lock(m_lock);
    if (!m_file.IsOpen())
        return true;
    const bool ok = m_file.Open(m_path, platform::TextFile::Mode::Write);
    m_open.store(ok, std::memory_order_release);
    return ok;
}

bool CLogFile::Trim()
{
    std::lock_guard lock(m_lock);
    return TrimLocked();
}

bool CLogFile::TrimLocked()
{
    if (m_file.IsOpen() || m_path.empty())
        return false;
    const Fd fd(::open(m_path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.get() < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd.get(), &st) != 0 || st.st_size <= static_cast<off_t>(m_maxSize))
        return false;
    const std::unique_ptr<char[]> tail(new (std::nothrow) char[m_keepSize]);
    if (!tail || !ReadAt(fd.get(), tail.get(), m_keepSize, st.st_size - static_cast<off_t>(m_keepSize)))
        return false;
    // Writing the tail over the head before cutting the file means a failure part way never
    // loses the lines being kept.
    return WriteAt(fd.get(), tail.get(), m_keepSize, 0) && ::ftruncate(fd.get(), m_keepSize) == 0;
}

bool CLogFile::Write(const char* text)
{
    return Write(text ? std::string_view(text) : std::string_view());
}

bool CLogFile::Write(std::string_view text)
{
    const bool nested = t_inMirror;
    LineBuffers* buffers = ThreadBuffers();
    std::string localPrefix, localLine;
    std::string& prefix = buffers ? buffers->prefix : localPrefix;
    std::string& line = buffers ? buffers->line : localLine;
    MirrorHook hook = nullptr;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_lock);
        if (!m_file.IsOpen())
            return false;
        prefix.clear();
        if (m_timestamps)
            AppendTimePrefix(prefix);
        line.assign(text);
        if (m_newline)
            line.push_back('\n');
        // A failed flush is a line that is not in the file: report it as a failed write.
        if (!m_file.WriteString(prefix) || !m_file.WriteString(line) || !m_file.Flush())
            return false;
        hook = nested ? nullptr : g_mirrorHook.load(std::memory_order_acquire);
        if (hook)
            ticket = m_nextTicket++;
    }
    if (hook)
        Mirror(hook, ticket, prefix, line);
    return true;
}

void CLogFile::Mirror(MirrorHook hook, std::uint64_t ticket, const std::string& prefix,
                      const std::string& line)
{
    {
        std::unique_lock lock(m_mirrorLock);
        m_mirrorTurn.wait(lock, [&] { return m_servedTicket == ticket; });
    }
    t_inMirror = true;
    try {
        hook(prefix, line);
    } catch (...) {
        // The line is in the file; a failing copy for the log window must not fail the caller.
    }
    t_inMirror = false;
    {
        std::lock_guard lock(m_mirrorLock);
        ++m_servedTicket;
    }
    m_mirrorTurn.notify_all();
}

std::filesystem::path CLogFile::Path() const
{
    std::lock_guard lock(m_lock);
    return m_path;
}

void CLogFile::SetMirrorHook(MirrorHook hook)
{
    g_mirrorHook.store(hook, std::memory_order_release);
}

void LogPrintfArgs(const char* format, platform::FormatArgList args)
{
    CLogFile& log = CLogFile::Instance();
    // Unlocked check: two threads may both open lazily, the second Open replaces the first.
    if (!log.IsOpen() && !log.Open())
        return;
    LineBuffers* buffers = ThreadBuffers();
    std::string local;
    std::string& text = buffers ? buffers->text : local;
    text.clear();
    if (format)
        platform::VFormatTo(text, format, args);
    log.Write(text);
}

void LogPrintfV(const char* format, std::va_list args)
{
    try {
        CLogFile& log = CLogFile::Instance();
        if (!log.IsOpen() && !log.Open())
            return;
        LineBuffers* buffers = ThreadBuffers();
        std::string local;
        std::string& text = buffers ? buffers->text : local;
        text.clear();
        platform::FormatVTo(text, format, args);
        log.Write(text);
    } catch (...) {
        // Plugins call this through a plain function pointer: nothing may escape into them.
    }
}

std::string LogQuote(std::string_view outside)
{
    std::size_t take = std::min(outside.size(), kMaxLogQuote);
    // Not inside a UTF-8 sequence: back to its lead byte when the next byte continues it.
    if (take < outside.size())
        while (take > 0 && (static_cast<unsigned char>(outside[take]) & 0xC0) == 0x80)
            --take;
    std::string quoted;
    quoted.reserve(take + 8);
    for (const char c : outside.substr(0, take)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            platform::FormatTo(quoted, "\\x%02X", static_cast<unsigned>(byte));
        else
            quoted += c;
    }
    if (take < outside.size())
        quoted += "...";
    return quoted;
}
