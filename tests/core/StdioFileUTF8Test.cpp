/*
 * Checks a text file class that keeps UTF-8 on disk and hands out UTF-16 lines in bounded buffers
 * or whole narrow lines. The reading tests put exact bytes on disk with File, open them and
 * compare the result of Read, so line ends and damaged sequences are under the test's control.
 * Failed opens and invalid bytes must arrive as CFileException with a cause.
 */
#include "core/StdioFileUTF8.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using korvel::test::ReadFileBytes;
using korvel::test::TempHome;
using korvel::test::WriteFileBytes;

namespace {

class StdioFileUTF8 : public ::testing::Test
{
protected:
    // Every call uses the same path, so two contents cannot exist side by side within a test.
    std::filesystem::path File(const std::string& bytes)
    {
        const auto path = home.Temp() / "text.txt";
        WriteFileBytes(path, bytes);
        return path;
    }

    TempHome home;
};

// size counts UTF-16 units including the terminator. The '#' fill makes a missing terminator
// visible as extra characters, and a null result becomes "<null>" so that it differs from an empty
// string.
std::u16string Read(CStdioFileUTF8& file, std::uint32_t size)
{
    std::u16string buffer(size, u'#');
    const char16_t* got = file.ReadString(buffer.data(), size);
    return got ? std::u16string(got) : u"<null>";
}

} // namespace

TEST_F(StdioFileUTF8, WritesUtf8WithCrLf)
{
    const auto path = home.Temp() / "out.txt";
    {
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite |
                                      CStdioFileUTF8::typeText);
        // In text mode "\n" is written as CR LF, in both the UTF-16 and the narrow form of
        // WriteString.
        file.WriteString(u"a\nb");
        file.WriteString(u"\u00E9\U0001F600\n"); // a character beyond the BMP stays one 4-byte sequence
        file.WriteString("x\ny");
        file.Close();
    }
    EXPECT_EQ(ReadFileBytes(path), "a\r\nb\xC3\xA9\xF0\x9F\x98\x80\r\nx\r\ny");
}

TEST_F(StdioFileUTF8, ReadsLinesIntoBoundedBuffers)
{
    CStdioFileUTF8 file(File("abcdef\n\xC3\xA9\n\xF0\x9F\x98\x80z\n"), CStdioFileUTF8::modeRead);
    // A buffer of 5 holds 4 units and the terminator, so "abcdef\n" arrives as "abcd" and then
    // "ef\n".
    EXPECT_EQ(Read(file, 5), u"abcd");
    EXPECT_EQ(Read(file, 5), u"ef\n");
    EXPECT_EQ(Read(file, 5), u"\u00E9\n");
    EXPECT_EQ(Read(file, 2), u"\uFFFD"); // a buffer that can never hold both halves
    // A size of 0 yields null without consuming input: the next read still finds "z\n".
    EXPECT_EQ(Read(file, 0), u"<null>");
    EXPECT_EQ(Read(file, 8), u"z\n");
    EXPECT_EQ(Read(file, 8), u"<null>");
}

TEST_F(StdioFileUTF8, SplitsNoSurrogatePair)
{
    CStdioFileUTF8 file(File("ab\xF0\x9F\x98\x80\n"), CStdioFileUTF8::modeRead);
    // Of the 3 usable units "ab" takes two. The pair needs two more, so it is left whole for the
    // next call.
    EXPECT_EQ(Read(file, 4), u"ab"); // one unit left: the pair waits
    EXPECT_EQ(Read(file, 4), u"\U0001F600\n");
}

TEST_F(StdioFileUTF8, TextModeDropsTheCrOfCrLf)
{
    const std::string bytes = "x\r\ny\rz\n";
    CStdioFileUTF8 text(File(bytes), CStdioFileUTF8::modeRead | CStdioFileUTF8::typeText);
    // Text mode removes a CR that stands directly before LF; the lone CR in "y\rz" is data and
    // stays.
    EXPECT_EQ(Read(text, 16), u"x\n");
    EXPECT_EQ(Read(text, 16), u"y\rz\n");
    CStdioFileUTF8 binary(File(bytes), CStdioFileUTF8::modeRead | CStdioFileUTF8::typeBinary);
    EXPECT_EQ(Read(binary, 16), u"x\r\n");
}

TEST_F(StdioFileUTF8, DecodingFormReadsWholeLines)
{
    CStdioFileUTF8 file(File("caf\xC3\xA9 \xF0\x9F\x98\x80\r\nlast"), CStdioFileUTF8::modeRead);
    std::string line;
    // This form strips the line end, CR included, even though typeText is not set. A last line
    // without a line end still counts as a line, and the call after it returns false.
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "caf\xC3\xA9 \xF0\x9F\x98\x80");
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(file.ReadString(line));
}

TEST_F(StdioFileUTF8, InvalidUtf8Throws)
{
    const char* cases[] = {
        "\x80",                 // a continuation byte as lead
        "\xF8\x88\x80\x80\x80", // five-byte lead
        "\xFC\x84\x80\x80\x80\x80",
        "\xC3\x41",         // bad continuation
        "\xE2\x82",         // cut by the end of the file
        "\xF0\x9F\x98",     // cut four-byte sequence
        "\xF4\x90\x80\x80", // beyond U+10FFFF
    };
    for (const char* bytes : cases) {
        // The valid first line shows that the exception comes when the bad bytes are reached, not
        // when the file is opened.
        const auto path = File(std::string("ok\n") + bytes);
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeRead);
        EXPECT_EQ(Read(file, 8), u"ok\n");
        try {
            Read(file, 8);
            ADD_FAILURE() << "no exception for " << ::testing::PrintToString(std::string(bytes));
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, CFileException::invalidFile);
            EXPECT_EQ(e.m_strFileName, path);
        }
    }
}

TEST_F(StdioFileUTF8, OpenFailuresThrow)
{
    try {
        CStdioFileUTF8 file(home.Temp() / "missing.txt", CStdioFileUTF8::modeRead);
        ADD_FAILURE();
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
        EXPECT_NE(e.ErrorMessage().find("missing.txt"), std::string::npos);
    }
    // modeCreate creates the file but not a missing parent folder.
    EXPECT_THROW(CStdioFileUTF8(home.Temp() / "no" / "dir.txt",
                                CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite),
                 CFileException);
    // Without modeCreate an existing file keeps its bytes.
    const auto path = File("0123456789");
    {
        // Writing starts at offset 0, so "ab" replaces the first two of the ten bytes and the
        // other eight remain.
        CStdioFileUTF8 file(path, CStdioFileUTF8::modeWrite);
        file.WriteString("ab");
    }
    EXPECT_EQ(ReadFileBytes(path), "ab23456789");
}
