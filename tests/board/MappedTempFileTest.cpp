/*
 * Exercises a temporary work file that is mapped into memory, locked while open and removed on
 * close. The tests look at it from outside, through the file system, a second descriptor and the
 * log, and compare that with what the object reports. The fixture gives each test its own home
 * folder and clears the folder setting, so files land in the home's temp folder unless a test
 * chooses another. The last test needs ample disk space and skips itself without it.
 */
#include "board/MappedTempFile.h"

#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"
#include "tests/support/WorkFolderScope.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr long kTmpfsMagic = 0x01021994;

class MappedTempFileTest : public ::testing::Test
{
protected:
    // The setting is process-wide, so a folder chosen by an earlier test would otherwise carry
    // over.
    void SetUp() override { CConfig::Instance().TempFolder.clear(); }

    // The work files in the folder (the log of a test lives there too).
    static std::size_t FileCount(const fs::path& folder)
    {
        std::size_t count = 0;
        // The comparison yields 0 or 1, so only names that start with KVX are counted.
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().filename().string().rfind("KVX", 0) == 0;
        return count;
    }

    // Has to be declared before m_work, which is constructed from it.
    korvel::test::TempHome m_home;
    korvel::test::WorkFolderScope m_work{m_home};
};

// A flock lock belongs to the open file description, so a fresh open is refused even within the
// process that holds the lock. LOCK_NB makes the refusal immediate, and close drops the lock if it
// was granted after all. A file that cannot be opened counts as not locked.
bool LockedElsewhere(const fs::path& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

} // namespace

TEST_F(MappedTempFileTest, OpenMapsALockedKvxFileThatCloseRemoves)
{
    CMappedTempFile file;
    file.Close(); // never opened: nothing happens
    auto* view = static_cast<std::uint8_t*>(file.Open(8192));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(file.IsOpen());
    // Copied, because the name is still needed after the second Open has replaced the file.
    const fs::path path = file.Path();
    // Appending an empty component ends both sides with a separator, so a trailing slash in either
    // makes no difference.
    EXPECT_EQ(path.parent_path() / "", m_home.Temp() / "");
    const std::string name = path.filename().string();
    EXPECT_EQ(name.rfind("KVX", 0), 0u);
    EXPECT_EQ(path.extension(), ".tmp");
    EXPECT_EQ(fs::file_size(path), 8192u);
    EXPECT_TRUE(LockedElsewhere(path));

    // Written through the mapping and read back through a separate descriptor: a private mapping
    // would not show these bytes in the file. Offset 8000 also lies beyond the first 4096 bytes.
    std::memcpy(view + 8000, "samples", 7);
    const int fd = open(path.c_str(), O_RDONLY);
    char text[8] = {};
    ASSERT_EQ(pread(fd, text, 7, 8000), 7);
    close(fd);
    EXPECT_STREQ(text, "samples");

    // A second Open replaces the file.
    ASSERT_NE(file.Open(4096), nullptr);
    EXPECT_FALSE(fs::exists(path));
    const fs::path second = file.Path();
    file.Close();
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(file.IsOpen());
    file.Close();
    EXPECT_EQ(FileCount(m_home.Temp()), 0u);
}

TEST_F(MappedTempFileTest, TheTempFolderSettingChoosesTheFolder)
{
    const fs::path folder = m_home.Root() / "work";
    fs::create_directories(folder);
    CConfig::Instance().TempFolder = folder.string();
    CMappedTempFile file;
    ASSERT_NE(file.Open(4096), nullptr);
    EXPECT_EQ(file.Path().parent_path(), folder);
    EXPECT_EQ(FileCount(m_home.Temp()), 0u);
}

TEST_F(MappedTempFileTest, FailuresAreLoggedAndLeaveNoFile)
{
    korvel::test::LogCapture log;
    CMappedTempFile file;
    // More than the volume holds.
    EXPECT_EQ(file.Open(1ull << 60), nullptr);
    EXPECT_FALSE(file.IsOpen());
    // True if some captured line starts with the prefix; the rest of the line is free to vary.
    const auto has = [&](const std::string& prefix) {
        for (const std::string& line : log.Lines())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("[234] Unable to open shared file -- "));
    EXPECT_TRUE(has("[231] Open map file " + m_home.Temp().string() + "/KVX"));
    EXPECT_EQ(FileCount(m_home.Temp()), 0u);

    // With no folder to create the file in, the failure is logged under 230, not under the 231 and
    // 234 of the oversized file.
    CConfig::Instance().TempFolder = (m_home.Root() / "missing").string();
    EXPECT_EQ(file.Open(4096), nullptr);
    EXPECT_TRUE(has("[230] Open " + (m_home.Root() / "missing").string() + "/KVX"));
}

TEST_F(MappedTempFileTest, FiveGibibytesMapWhole)
{
    struct statvfs volume = {};
    struct statfs kind = {};
    ASSERT_EQ(statvfs(m_home.Temp().c_str(), &volume), 0);
    ASSERT_EQ(statfs(m_home.Temp().c_str(), &kind), 0);
    // 5,368,709,120 bytes, more than 32 bits can hold: cut to 32 bits it would be 1 GiB, and the
    // write to the last byte would miss the mapping.
    const std::uint64_t size = 5ull << 30;
    // Files on tmpfs take up memory, so it is skipped outright; elsewhere twice the size, 10 GiB,
    // must be free. The braces widen the block count before it is multiplied.
    if (static_cast<long>(kind.f_type) == kTmpfsMagic ||
        std::uint64_t{volume.f_bavail} * volume.f_frsize < size * 2)
        GTEST_SKIP() << "no room for a 5 GiB file here";
    CMappedTempFile file;
    auto* view = static_cast<std::uint8_t*>(file.Open(size));
    ASSERT_NE(view, nullptr);
    view[size - 1] = 0xA5;
    view[0] = 0x5A;
    EXPECT_EQ(fs::file_size(file.Path()), size);
    file.Close();
    EXPECT_EQ(FileCount(m_home.Temp()), 0u);
}
