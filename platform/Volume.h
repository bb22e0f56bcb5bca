#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Facts about the file system a path lives on: space, type, largest file, sector size and
// the mount point that stands in for a drive root. Type, largest file and sector size are the
// volume's, so a path that does not exist yet answers with its nearest existing folder; the
// space needs an existing path. Failures leave errno set.
namespace platform {

struct VolumeSpace
{
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0;      // free blocks, including those kept for the super-user
    std::uint64_t availableBytes = 0; // free to the calling user
    std::uint64_t blockSize = 0;      // fragment size (statvfs f_frsize)
};

enum class VolumeKind
{
    Unknown,
    Fixed,
    Removable,
    Network,
    Ram,
    Virtual, // proc, sysfs, cgroup and the like: nothing to store files on
};

struct MountEntry
{
    std::string mountPoint;
    std::string fsType;
    std::string source;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
};

KORVEL_API bool GetVolumeSpace(const std::filesystem::path& path, VolumeSpace& out);

// The file system's type name: the mount table's name ("ext4", "vfat", "exfat", "tmpfs"),
// else a name from the statfs magic number; empty on failure.
KORVEL_API std::string FileSystemType(const std::filesystem::path& path);
KORVEL_API std::string FileSystemTypeFromMagic(std::int64_t magic);

// The largest file a file system of that type accepts; nothing for an unknown type.
KORVEL_API std::optional<std::int64_t> MaxFileSizeForType(std::string_view fsType, std::uint64_t blockSize);
KORVEL_API std::optional<std::int64_t> MaxFileSize(const std::filesystem::path& path);

// The sector unbuffered writes must respect to run at the disk's speed: the larger of the
// device's logical sector (with the kernel's O_DIRECT alignment), its physical sector and the
// file system's block size; 0 on failure. UnbufferedSectorSize combines the three (0 where
// unknown; 0 when the first is).
KORVEL_API std::uint32_t BytesPerSector(const std::filesystem::path& path);
KORVEL_API std::uint32_t UnbufferedSectorSize(std::uint32_t directIoAlignment, std::uint32_t physicalSector,
                                              std::uint32_t fileSystemBlock);
// What the kernel requires of O_DIRECT on an open file (offsets, sizes, buffer addresses): the
// logical sector, which BytesPerSector is always a multiple of; 0 on failure.
KORVEL_API std::uint32_t DirectIoAlignmentOfFile(int fd);

// The mount table (/proc/self/mountinfo); the parser takes the text so that it can be tested.
KORVEL_API std::vector<MountEntry> ParseMountInfo(std::string_view text);
KORVEL_API std::vector<MountEntry> ReadMountTable();

// The mount entry a path lives on (the innermost mount point above it); nothing on failure.
KORVEL_API std::optional<MountEntry> FindMount(const std::filesystem::path& path,
                                               const std::vector<MountEntry>& table);
KORVEL_API std::filesystem::path MountPoint(const std::filesystem::path& path);

KORVEL_API VolumeKind KindOfMount(const MountEntry& entry);

} // namespace platform
