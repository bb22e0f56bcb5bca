#pragma once

#include "platform/Volume.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The drives the disk benchmark offers: the mount points that can hold a work file, without
// pseudo file systems, /proc and /sys, optical discs, floppy drives and repeat mounts.
namespace diskdrives {

struct Drive
{
    std::string rootPath; // the whole mount point ("/" has one character)
    std::string label;    // from /dev/disk/by-label; empty when there is none
    std::string fileSystem;
    platform::VolumeKind kind = platform::VolumeKind::Unknown;
    std::string typeText; // "Local Disk", ...
    std::string entry;    // "%s (%s)": the label, else the type text, and the mount point
};

// A drive's properties for the finish page and the reports.
struct Properties
{
    std::string rootPath;
    std::string typeText;
    std::string volumeName;
    std::string fileSystem;
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
};

// "Removable Disk", "Local Disk", "Network Disk", "RAM Disk", else "Unknown drive type -- %lu".
std::string TypeText(platform::VolumeKind kind);

// The label of the mount's device from a by-label folder of links; empty when none names it.
std::string LabelOf(const platform::MountEntry& mount,
                    const std::filesystem::path& byLabel = "/dev/disk/by-label");

// The offered drives of a mount table, in its order.
std::vector<Drive> List(const std::vector<platform::MountEntry>& table,
                        const std::filesystem::path& byLabel = "/dev/disk/by-label");
std::vector<Drive> List();

// The drive a path lives on among the listed ones (its innermost mount point); -1 when none.
int IndexOf(const std::vector<Drive>& drives, const std::filesystem::path& path);

// Reads the drive properties of a mount point, logging them; false for an empty root.
bool ReadProperties(const std::string& rootPath, Properties& out);

} // namespace diskdrives
