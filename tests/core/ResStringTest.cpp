/*
 * Tests the lookup of resource texts by id and the functions that load or format them, and at the
 * end the exception type that carries a UTF-8 message. The string table in force is state shared
 * by the whole process: a test may install another one, and passing null with a count of 0 brings
 * English back. An id without an entry gives null from the raw lookup, but a placeholder and a log
 * line from the loading and formatting functions.
 */
#include "core/ResString.h"

#include "core/Tchar_exception.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using korvel::test::LogCapture;

namespace {

// Puts the English table back however a test ends.
struct LanguageTable
{
    // The array is handed over by pointer, so the tests use static arrays that outlast the
    // installation.
    LanguageTable(const ResourceString* table, std::size_t count) { SetResourceStringTable(table, count); }
    ~LanguageTable() { SetResourceStringTable(nullptr, 0); }
};

} // namespace

TEST(StringTable, EnglishEntriesAreFoundById)
{
    EXPECT_STREQ(FindResourceString(sid::CouplingDc), "DC");
    EXPECT_STREQ(FindResourceString(sid::CouplingAc), "AC");
    EXPECT_STREQ(FindResourceString(sid::CouplingGround), "GND");
    EXPECT_STREQ(FindResourceString(sid::TriggerSourcePxiStar), "PXI Star");
    EXPECT_STREQ(FindResourceString(sid::TriggerSourceChannel), "Channel %c");
    EXPECT_EQ(FindResourceString(9999), nullptr);
    EXPECT_EQ(FindResourceString(0), nullptr);
    const auto table = EnglishStringTable();
    ASSERT_FALSE(table.empty());
    // The first and last entries catch a search that stops one short at either end.
    EXPECT_EQ(FindResourceString(table.front().id), table.front().text);
    EXPECT_EQ(FindResourceString(table.back().id), table.back().text);
}

TEST(ResString, FormatsTheEntryPrintfStyle)
{
    LogCapture log;
    // 'A' + 2 is an int, 67, which %c prints as "C".
    EXPECT_EQ(FormatResString(sid::TriggerSourceChannel, 'A' + 2), "Channel C");
    EXPECT_EQ(FormatResString(sid::ChannelName, 64), "Ch 64");
    EXPECT_EQ(FormatResString(sid::CreateDirectoryPrompt, "/data/x"),
              "The directory '/data/x' does not exist.\nDo you want to create it?");
    // A text whose conversion has no argument marks the place instead of failing.
    EXPECT_EQ(FormatResString(sid::ChannelName), "Ch <?>");
    // Loading returns the text unformatted, with its conversion still in place.
    EXPECT_EQ(LoadResString(sid::ChannelName), "Ch %d");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(ResString, FormatMessageInsertsAreNumbered)
{
    // The arguments fill the inserts by number. The text supplies the "B" after the last one, so
    // "1.5 G" reads "1.5 GB".
    EXPECT_EQ(
        FormatResMessage(sid::InsufficientTempSpace, 3, "/mnt/data", "1.5 G"),
        "Unable to open system Id 3.\n\nInsufficient free space on drive /mnt/data for temporary files. "
        "\nAt least 1.5 GB is needed.\n\n");
}

TEST(ResString, MissingEntryReadsAsPlaceholderAndIsLogged)
{
    LogCapture log;
    // The arguments are ignored when there is no text to format.
    EXPECT_EQ(FormatResString(9999, 1, 2), "STRING_00009999");
    EXPECT_EQ(FormatResMessage(9998), "STRING_00009998");
    EXPECT_EQ(LoadResString(9997), "STRING_00009997");
    EXPECT_TRUE(log.Has("[185] LoadString 9999 failed -- 2"));
    EXPECT_TRUE(log.Has("[185] LoadString 9998 failed -- 2"));
    EXPECT_TRUE(log.Has("[185] LoadString 9997 failed -- 2"));
}

TEST(ResString, LanguageTableReplacesEnglishWhole)
{
    // Unsorted, with a repeated id, and without 2823: the lookup must not fall back to English.
    static const ResourceString french[] = {{sid::ChannelName, "Voie %d"},
                                            {sid::CouplingDc, "CC"},
                                            {sid::CouplingAc, "CA"},
                                            {sid::ChannelName, "ignored"},
                                            {sid::CouplingGround, "Masse"}};
    {
        // The inner block ends the installation, so the check after it sees English again.
        LanguageTable installed(french, std::size(french));
        // The id occurs twice in the array; the first entry wins and "ignored" is not used.
        EXPECT_EQ(FormatResString(sid::ChannelName, 3), "Voie 3");
        EXPECT_EQ(LoadResString(sid::CouplingDc), "CC");
        EXPECT_EQ(LoadResString(sid::CouplingGround), "Masse");
        LogCapture log;
        EXPECT_EQ(LoadResString(sid::TriggerSourcePxiStar), "STRING_00002823");
        EXPECT_TRUE(log.Has("[185] LoadString 2823 failed -- 2"));
    }
    EXPECT_EQ(LoadResString(sid::TriggerSourcePxiStar), "PXI Star");
}

TEST(TcharException, CarriesItsUtf8Message)
{
    try {
        // Caught through the std::exception base to show that general handlers receive it; the
        // dynamic_cast then confirms that the derived type and its message survive.
        throw Tchar_exception(std::string("Kalibrierung fehlgeschlagen: 50 \u03a9"));
    } catch (const std::exception& e) {
        const auto* t = dynamic_cast<const Tchar_exception*>(&e);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Message(), "Kalibrierung fehlgeschlagen: 50 \u03a9");
    }
    // A null pointer gives an empty message. The cast gives the null a type and so selects the
    // constructor for C strings.
    EXPECT_EQ(Tchar_exception(static_cast<const char*>(nullptr)).Message(), "");
    EXPECT_EQ(Tchar_exception("text").Message(), "text");
}
