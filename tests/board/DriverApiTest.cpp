/*
 * Checks what the driver wrappers answer with and without a library, how error codes become text,
 * how the version is cached and compared, and what tracing writes. The tests work on the global
 * theDriverApi; creating a StandInDriver connects it to a scripted library whose answers can be
 * changed through its script. The version cache is separate from the loaded library, so a test
 * that needs a new answer calls ForgetApiVersion first.
 */
#include "board/DriverApi.h"

#include "board/BoardHandle.h"
#include "core/Tchar_exception.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using korvel::test::LogCapture;
using korvel::test::StandInDriver;

namespace {

// Turns the exception into text so that one comparison covers both type and message. A call that
// does not throw yields a text that matches no expected message; exceptions of other types pass
// through to the test framework.
std::string RuntimeErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace

TEST(DriverApi, WithoutLibraryEveryWrapperAnswersItsNotLoadedResult)
{
    theDriverApi.Unload();
    theDriverApi.ForgetApiVersion();
    ASSERT_FALSE(theDriverApi.IsLoaded());

    // The 9 is a marker: a call that fails without a library must leave the caller's variable as
    // it was. The 7 in count below serves the same purpose.
    std::uint8_t a = 9, b = 9, c = 9;
    EXPECT_EQ(theDriverApi.GetDriverVersion(&a, &b, &c), 572u);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(theDriverApi.GetBoardBySystemID(1, 1), nullptr);
    EXPECT_EQ(theDriverApi.GetBoardKind(StandInDriver::BoardHandle()), 0u);

    // The database entries are optional: without a library they are missing entries.
    std::uint32_t count = 7;
    std::uint32_t id = 0;
    std::uint64_t value = 0;
    kvx::c_calibration_info record{};
    EXPECT_EQ(theDriverApi.GetBoardConfigInfos(nullptr, nullptr, 0, &count), 533u);
    EXPECT_EQ(theDriverApi.GetBoardConfigValues(nullptr, &id, &value, 1), 533u);
    EXPECT_EQ(theDriverApi.SetBoardConfigValues(nullptr, &id, &value, 1), 533u);
    EXPECT_EQ(theDriverApi.GetCalibrationInfos(nullptr, nullptr, 0, &count), 533u);
    EXPECT_EQ(theDriverApi.GetCalibrationValues(nullptr, 2, &record, &value, 1), 533u);
    EXPECT_EQ(theDriverApi.SetCalibrationValues(nullptr, 2, &record, &value, 1), 533u);
    EXPECT_EQ(count, 7u);

    // The message names the SDK query because the extended version entry is not there to ask.
    EXPECT_EQ(RuntimeErrorOf([] { theDriverApi.GetApiVersion(); }),
              "Error: GetSDKVersion(&major, &minor, &patch) failed with error 572");
    EXPECT_EQ(RuntimeErrorOf([] { theDriverApi.GetDriverVersionTriple(nullptr); }),
              "Error: GetDriverVersion(&major, &minor, &patch) failed with error 572");

    // A board without a library has no handle and no databases; its driver test reports 572.
    board_handle handle(1, 1);
    EXPECT_EQ(handle.handle, nullptr);
    EXPECT_EQ(handle.config_count, 0u);
    EXPECT_EQ(handle.calibration_count, 0u);
    try {
        (void)handle.has_calibration_database();
        ADD_FAILURE() << "no exception";
    } catch (const Tchar_exception& e) {
        EXPECT_EQ(e.Message(), "Error: KorvelGetDriverVersion() return 572");
    }
}

TEST(DriverApi, ErrorToTextPrefersTheLibraryUnlessItSaysUnknown)
{
    theDriverApi.Unload();
    EXPECT_EQ(theDriverApi.ErrorToText(512), "ApiSuccess");
    EXPECT_EQ(theDriverApi.ErrorToText(600), "ApiNotEnoughNptFooters");
    EXPECT_EQ(theDriverApi.ErrorToText(616), "ApiInvalidInputRange");
    // Codes without a text of their own fall back to the number. That includes 0, which is not the
    // success code here; 512 is.
    EXPECT_EQ(theDriverApi.ErrorToText(603), "Error 603");
    EXPECT_EQ(theDriverApi.ErrorToText(629), "Error 629"); // the sentinel's text is never given
    EXPECT_EQ(theDriverApi.ErrorToText(0), "Error 0");

    StandInDriver fake;
    // The loaded library answers "Unknown" until the script says otherwise, so the binding's own
    // text still wins.
    EXPECT_EQ(theDriverApi.ErrorToText(600), "ApiNotEnoughNptFooters"); // "Unknown"
    fake.script.errorText = "Not enough footers";
    EXPECT_EQ(theDriverApi.ErrorToText(600), "Not enough footers");
}

TEST(DriverApi, ApiVersionIsAskedOnceAndDecidesDatabaseSupport)
{
    StandInDriver fake;
    const VersionTriple version = theDriverApi.GetApiVersion();
    EXPECT_EQ(version, VersionTriple(7, 11, 0));
    EXPECT_EQ(version.text, "7.11.0");
    EXPECT_TRUE(board_handle::api_supports_databases());
    // One call serves both the direct query and the database check. The count stays at 1 below
    // although the script has changed, which proves that the second check used the cache.
    EXPECT_EQ(fake.Calls("KorvelGetKVXApiVersion"), 1);

    // The cache outlives a change of the library's answer, as it outlives a reload.
    fake.script.SetApiVersion(7, 10, 0);
    EXPECT_TRUE(board_handle::api_supports_databases());
    EXPECT_EQ(fake.Calls("KorvelGetKVXApiVersion"), 1);

    struct Case
    {
        std::uint8_t major, minor, patch;
        bool supported;
    };
    for (const Case c :
         {Case{7, 10, 255, false}, Case{7, 11, 0, true}, Case{8, 0, 0, true}, Case{6, 99, 9, false}}) {
        // Without this every case would be judged by the 7.11.0 cached above.
        theDriverApi.ForgetApiVersion();
        fake.script.SetApiVersion(c.major, c.minor, c.patch);
        EXPECT_EQ(board_handle::api_supports_databases(), c.supported)
            << int(c.major) << "." << int(c.minor) << "." << int(c.patch);
    }

    // Without the extended entry the SDK version is asked, and its failure names the query.
    fake.Rebind({"KorvelGetKVXApiVersion"});
    theDriverApi.ForgetApiVersion();
    fake.Fail("KorvelGetSDKVersion", 513);
    EXPECT_EQ(RuntimeErrorOf([] { theDriverApi.GetApiVersion(); }),
              "Error: GetSDKVersion(&major, &minor, &patch) failed with error 513");
    fake.ClearFailures();
    // A failed query leaves nothing in the cache, so this call asks again and succeeds. The
    // numbers are those of the last case in the loop, still set in the script.
    EXPECT_EQ(theDriverApi.GetApiVersion().text, "6.99.9");
}

TEST(DriverApi, TracedWrappersWriteOneLineWhileTracingIsOn)
{
    LogCapture log;
    StandInDriver fake;
    std::uint8_t a = 0, b = 0, c = 0;

    theDriverApi.GetBoardKind(StandInDriver::BoardHandle());
    theDriverApi.GetDriverVersion(&a, &b, &c);
    std::uint32_t count = 0;
    theDriverApi.GetBoardConfigInfos(StandInDriver::BoardHandle(), nullptr, 0, &count);
    // Tracing is off at this point, so three successful calls must leave the log empty.
    EXPECT_TRUE(log.Lines().empty());

    theDriverApi.SetTrace(1);
    theDriverApi.GetBoardBySystemID(1, 1);
    theDriverApi.GetBoardKind(StandInDriver::BoardHandle());
    theDriverApi.GetBoardConfigInfos(StandInDriver::BoardHandle(), nullptr, 0, &count); // not traced
    // Each version part gets a value of its own, 7, 3 and 0, so the line below shows that they are
    // printed in order after the call has filled them.
    fake.script.driverVersion[1] = 3;
    theDriverApi.GetDriverVersion(&a, &b, &c);

    const auto lines = log.Lines();
    // Four calls but three lines: the configuration query is not traced even while tracing is on.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "KorvelGetBoardBySystemID (1, 1) = 0x00000000000B0A2D");
    EXPECT_EQ(lines[1], "KorvelGetBoardKind (0x00000000000B0A2D) = 1");
    EXPECT_EQ(lines[2].find("KorvelGetDriverVersion (0x"), 0u) << lines[2];
    EXPECT_NE(lines[2].find(" [7], 0x"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" [3], 0x"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" [0]) = ApiSuccess"), std::string::npos) << lines[2];
}

TEST(DriverApi, VersionTripleComparesNumbersOnly)
{
    EXPECT_EQ(VersionTriple(5, 7, 2).text, "5.7.2");
    EXPECT_TRUE(VersionTriple(5, 7, 2).AtLeast(VersionTriple(5, 7, 2)));
    EXPECT_FALSE(VersionTriple(5, 7, 1).AtLeast(VersionTriple(5, 7, 2)));
    // The minor number decides before the patch is looked at, so 5.8.0 passes against 5.7.9;
    // likewise 6.0.0 passes against 5.99.99.
    EXPECT_TRUE(VersionTriple(5, 8, 0).AtLeast(VersionTriple(5, 7, 9)));
    EXPECT_TRUE(VersionTriple(6, 0, 0).AtLeast(VersionTriple(5, 99, 99)));
    // The text takes no part in equality, so a suffix does not make two versions differ.
    EXPECT_EQ(VersionTriple(1, 2, 3, "v1.2.3-beta"), VersionTriple(1, 2, 3));
}
