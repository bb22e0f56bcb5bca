/*
 * Creates locked temporary files and clears away those that no instance holds. Creation and
 * clean-up work against each other through the file lock: a creator locks its new file and then
 * checks that the name still leads to it, while the clean-up unlinks a file only after getting its
 * lock. Both sides must keep this order, or a file in use could lose its name.
 */
#include "core/TempWorkFile.h"

#include "core/ErrorText.h"
#include "core/LogFile.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creation and clean-up share these two. The probe's fixed name fits them too, so a probe file
// left behind is also cleared.
constexpr std::string_view kPrefix = "KVX";
constexpr std::string_view kSuffix = ".tmp";

bool IsTempWorkName(std::string_view name)
{
    return name.size() >= kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix);
}

// Still the file its name names: the clean-up of another instance may have taken the name
// between our creating the file and locking it.
bool StillNamed(const platform::File& file)
{
    // Device and inode are compared because a different file may meanwhile carry the same name; a
    // link count of 0 means the name was removed.
    struct stat opened = {}, named = {};
    return fstat(file.Handle(), &opened) == 0 && opened.st_nlink > 0 &&
           stat(file.Path().c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace

platform::File CreateTempWorkFile(const std::filesystem::path& folder, std::uint64_t size)
{
    platform::File file;
    for (int attempt = 0;; ++attempt) {
        if (!file.CreateUnique(folder, kPrefix, kSuffix, platform::File::DeleteOnClose)) {
            LogPrintf("[731] GetTempFileName failed -- %s",
                      ErrorText(static_cast<std::uint32_t>(file.LastError())));
            return {};
        }
        if (!file.Lock(true, true)) {
            // Path and error are read before Close, so the log text does not depend on what
            // closing leaves of them.
            const std::string path = file.Path().string();
            const int error = file.LastError();
            file.Close();
            LogPrintf("[732] CreateFile %s failed -- %s", path, ErrorText(static_cast<std::uint32_t>(error)));
            return {};
        }
        if (StillNamed(file))
            break;
        // Lost to a clean-up: its name is gone already; take another.
        file.Close();
        // Attempts run from 0 to 8, so the ninth lost file ends the search.
        if (attempt == 8) {
            LogPrintf("[731] GetTempFileName failed -- %s", ErrorText(EEXIST));
            return {};
        }
    }
    if (size != 0) {
        if (file.Seek(static_cast<std::int64_t>(size)) < 0) {
            LogPrintf("[733] SetFilePointerEx failed -- %s",
                      ErrorText(static_cast<std::uint32_t>(file.LastError())));
            return {};
        }
        if (!file.SetSize(size)) {
            LogPrintf("[734] SetEndOfFile failed -- %s",
                      ErrorText(static_cast<std::uint32_t>(file.LastError())));
            return {};
        }
    }
    return file;
}

int RemoveLeftoverTempFiles(const std::filesystem::path& folder)
{
    int removed = 0;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be read ends the loop, and the count
    // so far is returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path path = it->path();
        if (!IsTempWorkName(path.filename().native()) || !it->is_regular_file(ec))
            continue;
        platform::File file;
        if (!file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting)) {
            // ENOENT means that the file went after it was listed, which is what the clean-up
            // wants, so it is not logged.
            if (file.LastError() != ENOENT)
                LogPrintf("[237] Unable to delete temp file '%s' -- %d", path, file.LastError());
            continue;
        }
        // Held by a running instance: not left over.
        if (!file.Lock(true, false))
            continue;
        // The lock is still held here. A creator that gets it afterwards finds the name gone in
        // StillNamed and takes another file.
        if (::unlink(path.c_str()) == 0)
            ++removed;
        else if (errno != ENOENT)
            LogPrintf("[237] Unable to delete temp file '%s' -- %d", path, errno);
    }
    return removed;
}

std::filesystem::path TempProbePath(const std::filesystem::path& folder)
{
    return folder / "KVX000.tmp";
}

bool ProbeTempFolder(const std::filesystem::path& folder)
{
    platform::File probe;
    if (!probe.Open(TempProbePath(folder), platform::FileAccess::ReadWrite,
                    platform::FileCreation::CreateAlways, platform::File::DeleteOnClose)) {
        // Handed on through errno because the caller gets only a bool.
        errno = probe.LastError();
        return false;
    }
    probe.Close();
    return true;
}
