/*
 * Checks a Base64 encoder that reads a file and appends its text to a string, and the table used
 * to turn characters back into six-bit values. Sources are a stored fixture or bytes written to a
 * temporary folder, and the results are compared with exact text or decoded again by a loop in the
 * test. The encoder returns 1 on success and 0 on failure, and a failed call must leave the string
 * as it was.
 */
#include "core/Base64.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using korvel::test::LogCapture;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

TEST(Base64, FixtureFileHasItsKnownText)
{
    std::string text = "data:image/png;base64,";
    ASSERT_EQ(Base64EncodeFile(std::filesystem::path(KORVEL_TEST_DATA_DIR) / "base64_fixture.bin", text, 80),
              1);
    EXPECT_EQ(text, "data:image/png;base64,S29ydmVsRFNPIGJhc2U2NCBmaXh0dXJlAAEC/v8=\n");
}

TEST(Base64, PaddingAndLineBreaks)
{
    struct Case
    {
        std::string bytes;
        int lineLength;
        std::string text;
    };
    // 60 bytes make 20 groups, exactly 80 characters, so the 61st byte lands in a padded group of
    // its own just after the first line break.
    const std::string sixtyOne(61, '\0');
    const Case cases[] = {
        {"", 80, ""},
        {"M", 80, "TQ==\n"},
        {"Ma", 80, "TWE=\n"},
        {"Man", 80, "TWFu\n"},
        {"Man", 0, "TWFu"},
        {sixtyOne, 80, std::string(80, 'A') + "\n" + "AA==\n"},
        {sixtyOne, 0, std::string(80, 'A') + "AA=="},
        {"ManMan", 4, "TWFu\nTWFu\n"},
        // A length that is no multiple of 4 breaks after the group that reaches it.
        {"ManManMan", 6, "TWFuTWFu\nTWFu\n"},
        {std::string("\xfb\xff\xbf", 3), 80, "+/+/\n"},
    };
    TempHome home;
    const auto path = home.Temp() / "in.bin";
    for (const Case& c : cases) {
        WriteFileBytes(path, c.bytes);
        std::string text;
        EXPECT_EQ(Base64EncodeFile(path, text, c.lineLength), 1);
        EXPECT_EQ(text, c.text) << c.bytes.size() << " bytes, line length " << c.lineLength;
    }
}

TEST(Base64, LargeFileCrossesReadBlocks)
{
    TempHome home;
    const auto path = home.Temp() / "big.bin";
    std::string bytes;
    // 200001 is 3 * 66667, so the text needs no padding. As 7 is odd, the narrowed values run
    // through all 256 bytes before they repeat.
    for (int i = 0; i < 200001; ++i) {
        bytes.push_back(static_cast<char>(i * 7));
    }
    WriteFileBytes(path, bytes);
    std::string text;
    ASSERT_EQ(Base64EncodeFile(path, text, 76), 1);

    std::uint8_t table[256];
    Base64BuildDecodeTable(table);
    std::string decoded;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '\n' || c == '=') {
            continue;
        }
        // Only the low count bits are still pending; older ones shift out harmlessly. For "TW" the
        // values 19 and 22 give 1238 with 12 bits; shifting right by 4 yields 77, 'M', and leaves
        // 4 bits.
        bits = (bits << 6) | table[static_cast<unsigned char>(c)];
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    EXPECT_EQ(decoded, bytes);
    EXPECT_EQ(text.find('\n'), 76u);
}

TEST(Base64, DecodeTable)
{
    std::uint8_t table[256];
    // The filler shows up entries the builder fails to write: '=' and 0xFF must become 0.
    for (auto& v : table) {
        v = 0xEE;
    }
    Base64BuildDecodeTable(table);
    EXPECT_EQ(table['A'], 0);
    EXPECT_EQ(table['Z'], 25);
    EXPECT_EQ(table['a'], 26);
    EXPECT_EQ(table['0'], 52);
    EXPECT_EQ(table['+'], 62);
    EXPECT_EQ(table['/'], 63);
    EXPECT_EQ(table['='], 0);
    EXPECT_EQ(table[0xFF], 0);
}

TEST(Base64, MissingOrUnreadableSourceAppendsNothing)
{
    TempHome home;
    LogCapture log;
    std::string text = "kept";
    const auto missing = home.Temp() / "missing.bin";
    EXPECT_EQ(Base64EncodeFile(missing, text, 80), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(log.Has("[1529] Open " + missing.string() + " failed -- 2"));
    // A folder opens but can't be read.
    EXPECT_EQ(Base64EncodeFile(home.Temp(), text, 80), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(log.Has("[1533] Error reading file at offset 0"));
}
