/*
 * Checks how the binding loads the driver library and what remains when loading fails. The tests
 * share one global, theDriverApi, so they unload it first; LogCapture collects the lines the load
 * writes and StandInDriver supplies a library whose entries can be hidden or made to fail. The
 * load table, read through NoEntryBound and Bound, shows whether addresses were really filled or
 * cleared. A missing library, required entry or version answer must leave the binding empty, while
 * a missing optional entry costs just a log line or nothing.
 */
#include "board/DriverApi.h"

#include "board/EepromImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"

#include <gtest/gtest.h>
#include <stdexcept>

using korvel::test::LogCapture;
using korvel::test::StandInDriver;

namespace {

// Every entry address of the binding is null.
bool NoEntryBound()
{
    std::size_t count = 0;
    const CDriverApi::EntryInfo* table = CDriverApi::LoadTable(count);
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].fetch(theDriverApi.Entries()))
            return false;
    return true;
}

// An unknown name fails the test explicitly. Returning false alone would let a misspelt name pass
// wherever an entry is expected to be unbound.
bool Bound(const char* name)
{
    std::size_t count = 0;
    const CDriverApi::EntryInfo* table = CDriverApi::LoadTable(count);
    for (std::size_t i = 0; i < count; ++i)
        if (std::string_view(table[i].name) == name)
            return table[i].fetch(theDriverApi.Entries()) != nullptr;
    ADD_FAILURE() << name << " is not in the table";
    return false;
}

} // namespace

TEST(DriverApiLoad, MissingLibraryLeavesEveryCallAnswering572)
{
    LogCapture log;
    theDriverApi.Unload();
    // The cached version survives Unload, so it has to be dropped separately to begin with a clean
    // binding.
    theDriverApi.ForgetApiVersion();
    EXPECT_FALSE(theDriverApi.Load("/nonexistent/folder/libKVXApi.so"));
    EXPECT_FALSE(theDriverApi.IsLoaded());
    EXPECT_TRUE(NoEntryBound());
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    // The message names the library the same way whatever path was given; the path itself appears
    // in the loader's error text behind it.
    EXPECT_EQ(lines[0].rfind("[169] LoadLibrary KVXApi.dll failed -- ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("/nonexistent/folder/libKVXApi.so"), std::string::npos) << lines[0];

    // The library's own name: nothing by that name is installed on a build machine.
    EXPECT_FALSE(theDriverApi.Load());
    EXPECT_FALSE(theDriverApi.IsLoaded());

    std::uint8_t major = 0, minor = 0;
    std::uint32_t value = 0;
    eeprom::Image image{};
    // What an unloaded call returns follows its kind: counts give 0, handles give null and status
    // calls give 572. None of them may reach through a null entry address.
    EXPECT_EQ(theDriverApi.NumOfSystems(), 0u);
    EXPECT_EQ(theDriverApi.BoardsInSystemBySystemID(1), 0u);
    EXPECT_EQ(theDriverApi.GetBoardBySystemID(1, 1), nullptr);
    EXPECT_EQ(theDriverApi.SetLED(nullptr, 1), 572u);
    EXPECT_EQ(theDriverApi.GetCPLDVersion(nullptr, &major, &minor), 572u);
    EXPECT_EQ(theDriverApi.QueryCapability(nullptr, 0x1000002C, 0, &value), 572u);
    EXPECT_EQ(theDriverApi.PlxSerialEepromRead(nullptr, 2, image.data(), 512), 572u);
    EXPECT_EQ(theDriverApi.ReadRegister(nullptr, 0, &value), 572u);
    EXPECT_EQ(theDriverApi.WriteRegister(nullptr, 0, 1), 572u);
    theDriverApi.Unload(); // harmless twice
}

TEST(DriverApiLoad, BindsEveryEntryAndReportsTheLibraryVersion)
{
    LogCapture log;
    StandInDriver fake;
    theDriverApi.Unload();
    EXPECT_TRUE(fake.BindByName());
    EXPECT_TRUE(theDriverApi.IsLoaded());
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"KVXApi.DLL v7.11.0"});
    EXPECT_TRUE(Bound("KorvelAsyncRead"));
    EXPECT_TRUE(Bound("KorvelGetDriverVersionEx"));
    EXPECT_EQ(theDriverApi.NumOfSystems(), 1u);
    fake.script.boardCount = 3;
    EXPECT_EQ(theDriverApi.BoardsInSystemBySystemID(1), 3u);
    EXPECT_EQ(theDriverApi.GetBoardBySystemID(1, 3), StandInDriver::BoardHandle(3));

    // Register access passes the access code and shows the value in the trace.
    theDriverApi.SetTrace(1);
    std::uint32_t value = 0;
    fake.script.registers[{1, 7}] = 0x1234;
    EXPECT_EQ(theDriverApi.ReadRegister(StandInDriver::BoardHandle(), 7, &value), 512u);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(fake.Entry("KorvelReadRegister").args.at(3), CDriverApi::kRegisterAccessCode);
    EXPECT_EQ(theDriverApi.SetLED(StandInDriver::BoardHandle(), 1), 512u);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // The address of the local variable differs from run to run, so the text before and after it
    // is matched separately. The value in brackets is the one the call stored there.
    EXPECT_NE(lines[1].find(", 7, 0x"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find(" [0x00001234]) = ApiSuccess"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "KorvelSetLED (0x00000000000B0A2D, 1) = ApiSuccess");
}

TEST(DriverApiLoad, MissingRequiredEntryReleasesTheLibrary)
{
    // Each name is hidden in turn from an otherwise complete library, so one missing required
    // entry is enough to undo the whole load.
    for (const char* name : {"KorvelSetBWLimit", "KorvelGetBoardBySystemID", "KorvelGetSDKVersion"}) {
        SCOPED_TRACE(name);
        LogCapture log;
        StandInDriver fake;
        theDriverApi.Unload();
        EXPECT_FALSE(fake.BindByName({name}));
        EXPECT_FALSE(theDriverApi.IsLoaded());
        EXPECT_TRUE(NoEntryBound());
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        const std::string expected = std::string("[161] GetProcAddress ") + name + " Module 0x";
        // Other lines may come first, so the last one is checked: the load stops at the missing
        // entry.
        EXPECT_EQ(lines.back().rfind(expected, 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(std::string(" failed -- undefined symbol: ") + name), std::string::npos)
            << lines.back();
        EXPECT_EQ(theDriverApi.SetLED(StandInDriver::BoardHandle(), 1), 572u);
    }
}

TEST(DriverApiLoad, OptionalEntriesAreReportedAsTheirRowsSay)
{
    {
        LogCapture log;
        StandInDriver fake;
        theDriverApi.Unload();
        EXPECT_TRUE(fake.BindByName({"KorvelBeforeAsyncRead", "KorvelGetChannelInfoEx",
                                     "KorvelGetSerialNumber", "PlxSerialEepromWrite"}));
        // Four entries are hidden but three are reported: a missing KorvelGetChannelInfoEx passes
        // silently.
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{
                      "KVXApi.DLL v7.11.0",
                      "[880] PlxSerialEepromWrite not exported by KVXApi.dll", // its own line end follows
                      "[531] KorvelBeforeAsyncRead not found in KVXApi.dll",
                      "[536] KorvelGetSerialNumber not found.",
                  }));
        // The chain: the later asynchronous entries are not even asked for.
        EXPECT_FALSE(Bound("KorvelAbortAsyncRead"));
        EXPECT_FALSE(Bound("KorvelAsyncRead"));
        char text[16];
        EXPECT_EQ(theDriverApi.GetSerialNumber(StandInDriver::BoardHandle(), text, sizeof text), 533u);
        // Three bytes are too few for the buffer, and that is found before the missing entry is:
        // 531 instead of 533.
        EXPECT_EQ(theDriverApi.GetSerialNumber(StandInDriver::BoardHandle(), text, 3), 531u);
    }
    // KorvelReadEx matters only to libraries before 5.7.2.
    for (const bool old : {true, false}) {
        LogCapture log;
        StandInDriver fake;
        theDriverApi.Unload();
        // The two versions sit on either side of the limit, 5.7.1 below and 5.7.2 exactly on it.
        // The extended version entry is hidden too, so the version comes from the SDK query, after
        // the line reporting the missing entry.
        fake.script.SetApiVersion(5, 7, old ? 1 : 2);
        fake.script.apiVersionText = old ? "5.7.1" : "5.7.2";
        EXPECT_TRUE(fake.BindByName({"KorvelReadEx", "KorvelGetKVXApiVersion"}));
        std::vector<std::string> expected = {"[536] KorvelGetKVXApiVersion not found.",
                                             old ? "KVXApi.DLL v5.7.1" : "KVXApi.DLL v5.7.2"};
        if (old)
            expected.push_back("[375] KorvelReadEx not found in KVXApi.dll");
        EXPECT_EQ(log.Lines(), expected);
    }
}

// A failing version query throws instead of returning false. The binding must already be empty
// when the exception leaves, because a caller that catches it may go on using the global; the
// empty log shows that no version line was written.
TEST(DriverApiLoad, FailedVersionQueryUnloadsBeforeItIsReported)
{
    LogCapture log;
    StandInDriver fake;
    theDriverApi.Unload();
    fake.Fail("KorvelGetKVXApiVersion", 513);
    try {
        fake.BindByName();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error: GetKVXApiVersion(nullptr, &major, &minor, &patch, &full_version) "
                               "failed with error 513");
    }
    EXPECT_FALSE(theDriverApi.IsLoaded());
    EXPECT_TRUE(NoEntryBound());
    EXPECT_EQ(theDriverApi.NumOfSystems(), 0u);
    EXPECT_EQ(theDriverApi.SetLED(StandInDriver::BoardHandle(), 1), 572u);
    EXPECT_TRUE(log.Lines().empty());
}
