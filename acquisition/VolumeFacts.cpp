/*
 * Answers questions about the volume a path lies on, from a replaceable source or, when none is
 * set, from the operating system. The source is one process-wide function behind a mutex.
 */
#include "acquisition/VolumeFacts.h"

#include "platform/Volume.h"

#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace {

std::mutex& SourceLock()
{
    static std::mutex lock;
    return lock;
}

VolumeFacts::Source& CurrentSource()
{
    static VolumeFacts::Source source;
    return source;
}

VolumeFacts SystemFacts(const std::filesystem::path& path)
{
    VolumeFacts facts;
    std::error_code ec;
    std::filesystem::path folder = path;
    // A path that is no folder is asked for through its parent; a bare "run.dat" has none and
    // becomes ".".
    if (!std::filesystem::is_directory(folder, ec))
        folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    platform::VolumeSpace space;
    if (!platform::GetVolumeSpace(folder, space)) {
        facts.error = errno ? errno : ENOENT;
        return facts;
    }
    facts.freeBytes = space.availableBytes;
    facts.bytesPerSector = platform::BytesPerSector(folder);
    facts.fileSystem = platform::FileSystemType(folder);
    facts.maxFileSize = platform::MaxFileSize(folder).value_or(-1);
    facts.writable = access(folder.c_str(), W_OK) == 0;
    facts.ok = true;
    return facts;
}

} // namespace

VolumeFacts VolumeFacts::Of(const std::filesystem::path& path)
{
    Source source;
    {
        // Copied under the lock but called after its release, so a slow source holds up no other
        // thread and may itself call SetSource.
        const std::lock_guard lock(SourceLock());
        source = CurrentSource();
    }
    return source ? source(path) : SystemFacts(path);
}

void VolumeFacts::SetSource(Source source)
{
    const std::lock_guard lock(SourceLock());
    CurrentSource() = std::move(source);
}
