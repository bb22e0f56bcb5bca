#include "board/stubs/DriverStubLayer.h"

#include "kvx/DriverEntries.h"
#include "kvx/DriverQueries.h"
#include "kvx/KvxError.h"
#include "platform/SystemMemory.h"
#include "tests/libs/kvxapi/StandInScript.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using korvel::test::StandInScript;

namespace {

// The stub layer binds once per process: each case runs in a child of its own, with a fresh
// temporary folder for the failure log. A failed check prints its line and ends the child.
#define CHILD_CHECK(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition);                             \
            _exit(1);                                                                                        \
        }                                                                                                    \
    } while (0)

// Runs body in a forked child and returns its exit code: 0 when body returns, 1 for a failed
// check, 2 when no folder could be made. A child ended by a signal gives 128 plus the signal
// number, so a segmentation fault (11) shows as 139.
int InChild(const std::function<void(const std::string& log)>& body)
{
    // The child starts threads, which ThreadSanitizer refuses in the child of a threaded process:
    // no other thread may run at the fork, the memory advisor of kept ring blocks either.
    platform::ReleaseKeptBlocks();
    // Empties the stdio buffers first, so the child does not inherit pending output that it could
    // write a second time.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/kvxstubXXXXXX";
        if (!mkdtemp(folder))
            _exit(2);
        // Has to precede body: the log is expected inside this folder, and a stub call made
        // earlier could settle on another place.
        setenv("TMPDIR", folder, 1);
        body(std::string(folder) + "/KVXApi.log");
        // _exit skips exit handlers and static destructors, which belong to the parent's copy of
        // the test program.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Opens a variant, resets its script and returns it, or null when the file cannot be opened, which
// callers check. The handle is not kept, so the library stays mapped until the child ends.
StandInScript* OpenStandIn(const char* path)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return nullptr;
    auto* script = reinterpret_cast<KvxStandInScriptFn>(dlsym(module, "KvxStandInScript"))();
    script->Reset();
    return script;
}

// A file that does not exist reads as an empty string, so an emptiness check on the log holds
// whether or not the file was created.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void* const kBoard = StandInScript::BoardHandle(1);

} // namespace

TEST(DriverStubLayer, BindsEveryLookupOnceAndKeepsTheLibraryMapped)
{
    EXPECT_EQ(InChild([](const std::string& log) {
                  // Opened directly instead of through OpenStandIn, because this case needs the
                  // handle to close it later.
                  void* module = dlopen(KORVEL_KVXAPI_FULL, RTLD_NOW | RTLD_LOCAL);
                  CHILD_CHECK(module);
                  CHILD_CHECK(KorvelGetBoardKind(kBoard) == 13);
                  CHILD_CHECK(driver_stubs::RTKVXApi() == 0);
                  CHILD_CHECK(ReadAll(log).empty());
                  // The program's binding lets go of the library: the stubs' own reference
                  // keeps their entries mapped.
                  dlclose(module);
                  // These calls come after the test's own reference is gone; without one held by
                  // the stubs they would jump into unmapped memory.
                  CHILD_CHECK(KorvelSetLED(kBoard, 1) == 512);
                  CHILD_CHECK(KorvelDownLoadFPGAlib(kBoard, nullptr, nullptr, nullptr) == 512);
              }),
              0);
}

// A gap in the library affects its own export, the loader's result and the log, while the other
// entries keep working.
TEST(DriverStubLayer, AMissingCountedEntryIsLoggedAndFailsTheLoaderOnly)
{
    EXPECT_EQ(InChild([](const std::string& log) {
                  StandInScript* script = OpenStandIn(KORVEL_KVXAPI_NOGALVOPLAYBACKSTOP);
                  CHILD_CHECK(script);
                  CHILD_CHECK(KorvelSetLED(kBoard, 1) == 512);
                  CHILD_CHECK(driver_stubs::RTKVXApi() == -1);
                  CHILD_CHECK(KorvelGalvoPlaybackStop(kBoard, nullptr, nullptr, nullptr) == 533);
                  const std::string text = ReadAll(log);
                  static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )"
                                               R"(RTKVXApi: could not load KorvelGalvoPlaybackStop function )"
                                               R"(from library\n)");
                  // regex_match must cover the whole text, so the log holds exactly one line even
                  // though three calls were made after the library was opened.
                  CHILD_CHECK(std::regex_match(text, line));
              }),
              0);
    // Rows past 176 are logged but do not fail the loader.
    EXPECT_EQ(InChild([](const std::string& log) {
                  CHILD_CHECK(OpenStandIn(KORVEL_KVXAPI_NODISSETUP));
                  CHILD_CHECK(driver_stubs::RTKVXApi() == 0);
                  CHILD_CHECK(ReadAll(log).find("could not load KorvelDISSetup function") !=
                              std::string::npos);
                  // The default for this missing entry is 513, while KorvelGalvoPlaybackStop above
                  // answers 533: the fallback belongs to the individual export.
                  CHILD_CHECK(KorvelDISSetup(kBoard, nullptr, nullptr, nullptr) == 513);
              }),
              0);
}

// The default follows the export: null for handles, 0 for the board kind and for close, an empty
// string for text, and 513 or 533 for result codes.
TEST(DriverStubLayer, WithoutTheLibraryEveryExportAnswersItsDefaultAndTriesAgain)
{
    EXPECT_EQ(InChild([](const std::string& log) {
                  CHILD_CHECK(KorvelGetBoardBySystemID(1, 1) == nullptr);
                  CHILD_CHECK(KorvelGetBoardKind(kBoard) == 0);
                  const char* text = KorvelErrorToText(512);
                  // The text must be a real empty string and not null, so a caller can print it
                  // without a check.
                  CHILD_CHECK(text && *text == '\0');
                  CHILD_CHECK(KorvelSetLED(kBoard, 1) == 513);
                  CHILD_CHECK(KorvelGetFPGAVersion(kBoard, nullptr, nullptr, nullptr) == 533);
                  CHILD_CHECK(KorvelOpen(kBoard, nullptr, nullptr, nullptr) == nullptr);
                  CHILD_CHECK(KorvelClose(kBoard, nullptr, nullptr, nullptr) == 0);
                  try {
                      kvx::get_supported_driver_features(kBoard);
                      // Reached when nothing was thrown. It ends the child through _exit, so the
                      // handler below cannot swallow it.
                      CHILD_CHECK(false);
                  } catch (const kvx::kvx_error& e) {
                      CHILD_CHECK(e.code() == 513);
                  }
                  // An absent library is not logged, unlike an entry missing from a library that
                  // was found.
                  CHILD_CHECK(ReadAll(log).empty());
                  // Once the library is there, the next call binds it.
                  CHILD_CHECK(OpenStandIn(KORVEL_KVXAPI_FULL));
                  CHILD_CHECK(KorvelGetBoardKind(kBoard) == 13);
              }),
              0);
}

TEST(DriverStubLayer, ForwardsArgumentsAndResultsUnchangedAlsoOnAConcurrentFirstCall)
{
    EXPECT_EQ(InChild([](const std::string&) {
                  StandInScript* script = OpenStandIn(KORVEL_KVXAPI_FULL);
                  CHILD_CHECK(script);
                  script->entries["KorvelDownLoadFPGA"].code = 777;
                  // 582 differs from 513, the answer of an unbound KorvelSetLED, so a thread that
                  // got past an unfinished binding would show up in the results.
                  script->entries["KorvelSetLED"].code = 582;
                  std::array<std::uint32_t, 8> results{};
                  std::vector<std::thread> threads;
                  // The index is captured by value because the loop goes on changing it. Each
                  // thread writes its own slot, so the array needs no lock once the joins are
                  // done.
                  for (std::size_t i = 0; i < results.size(); ++i)
                      threads.emplace_back([&results, i] { results[i] = KorvelSetLED(kBoard, 3); });
                  for (auto& t : threads)
                      t.join();
                  for (const std::uint32_t r : results)
                      CHILD_CHECK(r == 582);
                  // The eight calls pass the same arguments, so it does not matter which one was
                  // recorded last.
                  CHILD_CHECK(script->entries["KorvelSetLED"].args ==
                              (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(kBoard), 3}));
                  int image = 0;
                  CHILD_CHECK(KorvelDownLoadFPGAlib(kBoard, &image, nullptr, nullptr) == 777);
                  // The export ending in lib forwards to the entry without that suffix, and does
                  // so once.
                  CHILD_CHECK(script->entries["KorvelDownLoadFPGA"].calls == 1);
              }),
              0);
}

TEST(DriverStubLayer, SupportLibraryQueries)
{
    EXPECT_EQ(InChild([](const std::string&) {
                  StandInScript* script = OpenStandIn(KORVEL_KVXAPI_FULL);
                  CHILD_CHECK(script);
                  CHILD_CHECK(kvx::get_board_by_system_id(1, 1) == kBoard);
                  CHILD_CHECK(kvx::get_board_by_system_id(1, 2) == nullptr);

                  // Bits 0 to 6; bit 7 and later are not read.
                  script->featureBits[0] = 0xFF;
                  script->featureBits[1] = 0xFF;
                  const auto features = kvx::get_supported_driver_features(kBoard);
                  CHILD_CHECK(features.size() == 7);
                  CHILD_CHECK(*features.rbegin() == kvx::driver_feature_t::feature_6);

                  kvx::c_power_monitor_channel record{};
                  record.unit = 1;
                  std::memset(record.name, 'T', sizeof record.name); // no NUL: all 32 kept
                  record.value = 41000;
                  script->powerMonitor = {record};
                  script->powerMonitorWord = 0x5;
                  const auto channels = kvx::get_power_monitor_channels(kBoard);
                  CHILD_CHECK(channels.size() == 1);
                  CHILD_CHECK(channels[0].name == std::string(32, 'T'));
                  CHILD_CHECK(channels[0].value == 41000);
                  CHILD_CHECK(kvx::get_power_monitor_interrupts(kBoard) == 0x5);

                  // Unit 7 has no conversion and must raise a plain runtime_error. The kvx_error
                  // handler stands first so that the two stay apart even if one derives from the
                  // other.
                  script->powerMonitor[0].unit = 7;
                  try {
                      kvx::get_power_monitor_channels(kBoard);
                      CHILD_CHECK(false);
                  } catch (const kvx::kvx_error&) {
                      CHILD_CHECK(false);
                  } catch (const std::runtime_error& e) {
                      CHILD_CHECK(std::string(e.what()) == "Invalid power unit in from_c");
                  }
                  // Restores a valid unit, so the failures below come from the count or the code.
                  script->powerMonitor[0].unit = 1;

                  // A driver failure keeps its code; an unlisted code and a count beyond any
                  // board's are invalid data.
                  const auto failureCode = [&](std::uint32_t count, std::uint32_t code) {
                      // Returns the code of the kvx_error thrown, or 0 when the query succeeds.
                      // The scripted values stay in place after the call, so both are set anew
                      // each time.
                      script->powerMonitorCount = count;
                      script->entries["KorvelGetPowerMonitorChannels"].code = code;
                      try {
                          kvx::get_power_monitor_channels(kBoard);
                      } catch (const kvx::kvx_error& e) {
                          return e.code();
                      }
                      return 0;
                  };
                  // The driver's code wins over the absurd count: 600 comes back as it is, while
                  // the unlisted 9999 turns into 574. With the success code 512, a count of 1025
                  // is refused as 574 and a count of 0 is a valid empty answer.
                  CHILD_CHECK(failureCode(0xFFFFFFFF, 600) == 600);
                  CHILD_CHECK(failureCode(0xFFFFFFFF, 9999) == 574);
                  CHILD_CHECK(failureCode(1025, 512) == 574);
                  CHILD_CHECK(failureCode(0, 512) == 0);
              }),
              0);
}

// Lists the program's dynamic symbols with nm, where " T " marks a function that is defined and
// exported. Searching for " T Korvel" matches a prefix, so " T KorvelSetLED" would be found, while
// an undefined reference carries a U and does not count.
TEST(DriverStubLayer, TheProgramExportsNoStub)
{
    const std::string command = std::string("nm -D ") + KORVEL_TEST_BIN_DIR + "/../bin/KorvelDSO";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string symbols;
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop; shorter blocks are appended
    // by their real length.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        symbols.append(buffer, n);
    // Without this check and the next, a failed nm would leave no symbols, and the two searches
    // would pass without having looked at anything.
    ASSERT_EQ(pclose(pipe), 0) << command;
    EXPECT_FALSE(symbols.empty());
    EXPECT_EQ(symbols.find(" T Korvel"), std::string::npos);
    EXPECT_EQ(symbols.find(" T Plx"), std::string::npos);
}
