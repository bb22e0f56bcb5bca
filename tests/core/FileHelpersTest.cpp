/*
 * Runs the temp file, folder, volume, version and privilege helpers against the real system,
 * mostly below a TempHome folder. Tests that care about error reports build a LogCapture and
 * compare its lines, including the bracketed number that tells which call reported. Where an
 * answer depends on the machine, the expected value is asked from the platform layer instead of
 * being written down.
 */
#include "core/FileVersion.h"
#include "core/FolderHelpers.h"
#include "core/SystemServices.h"
#include "core/TempWorkFile.h"
#include "core/VolumeHelpers.h"

#include "platform/SystemMemory.h"
#include "platform/Volume.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace korvel::test;
namespace fs = std::filesystem;

namespace {

// Sorted because directory_iterator gives entries in no fixed order, while callers compare whole
// lists.
std::vector<std::string> TempWorkNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Records what CheckDirectory shows and answers its question.
struct RecordingPrompts
{
    bool answer = false;
    std::vector<std::string> questions, warnings;

    // Both callbacks capture this, so the recorder must outlive the prompts it hands out. A fresh
    // recorder for each check keeps earlier questions and warnings out of the comparison.
    DirectoryPrompts Get()
    {
        return {[this](const std::string& q) {
                    questions.push_back(q);
                    return answer;
                },
                [this](const std::string& w) { warnings.push_back(w); }};
    }
};

} // namespace

TEST(TempWorkFile, CreatedLockedSizedAndRemovedOnClose)
{
    TempHome home;
    const fs::path folder = home.Temp();
    platform::File file = CreateTempWorkFile(folder, 0);
    ASSERT_TRUE(file.IsOpen());
    const std::string name = file.Path().filename().string();
    EXPECT_EQ(file.Path().parent_path(), folder);
    // Prefix "KVX", eight characters that vary and ".tmp" make 15.
    EXPECT_EQ(name.size(), 3u + 8u + 4u);
    EXPECT_TRUE(name.starts_with("KVX") && name.ends_with(".tmp")) << name;
    EXPECT_EQ(file.Size(), 0);
    EXPECT_EQ(file.Write("abc", 3), 3u);

    platform::File sized = CreateTempWorkFile(folder, 1 << 20);
    ASSERT_TRUE(sized.IsOpen());
    EXPECT_EQ(sized.Size(), 1 << 20);
    EXPECT_EQ(sized.Seek(0, SEEK_CUR), 1 << 20); // positioned at the new end
    EXPECT_NE(sized.Path(), file.Path());

    // An open work file has a visible name in the folder. Closing it is what removes it, so the
    // count goes from 2 here to 0 below.
    EXPECT_EQ(TempWorkNames(folder).size(), 2u);
    file.Close();
    sized.Close();
    EXPECT_TRUE(TempWorkNames(folder).empty());
}

TEST(TempWorkFile, CleanUpSparesFilesOfRunningInstances)
{
    TempHome home;
    LogCapture log; // its folder lies in the temp folder: work in one of our own
    const fs::path folder = home.Temp() / "work";
    fs::create_directory(folder);
    platform::File held = CreateTempWorkFile(folder, 16);
    ASSERT_TRUE(held.IsOpen());
    WriteFileBytes(folder / "KVX0000BEEF.tmp", "left by a crashed run");
    WriteFileBytes(folder / "KVX000.tmp", "probe left behind");
    WriteFileBytes(folder / "KVX1.txt", "not ours");
    WriteFileBytes(folder / "other.tmp", "not ours");
    fs::create_directory(folder / "KVXdir.tmp");

    // Six entries lie in the folder and two go: KVX0000BEEF.tmp and KVX000.tmp. KVX1.txt has the
    // wrong ending, other.tmp the wrong prefix, and KVXdir.tmp is a directory. The held file
    // matches by name and is spared because it is open, even though the holder is this same
    // process.
    EXPECT_EQ(RemoveLeftoverTempFiles(folder), 2);
    std::vector<std::string> kept = {"KVX1.txt", "KVXdir.tmp", held.Path().filename().string(), "other.tmp"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(TempWorkNames(folder), kept);
    // Sparing a file that is in use is a normal outcome and must not be reported as an error.
    EXPECT_TRUE(log.Lines().empty());
    // The held file still works and still goes when closed.
    EXPECT_EQ(held.Size(), 16);
    held.Close();
    EXPECT_FALSE(fs::exists(held.Path()));
}

TEST(TempWorkFile, FailuresAreLogged)
{
    TempHome home;
    LogCapture log;
    // A missing folder gives a File that is not open plus a log line, not an exception. The
    // clean-up below treats the same folder as having nothing to remove.
    const platform::File file = CreateTempWorkFile(home.Temp() / "missing", 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(log.Has("[731] GetTempFileName failed -- No such file or directory"));
    EXPECT_EQ(RemoveLeftoverTempFiles(home.Temp() / "missing"), 0);
}

TEST(TempWorkFile, ProbeLeavesNothing)
{
    TempHome home;
    EXPECT_TRUE(ProbeTempFolder(home.Temp()));
    EXPECT_TRUE(TempWorkNames(home.Temp()).empty());
    // The probe's name has the prefix and ending that RemoveLeftoverTempFiles looks for, so a
    // probe file left by a crash goes with the next clean-up.
    EXPECT_EQ(TempProbePath(home.Temp()), home.Temp() / "KVX000.tmp");
    // Cleared first, so that the ENOENT checked below can only come from the probe.
    errno = 0;
    EXPECT_FALSE(ProbeTempFolder(home.Temp() / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FolderHelpers, CreateFolderPath)
{
    TempHome home;
    // Neither level exists yet, so the parent has to be made before the folder itself.
    const fs::path two = home.Temp() / "a" / "b";
    EXPECT_TRUE(CreateFolderPath(two.string() + "/"));
    EXPECT_TRUE(fs::is_directory(two));
    EXPECT_TRUE(CreateFolderPath(two.string())); // exists already
    // The root is refused although it exists, and so is an empty path.
    EXPECT_FALSE(CreateFolderPath("/"));
    EXPECT_FALSE(CreateFolderPath(""));
    WriteFileBytes(home.Temp() / "file", "x");
    // A plain file blocks the path in two ways: as the last part, and as the parent of a folder
    // still to be made.
    EXPECT_FALSE(CreateFolderPath((home.Temp() / "file").string()));
    EXPECT_FALSE(CreateFolderPath((home.Temp() / "file" / "sub").string()));
    // The name alone uses up the whole limit, so with the temp folder and slash in front the path
    // is too long.
    EXPECT_FALSE(CreateFolderPath(home.Temp().string() + "/" + std::string(kMaxFolderPathLength, 'x')));
}

TEST(FolderHelpers, CheckDirectoryTalksToTheUser)
{
    TempHome home;
    {
        RecordingPrompts p;
        EXPECT_TRUE(CheckDirectory(home.Temp().string(), p.Get()));
        EXPECT_TRUE(p.questions.empty() && p.warnings.empty());
    }
    {
        RecordingPrompts p;
        EXPECT_FALSE(CheckDirectory("", p.Get()));
        EXPECT_EQ(p.warnings, std::vector<std::string>{"Invalid directory"});
    }
    // Used by the next two blocks in turn: refusing must leave the folder missing, otherwise the
    // second block would find it there and never get to create it.
    const std::string missing = (home.Temp() / "new" / "level").string();
    {
        RecordingPrompts p;
        EXPECT_FALSE(CheckDirectory(missing, p.Get()));
        EXPECT_EQ(p.questions, std::vector<std::string>{"The directory '" + missing +
                                                        "' does not exist.\nDo you want to create it?"});
        EXPECT_TRUE(p.warnings.empty());
        EXPECT_FALSE(fs::exists(missing));
    }
    {
        RecordingPrompts p;
        p.answer = true;
        EXPECT_TRUE(CheckDirectory(missing, p.Get()));
        EXPECT_TRUE(fs::is_directory(missing));
        EXPECT_TRUE(p.warnings.empty());
    }
    const std::string file = (home.Temp() / "plain").string();
    WriteFileBytes(file, "x");
    {
        RecordingPrompts p;
        EXPECT_FALSE(CheckDirectory(file, p.Get()));
        EXPECT_EQ(p.warnings, std::vector<std::string>{"'" + file + "' is not a directory"});
    }
    {
        RecordingPrompts p;
        // Saying yes is needed to reach the creation step. It then fails because a plain file sits
        // where the parent folder should be, and the system's reason becomes the second line of
        // the warning.
        p.answer = true;
        EXPECT_FALSE(CheckDirectory(file + "/sub", p.Get()));
        EXPECT_EQ(p.warnings,
                  std::vector<std::string>{"Error creating directory '" + file + "/sub'.\nNot a directory"});
    }
    // A folder nothing can be written to: a mode the user cannot pass, or a read-only mount
    // for a super-user.
    const fs::path locked = home.Temp() / "locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0555);
    std::string readOnly = access(locked.c_str(), W_OK) != 0 ? locked.string() : "/proc/sys";
    // GTEST_SKIP returns from the test at once, so this check has to stay the last one: whatever
    // followed it would be skipped as well.
    if (access(readOnly.c_str(), W_OK) == 0)
        GTEST_SKIP() << "no folder here is read-only to this user";
    RecordingPrompts p;
    EXPECT_FALSE(CheckDirectory(readOnly, p.Get()));
    EXPECT_EQ(p.warnings, std::vector<std::string>{"The directory '" + readOnly + "' is read-only"});
    chmod(locked.c_str(), 0755);
}

TEST(FolderHelpers, SpecialFolders)
{
    TempHome home;
    fs::path path;
    EXPECT_TRUE(GetSpecialFolderPath(path, CSIDL_PERSONAL));
    EXPECT_EQ(path, home.Documents());
    EXPECT_FALSE(GetSpecialFolderPath(path, 0x1a));
}

TEST(VolumeHelpers, FactsOfTheTempVolume)
{
    TempHome home;
    LogCapture log;
    EXPECT_GT(GetBytesPerSector(home.Temp()), 0u);
    // The last two levels do not exist, so the sector size has to come from the nearest folder
    // above them that does.
    EXPECT_EQ(GetBytesPerSector(home.Temp() / "not" / "yet"), GetBytesPerSector(home.Temp()));
    std::int64_t size = -1;
    const auto expected = platform::MaxFileSize(home.Temp());
    // The limit depends on the file system the test runs on. The result must agree with the
    // platform layer both in being known and in its value.
    EXPECT_EQ(GetMaxFileSize(home.Temp(), size), expected.has_value());
    if (expected) {
        EXPECT_EQ(size, *expected);
    }
    // A one-way check: it fails only if the volume is called FAT while its type is something other
    // than "vfat".
    EXPECT_FALSE(IsFatVolume(home.Temp()) && platform::FileSystemType(home.Temp()) != "vfat");
    EXPECT_FALSE(GetMaxFileSize("/proc/self", size)); // a type without files to size
    EXPECT_FALSE(IsFloppyDrive("/"));
    // Not even the failed size query on /proc/self may leave a log line.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(FileVersion, TextsFromTheLibrarysRecord)
{
    LogCapture log;
    // Marker values show whether a call wrote to its output, which a true result alone does not
    // tell.
    std::string version = "unset", description = "unset", comments = "unset";
    EXPECT_TRUE(GetFileVersionText(KORVEL_VERSIONED_LIB, version));
    EXPECT_TRUE(GetFileDescription(KORVEL_VERSIONED_LIB, description));
    EXPECT_TRUE(GetFileComments(KORVEL_VERSIONED_LIB, comments));
    EXPECT_EQ(version, "2.1.5.0");
    EXPECT_EQ(description, "Test plugin \u00e9");
    EXPECT_EQ(comments, "unset"); // an empty text leaves the caller's
    EXPECT_TRUE(log.Lines().empty());

    EXPECT_FALSE(GetFileVersionText(KORVEL_UNVERSIONED_LIB, version));
    EXPECT_FALSE(GetFileDescription("/nonexistent/libNothing.so", description));
    // ASSERT rather than EXPECT, because the lines are indexed next.
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_TRUE(log.Lines()[0].starts_with("[562] GetFileVersionInfoSize failed - ")) << log.Lines()[0];
    EXPECT_TRUE(log.Lines()[1].starts_with("[892] GetFileVersionInfoSize failed - ")) << log.Lines()[1];
    EXPECT_EQ(version, "2.1.5.0");
}

TEST(SystemServices, LargePagesAndTheLockMemoryPrivilege)
{
    LogCapture log;
    std::uint64_t size = 1;
    EXPECT_TRUE(GetLargePageMinimumSize(size));
    EXPECT_EQ(size, platform::LargePageMinimum());
    // Switching the privilege off succeeds on any machine. Switching it on succeeds exactly where
    // large pages are available, and the log line must appear in just the opposite case.
    EXPECT_TRUE(EnablePrivilege("SeLockMemoryPrivilege", false));
    EXPECT_EQ(EnablePrivilege("SeLockMemoryPrivilege", true), platform::LargePagesAvailable());
    EXPECT_EQ(log.Has("[1544] AdjustTokenPrivileges failed -- 1"), !platform::LargePagesAvailable());
    // A privilege name that is not known fails earlier, at the lookup, and so has its own log
    // line.
    EXPECT_FALSE(EnablePrivilege("SeDebugPrivilege", true));
    EXPECT_TRUE(log.Has("[1543] LookupPrivilegeValue failed -- 22"));
}
