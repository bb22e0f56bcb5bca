/*
 * Reads a file to its end in chunks of up to 4096 bytes, retrying interrupted reads; an empty file
 * gives an empty string, not a failure.
 */
#include "platform/ProcFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> ReadProcFile(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the read error is put back for the caller.
            const int error = errno;
            close(fd);
            errno = error;
            return std::nullopt;
        }
        break;
    }
    close(fd);
    return text;
}

} // namespace platform
