#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// What the capture-file writers need to know of the volume a file goes to. The recording runs,
// their wizards and the engine ask through GetVolumeFacts; tests replace the source to claim
// other sector sizes, file systems or a nearly full disk.
struct VolumeFacts
{
    bool ok = false; // false: the volume could not be asked (error holds the errno)
    int error = 0;
    std::uint64_t freeBytes = 0;      // free to this user
    std::uint32_t bytesPerSector = 0; // what unbuffered I/O must be aligned to
    std::int64_t maxFileSize = -1;    // largest file the file system takes; -1 unknown
    std::string fileSystem;           // "ext4", "vfat", ...
    bool writable = true;             // this user may create files in the folder

    using Source = std::function<VolumeFacts(const std::filesystem::path& path)>;

    // The facts of the volume the path (a file that may not exist yet, or a folder) lives on.
    static VolumeFacts Of(const std::filesystem::path& path);
    // An empty source restores the system's own answers.
    static void SetSource(Source source);
};
