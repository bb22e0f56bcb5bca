/*
 * Writes UTF-16LE text and raw bytes into one file, then reads both back in the same order through
 * the same object. Callers pass and receive UTF-8, and a line end is stored as a single "\n" unit
 * without "\r". The reader must follow the writer's sequence of text and byte calls, since nothing
 * in the file marks where one kind ends. The key readers are then run on such a file, and failures
 * are checked through return values and error numbers.
 */
#include "platform/Utf16TextFile.h"

#include "core/TextLineReaders.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::Utf16TextFile;
using namespace korvel::test;

namespace {

// The UTF-16LE bytes of an ASCII text.
std::string Units(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // An ASCII code is also its UTF-16 unit, so the low byte is the character and the high
        // byte zero: "A" becomes 41 00.
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

} // namespace

TEST(Utf16TextFile, LinesAndRawBytesShareOneStream)
{
    TempHome home;
    const auto path = home.Temp() / "block.kvx";
    std::string big(70000, '\0');
    // The pattern runs through all 256 byte values, line ends and zeros included, so translating
    // or dropping one would show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    {
        Utf16TextFile f;
        ASSERT_TRUE(f.Open(path, Utf16TextFile::Mode::Write));
        EXPECT_TRUE(f.WriteString("[Data]\n\xc3\xa9\n"));
        EXPECT_TRUE(f.WriteBytes("\x01\x02\x03", 3)); // leaves the text at an odd offset
        EXPECT_TRUE(f.WriteString("\nnext\n"));
        EXPECT_TRUE(f.WriteBytes(big.data(), big.size()));
        EXPECT_TRUE(f.WriteString("end"));
        EXPECT_TRUE(f.Close());
    }
    const std::string bytes = ReadFileBytes(path);
    // Seven units for "[Data]\n" make 14 bytes, and "é" and "\n" add 4, hence 18. The explicit
    // length 4 is needed because the literal contains zero bytes.
    EXPECT_EQ(bytes.substr(0, 18), Units("[Data]\n") + std::string("\xe9\x00\n\x00", 4));
    EXPECT_EQ(bytes.substr(18, 3), "\x01\x02\x03");
    // "\nnext\n" takes 12 bytes and "end" takes 6.
    EXPECT_EQ(bytes.size(), 18 + 3 + 12 + big.size() + 6);

    Utf16TextFile f;
    ASSERT_TRUE(f.Open(path, Utf16TextFile::Mode::Read));
    EXPECT_EQ(f.RemainingBytes(), static_cast<std::int64_t>(bytes.size()));
    std::string line;
    ASSERT_TRUE(f.ReadLinePart(line, 255));
    EXPECT_EQ(line, "[Data]\n");
    ASSERT_TRUE(f.ReadLinePart(line, 255));
    EXPECT_EQ(line, "\xc3\xa9\n");
    char three[3];
    ASSERT_EQ(f.ReadBytes(three, 3), 3u);
    EXPECT_EQ(std::string(three, 3), "\x01\x02\x03");
    ASSERT_TRUE(f.ReadLinePart(line, 255));
    EXPECT_EQ(line, "\n");
    // A line longer than the limit comes in parts; a part put back reads again.
    ASSERT_TRUE(f.ReadLinePart(line, 2));
    EXPECT_EQ(line, "ne");
    f.Unread(line);
    // Read for good are 18 bytes of text, 3 raw bytes and the 2 of the lone "\n"; the 4 bytes of
    // "ne" count as remaining again.
    EXPECT_EQ(f.RemainingBytes(), static_cast<std::int64_t>(bytes.size() - 18 - 3 - 2));
    ASSERT_TRUE(f.ReadLinePart(line, 255));
    EXPECT_EQ(line, "next\n");
    std::string back(big.size(), '\0');
    ASSERT_EQ(f.ReadBytes(back.data(), back.size()), big.size());
    EXPECT_EQ(back, big);
    ASSERT_TRUE(f.ReadLinePart(line, 255));
    EXPECT_EQ(line, "end");
    EXPECT_FALSE(f.ReadLinePart(line, 255));
    EXPECT_EQ(f.ReadBytes(three, 1), 0u);
    EXPECT_EQ(f.RemainingBytes(), 0);
    EXPECT_EQ(f.Error(), 0);
}

TEST(Utf16TextFile, LineReadersReadItsKeys)
{
    TempHome home;
    LogCapture log;
    const auto path = home.Temp() / "keys.kvx";
    {
        Utf16TextFile f;
        ASSERT_TRUE(f.Open(path, Utf16TextFile::Mode::Write));
        ASSERT_TRUE(
            f.WriteString("[Acquisition Settings]\nBitsPerSample, 12\nSamplesPerSecond, 1000000.5000\n"
                          "Other, 3\nSamplesPerRecord, 7\n"));
    }
    Utf16TextFile f;
    ASSERT_TRUE(f.Open(path, Utf16TextFile::Mode::Read));
    std::int32_t bits = 0;
    double rate = 0;
    std::uint32_t samples = 0;
    EXPECT_TRUE(ExpectTextLine(f, "[Acquisition Settings]"));
    EXPECT_TRUE(ReadKeyInt(f, "BitsPerSample", bits, 1, 0, 0, false));
    EXPECT_TRUE(ReadKeyDouble(f, "SamplesPerSecond", rate, 1, 0, 0, false));
    // A missing optional key yields its default, 99, and leaves the line "Other, 3" for the next
    // call.
    EXPECT_TRUE(ReadKeyUInt(f, "Missing", samples, 1, 0, 99, true)); // put back
    EXPECT_EQ(samples, 99u);
    EXPECT_FALSE(ReadKeyUInt(f, "SamplesPerRecord", samples, 1, 0, 0, false));
    EXPECT_TRUE(log.Has("[204] Key 'SamplesPerRecord' or int value not found in 'Other, 3'"));
    // The failed required read used up "Other, 3", so this same call now meets the right line.
    EXPECT_TRUE(ReadKeyUInt(f, "SamplesPerRecord", samples, 1, 0, 0, false));
    EXPECT_EQ(bits, 12);
    EXPECT_EQ(rate, 1000000.5);
    EXPECT_EQ(samples, 7u);
    EXPECT_FALSE(SkipTextLine(f));
}

TEST(Utf16TextFile, FailuresByReturnValue)
{
    TempHome home;
    Utf16TextFile f;
    EXPECT_FALSE(f.Open(home.Temp() / "missing.kvx", Utf16TextFile::Mode::Read));
    EXPECT_EQ(f.Error(), ENOENT);
    EXPECT_FALSE(f.WriteString("x"));
    // With no file open the answer is -1, which keeps it apart from 0 at the end of a file.
    EXPECT_EQ(f.RemainingBytes(), -1);
    ASSERT_TRUE(f.Open(home.Temp() / "w.kvx", Utf16TextFile::Mode::Write));
    std::string line;
    EXPECT_FALSE(f.ReadLinePart(line, 10));
    // A false return also means end of file; the error number tells the two apart.
    EXPECT_EQ(f.Error(), EBADF);
}
