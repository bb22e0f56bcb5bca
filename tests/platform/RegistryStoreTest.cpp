/*
 * Tests a registry kept in a text file, and a watcher that reports changes to one key of it. Each
 * write goes through to the file, so separate store objects on the same path see each other's
 * values, which is how the tests imitate other processes. Writers replace the file by a rename, so
 * readers need no lock and the watcher must cope with the file being swapped. TempHome comes first
 * in each test because the default store path is derived from it.
 */
#include "platform/RegistryStore.h"
#include "platform/RegistryWatcher.h"

#include "tests/support/TempHome.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using platform::RegistryStore;
using platform::RegistryValue;
using platform::RegistryWatcher;
using namespace std::chrono_literals;

namespace {

constexpr const char* kApiKey = "SOFTWARE\\KorvelTech\\KVXApi";
constexpr const char* kDacKey = "SOFTWARE\\KorvelTech\\KorvelDSO\\DacDlg";

} // namespace

TEST(RegistryStore, RoundTripsEveryType)
{
    korvel::test::TempHome home;
    RegistryStore store;
    EXPECT_EQ(store.Path(), home.Config() / "KorvelTech" / "registry.ini");

    // Mixes what a quoted, line-based format has to escape or pass through: backslashes, quotes, a
    // newline, a tab, a control byte and UTF-8.
    const std::string awkward = "C:\\path \"quoted\"\nline\t\x01 \xC3\xA9";
    const std::vector<std::uint8_t> bytes = {0x00, 0xFF, 0x10, 0x0A};
    EXPECT_EQ(store.SetDword(kApiKey, "EnableApiTrace", 0xDEADBEEF), 0);
    EXPECT_EQ(store.SetString(kApiKey, "Path", awkward), 0);
    EXPECT_EQ(store.SetBinary(kApiKey, "Blob", bytes), 0);
    // An empty binary value is still a value: it must read back as an empty vector, not as
    // missing.
    EXPECT_EQ(store.SetBinary(kApiKey, "Empty", {}), 0);
    // The empty name stands for the key's default value.
    EXPECT_EQ(store.SetString(kApiKey, "", "default value"), 0);

    // A fresh store object reads it all back from the file.
    RegistryStore again(store.Path());
    EXPECT_EQ(again.GetDword(kApiKey, "EnableApiTrace"), 0xDEADBEEFu);
    EXPECT_EQ(again.GetString(kApiKey, "Path"), awkward);
    EXPECT_EQ(again.GetBinary(kApiKey, "Blob"), bytes);
    EXPECT_EQ(again.GetBinary(kApiKey, "Empty"), std::vector<std::uint8_t>{});
    EXPECT_EQ(again.GetString(kApiKey, ""), "default value");
    // Names are compared as the registry does, without case.
    EXPECT_EQ(again.GetDword("software\\korveltech\\kvxapi", "ENABLEAPITRACE"), 0xDEADBEEFu);
    // The typed readers refuse another type.
    EXPECT_EQ(again.GetString(kApiKey, "EnableApiTrace"), std::nullopt);
    EXPECT_EQ(again.GetDword(kApiKey, "Blob"), std::nullopt);

    // Checks the text on disk too, since a round trip alone would accept any format that the store
    // can read back itself.
    const std::string text = korvel::test::ReadFileBytes(store.Path());
    EXPECT_NE(text.find("[SOFTWARE\\KorvelTech\\KVXApi]\n\"EnableApiTrace\"=dword:deadbeef\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"Blob\"=hex:00,ff,10,0a\n"), std::string::npos) << text;
}

TEST(RegistryStore, KeysValuesAndMissingThings)
{
    korvel::test::TempHome home;
    RegistryStore store;
    RegistryValue value;
    EXPECT_EQ(store.Get(kApiKey, "EnableApiTrace", value), ENOENT); // no file yet
    EXPECT_FALSE(store.KeyExists(kApiKey));

    EXPECT_EQ(store.CreateKey(kApiKey), 0);
    EXPECT_TRUE(store.KeyExists(kApiKey));
    EXPECT_TRUE(store.KeyExists("SOFTWARE\\KorvelTech")); // parents exist with their children
    // The key exists now, but a missing value gives the same ENOENT as a missing file did.
    EXPECT_EQ(store.Get(kApiKey, "EnableApiTrace", value), ENOENT);

    EXPECT_EQ(store.SetDword(kDacKey, "Dac0", 17), 0);
    EXPECT_EQ(store.SetDword(kDacKey, "Dac0", 18), 0); // replaced, not added
    EXPECT_EQ(store.Get(kDacKey, "Dac0", value), 0);
    EXPECT_EQ(value, RegistryValue::Dword(18));
    EXPECT_EQ(store.SetString(kDacKey, "Dac0", "x"), 0); // a value may change its type
    EXPECT_EQ(store.GetString(kDacKey, "Dac0"), "x");

    EXPECT_EQ(store.DeleteValue(kDacKey, "Dac0"), 0);
    EXPECT_EQ(store.DeleteValue(kDacKey, "Dac0"), ENOENT);
    // Removing the last value leaves the key in place.
    EXPECT_TRUE(store.KeyExists(kDacKey));

    EXPECT_EQ(store.DeleteKey("SOFTWARE\\KorvelTech\\KorvelDSO"), 0); // with its subkeys
    EXPECT_FALSE(store.KeyExists(kDacKey));
    EXPECT_TRUE(store.KeyExists(kApiKey));
    EXPECT_EQ(store.DeleteKey("SOFTWARE\\KorvelTech\\KorvelDSO"), ENOENT);

    // An empty path, a leading, trailing or doubled separator, and a newline, which would split
    // the key's header line in the file.
    for (const char* bad : {"", "\\SOFTWARE", "SOFTWARE\\", "SOFTWARE\\\\KorvelTech", "A\nB"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(store.SetDword(bad, "x", 1), EINVAL);
        EXPECT_EQ(store.CreateKey(bad), EINVAL);
    }
}

TEST(RegistryStore, RewriteKeepsLinesItDoesNotKnow)
{
    korvel::test::TempHome home;
    RegistryStore store;
    // Nothing has been written through the store yet, so the test makes the folder itself.
    std::filesystem::create_directories(store.Path().parent_path());
    korvel::test::WriteFileBytes(store.Path(), "; my notes\r\n"
                                               "[SOFTWARE\\KorvelTech\\KVXApi]\r\n"
                                               "\"EnableApiTrace\"=dword:00000001\r\n"
                                               "\"Odd\"=qword:1\r\n"
                                               "garbage line\r\n");
    EXPECT_EQ(store.GetDword(kApiKey, "EnableApiTrace"), 1u);
    RegistryValue value;
    // A value of an unknown type reads as missing, yet its line must survive the rewrite below.
    EXPECT_EQ(store.Get(kApiKey, "Odd", value), ENOENT);

    EXPECT_EQ(store.SetDword(kApiKey, "EnableApiTrace", 0), 0);
    const std::string text = korvel::test::ReadFileBytes(store.Path());
    // The input had CRLF endings; the rewritten lines are expected to end in LF alone.
    EXPECT_NE(text.find("; my notes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Odd\"=qword:1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("garbage line\n"), std::string::npos) << text;
    EXPECT_EQ(store.GetDword(kApiKey, "EnableApiTrace"), 0u);
}

TEST(RegistryStore, ConcurrentWritersLoseNothing)
{
    korvel::test::TempHome home;
    const auto path = RegistryStore().Path();
    // Written before the reader starts, so any miss it counts comes from a rewrite and not from a
    // value that isn't there yet.
    ASSERT_EQ(RegistryStore(path).SetDword(kApiKey, "Keep", 1), 0);

    constexpr int kWriters = 4, kValues = 20;
    std::atomic<bool> done{false};
    std::atomic<int> readerMisses{0};
    std::thread reader([&] {
        // Readers take no lock: the rename must never show them a missing or partial file.
        RegistryStore store(path);
        while (!done.load())
            if (store.GetDword(kApiKey, "Keep") != 1u)
                ++readerMisses;
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            RegistryStore store(path); // an object of its own, as another process would have
            // All 80 values go into one key of one file. Each write has to carry over what the
            // others have stored, so two overlapping rewrites without a lock would drop values.
            for (int i = 0; i < kValues; ++i)
                EXPECT_EQ(store.SetDword(kDacKey, "W" + std::to_string(w) + "_" + std::to_string(i), i), 0);
        });
    }
    for (auto& writer : writers)
        writer.join();
    // Set only after all writers have been joined, so the reader keeps checking during every
    // rewrite.
    done = true;
    reader.join();

    RegistryStore store(path);
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(store.GetDword(kDacKey, "W" + std::to_string(w) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(i));
    EXPECT_EQ(readerMisses.load(), 0);
    // No temporary files are left behind.
    int files = 0;
    // The trailing dot in the prefix leaves out registry.ini itself, and the lock file may stay.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        files += entry.path().filename().string().starts_with("registry.ini.") &&
                 entry.path().extension() != ".lock";
    EXPECT_EQ(files, 0);
}

TEST(RegistryWatcher, SeesChangesOfItsKeyFromOtherWriters)
{
    korvel::test::TempHome home;
    RegistryStore store;
    ASSERT_EQ(store.CreateKey(kApiKey), 0);
    RegistryWatcher watcher(kApiKey);
    ASSERT_TRUE(watcher.IsValid()) << watcher.LastError();
    // Creating the watcher is not a change: with no write since then, a wait of 0 returns at once
    // with a timeout.
    EXPECT_EQ(watcher.Wait(0), RegistryWatcher::Result::Timeout);

    auto waiting = std::async(std::launch::async, [&] { return watcher.Wait(1000); });
    // Lets the other thread get into its wait, so that the write wakes a waiting watcher.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(RegistryStore(store.Path()).SetDword(kApiKey, "EnableApiTrace", 1), 0);
    EXPECT_EQ(waiting.get(), RegistryWatcher::Result::Changed);

    // Another value of the key, a subkey, and a writer that replaces the file by itself.
    ASSERT_EQ(store.SetDword(kApiKey, "Other", 5), 0);
    // Each Wait uses up the change it reports, so every step here needs a write of its own.
    EXPECT_EQ(watcher.Wait(1000), RegistryWatcher::Result::Changed);
    ASSERT_EQ(store.SetDword(std::string(kApiKey) + "\\Sub", "x", 1), 0);
    EXPECT_EQ(watcher.Wait(1000), RegistryWatcher::Result::Changed);
    std::string text = korvel::test::ReadFileBytes(store.Path());
    // The text "dword:00000001" is 14 characters long and its replacement has the same length. The
    // value x under Sub is 1 as well, so the check of EnableApiTrace below also shows that the
    // intended line was edited.
    text.replace(text.find("dword:00000001"), 14, "dword:00000000");
    // Written next to the store's file so that the rename stays within one file system and swaps
    // the file in one step.
    korvel::test::WriteFileBytes(store.Path().string() + ".editor", text);
    std::filesystem::rename(store.Path().string() + ".editor", store.Path());
    EXPECT_EQ(watcher.Wait(1000), RegistryWatcher::Result::Changed);
    EXPECT_EQ(store.GetDword(kApiKey, "EnableApiTrace"), 0u);

    // Changes elsewhere, and writes that change nothing, are not changes of this key.
    ASSERT_EQ(store.SetDword(kDacKey, "Dac0", 3), 0);
    // Other already holds 5, so the key's content stays the same.
    ASSERT_EQ(store.SetDword(kApiKey, "Other", 5), 0);
    EXPECT_EQ(watcher.Wait(150), RegistryWatcher::Result::Timeout);
}

TEST(RegistryWatcher, StopWakesTheWaitingThread)
{
    korvel::test::TempHome home;
    // The key has not been created here; a watcher is valid even so.
    RegistryWatcher watcher(kApiKey);
    ASSERT_TRUE(watcher.IsValid());
    const auto start = std::chrono::steady_clock::now();
    // With -1 the wait has no time limit, so it is Stop that has to end it.
    auto waiting = std::async(std::launch::async, [&] { return watcher.Wait(-1); });
    std::this_thread::sleep_for(20ms);
    watcher.Stop();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), RegistryWatcher::Result::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(watcher.Wait(1000), RegistryWatcher::Result::Stopped); // stays stopped
}

TEST(RegistryStore, ADeviceOrAHugeFileIsRefusedUnreadAndLeftAsItIs)
{
    korvel::test::TempHome home;
    const std::filesystem::path huge = home.Root() / "huge.ini";
    korvel::test::WriteFileBytes(huge, "");
    std::filesystem::resize_file(huge, std::uintmax_t{300} << 20); // sparse: nothing on disk
    const std::filesystem::path device = home.Root() / "device.ini";
    // Reading /dev/zero never reaches an end, so the store has to look at the kind of file before
    // it reads.
    std::filesystem::create_symlink("/dev/zero", device);
    // A regular file that is too large gives EFBIG, while something that is not a regular file
    // gives EINVAL.
    for (const auto& [file, error] : {std::pair{huge, EFBIG}, std::pair{device, EINVAL}}) {
        SCOPED_TRACE(file.string());
        RegistryStore store(file);
        RegistryValue value;
        EXPECT_EQ(store.Get(kApiKey, "EnableApiTrace", value), error);
        // A write must fail with the same error as a read, because replacing the file would lose
        // content that was never read.
        EXPECT_EQ(store.SetDword(kApiKey, "EnableApiTrace", 1), error);
        EXPECT_FALSE(store.KeyExists(kApiKey));
    }
    EXPECT_EQ(std::filesystem::file_size(huge), std::uintmax_t{300} << 20);
    // A rename over the path would have put a regular file in place of the link.
    EXPECT_TRUE(std::filesystem::is_symlink(device));
}
