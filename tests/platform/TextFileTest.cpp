/*
 * Writes and reads small files in a temporary home and compares the bytes on disk with the text
 * passed in. "\n" goes out as "\r\n" and comes back as "\n", while the byte helpers bypass that
 * translation and so show what is really stored. Failures arrive as return values with an error
 * number, and text put back with Unread is read again before the rest of the file.
 */
#include "platform/TextFile.h"

#include "tests/support/TempHome.h"

#include <cerrno>
#include <gtest/gtest.h>

using platform::TextFile;
using namespace korvel::test;

TEST(TextFile, WindowsTextModeBothWays)
{
    TempHome home;
    const auto path = home.Temp() / "t.txt";
    {
        TextFile f(path, TextFile::Mode::Write);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.WriteString("one\ntwo"));
        EXPECT_TRUE(f.WriteString("\n\n\xc3\xa9\n"));
    }
    // The block has ended, so the writer is destroyed before its output is read back.
    EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n\r\n\xc3\xa9\r\n");
    {
        TextFile f(path, TextFile::Mode::Append);
        EXPECT_TRUE(f.WriteString("tail\n"));
        EXPECT_TRUE(f.Close());
        EXPECT_FALSE(f.WriteString("closed"));
    }
    EXPECT_EQ(ReadFileBytes(path), "one\r\ntwo\r\n\r\n\xc3\xa9\r\ntail\r\n");

    WriteFileBytes(path, "a\r\nb\nc\rd\r\n\r\nlast");
    TextFile f(path, TextFile::Mode::Read);
    std::string line;
    std::vector<std::string> lines;
    while (f.ReadLine(line))
        lines.push_back(line);
    // A lone "\r" does not end a line, the empty line is kept, and "last" counts although no line
    // end follows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c\rd", "", "last"}));
    EXPECT_EQ(f.Error(), 0);
}

TEST(TextFile, FailuresByReturnValue)
{
    TempHome home;
    TextFile f;
    EXPECT_FALSE(f.Open(home.Temp() / "missing.txt", TextFile::Mode::Read));
    EXPECT_EQ(f.Error(), ENOENT);
    std::string line = "x";
    EXPECT_FALSE(f.ReadLine(line));
    // A failed read empties the string, so the old "x" cannot pass for a line.
    EXPECT_TRUE(line.empty());
    EXPECT_FALSE(f.Open(home.Temp() / "no" / "such" / "dir.txt", TextFile::Mode::Write));
    TextFile moved(home.Temp() / "m.txt", TextFile::Mode::Write);
    TextFile other(std::move(moved));
    EXPECT_FALSE(moved.IsOpen());
    EXPECT_TRUE(other.WriteString("ok\n"));
}

TEST(TextFile, LinePartsAndPutBackLines)
{
    TempHome home;
    const auto path = home.Temp() / "p.txt";
    // Characters, not bytes, are counted: the cut never splits the two-byte "é".
    WriteFileBytes(path, "ab\xc3\xa9"
                         "cd\r\nnext\nlast");
    TextFile f(path, TextFile::Mode::Read);
    std::string part;
    EXPECT_TRUE(f.ReadLinePart(part, 3));
    EXPECT_EQ(part, "ab\xc3\xa9");
    EXPECT_TRUE(f.ReadLinePart(part, 10));
    EXPECT_EQ(part, "cd\n");
    f.Unread("cd\n");
    // Later put-back text goes in front of earlier: "x" before "cd\n" reads as "xcd".
    f.Unread("x");
    std::string line;
    EXPECT_TRUE(f.ReadLine(line)); // the put-back text runs into what follows it
    EXPECT_EQ(line, "xcd");
    EXPECT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "next");
    EXPECT_TRUE(f.ReadLinePart(part, 100));
    EXPECT_EQ(part, "last");
    f.Unread("last");
    EXPECT_TRUE(f.ReadLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(f.ReadLinePart(part, 100));
    EXPECT_FALSE(f.ReadLine(line));
    EXPECT_EQ(f.Error(), 0);
}
