/*
 * Answers questions about the volume behind a path: space, file system type, largest file size,
 * sector size for unbuffered writes, mount point and kind. The facts come from statvfs, statfs and
 * statx, from block device attributes in sysfs and from the mount table of the process. Most path
 * queries first climb to an existing ancestor, so they also work for files yet to be created.
 * Unknown results come back as empty, zero or nullopt rather than as a guess, except for the
 * direct I/O alignment, which falls back to a page.
 */
#include "platform/Volume.h"

#include "platform/ProcFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::int64_t kUnlimited = INT64_MAX; // MAX_LFS_FILESIZE of a 64-bit kernel

std::string SysBlockPath(std::uint32_t major, std::uint32_t minor, const char* leaf)
{
    return "/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + "/" + leaf;
}

// A partition has no queue/ of its own; its disk's is one level up.
std::optional<std::string> ReadBlockAttribute(std::uint32_t major, std::uint32_t minor, const char* name)
{
    if (auto text = ReadProcFile(SysBlockPath(major, minor, name).c_str()))
        return text;
    // The entry under /sys/dev/block is a symbolic link, so ".." is resolved from the device's
    // real directory and leads from a partition to its disk.
    return ReadProcFile(SysBlockPath(major, minor, (std::string("../") + name).c_str()).c_str());
}

// Reads the leading digits and ignores what follows, so the line feed of a sysfs file does no
// harm: "512\n" gives 512. Text without digits or a number too large for 32 bits gives 0.
std::uint32_t ParseUnsigned(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    std::uint32_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::uint32_t DeviceLogicalBlockSize(std::uint32_t major, std::uint32_t minor)
{
    if (major == 0)
        return 0; // no block device behind it (tmpfs, btrfs subvolumes, network)
    // BLKSSZGET needs the device node, which only privileged users may open; sysfs gives
    // the same number to everybody.
    if (auto uevent = ReadProcFile(SysBlockPath(major, minor, "uevent").c_str())) {
        const auto at = uevent->find("DEVNAME=");
        if (at != std::string::npos) {
            const auto end = uevent->find('\n', at);
            // DEVNAME=sda1 becomes /dev/sda1. If no line feed follows, end is npos and the
            // oversized count makes substr take the rest.
            const std::string node = "/dev/" + uevent->substr(at + 8, end - at - 8);
            // O_NONBLOCK lets the open return without waiting for a drive that is not ready or has
            // no medium.
            const int fd = open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) {
                int size = 0;
                const bool ok = ioctl(fd, BLKSSZGET, &size) == 0 && size > 0;
                close(fd);
                if (ok)
                    return static_cast<std::uint32_t>(size);
            }
        }
    }
    // Reached when the node could not be found, opened or asked.
    if (auto text = ReadBlockAttribute(major, minor, "queue/logical_block_size"))
        return ParseUnsigned(*text);
    return 0;
}

std::uint32_t DevicePhysicalBlockSize(std::uint32_t major, std::uint32_t minor)
{
    if (major == 0)
        return 0;
    if (auto text = ReadBlockAttribute(major, minor, "queue/physical_block_size"))
        return ParseUnsigned(*text);
    return 0;
}

bool IsUsableBlock(std::uint64_t block)
{
    // Accepts powers of two from 512 to 65536. 4096 & 4095 is 0, while 6144 & 6143 leaves 4096 and
    // is refused; the lower bound keeps out 0, which would pass the bit test.
    return block >= 512 && block <= 65536 && (block & (block - 1)) == 0;
}

// What the kernel demands of O_DIRECT: offsets, sizes and buffer addresses in its units.
std::uint32_t DirectIoAlignmentFromStatx(const struct statx& sx)
{
    std::uint32_t align = DeviceLogicalBlockSize(sx.stx_dev_major, sx.stx_dev_minor);
    // The kernel sets this mask bit only when it filled the two alignment fields. The largest
    // value is taken so that one number serves offsets, sizes and addresses.
    if (sx.stx_mask & STATX_DIOALIGN)
        align = std::max({align, sx.stx_dio_offset_align, sx.stx_dio_mem_align});
    if (align)
        return align;
    // Nothing known: a page is what every file system that takes O_DIRECT accepts.
    const std::uint32_t block = sx.stx_blksize;
    // stx_blksize is a preferred transfer size and can be very large on network file systems,
    // hence the range check. The result is never 0.
    return block >= 4096 && IsUsableBlock(block) ? block : 4096;
}

// What unbuffered writes must respect to run at the disk's speed: a write that starts inside a
// physical sector or a file-system block makes the device or the file system read, merge and
// write the whole unit.
std::uint32_t SectorFromStatx(const struct statx& sx, std::uint64_t fsBlock)
{
    const std::uint32_t physical = DevicePhysicalBlockSize(sx.stx_dev_major, sx.stx_dev_minor);
    // An unusable size is passed as 0, which drops out of the maximum. A disk with 512-byte
    // logical and 4096-byte physical sectors under 4096-byte blocks gives 4096.
    return UnbufferedSectorSize(DirectIoAlignmentFromStatx(sx), IsUsableBlock(physical) ? physical : 0,
                                IsUsableBlock(fsBlock) ? static_cast<std::uint32_t>(fsBlock) : 0);
}

std::string DecodeMountField(std::string_view field)
{
    // The kernel writes blanks, tabs, newlines and backslashes as three octal digits.
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + i + 1, field.begin() + i + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three octal
            // digits after it is copied as it stands.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Volume facts belong to the volume, not to the folder: like a drive root, the nearest existing
// folder above a path that does not exist yet answers for it.
std::filesystem::path ExistingAncestor(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path at = std::filesystem::absolute(path, ec);
    if (ec || path.empty())
        return path;
    // For /mnt/data/new/file where only /mnt/data exists, this climbs two steps. has_relative_path
    // turns false at the root and ends the loop even if nothing could be examined.
    while (!std::filesystem::exists(at, ec) && at.has_relative_path())
        at = at.parent_path();
    return at;
}

bool IsPathPrefix(std::string_view prefix, std::string_view path)
{
    if (prefix == "/")
        return true;
    // The prefix must end at a path separator, or /mnt/data would also claim /mnt/database.
    return path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           (path.size() == prefix.size() || path[prefix.size()] == '/');
}

} // namespace

bool GetVolumeSpace(const std::filesystem::path& path, VolumeSpace& out)
{
    struct statvfs st = {};
    if (statvfs(path.c_str(), &st) != 0)
        return false;
    // statvfs counts blocks in units of f_frsize; f_bsize steps in only where that is 0.
    const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    out.totalBytes = static_cast<std::uint64_t>(st.f_blocks) * unit;
    out.freeBytes = static_cast<std::uint64_t>(st.f_bfree) * unit;
    // f_bfree includes blocks reserved for privileged users, f_bavail does not, so this can be the
    // smaller number.
    out.availableBytes = static_cast<std::uint64_t>(st.f_bavail) * unit;
    out.blockSize = unit;
    return true;
}

std::string FileSystemTypeFromMagic(std::int64_t magic)
{
    struct Name
    {
        std::uint32_t magic;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {0xEF53, "ext4"},      {0x58465342, "xfs"},       {0x9123683E, "btrfs"},    {0x01021994, "tmpfs"},
        {0x858458F6, "ramfs"}, {0x4D44, "vfat"},          {0x2011BAB0, "exfat"},    {0x5346544E, "ntfs"},
        {0x7366746E, "ntfs3"}, {0x6969, "nfs"},           {0xFE534D42, "smb3"},     {0xFF534D42, "cifs"},
        {0x65735546, "fuse"},  {0x794C7630, "overlay"},   {0x2FC12FC1, "zfs"},      {0xF2F52010, "f2fs"},
        {0x9660, "iso9660"},   {0x15013346, "udf"},       {0x73717368, "squashfs"}, {0x9FA0, "proc"},
        {0x62656572, "sysfs"}, {0x958458F6, "hugetlbfs"},
    };
    // Comparing 32 bits makes a number with its top bit set match even if it arrived sign-extended
    // in the 64-bit argument.
    const auto value = static_cast<std::uint32_t>(magic);
    for (const auto& entry : kNames)
        if (entry.magic == value)
            return entry.name;
    return {};
}

std::string FileSystemType(const std::filesystem::path& given)
{
    const auto path = ExistingAncestor(given);
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0)
        return {};
    // The mount table tells ext2, ext3 and ext4 apart, which share one magic number.
    const auto table = ReadMountTable();
    // The entry is believed only if its device is the one stat reports. They can differ, for
    // instance on btrfs subvolumes; the magic number then decides.
    if (auto mount = FindMount(path, table))
        if (mount->major == major(st.st_dev) && mount->minor == minor(st.st_dev))
            return mount->fsType;
    struct statfs fs = {};
    if (statfs(path.c_str(), &fs) != 0)
        return {};
    return FileSystemTypeFromMagic(fs.f_type);
}

// Gives the limit that the file system's format sets, not the free space. nullopt means the type
// is not known here, as with network file systems; kUnlimited means the format sets no limit that
// matters.
std::optional<std::int64_t> MaxFileSizeForType(std::string_view type, std::uint64_t blockSize)
{
    const std::uint64_t block = blockSize ? blockSize : 4096;
    if (type == "vfat" || type == "msdos" || type == "fat")
        return 0xFFFFFFFFll; // the size field is 32 bits wide
    if (type == "ext2" || type == "ext3") {
        // Limited by the indirect block tree, which grows with the block size.
        if (block <= 1024)
            return 16ll << 30;
        if (block <= 2048)
            return 256ll << 30;
        return 2ll << 40;
    }
    // With 4096-byte blocks this is 4294967295 * 4096 = 17592186040320 bytes, one block short of
    // 16 TiB.
    if (type == "ext4")
        return static_cast<std::int64_t>(((1ull << 32) - 1) * block); // 32-bit logical block numbers
    if (type == "ntfs" || type == "ntfs3")
        return static_cast<std::int64_t>(block * (1ull << 32) - 0x10000); // clusters are 32-bit numbered
    if (type == "exfat" || type == "xfs" || type == "btrfs" || type == "tmpfs" || type == "ramfs" ||
        type == "zfs")
        return kUnlimited;
    return std::nullopt;
}

std::optional<std::int64_t> MaxFileSize(const std::filesystem::path& given)
{
    const auto path = ExistingAncestor(given);
    const std::string type = FileSystemType(path);
    if (type.empty())
        return std::nullopt;
    struct statfs fs = {};
    if (statfs(path.c_str(), &fs) != 0)
        return std::nullopt;
    return MaxFileSizeForType(type, static_cast<std::uint64_t>(fs.f_bsize));
}

// Picks the largest of the three sizes, where 0 for either of the last two means unknown. Without
// a direct I/O alignment the answer is 0, whatever the others say.
std::uint32_t UnbufferedSectorSize(std::uint32_t directIoAlignment, std::uint32_t physicalSector,
                                   std::uint32_t fileSystemBlock)
{
    if (directIoAlignment == 0)
        return 0;
    return std::max({directIoAlignment, physicalSector, fileSystemBlock});
}

std::uint32_t BytesPerSector(const std::filesystem::path& given)
{
    const auto path = ExistingAncestor(given);
    struct statx sx = {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_DIOALIGN, &sx) != 0)
        return 0;
    struct statfs fs = {};
    // If statfs fails, the block size of 0 is left out of the result instead of failing the whole
    // query.
    const std::uint64_t block = statfs(path.c_str(), &fs) == 0 ? static_cast<std::uint64_t>(fs.f_bsize) : 0;
    return SectorFromStatx(sx, block);
}

std::uint32_t DirectIoAlignmentOfFile(int fd)
{
    struct statx sx = {};
    // An empty path with AT_EMPTY_PATH asks about the open descriptor itself, so a renamed or
    // deleted file still gets its answer.
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_DIOALIGN, &sx) != 0)
        return 0;
    return DirectIoAlignmentFromStatx(sx);
}

// Turns the text of a mountinfo file into entries, in the order of the file, which FindMount
// relies on. A line that does not have the expected form is skipped and the rest is still read.
std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> table;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::vector<std::string_view> fields;
        while (!line.empty()) {
            const auto space = line.find(' ');
            // A blank at the front means two in a row; no empty field is stored for it, which
            // would shift the fixed positions used below.
            if (space != 0)
                fields.push_back(line.substr(0, space));
            line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
        }
        // id parent major:minor root mount-point options [optional...] - type source super-options
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // The number of optional fields varies, so type and source are found from the dash. In "25
        // 1 8:2 / /home rw - ext4 /dev/sda2 rw" the dash has index 6, the lowest allowed, and
        // dash[1] and dash[2] are ext4 and /dev/sda2. The last test makes sure that both exist.
        if (fields.size() < 7 || dash == fields.end() || dash - fields.begin() < 6 || fields.end() - dash < 3)
            continue;
        MountEntry entry;
        const std::string_view device = fields[2];
        const auto colon = device.find(':');
        if (colon == std::string_view::npos)
            continue;
        entry.major = ParseUnsigned(device.substr(0, colon));
        entry.minor = ParseUnsigned(device.substr(colon + 1));
        // Decoded only after the split, since an escaped blank belongs to the name.
        entry.mountPoint = DecodeMountField(fields[4]);
        entry.fsType = DecodeMountField(dash[1]);
        entry.source = DecodeMountField(dash[2]);
        table.push_back(std::move(entry));
    }
    return table;
}

std::vector<MountEntry> ReadMountTable()
{
    const auto text = ReadProcFile("/proc/self/mountinfo");
    // An unreadable table counts as an empty one, so FindMount then finds nothing.
    return text ? ParseMountInfo(*text) : std::vector<MountEntry>{};
}

std::optional<MountEntry> FindMount(const std::filesystem::path& path, const std::vector<MountEntry>& table)
{
    std::error_code ec;
    // Mount points are listed with links resolved, so the path is resolved too. The weak form
    // accepts a tail that does not exist yet.
    const auto absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    if (ec)
        return std::nullopt;
    const std::string target = absolute.string();
    // The longest matching mount point wins: with /, /home and /home/data mounted, /home/data/x
    // belongs to the last. best points into table, and the entry is copied on return.
    const MountEntry* best = nullptr;
    for (const auto& entry : table) {
        // Later mounts hide earlier ones on the same point, so ">=" keeps the last.
        if (IsPathPrefix(entry.mountPoint, target) &&
            (!best || entry.mountPoint.size() >= best->mountPoint.size()))
            best = &entry;
    }
    if (!best) {
        // Set by hand because no system call failed here, for callers that report errno.
        errno = ENOENT;
        return std::nullopt;
    }
    return *best;
}

// Gives an empty path when no mount is found.
std::filesystem::path MountPoint(const std::filesystem::path& path)
{
    const auto mount = FindMount(path, ReadMountTable());
    return mount ? std::filesystem::path(mount->mountPoint) : std::filesystem::path();
}

VolumeKind KindOfMount(const MountEntry& entry)
{
    static constexpr std::string_view kRam[] = {"tmpfs", "ramfs"};
    static constexpr std::string_view kNetwork[] = {
        "nfs",        "nfs4",  "cifs",  "smb3",      "smbfs",         "9p", "ceph", "afs",
        "fuse.sshfs", "sshfs", "davfs", "glusterfs", "fuse.glusterfs"};
    static constexpr std::string_view kVirtual[] = {
        "proc",    "sysfs",   "cgroup",      "cgroup2",  "devpts",     "devtmpfs",  "securityfs",
        "debugfs", "tracefs", "pstore",      "bpf",      "mqueue",     "hugetlbfs", "configfs",
        "fusectl", "autofs",  "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",      "selinuxfs"};
    const auto in = [&](const auto& list) {
        return std::find(std::begin(list), std::end(list), entry.fsType) != std::end(list);
    };
    // The lists by type must come before the test for major 0 below: tmpfs, nfs and proc have no
    // block device either and would otherwise be taken for Fixed.
    if (in(kRam))
        return VolumeKind::Ram;
    if (in(kNetwork))
        return VolumeKind::Network;
    if (in(kVirtual))
        return VolumeKind::Virtual;
    if (entry.major == 0)
        return VolumeKind::Fixed; // btrfs, zfs, overlay: anonymous devices over local disks
    // A partition is answered by its disk here. The attribute reads 1 for removable media; if it
    // cannot be read, the kind stays Unknown.
    if (auto removable = ReadBlockAttribute(entry.major, entry.minor, "removable"))
        return ParseUnsigned(*removable) == 1 ? VolumeKind::Removable : VolumeKind::Fixed;
    return VolumeKind::Unknown;
}

} // namespace platform
