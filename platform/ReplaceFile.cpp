/*
 * Builds the new content in a hidden temporary file beside the target, then renames it into place.
 * Mode and data are settled and synced before the rename, so the target's name leads to either the
 * old file or the complete new one. The first failing step supplies the error.
 */
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes in pieces of one buffer, each "\n" as CR LF.
bool WriteTextMode(int fd, std::string_view text)
{
    char buffer[16384];
    std::size_t used = 0;
    for (const char c : text) {
        // One character can add two bytes, so room for both is needed before it is handled: "a\nb"
        // becomes four bytes.
        if (used + 2 > sizeof buffer) {
            if (!WriteAll(fd, buffer, used))
                return false;
            used = 0;
        }
        if (c == '\n')
            buffer[used++] = '\r';
        buffer[used++] = c;
    }
    return WriteAll(fd, buffer, used);
}

} // namespace

ReplaceFileResult ReplaceFileText(const std::filesystem::path& path, std::string_view text)
{
    ReplaceFileResult result;
    std::error_code ec;
    std::filesystem::path target = path;
    // Renaming over the link would replace the link itself, not the file it names.
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            target = resolved;
    }

    mode_t mode = 0644;
    struct stat old
    {
    };
    // mkostemp creates the file for its owner only, so the mode is set explicitly below.
    if (::stat(target.c_str(), &old) == 0)
        mode = old.st_mode & 07777;

    // A bare file name has no parent, so "a.txt" gets "./.a.txt.XXXXXX".
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }

    bool ok = WriteTextMode(fd, text) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it.
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        result.error = error ? error : EIO;
        if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
            result.cleanupFailed = true;
            result.cleanupError = errno;
        }
        return result;
    }

    // The rename itself must survive a crash too.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    result.ok = true;
    return result;
}

} // namespace platform
