#pragma once

#include <cstdint>
#include <filesystem>

// Facts of the volume (file system) a path lives on, for unbuffered writes and file-size
// warnings. A path that does not exist yet answers for its nearest existing folder. Failures
// are logged and give the neutral result.

// The block size unbuffered I/O must be aligned to; 0 on failure.
std::uint32_t GetBytesPerSector(const std::filesystem::path& path);

// The largest file the file system takes (from the table of file-system types); false when
// the type cannot be read or is not in the table.
bool GetMaxFileSize(const std::filesystem::path& path, std::int64_t& size);

// A FAT file system (vfat, msdos): its files stop short of 4 GiB. exFAT is not one.
bool IsFatVolume(const std::filesystem::path& path);

// The mount point's device is a floppy drive (/dev/fd<n>).
bool IsFloppyDrive(const std::filesystem::path& mountPoint);
