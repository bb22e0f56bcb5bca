/*
 * Checks File against real files: creation modes, sequential and positioned I/O, unbuffered
 * access, temporary names and locks, and also the AlignedBuffer that unbuffered requests need. The
 * direct I/O mode, the simulated refusal and the fallback handler are set through free functions
 * rather than on a File, so tests that change them hold a ModeGuard. Scratch places files under a
 * chosen root, because support for direct I/O depends on the file system.
 */
#include "platform/File.h"

#include "platform/AlignedBuffer.h"
#include "platform/Volume.h"
#include "tests/support/TempHome.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

using platform::AlignedBuffer;
using platform::DirectIoMode;
using platform::File;
using platform::FileAccess;
using platform::FileCreation;
namespace fs = std::filesystem;

namespace {

// Sets the mode for a scope and resets all three direct I/O settings on leaving it, including
// those the test changed later by itself. It goes back to Auto rather than to the mode found
// before, so an inner guard would cancel an outer one.
class ModeGuard
{
public:
    explicit ModeGuard(DirectIoMode mode) { platform::SetDirectIoMode(mode); }
    ~ModeGuard()
    {
        platform::SetDirectIoMode(DirectIoMode::Auto);
        platform::testing::RefuseDirectIo(false);
        platform::SetDirectIoFallbackHandler({});
    }
};

// A scratch folder under the given root, removed afterwards.
class Scratch
{
public:
    explicit Scratch(const fs::path& root)
    {
        // mkdtemp writes the chosen name over the X characters in place, so it needs a writable
        // string. If it fails, m_dir stays empty.
        std::string pattern = (root / "korvel-file-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_dir = pattern;
    }
    ~Scratch()
    {
        // With the error_code overload a failed removal is reported in ec instead of being thrown
        // out of the destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    const fs::path& Dir() const { return m_dir; }

private:
    fs::path m_dir;
};

std::vector<fs::path> TestRoots()
{
    // The test build folder is on a real disk; /tmp and /dev/shm may be tmpfs.
    std::vector<fs::path> roots = {KORVEL_TEST_BIN_DIR, "/tmp"};
    if (fs::is_directory("/dev/shm"))
        roots.push_back("/dev/shm");
    return roots;
}

std::string Pattern(std::size_t bytes, unsigned seed)
{
    std::string data(bytes, '\0');
    // 131 is odd, so i * 131 runs through all 256 byte values and then repeats; i >> 9 adds one
    // more for each 512 bytes, so neighbouring sectors differ and a misplaced one shows up. With
    // seed 1, byte 0 is 7 and byte 512 is 8. The whole pattern repeats after 128 KiB.
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
    return data;
}

} // namespace

TEST(File, CreationModesFollowCreateFile)
{
    korvel::test::TempHome home;
    // exists says whether the file holds "old" beforehand, and contentAfter then shows whether
    // Open kept, emptied or created it. A refused open must leave the file alone: CreateNew on an
    // existing file gives EEXIST and "old" survives.
    struct Case
    {
        FileCreation creation;
        bool exists;
        bool opens;
        int error;
        std::string contentAfter; // "-" when no file should exist
    };
    const Case cases[] = {
        {FileCreation::CreateNew, false, true, 0, ""},
        {FileCreation::CreateNew, true, false, EEXIST, "old"},
        {FileCreation::CreateAlways, false, true, 0, ""},
        {FileCreation::CreateAlways, true, true, 0, ""},
        {FileCreation::OpenExisting, false, false, ENOENT, "-"},
        {FileCreation::OpenExisting, true, true, 0, "old"},
        {FileCreation::OpenAlways, false, true, 0, ""},
        {FileCreation::OpenAlways, true, true, 0, "old"},
        {FileCreation::TruncateExisting, false, false, ENOENT, "-"},
        {FileCreation::TruncateExisting, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "creation " << static_cast<int>(c.creation) << " exists " << c.exists);
        const fs::path path = home.Temp() / "mode.bin";
        // The rows share one path, so what the previous row left must go first.
        fs::remove(path);
        if (c.exists)
            korvel::test::WriteFileBytes(path, "old");
        File file;
        EXPECT_EQ(file.Open(path, FileAccess::ReadWrite, c.creation), c.opens);
        EXPECT_EQ(file.LastError(), c.error);
        file.Close();
        if (c.contentAfter == "-") {
            EXPECT_FALSE(fs::exists(path));
        } else {
            EXPECT_EQ(korvel::test::ReadFileBytes(path), c.contentAfter);
        }
    }
}

TEST(File, PositionsSizesAndEndOfFile)
{
    korvel::test::TempHome home;
    File file;
    ASSERT_TRUE(file.Open(home.Temp() / "a.bin", FileAccess::ReadWrite, FileCreation::CreateAlways));
    EXPECT_EQ(file.Write("hello world", 11), 11u);
    EXPECT_EQ(file.Size(), 11);
    EXPECT_EQ(file.Seek(6), 6);
    char buffer[16] = {};
    // Of eleven bytes, five remain after position 6, so a request for sixteen returns 5.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(file.LastError(), 0); // a short read without an error is the end of the file
    EXPECT_EQ(std::string(buffer, 5), "world");
    // The arguments are data, byte count, offset: one byte goes to offset 6 and turns "world" into
    // "World".
    EXPECT_EQ(file.WriteAt("W", 1, 6), 1u);
    EXPECT_EQ(file.ReadAt(buffer, 5, 6), 5u);
    EXPECT_EQ(std::string(buffer, 5), "World");
    // Offset 100 lies beyond the eleven bytes, which gives zero bytes.
    EXPECT_EQ(file.ReadAt(buffer, 4, 100), 0u);
    EXPECT_TRUE(file.SetSize(1u << 20));
    EXPECT_EQ(file.Size(), 1 << 20);
    EXPECT_TRUE(file.Sync());

    File readOnly;
    ASSERT_TRUE(readOnly.Open(home.Temp() / "a.bin", FileAccess::Read, FileCreation::OpenExisting));
    EXPECT_EQ(readOnly.Write("x", 1), 0u);
    EXPECT_EQ(readOnly.LastError(), EBADF);
    // PositionedWrite carries the error in its returned result, so it can be read without
    // LastError.
    EXPECT_EQ(readOnly.PositionedWrite("x", 1, 0).error, EBADF);
}

TEST(File, BufferedAndDirectPathsWriteTheSameBytes)
{
    for (const fs::path& root : TestRoots()) {
        Scratch scratch(root);
        ASSERT_FALSE(scratch.Dir().empty()) << root;
        for (DirectIoMode mode :
             {DirectIoMode::ForceDirect, DirectIoMode::ForceBuffered, DirectIoMode::Auto}) {
            SCOPED_TRACE(testing::Message() << root << " mode " << static_cast<int>(mode));
            ModeGuard guard(mode);
            // The modes share one scratch folder and CreateNew refuses an existing file, so each
            // mode needs its own name.
            const fs::path path = scratch.Dir() / ("data" + std::to_string(static_cast<int>(mode)));
            File file;
            ASSERT_TRUE(file.Open(path, FileAccess::ReadWrite, FileCreation::CreateNew, File::NoBuffering))
                << file.LastError();
            // Auto may end up on either path, depending on the file system, so only the forced
            // modes have a fixed answer.
            if (mode != DirectIoMode::Auto) {
                EXPECT_EQ(file.IsDirect(), mode == DirectIoMode::ForceDirect);
            }
            const std::uint32_t align = file.Alignment();
            EXPECT_GE(align, 512u);
            // A power of two has a single bit set, so this gives zero: 512 & 511 is 0, while 768 &
            // 767 is 512.
            EXPECT_EQ(align & (align - 1), 0u);
            // The kernel's unit; the volume's sector for speed is a whole number of them.
            EXPECT_EQ(platform::BytesPerSector(path) % align, 0u);

            // Sizes and offsets are multiples of align, as unbuffered requests require. With an
            // alignment of 512 a block is 8192 bytes and the three blocks are 24576.
            const std::size_t block = 16 * align;
            const std::string first = Pattern(3 * block, 1), second = Pattern(block, 2);
            AlignedBuffer buffer(3 * block, align);
            // A std::string promises no such alignment, so the data goes through the aligned
            // buffer.
            std::copy(first.begin(), first.end(), reinterpret_cast<char*>(buffer.Data()));
            EXPECT_EQ(file.Write(buffer.Data(), 3 * block), 3 * block);
            std::copy(second.begin(), second.end(), reinterpret_cast<char*>(buffer.Data()));
            EXPECT_EQ(file.WriteAt(buffer.Data(), block, block), block); // overwrite the middle block
            // Unbuffered reads come back aligned too, including a partial last block.
            ASSERT_TRUE(file.SetSize(3 * block - 100));
            AlignedBuffer back(3 * block, align);
            // The full three blocks are requested to keep the length aligned although the file
            // ends 100 bytes earlier. With an alignment of 512 that is 24576 bytes asked for and
            // 24476 returned.
            EXPECT_EQ(file.ReadAt(back.Data(), 3 * block, 0), 3 * block - 100);
            EXPECT_EQ(file.LastError(), 0);
            ASSERT_TRUE(file.Close());

            // Blocks 0 and 2 come from first and block 1 from second; the cut removes the same 100
            // bytes as SetSize did.
            const std::string expected =
                (first.substr(0, block) + second + first.substr(2 * block)).substr(0, 3 * block - 100);
            EXPECT_EQ(korvel::test::ReadFileBytes(path), expected);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Data()), 3 * block - 100), expected);
        }
    }
}

TEST(File, UnalignedUnbufferedRequestsFailInBothPaths)
{
    Scratch scratch(KORVEL_TEST_BIN_DIR);
    for (DirectIoMode mode : {DirectIoMode::ForceDirect, DirectIoMode::ForceBuffered}) {
        ModeGuard guard(mode);
        File file;
        ASSERT_TRUE(file.Open(scratch.Dir() / "u.bin", FileAccess::ReadWrite, FileCreation::CreateAlways,
                              File::NoBuffering));
        const std::size_t align = file.Alignment();
        AlignedBuffer buffer(4 * align, align);
        struct Case
        {
            std::size_t skew, bytes;
            std::uint64_t offset;
        };
        // Each case breaks one rule and keeps the other two: the address is off by one, then the
        // length, then the offset is 3. The buffer holds four units, so even the skewed requests
        // stay inside it.
        for (const Case& c : {Case{1, align, 0}, Case{0, align + 1, 0}, Case{0, align, 3}}) {
            EXPECT_EQ(file.WriteAt(buffer.Data() + c.skew, c.bytes, c.offset), 0u);
            EXPECT_EQ(file.LastError(), EINVAL);
            EXPECT_EQ(file.ReadAt(buffer.Data() + c.skew, c.bytes, c.offset), 0u);
            EXPECT_EQ(file.LastError(), EINVAL);
        }
        // Write at the current position obeys the same rule, and 7 is not a multiple of the
        // alignment.
        EXPECT_EQ(file.Write(buffer.Data(), 7), 0u);
        EXPECT_EQ(file.LastError(), EINVAL);
        // A refused request must not write part of its data, so the file is still empty.
        EXPECT_EQ(file.Size(), 0);
    }
}

TEST(File, RefusedDirectIoFallsBackAndReportsOncePerDevice)
{
    Scratch scratch(KORVEL_TEST_BIN_DIR);
    ModeGuard guard(DirectIoMode::Auto);
    // From here on, opens behave as if the file system rejected direct I/O, whatever the disk can
    // really do.
    platform::testing::RefuseDirectIo(true);
    std::vector<fs::path> reported;
    // The handler refers to the local vector, so it must not stay installed after the test; guard
    // removes it.
    platform::SetDirectIoFallbackHandler([&](const fs::path& path, int error) {
        EXPECT_EQ(error, EINVAL);
        reported.push_back(path);
    });

    File a, b;
    ASSERT_TRUE(a.Open(scratch.Dir() / "a", FileAccess::Write, FileCreation::CreateNew, File::NoBuffering));
    ASSERT_TRUE(b.Open(scratch.Dir() / "b", FileAccess::Write, FileCreation::CreateNew, File::NoBuffering));
    EXPECT_TRUE(a.DirectFallback());
    EXPECT_FALSE(a.IsDirect());
    EXPECT_GE(a.Alignment(), 512u);
    // Other devices may have been reported by earlier tests; this one only once.
    ASSERT_LE(reported.size(), 1u);
    if (!reported.empty()) {
        // If this device is reported at all, the first file to fall back is named, so it is a and
        // not b.
        EXPECT_EQ(reported[0], scratch.Dir() / "a");
    }

    // Forced mode has no fallback: the open fails with the refusal's error and must not leave a
    // newly created file behind.
    platform::SetDirectIoMode(DirectIoMode::ForceDirect);
    File c;
    EXPECT_FALSE(c.Open(scratch.Dir() / "c", FileAccess::Write, FileCreation::CreateNew, File::NoBuffering));
    EXPECT_EQ(c.LastError(), EINVAL);
    EXPECT_FALSE(fs::exists(scratch.Dir() / "c"));

    // Files that did not ask for unbuffered I/O never take part.
    File d;
    EXPECT_TRUE(d.Open(scratch.Dir() / "d", FileAccess::Write, FileCreation::CreateNew));
    EXPECT_FALSE(d.DirectFallback());
    // An alignment of 1 puts no demand on addresses, lengths or offsets.
    EXPECT_EQ(d.Alignment(), 1u);
}

TEST(File, DirectIoModeNames)
{
    EXPECT_EQ(platform::ParseDirectIoMode("auto"), DirectIoMode::Auto);
    EXPECT_EQ(platform::ParseDirectIoMode("Direct"), DirectIoMode::ForceDirect);
    EXPECT_EQ(platform::ParseDirectIoMode("BUFFERED"), DirectIoMode::ForceBuffered);
    // Case is ignored above, but an unknown or empty word gives nullopt instead of a default mode,
    // so the caller has to decide.
    EXPECT_EQ(platform::ParseDirectIoMode("off"), std::nullopt);
    EXPECT_EQ(platform::ParseDirectIoMode(""), std::nullopt);
}

TEST(File, UniqueTemporaryFilesAndLocks)
{
    korvel::test::TempHome home;
    fs::path name;
    {
        File file;
        ASSERT_TRUE(file.CreateUnique(home.Temp(), "KVX", ".tmp", File::DeleteOnClose));
        name = file.Path();
        const std::string leaf = name.filename().string();
        // The name is the prefix, eight generated characters and the extension, so the extension
        // starts at index 3 + 8 = 11.
        EXPECT_EQ(leaf.size(), 3u + 8u + 4u) << leaf;
        EXPECT_EQ(leaf.substr(0, 3), "KVX");
        EXPECT_EQ(leaf.substr(11), ".tmp");
        EXPECT_TRUE(fs::exists(name));

        File other;
        ASSERT_TRUE(other.CreateUnique(home.Temp(), "KVX", ".tmp"));
        EXPECT_NE(other.Path(), name);

        // A running instance holds its files; the start-up clean-up must see that.
        ASSERT_TRUE(file.Lock());
        File probe;
        ASSERT_TRUE(probe.Open(name, FileAccess::Read, FileCreation::OpenExisting));
        // The attempt has to fail at once with EWOULDBLOCK. If it waited, the test would hang,
        // because this same thread holds the lock through file.
        EXPECT_FALSE(probe.Lock(true, false));
        EXPECT_EQ(probe.LastError(), EWOULDBLOCK);
        ASSERT_TRUE(file.Unlock());
        EXPECT_TRUE(probe.Lock(true, false));
    }
    // Leaving the scope destroyed file, and DeleteOnClose removed the name with it.
    EXPECT_FALSE(fs::exists(name));
}

TEST(AlignedBuffer, RoundsAndAligns)
{
    AlignedBuffer buffer(5000, 4096);
    ASSERT_TRUE(buffer);
    // 5000 bytes are rounded up to two units of 4096, which is 8192.
    EXPECT_EQ(buffer.Size(), 8192u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.Data()) % 4096, 0u);
    AlignedBuffer moved(std::move(buffer));
    EXPECT_FALSE(buffer);
    EXPECT_EQ(moved.Size(), 8192u);
    EXPECT_FALSE(moved.Allocate(10, 3000)); // not a power of two
    // A failed Allocate leaves the buffer empty, even though it held 8192 bytes before.
    EXPECT_FALSE(moved);
}
