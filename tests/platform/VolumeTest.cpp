/*
 * Parses a fixed mount table, looks up which mount holds a path, and checks the file size limits
 * and sector sizes derived from file system types and block sizes. Most tests use made-up input,
 * so their results do not depend on the machine. One test asks the running system instead and
 * mainly checks that separate ways to the same fact agree, such as the type from the mount table
 * and the type reported for the folder.
 */
#include "platform/Volume.h"

#include <gtest/gtest.h>

#include <sys/statfs.h>

namespace {

// Laid out like Linux's mountinfo: a varying number of optional fields ends at the lone "-", and
// the type and source follow it. The rows also include escaped characters, a malformed line and
// two mounts on the same point.
constexpr const char* kMountInfo =
    "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 28 8:17 / /mnt/data rw,relatime shared:5 master:2 - vfat /dev/sdb1 rw\n"
    "41 28 8:33 / /mnt/data2 rw - exfat /dev/sdc1 rw\n"
    "42 28 0:40 / /mnt/my\\040disk rw - tmpfs tmp\\134fs rw\n"
    "not a mount line\n"
    "43 28 8:49 / /mnt/data rw - ext3 /dev/sdd1 rw\n";

} // namespace

TEST(Volume, ParsesTheMountTable)
{
    const auto table = platform::ParseMountInfo(kMountInfo);
    // Seven lines give six entries: the malformed one is skipped and the row after it is still
    // parsed.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[1].mountPoint, "/");
    EXPECT_EQ(table[1].fsType, "ext4");
    EXPECT_EQ(table[1].major, 254u);
    EXPECT_EQ(table[2].fsType, "vfat"); // after two optional fields
    EXPECT_EQ(table[2].source, "/dev/sdb1");
    EXPECT_EQ(table[2].minor, 17u);
    // Escapes are octal: \040 is 32, a space, and \134 is 92, a backslash.
    EXPECT_EQ(table[4].mountPoint, "/mnt/my disk");
    EXPECT_EQ(table[4].source, "tmp\\fs");
}

TEST(Volume, FindsTheInnermostMount)
{
    const auto table = platform::ParseMountInfo(kMountInfo);
    struct Case
    {
        const char* path;
        const char* mountPoint;
        const char* type;
    };
    // A mount point has to match whole path components, so "/mnt/database" belongs to "/" although
    // it starts with the letters of "/mnt/data".
    const Case cases[] = {
        {"/mnt/data/x/y.bin", "/mnt/data", "ext3"}, // the later mount on the same point hides the first
        {"/mnt/data2/z", "/mnt/data2", "exfat"},    // not under /mnt/data
        {"/mnt/database", "/", "ext4"},
        {"/mnt/my disk/f", "/mnt/my disk", "tmpfs"},
        {"/proc/self/../1", "/proc", "proc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto mount = platform::FindMount(c.path, table);
        ASSERT_TRUE(mount);
        EXPECT_EQ(mount->mountPoint, c.mountPoint);
        EXPECT_EQ(mount->fsType, c.type);
    }
    EXPECT_FALSE(platform::FindMount("/x", {}));
}

TEST(Volume, LargestFileSizePerType)
{
    using platform::MaxFileSizeForType;
    EXPECT_EQ(MaxFileSizeForType("vfat", 4096), 0xFFFFFFFFll);
    EXPECT_EQ(MaxFileSizeForType("exfat", 4096), INT64_MAX);
    EXPECT_EQ(MaxFileSizeForType("ext4", 4096), 0xFFFFFFFFll * 4096); // 16 TiB less one block
    // For ext3 the limit depends on the block size: 2 TiB with 4096-byte blocks, but 16 GiB with
    // 1024.
    EXPECT_EQ(MaxFileSizeForType("ext3", 4096), 2ll << 40);
    EXPECT_EQ(MaxFileSizeForType("ext3", 1024), 16ll << 30);
    // 2^32 clusters of 4096 bytes less 64 KiB, which is 17592185978880 bytes.
    EXPECT_EQ(MaxFileSizeForType("ntfs3", 4096), 4096ll * (1ll << 32) - 0x10000);
    EXPECT_EQ(MaxFileSizeForType("xfs", 4096), INT64_MAX);
    // No value means the limit is unknown, unlike INT64_MAX, which means no smaller limit applies.
    EXPECT_EQ(MaxFileSizeForType("nfs4", 4096), std::nullopt);
    EXPECT_EQ(MaxFileSizeForType("", 4096), std::nullopt);
    // ext2, ext3 and ext4 share this number, so the number alone cannot tell them apart.
    EXPECT_EQ(platform::FileSystemTypeFromMagic(0xEF53), "ext4");
    EXPECT_EQ(platform::FileSystemTypeFromMagic(0x01021994), "tmpfs");
    EXPECT_EQ(platform::FileSystemTypeFromMagic(0x12345678), "");
}

TEST(Volume, FactsOfThisMachine)
{
    platform::VolumeSpace space;
    ASSERT_TRUE(platform::GetVolumeSpace(KORVEL_TEST_BIN_DIR, space));
    EXPECT_GT(space.totalBytes, 0u);
    // Free space can include blocks reserved for root, which ordinary users cannot fill.
    EXPECT_LE(space.availableBytes, space.freeBytes);
    EXPECT_LE(space.freeBytes, space.totalBytes);
    EXPECT_FALSE(platform::GetVolumeSpace("/nonexistent/korvel", space));
    // Read errno before any other call can change it.
    EXPECT_EQ(errno, ENOENT);

    const std::string type = platform::FileSystemType(KORVEL_TEST_BIN_DIR);
    EXPECT_FALSE(type.empty());
    const auto mount = platform::FindMount(KORVEL_TEST_BIN_DIR, platform::ReadMountTable());
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->fsType, type);
    EXPECT_EQ(platform::MountPoint(KORVEL_TEST_BIN_DIR), mount->mountPoint);
    // A folder still to be made is on the volume of its nearest existing parent.
    const std::string missing = std::string(KORVEL_TEST_BIN_DIR) + "/no/such/folder";
    EXPECT_EQ(platform::FileSystemType(missing), type);
    EXPECT_EQ(platform::MaxFileSize(missing), platform::MaxFileSize(KORVEL_TEST_BIN_DIR));
    EXPECT_EQ(platform::FileSystemType(""), "");

    EXPECT_EQ(platform::MountPoint("/proc/self/status"), "/proc");
    EXPECT_EQ(platform::KindOfMount(*platform::FindMount("/proc", platform::ReadMountTable())),
              platform::VolumeKind::Virtual);
    // Hand-made entries, so the machine needs no such mounts.
    EXPECT_EQ(platform::KindOfMount({"/x", "tmpfs", "tmpfs", 0, 40}), platform::VolumeKind::Ram);
    EXPECT_EQ(platform::KindOfMount({"/x", "nfs4", "server:/", 0, 41}), platform::VolumeKind::Network);

    const std::uint32_t sector = platform::BytesPerSector(KORVEL_TEST_BIN_DIR);
    EXPECT_GE(sector, 512u);
    // A power of two has a single bit set, so ANDing it with itself less one gives 0, as in 4096 &
    // 4095.
    EXPECT_EQ(sector & (sector - 1), 0u);
    EXPECT_EQ(platform::BytesPerSector(missing), sector);
    EXPECT_EQ(platform::BytesPerSector(""), 0u);
    // Never smaller than the file system's block: a write inside a block is a read-merge-write.
    struct statfs fs = {};
    ASSERT_EQ(statfs(KORVEL_TEST_BIN_DIR, &fs), 0);
    if (fs.f_bsize <= 65536) {
        EXPECT_EQ(sector % fs.f_bsize, 0u) << fs.f_bsize;
    }
}

TEST(Volume, TheUnbufferedSectorIsTheLargestOfTheDevicesAndTheFileSystemsUnits)
{
    struct Case
    {
        std::uint32_t logical, physical, block, sector;
    };
    // The result is the largest of the three: 512, 4096 and 1024 give 4096. A zero physical size
    // or block is simply outweighed, but a zero logical size makes the whole answer 0.
    for (const Case c : {Case{512, 512, 4096, 4096}, Case{512, 4096, 1024, 4096}, Case{4096, 4096, 4096, 4096},
                         Case{512, 0, 0, 512}, Case{512, 512, 512, 512}, Case{4096, 512, 1024, 4096},
                         Case{512, 4096, 65536, 65536}, Case{0, 4096, 4096, 0}})
        EXPECT_EQ(platform::UnbufferedSectorSize(c.logical, c.physical, c.block), c.sector)
            << c.logical << " " << c.physical << " " << c.block;
}
