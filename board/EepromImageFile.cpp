/*
 * Saves a 512-byte EEPROM image to a file of its own and tells whether an existing file holds the
 * same bytes. Both functions keep the C stream in a unique_ptr, so each early return closes it.
 */
#include "board/EepromImageFile.h"

#include "core/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool IsSameEepromImage(const std::array<std::uint8_t, 512>& image, const std::filesystem::path& path)
{
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        LogPrintf("[1000] Open \"%s\" failed -- %d", path.string(), errno);
        return false;
    }
    std::array<std::uint8_t, 512> bytes{};
    // A file of fewer than 512 bytes ends here as a failed read and gives false, like a mismatch.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        LogPrintf("[1001] Read \"%s\" failed -- %d", path.string(), errno);
        return false;
    }
    return bytes == image;
}

bool WriteEepromImageFile(const std::array<std::uint8_t, 512>& image, const std::filesystem::path& path)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        LogPrintf("[1002] Open \"%s\" failed -- %d", path.string(), errno);
        return false;
    }
    if (std::fwrite(image.data(), 1, image.size(), file.get()) != image.size() ||
        std::fflush(file.get()) != 0) {
        LogPrintf("[1003] Write \"%s\" failed -- %d", path.string(), errno);
        return false;
    }
    // release() takes the stream from the unique_ptr so that it is not closed twice. The result
    // counts because a write error can still surface at the close.
    if (std::fclose(file.release()) != 0) {
        LogPrintf("[1003] Write \"%s\" failed -- %d", path.string(), errno);
        return false;
    }
    return true;
}
