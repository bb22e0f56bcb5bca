/*
 * Turns the system's mount table into the list of drives a user can pick, and looks up the details
 * of one of them. List filters the entries, drops repeated mount points and builds the display
 * text from the label or the drive type. IndexOf then maps a path back to a position in that list,
 * while ReadProperties reads the mount table afresh and does not depend on it. File system errors
 * are taken as error codes and lead to an empty label, a skipped entry or default values.
 */
#include "tools/bench/DiskDrives.h"

#include "core/ErrorText.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "platform/Format.h"

#include <algorithm>
#include <cerrno>
#include <set>

namespace diskdrives {

namespace {

// The slash test keeps "/process" from passing as a child of "/proc". It also means that a top of
// "/" matches just itself, since "/home" has 'h' at index 1; IndexOf therefore handles the root
// separately.
bool Under(const std::string& mount, const std::string& top)
{
    return mount == top || (mount.size() > top.size() && mount.starts_with(top) && mount[top.size()] == '/');
}

bool Offered(const platform::MountEntry& m, platform::VolumeKind kind)
{
    if (kind == platform::VolumeKind::Virtual || kind == platform::VolumeKind::Unknown)
        return false;
    if (Under(m.mountPoint, "/proc") || Under(m.mountPoint, "/sys"))
        return false;
    // Optical discs and floppy drives hold no work file.
    if (m.fsType == "iso9660" || m.fsType == "udf" || m.source.starts_with("/dev/fd"))
        return false;
    std::error_code ec;
    // A mount point that is gone or cannot be examined gives false here instead of an exception.
    return std::filesystem::is_directory(m.mountPoint, ec);
}

} // namespace

std::string TypeText(platform::VolumeKind kind)
{
    switch (kind) {
    case platform::VolumeKind::Removable:
        return "Removable Disk";
    case platform::VolumeKind::Fixed:
        return "Local Disk";
    case platform::VolumeKind::Network:
        return "Network Disk";
    case platform::VolumeKind::Ram:
        return "RAM Disk";
    default:
        return platform::Format("Unknown drive type -- %lu", static_cast<unsigned long>(kind));
    }
}

// Resolves both the device and each link in the folder to their real paths and compares those, so
// a source that is itself a link still matches. The label is the file name of the first matching
// link.
std::string LabelOf(const platform::MountEntry& mount, const std::filesystem::path& byLabel)
{
    if (!mount.source.starts_with("/dev/"))
        return {};
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(mount.source, ec);
    if (ec)
        return {};
    // A missing folder or a failed step sets ec and ends the loop, giving an empty label.
    for (std::filesystem::directory_iterator it(byLabel, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        // A separate error code lets a dangling link be passed over without ending the search.
        if (std::filesystem::canonical(it->path(), linkError) == device && !linkError)
            return it->path().filename().string();
    }
    return {};
}

std::vector<Drive> List(const std::vector<platform::MountEntry>& table, const std::filesystem::path& byLabel)
{
    std::vector<Drive> drives;
    std::set<std::string> seen;
    for (const platform::MountEntry& m : table) {
        const platform::VolumeKind kind = platform::KindOfMount(m);
        // The filter runs before the insert, so a rejected entry does not claim its mount point;
        // the first offered entry for that point wins.
        if (!Offered(m, kind) || !seen.insert(m.mountPoint).second)
            continue;
        Drive d;
        d.rootPath = m.mountPoint;
        d.label = LabelOf(m, byLabel);
        d.fileSystem = m.fsType;
        d.kind = kind;
        d.typeText = TypeText(kind);
        d.entry = platform::Format("%s (%s)", d.label.empty() ? d.typeText : d.label, d.rootPath);
        drives.push_back(std::move(d));
    }
    return drives;
}

std::vector<Drive> List()
{
    return List(platform::ReadMountTable());
}

int IndexOf(const std::vector<Drive>& drives, const std::filesystem::path& path)
{
    if (path.empty())
        return -1;
    std::error_code ec;
    // Allows for a path whose last parts do not exist yet, such as a file still to be created. If
    // resolving fails, the path is compared as given.
    std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        full = path;
    int best = -1;
    std::size_t bestLength = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // The longest matching root wins: for /mnt/data/x among "/", "/mnt" and "/mnt/data" it is
        // the last. Equal lengths keep the earlier entry.
        const std::string& root = drives[i].rootPath;
        if ((root == "/" || Under(full.string(), root)) && (best < 0 || root.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = root.size();
        }
    }
    return best;
}

// A missing mount or unreadable space is logged and still returns true, with the fields concerned
// left at their defaults. Callers cannot take true to mean that every value was read.
bool ReadProperties(const std::string& rootPath, Properties& out)
{
    if (rootPath.empty())
        return false;
    out = Properties{};
    out.rootPath = rootPath;
    const std::vector<platform::MountEntry> table = platform::ReadMountTable();
    const auto mount = platform::FindMount(rootPath, table);
    const platform::VolumeKind kind = mount ? platform::KindOfMount(*mount) : platform::VolumeKind::Unknown;
    out.typeText = TypeText(kind);
    LogPrintf(" Drive type = %s", out.typeText);
    if (mount) {
        out.volumeName = LabelOf(*mount);
        out.fileSystem = mount->fsType;
        LogPrintf(" Volume name = %s", out.volumeName);
        LogPrintf(" Filesystem type = %s", out.fileSystem);
    } else {
        LogPrintf("[664] GetVolumeInformation \"%s\" failed -- %s", rootPath, ErrorText(ENOENT));
    }
    platform::VolumeSpace space;
    if (platform::GetVolumeSpace(rootPath, space)) {
        // Clamped because an unsigned size above INT64_MAX would turn negative in the signed
        // field.
        out.totalBytes = static_cast<std::int64_t>(std::min<std::uint64_t>(space.totalBytes, INT64_MAX));
        out.availableBytes =
            static_cast<std::int64_t>(std::min<std::uint64_t>(space.availableBytes, INT64_MAX));
        LogPrintf(" Total bytes = %s", FormatByteCount(out.totalBytes));
        LogPrintf(" Free bytes = %s", FormatByteCount(out.availableBytes));
    } else {
        LogPrintf("[665] GetDiskFreeSpaceEx \"%s\" failed -- %s", rootPath,
                  ErrorText(static_cast<std::uint32_t>(errno)));
    }
    return true;
}

} // namespace diskdrives
