/*
 * Checks the line and "key, value" readers that parse capture files, with each test run once for
 * LF and once for CR LF files. Open writes the text with the line end under test, and the readers
 * then take one line per call from the shared file, so the order of calls must follow the order of
 * lines. A failed read returns false and leaves a numbered log message; reaching the end of the
 * file leaves none.
 */
#include "core/TextLineReaders.h"

#include "platform/Format.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

// The same data file with both line ends.
class LineReaders : public ::testing::TestWithParam<const char*>
{
protected:
    // Replaces each '\n' by the line end of the current parameter, so that one literal and one set
    // of expectations serve both. The returned reference is the fixture's own file, already open
    // for reading.
    platform::TextFile& Open(std::string text)
    {
        std::string bytes;
        for (const char c : text) {
            if (c == '\n')
                bytes += GetParam();
            else
                bytes += c;
        }
        const auto path = home.Temp() / "data.kvx";
        WriteFileBytes(path, bytes);
        EXPECT_TRUE(file.Open(path, platform::TextFile::Mode::Read));
        return file;
    }

    // Declared before file, so file is destroyed first and the folder object outlives it.
    TempHome home;
    LogCapture log;
    platform::TextFile file;
};

} // namespace

TEST_P(LineReaders, CaptureFileHeader)
{
    auto& f = Open("[KorvelData]\nFileVersion, 1\nBitsPerSample, 12\nSamplesPerSecond, 2.5e9\n"
                   "Name, KV101, board 1\nZero, 0\nAny, -4\n[Acquisition Settings]\nlast line");
    EXPECT_TRUE(ExpectTextLine(f, "[KorvelData]"));
    std::int32_t version = 0;
    // After the value come min, max, the default and whether the key is optional.
    EXPECT_TRUE(ReadKeyInt(f, "File Version", version, 1, 1, 0, false)); // the blank matches none
    EXPECT_EQ(version, 1);
    std::uint32_t bits = 0;
    EXPECT_TRUE(ReadKeyUInt(f, "BitsPerSample", bits, 8, 16, 0, false));
    EXPECT_EQ(bits, 12u);
    double rate = 0;
    // For the double reader a range of 0 to 0 sets no limit, so 2.5e9 passes; the integer readers
    // treat the same pair differently.
    EXPECT_TRUE(ReadKeyDouble(f, "SamplesPerSecond", rate, 0, 0, 0, false));
    EXPECT_EQ(rate, 2.5e9);
    std::string name;
    // The value is everything after the first comma and its blank, so later commas stay in the
    // text.
    EXPECT_TRUE(ReadKeyString(f, "Name", name));
    EXPECT_EQ(name, "KV101, board 1");
    std::int32_t zero = 7;
    EXPECT_TRUE(ReadKeyInt(f, "Zero", zero, 0, 0, 0, false)); // min = max = 0 accepts only 0
    EXPECT_EQ(zero, 0);
    std::int32_t any = 0;
    EXPECT_TRUE(ReadKeyInt(f, "Any", any, 1, 0, 0, false)); // min > max: no range
    EXPECT_EQ(any, -4);
    // A mismatch still consumes the line, which is why the next read returns "last line".
    EXPECT_FALSE(ExpectTextLine(f, "[Acquisition Data]"));
    EXPECT_TRUE(log.Has("[202] Key '[Acquisition Data]' not found in '[Acquisition Settings]'"));
    std::string line;
    EXPECT_TRUE(ReadTextLine(f, line));
    EXPECT_EQ(line, "last line");
    EXPECT_FALSE(ReadTextLine(f, line)); // the end: silent
    EXPECT_FALSE(SkipTextLine(f));
    // The single entry is the mismatch above; both reads at the end logged nothing.
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_P(LineReaders, LineEndsAndLongLines)
{
    const std::string longLine(300, 'x');
    auto& f = Open("first\n" + longLine + "\n\nlast\n");
    std::string line;
    EXPECT_TRUE(ReadTextLine(f, line));
    EXPECT_EQ(line, "first\n"); // CR LF reads as "\n"
    EXPECT_TRUE(ReadTextLine(f, line));
    // One read returns at most 255 characters. The 300 characters come as 255 without a line end
    // and then 45 with it, so a caller cannot take every result for a whole line.
    EXPECT_EQ(line, std::string(255, 'x'));
    EXPECT_TRUE(ReadTextLine(f, line));
    EXPECT_EQ(line, std::string(45, 'x') + "\n");
    EXPECT_TRUE(SkipTextLine(f));
    EXPECT_TRUE(ExpectTextLine(f, "last"));
    EXPECT_FALSE(SkipTextLine(f));
}

TEST_P(LineReaders, OptionalKeysPutTheLineBack)
{
    auto& f = Open("Gain, 2.5\nOffset, 7\nCount, 12\nMode, x\nEnd\n");
    double value = 0;
    // A missing optional key succeeds with the default, and its line goes back so that the next
    // reader sees it.
    EXPECT_TRUE(ReadKeyDouble(f, "Missing", value, 0, 10, 1.5, true));
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(ReadKeyDouble(f, "Gain", value, 0, 10, 1.5, true)); // the same line again
    EXPECT_EQ(value, 2.5);
    std::int32_t i = 0;
    // The default is not checked against the range: -1 is returned although min and max are both
    // 0.
    EXPECT_TRUE(ReadKeyInt(f, "Other", i, 0, 0, -1, true));
    EXPECT_EQ(i, -1);
    // Optional covers a missing key but not a bad value. The matched line is consumed, so the next
    // read meets "Count, 12".
    EXPECT_FALSE(ReadKeyInt(f, "Offset", i, 0, 5, -1, true)); // matched but out of range
    EXPECT_TRUE(log.Has("[205] Key 'Offset' value 7 out of range min 0 max 5"));
    std::uint32_t u = 0;
    // A required key that does not match uses up its line as well; "Mode, x" comes next.
    EXPECT_FALSE(ReadKeyUInt(f, "Cnt", u, 0, 0, 0, false));
    EXPECT_TRUE(log.Has("[204] Key 'Cnt' or int value not found in 'Count, 12'"));
    EXPECT_FALSE(ReadKeyDouble(f, "Mode", value, 0, 0, 0, false)); // a key with no number
    EXPECT_TRUE(log.Has("[213] Key 'Mode' or 1 value not found in 'Mode, x'"));
    std::string line;
    EXPECT_TRUE(ReadTextLine(f, line));
    EXPECT_EQ(line, "End\n");
}

TEST_P(LineReaders, KeyStringFailures)
{
    auto& f = Open("Other, 1\nName no comma\nName,\n");
    std::string text = "kept";
    EXPECT_FALSE(ReadKeyString(f, "Name", text));
    EXPECT_TRUE(log.Has("[219] key 'Name' not found in 'Other, 1'"));
    EXPECT_FALSE(ReadKeyString(f, "Name", text));
    EXPECT_TRUE(log.Has("[220] Delimeter ',' not found in 'Name no comma'"));
    // An empty value after the comma is a success and replaces the old text.
    EXPECT_TRUE(ReadKeyString(f, "Name", text));
    EXPECT_EQ(text, "");
    double d = 0;
    EXPECT_FALSE(ReadKeyDouble(f, "X", d, 0, 1, 0, true)); // the end, even when optional
}

TEST_P(LineReaders, ReadErrorIsLoggedWithTheReadersNumber)
{
    platform::TextFile folder;
    // On Linux a folder can be opened for reading, but reading it fails with EISDIR, which is 21,
    // the number expected in the message.
    ASSERT_TRUE(folder.Open(home.Temp(), platform::TextFile::Mode::Read)); // reading it fails
    std::string line;
    EXPECT_FALSE(ReadTextLine(folder, line));
    EXPECT_TRUE(
        log.Has(platform::Format("[222] _fgetts %p failed -- %d", static_cast<const void*>(&folder), 21)));
}

// Test names may hold only letters, digits and underscores, so the line ends get readable names,
// told apart by their first character.
INSTANTIATE_TEST_SUITE_P(LineEnds, LineReaders, ::testing::Values("\n", "\r\n"),
                         [](const auto& info) { return std::string(info.param[0] == '\r' ? "CRLF" : "LF"); });
