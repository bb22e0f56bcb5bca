#include "core/VolumeHelpers.h"

#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "platform/Volume.h"

#include <cerrno>

namespace {

bool IsFatType(std::string_view type)
{
    return type == "vfat" || type == "msdos" || type == "fat";
}

} // namespace

std::uint32_t GetBytesPerSector(const std::filesystem::path& path)
{
    errno = 0;
    const std::uint32_t bytes = platform::BytesPerSector(path);
    if (bytes == 0) {
        if (errno != 0)
            LogPrintf("[304] GetDiskFreeSpace \"%s\" failed - %s\n", path,
                      ErrorText(static_cast<std::uint32_t>(errno)));
        else
            LogPrintf("[645] GetDiskFreeSpace \"%s\" returned 0 bytes per sector", path);
    }
    return bytes;
}

bool GetMaxFileSize(const std::filesystem::path& path, std::int64_t& size)
{
    errno = 0;
    if (platform::FileSystemType(path).empty()) {
        LogPrintf("[1143] GetVolumeInformation \"%s\" failed -- %s", path,
                  ErrorText(static_cast<std::uint32_t>(errno ? errno : ENOENT)));
        return false;
    }
    const auto max = platform::MaxFileSize(path);
    if (!max)
        return false;
    size = *max;
    return true;
}

bool IsFatVolume(const std::filesystem::path& path)
{
    errno = 0;
    const std::string type = platform::FileSystemType(path);
    if (type.empty()) {
        LogPrintf("[657] GetVolumeInformation \"%s\" failed -- %s", path,
                  ErrorText(static_cast<std::uint32_t>(errno ? errno : ENOENT)));
        return false;
    }
    return IsFatType(type);
}

bool IsFloppyDrive(const std::filesystem::path& mountPoint)
{
    const auto mount = platform::FindMount(mountPoint, platform::ReadMountTable());
    if (!mount) {
        LogPrintf("[686] QueryDosDevice %s failed -- %s", mountPoint, ErrorText(ENOENT));
        return false;
    }
    return mount->source.starts_with("/dev/fd");
}
