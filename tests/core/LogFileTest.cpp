/*
 * Checks CLogFile, the one log object of the process, and the LogPrintf functions that write
 * through it: cutting a large file to its tail, the form of a line, the hook that receives written
 * lines, and the quoting done by LogQuote. Since the object is shared, the fixture closes it and
 * removes the hook around its tests. The tests read the file back from disk, and TextOf takes off
 * the time prefix, which differs from run to run.
 */
#include "core/LogFile.h"

#include "platform/Paths.h"
#include "tests/support/TempHome.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

const std::regex kPrefix(R"(\d{4}/\d\d/\d\d  \d\d:\d\d:\d\d\.\d{3}  )");

// Splits at LF only, so a line keeps its CR and a test can check for it.
std::vector<std::string> FileLines(const fs::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text of a line after its time prefix and without its CR.
std::string TextOf(const std::string& line)
{
    std::smatch m;
    // match_continuous ties the match to the start of the line, so a time further inside the text
    // is not taken for the prefix.
    if (!std::regex_search(line, m, kPrefix, std::regex_constants::match_continuous))
        return "<no time prefix: " + line + ">";
    std::string text = m.suffix();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

void LogV(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogPrintfV(format, args);
    va_end(args);
}

// Each block of 26 letters is the previous one moved on by one letter (byte 0 is 'a', byte 26 is
// 'b'), so the text repeats only after 676 bytes and a tail cut a few bytes off compares unequal.
std::string Pattern(std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

// Appends through a stream of its own, so the file grows without the open log taking part.
void Grow(const fs::path& path, std::size_t bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << std::string(bytes, 'x');
}

// The log is one object per process: every test starts and ends with it closed and unhooked.
class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        CLogFile::SetMirrorHook(nullptr);
        CLogFile::Instance().Close();
    }
    CLogFile& log = CLogFile::Instance();
};

} // namespace

TEST_F(LogFileTest, TrimmedToItsTailAtOpenAndClose)
{
    TempHome home;
    const fs::path big = home.Temp() / "big.log";
    // One byte over the limit is enough to cut the file down to its last kKeepSize bytes.
    const std::string over = Pattern(CLogFile::kMaxSize + 1);
    WriteFileBytes(big, over);
    ASSERT_TRUE(log.Open(home.Temp(), std::string("big")));
    EXPECT_EQ(log.Path(), big);
    EXPECT_TRUE(ReadFileBytes(big) == over.substr(over.size() - CLogFile::kKeepSize)); // no 512 KiB dump

    // Exactly the maximum is left alone, both when opened and when closed.
    const fs::path exact = home.Temp() / "exact.log";
    WriteFileBytes(exact, Pattern(CLogFile::kMaxSize));
    ASSERT_TRUE(log.Open(home.Temp().string() + "/", std::string("exact")));
    log.Close();
    EXPECT_EQ(fs::file_size(exact), CLogFile::kMaxSize);
    EXPECT_FALSE(log.Trim());

    // A log that grew while open is cut when closed, and the old log when another is opened.
    ASSERT_TRUE(log.Open(home.Temp(), std::string("exact")));
    Grow(exact, 10);
    ASSERT_TRUE(log.Write("last line"));
    EXPECT_FALSE(log.Trim()); // never while open
    log.Close();
    EXPECT_EQ(fs::file_size(exact), CLogFile::kKeepSize);
    EXPECT_TRUE(ReadFileBytes(exact).ends_with("  last line\r\n"));

    // big was cut to kKeepSize above, so growing it by kMaxSize puts it over the limit again.
    ASSERT_TRUE(log.Open(home.Temp(), std::string("big")));
    Grow(big, CLogFile::kMaxSize);
    ASSERT_TRUE(log.Open(home.Temp(), std::string("other")));
    EXPECT_EQ(fs::file_size(big), CLogFile::kKeepSize);
}

TEST_F(LogFileTest, LoggingBeforeOpenCreatesALogBesideTheProgram)
{
    const fs::path beside = platform::ProgramFolder() / (platform::ProgramPath().stem().string() + ".log");
    // A file left from an earlier run would add lines and break the whole-file match below.
    fs::remove(beside);
    ASSERT_FALSE(log.IsOpen());
    LogPrintf("[%03d] early line %s", 7, "before Open");
    EXPECT_TRUE(log.IsOpen());
    EXPECT_EQ(log.Path(), beside);
    log.Close();
    const std::string bytes = ReadFileBytes(beside);
    fs::remove(beside);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(std::regex_match(bytes, std::regex(R"(\d{4}/\d\d/\d\d  \d\d:\d\d:\d\d\.\d{3}  )"
                                                   R"(\[007\] early line before Open\r\n)")))
        << bytes;
}

TEST_F(LogFileTest, ClearEmptiesTheOpenLogAndCreatesNothingOtherwise)
{
    TempHome home;
    const fs::path path = home.Temp() / "c.log";
    ASSERT_TRUE(log.Open(home.Temp(), std::string("c")));
    log.Close();
    fs::remove(path);
    EXPECT_TRUE(log.Clear());
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(log.Open(home.Temp(), std::string("c")));
    ASSERT_TRUE(log.Write("gone"));
    EXPECT_TRUE(log.Clear());
    EXPECT_EQ(fs::file_size(path), 0u);
    // Writing goes on at the new start: a stale file position would leave zero bytes in front, and
    // TextOf would find no prefix.
    ASSERT_TRUE(log.Write("kept"));
    const auto lines = FileLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(TextOf(lines[0]), "kept");
}

TEST_F(LogFileTest, LinesAndFailures)
{
    TempHome home;
    const fs::path path = home.Temp() / "w.log";
    // Write needs an open log, unlike LogPrintf, which opens one itself.
    EXPECT_FALSE(log.Write("no file"));
    EXPECT_FALSE(log.Open(home.Temp() / "missing-folder", std::string("w")));
    EXPECT_FALSE(log.IsOpen());

    ASSERT_TRUE(log.Open(home.Temp(), std::string("w")));
    ASSERT_TRUE(log.Write(nullptr));
    const std::string bytes = ReadFileBytes(path); // flushed at once
    EXPECT_TRUE(std::regex_match(bytes, std::regex(R"(\d{4}/\d\d/\d\d  \d\d:\d\d:\d\d\.\d{3}  \r\n)")))
        << bytes;

    LogPrintf(nullptr);
    // One call can make two file lines; only the first carries the prefix. %S takes UTF-16 text
    // and writes it as UTF-8, so U+00FC becomes the bytes C3 BC.
    LogPrintf("two\nlines \xc3\xa9 %S", u"\u00fc");
    LogV("[001] bad %y and %");
    LogV("[002] plugin %s %d %5.2f", "ok", 3, 2.5);
    const auto lines = FileLines(path);
    // One line from Write, one from LogPrintf(nullptr), two from the text with a line break and
    // one from each LogV call make six.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(TextOf(lines[1]), "");
    EXPECT_EQ(TextOf(lines[2]), "two");
    EXPECT_EQ(lines[3], "lines \xc3\xa9 \xc3\xbc\r");
    EXPECT_EQ(TextOf(lines[4]), "[001] bad <?> and <?>");
    EXPECT_EQ(TextOf(lines[5]), "[002] plugin ok 3  2.50");
}

namespace {

// fileWhenCalled is the log file as the hook saw it, which shows whether the line was already on
// disk.
struct Mirrored
{
    std::string prefix;
    std::string line;
    std::string fileWhenCalled;
};
std::vector<Mirrored> g_mirrored;
fs::path g_mirrorFile;

void RecordMirror(const std::string& prefix, const std::string& line)
{
    g_mirrored.push_back({prefix, line, ReadFileBytes(g_mirrorFile)});
    // The file lock is free by now, and a line logged from here is written but not mirrored.
    LogPrintf("from the hook");
}

std::vector<std::string> g_order;
void RecordOrder(const std::string&, const std::string& line)
{
    g_order.push_back(line.substr(0, line.size() - 1)); // calls come one at a time
}

} // namespace

TEST_F(LogFileTest, MirrorHookGetsEachLineAfterItIsWritten)
{
    TempHome home;
    g_mirrorFile = home.Temp() / "m.log";
    g_mirrored.clear();
    ASSERT_TRUE(log.Open(home.Temp(), std::string("m")));
    CLogFile::SetMirrorHook(&RecordMirror);
    LogPrintf("[%d] mirrored", 5);
    CLogFile::SetMirrorHook(nullptr);
    LogPrintf("not mirrored");

    ASSERT_EQ(g_mirrored.size(), 1u);
    const Mirrored& m = g_mirrored[0];
    EXPECT_TRUE(std::regex_match(m.prefix, kPrefix)) << m.prefix;
    EXPECT_EQ(m.line, "[5] mirrored\n");
    EXPECT_NE(m.fileWhenCalled.find(m.prefix + "[5] mirrored\r\n"), std::string::npos);
    const auto lines = FileLines(g_mirrorFile);
    // Three lines in the file but one in g_mirrored: the line logged inside the hook did not call
    // it again.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(TextOf(lines[1]), "from the hook");
    EXPECT_EQ(TextOf(lines[2]), "not mirrored");
}

TEST_F(LogFileTest, MirrorOrderIsFileOrderAcrossThreads)
{
    TempHome home;
    g_order.clear();
    ASSERT_TRUE(log.Open(home.Temp(), std::string("t")));
    CLogFile::SetMirrorHook(&RecordOrder);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogPrintf("thread %d line %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    // Removed only after the joins, so all 4 * 200 = 800 lines pass through the hook.
    CLogFile::SetMirrorHook(nullptr);
    std::vector<std::string> inFile;
    for (const auto& line : FileLines(home.Temp() / "t.log"))
        inFile.push_back(TextOf(line));
    EXPECT_EQ(inFile.size(), 800u);
    EXPECT_EQ(g_order, inFile);
}

TEST(LogQuote, KeepsShortTextCutsLongTextAtACharacterAndEscapesControlBytes)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case
    {
        std::string outside;
        std::string quoted;
    };
    // Text up to 200 bytes is not cut. After 198 letters the three-byte sign would fill bytes 199
    // to 201, so it is left out and 198 letters remain; after 197 it ends exactly at byte 200 and
    // stays, and only the y is cut.
    const Case cases[] = {
        {"", ""},
        {"Signal 20", "Signal 20"},
        {"a\tb\rc\x01\x7f" + euro, "a\\x09b\\x0Dc\\x01\\x7F" + euro},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(5000, 'x'), std::string(200, 'x') + "..."},
        // The 200th byte is inside a character: the character goes whole.
        {std::string(198, 'x') + euro + "y", std::string(198, 'x') + "..."},
        {std::string(197, 'x') + euro + "y", std::string(197, 'x') + euro + "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogQuote(c.outside), c.quoted) << c.outside.size();
}
