/*
 * Carries an export's bytes to its file and takes them back when the export fails. The constructor
 * notes the file's earlier length, Open creates or extends it, Flush and Write send bytes, and
 * Close ends a good run. After a failure the writers call Undo first and Failed last, because the
 * clean-up may change errno. Appending calls on one file share g_starts under a lock, so the first
 * of them must pass starts.
 */
#include "files/ExportFile.h"

#include "board/CaptureBuffer.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void (*g_pump)(void*) = nullptr;
void* g_pumpContext = nullptr;

// What a file held before the export that started it first wrote to it: -1 when the export
// created it. Kept by path for the export's later, appending calls.
std::mutex g_startsLock;
std::map<std::string, std::int64_t> g_starts;

std::int64_t SizeOf(const std::filesystem::path& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace

CExportFile::CExportFile(std::filesystem::path file, bool append, bool starts)
    : m_file(std::move(file)), m_append(append)
{
    if (!append)
        return; // a fresh file holds only what this call writes
    m_before = SizeOf(m_file);
    std::lock_guard lock(g_startsLock);
    const std::string key = m_file.string();
    // A starting call replaces the length kept from an earlier export to this path. A later call
    // that finds no entry keeps the current size.
    if (starts)
        g_starts[key] = m_before;
    else if (const auto found = g_starts.find(key); found != g_starts.end())
        m_before = found->second;
}

CExportFile::~CExportFile() = default;

bool CExportFile::Open()
{
    if (!m_out.Open(m_file, platform::FileAccess::Write,
                    m_append ? platform::FileCreation::OpenAlways : platform::FileCreation::CreateAlways)) {
        m_error = m_out.LastError();
        return false;
    }
    // Set before the seek, so that Undo still cleans up when the seek fails.
    m_opened = true;
    if (m_append && m_out.Seek(0, SEEK_END) < 0) {
        m_error = m_out.LastError();
        return false;
    }
    return true;
}

bool CExportFile::Write(const void* data, std::uint64_t bytes)
{
    if (m_out.Write(data, bytes) != bytes) {
        // A short write that reports no error counts as a full disk, so the failure has a non-zero
        // code.
        m_error = m_out.LastError() != 0 ? m_out.LastError() : ENOSPC;
        return false;
    }
    return true;
}

bool CExportFile::Flush()
{
    if (m_bytes.empty())
        return true;
    if (!Write(m_bytes.data(), m_bytes.size()))
        return false;
    m_bytes.clear();
    return true;
}

bool CExportFile::Close()
{
    if (!m_out.IsOpen())
        return true;
    if (!m_out.Close()) {
        m_error = m_out.LastError();
        return false;
    }
    return true;
}

bool CExportFile::Undo()
{
    m_out.Close();
    if (!m_opened)
        return true;
    // Makes a second Undo do nothing.
    m_opened = false;
    return m_before < 0 ? ::unlink(m_file.c_str()) == 0 || errno == ENOENT
                        : ::truncate(m_file.c_str(), m_before) == 0;
}

bool CExportFile::Failed() const
{
    if (m_error != 0)
        errno = m_error;
    return false;
}

std::uint64_t CExportFile::BlockSamples(const CCaptureBuffer& buffer, std::uint64_t count)
{
    if (!buffer.FileBacked)
        return kBlockSamples;
    // At least 1, since a block of zero samples counts as a failure in Blocks.
    return std::max<std::uint64_t>(std::min<std::uint64_t>(buffer.GetAvailableSamples(), count), 1);
}

void CExportFile::SetPump(void (*pump)(void*), void* context)
{
    g_pump = pump;
    g_pumpContext = context;
}

void CExportFile::Pump()
{
    if (g_pump)
        g_pump(g_pumpContext);
}
