#include "platform/ReplaceFile.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempHome.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

int EntriesIn(const fs::path& folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++n;
    return n;
}

TEST(ReplaceFileText, WritesTextModeAndKeepsPermissions)
{
    TempHome home;
    const fs::path file = home.Root() / "settings.ini";
    WriteFileBytes(file, "old");
    ::chmod(file.c_str(), 0600);

    const auto r = platform::ReplaceFileText(file, "[A]\nKey, 1\n\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(ReadFileBytes(file), "[A]\r\nKey, 1\r\n\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(EntriesIn(home.Root()), 3); // home, tmp and settings.ini: no temporary file left

    // A large text crosses the write buffer; a symbolic link keeps pointing at the new text.
    const std::string big(100000, '\n');
    const fs::path link = home.Root() / "link.ini";
    fs::create_symlink(file, link);
    ASSERT_TRUE(platform::ReplaceFileText(link, big).ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(file).size(), 200000u);
}

TEST(ReplaceFileText, FailureKeepsTheOldFile)
{
    TempHome home;
    // A folder that is a regular file: the open fails.
    const fs::path notFolder = home.Root() / "plain";
    WriteFileBytes(notFolder, "x");
    auto r = platform::ReplaceFileText(notFolder / "settings.ini", "text\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ENOTDIR);

    // A write that fails half-way, as on a full disk.
    const fs::path file = home.Root() / "settings.ini";
    WriteFileBytes(file, "last good settings");
    const int before = EntriesIn(home.Root());
    {
        FileSizeLimit limit(4096);
        r = platform::ReplaceFileText(file, std::string(10000, 'x'));
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, EFBIG);
    EXPECT_FALSE(r.cleanupFailed);
    EXPECT_EQ(ReadFileBytes(file), "last good settings");
    EXPECT_EQ(EntriesIn(home.Root()), before);
}

} // namespace
