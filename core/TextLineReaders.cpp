/*
 * Reads settings text line by line, where the caller asks for the lines in the order they stand in
 * the file. Each public function forwards to one template, so both file classes follow the same
 * rules. Number readers go through ReadKeyNumber, which fetches a line with NextLine, finds the
 * number with MatchKey, parses it and checks its range. A line that fails is logged and stays
 * consumed; only an optional number puts it back for the next reader.
 */
#include "core/TextLineReaders.h"

#include "core/LogFile.h"
#include "platform/WinParse.h"

namespace {

constexpr std::size_t kMaxLineChars = 255;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next line, or false: at the end silently, after a read error with the reader's message.
template <class File> bool NextLine(File& file, std::string& line, const char* failure)
{
    if (file.ReadLinePart(line, kMaxLineChars))
        return true;
    // An error code of 0 means the plain end of the file. The callers pass their own format, so
    // the number in brackets tells which kind of reader failed.
    if (file.Error() != 0)
        LogPrintf(failure, static_cast<const void*>(&file), file.Error());
    return false;
}

// The line for a log text: without its line end, which the log adds itself.
std::string Shown(std::string_view line)
{
    // Removes all CR and LF characters at the end, in whatever order they stand.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return LogQuote(line);
}

// Where the number starts when the line matches "key, " as scanf matches it; npos otherwise.
std::size_t MatchKey(std::string_view line, std::string_view key)
{
    std::size_t pos = 0;
    // A blank in the pattern matches any run of blanks, even none, while other characters must
    // match exactly. With key "Range", the line "Range,  5" returns 8 and "Range,5" returns 6, but
    // "Range ,5" fails at the comma.
    auto match = [&](char c) {
        if (IsBlank(c)) {
            while (pos < line.size() && IsBlank(line[pos]))
                ++pos;
            return true;
        }
        if (pos < line.size() && line[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    };
    for (const char c : key)
        if (!match(c))
            return std::string_view::npos;
    // The comma must follow the key at once, so key "Range" does not accept a line that starts
    // with "Range2,".
    if (!match(',') || !match(' '))
        return std::string_view::npos;
    return pos;
}

template <class File, class T, class Parse, class InRange, class Report>
bool ReadKeyNumber(File& file, std::string_view key, T& value, T defaultValue, bool optional,
                   const char* readFailure, const char* notFound, Parse parse, InRange inRange,
                   Report outOfRange)
{
    std::string line;
    // The default does not cover the end of the file: there even an optional key returns false and
    // leaves value alone.
    if (!NextLine(file, line, readFailure))
        return false;
    T read{};
    const std::size_t at = MatchKey(line, key);
    std::size_t used = 0;
    // The parser sets used to the number of characters it took; 0 means no number stood there.
    // Text after the number is not checked.
    if (at != std::string_view::npos)
        read = parse(std::string_view(line).substr(at), used);
    if (at == std::string_view::npos || used == 0) {
        if (optional) {
            // The line may belong to the next key, so it goes back whole and the following read
            // call gets it again.
            file.Unread(line);
            value = defaultValue;
            return true;
        }
        LogPrintf(notFound, key, Shown(line));
        return false;
    }
    // A number out of range fails for an optional key too: the default replaces a missing number,
    // not a wrong one. The caller's value stays as it was.
    if (!inRange(read)) {
        outOfRange(read);
        return false;
    }
    value = read;
    return true;
}

template <class File> bool SkipTextLineOf(File& file)
{
    std::string line;
    return NextLine(file, line, "[221] _fgetts %p failed -- %d");
}

template <class File> bool ReadTextLineOf(File& file, std::string& text)
{
    // The text is passed on as read; no line end is removed here.
    return NextLine(file, text, "[222] _fgetts %p failed -- %d");
}

template <class File> bool ExpectTextLineOf(File& file, std::string_view key)
{
    std::string line;
    if (!NextLine(file, line, "[201] _fgetts %p failed -- %d"))
        return false;
    // The whole line must be the key and a line feed: for "[Board]" that is 7 + 1 = 8 characters.
    // A trailing blank or a missing line feed makes it fail.
    if (line.size() == key.size() + 1 && line.back() == '\n' && std::string_view(line).starts_with(key))
        return true;
    LogPrintf("[202] Key '%s' not found in '%s'", key, Shown(line));
    return false;
}

template <class File> bool ReadKeyStringOf(File& file, std::string_view key, std::string& text)
{
    std::string line;
    if (!NextLine(file, line, "[218] _fgetts %p failed -- %d"))
        return false;
    // Removed before the search, so the line end never becomes part of the returned text.
    std::erase_if(line, [](char c) { return c == '\n' || c == '\r'; });
    if (!line.starts_with(key)) {
        LogPrintf("[219] key '%s' not found in '%s'", key, LogQuote(line));
        return false;
    }
    // The first comma separates key and text, so the key itself must hold none, while the text
    // may: "Name, a,b" gives "a,b".
    const auto comma = line.find(',');
    if (comma == std::string::npos) {
        LogPrintf("[220] Delimeter ',' not found in '%s'", LogQuote(line));
        return false;
    }
    // Skips the comma and the blank after it. For "Name," the comma is at 4, and min(6, 5) = 5
    // gives an empty text, where substr(6) would throw.
    text = line.substr(std::min(comma + 2, line.size()));
    return true;
}

template <class File>
bool ReadKeyIntOf(File& file, std::string_view key, std::int32_t& value, std::int32_t min, std::int32_t max,
                  std::int32_t defaultValue, bool optional)
{
    // A max below min switches the range check off, as with min 0 and max -1. Equal bounds allow
    // just that one value.
    return ReadKeyNumber(
        file, key, value, defaultValue, optional, "[203] _fgetts %p failed -- %d",
        "[204] Key '%s' or int value not found in '%s'",
        [](std::string_view text, std::size_t& used) { return platform::ParseLong(text, 10, &used); },
        [&](std::int32_t v) { return max < min || (v >= min && v <= max); },
        [&](std::int32_t v) {
            LogPrintf("[205] Key '%s' value %d out of range min %d max %d", key, v, min, max);
        });
}

template <class File>
bool ReadKeyUIntOf(File& file, std::string_view key, std::uint32_t& value, std::uint32_t min,
                   std::uint32_t max, std::uint32_t defaultValue, bool optional)
{
    // Same rules and log numbers as the signed reader. As no bound can be negative, an open range
    // needs a pair such as min 1 and max 0.
    return ReadKeyNumber(
        file, key, value, defaultValue, optional, "[203] _fgetts %p failed -- %d",
        "[204] Key '%s' or int value not found in '%s'",
        [](std::string_view text, std::size_t& used) { return platform::ParseULong(text, 10, &used); },
        [&](std::uint32_t v) { return max < min || (v >= min && v <= max); },
        [&](std::uint32_t v) {
            LogPrintf("[205] Key '%s' value %u out of range min %u max %u", key, v, min, max);
        });
}

template <class File>
bool ReadKeyDoubleOf(File& file, std::string_view key, double& value, double min, double max,
                     double defaultValue, bool optional)
{
    // Unlike the integer readers, equal bounds also switch the check off, so 0 and 0 accept every
    // number. With a real range a NaN is refused, because its comparisons are false.
    return ReadKeyNumber(
        file, key, value, defaultValue, optional, "[212] _fgetts %p failed -- %d",
        "[213] Key '%s' or 1 value not found in '%s'",
        [](std::string_view text, std::size_t& used) { return platform::ParseDouble(text, &used); },
        [&](double v) { return !(min < max) || (v >= min && v <= max); },
        [&](double v) {
            LogPrintf("[214] Key '%s' value %lf out of range min %lf max %lf", key, v, min, max);
        });
}

} // namespace

bool SkipTextLine(platform::TextFile& file)
{
    return SkipTextLineOf(file);
}

bool SkipTextLine(platform::Utf16TextFile& file)
{
    return SkipTextLineOf(file);
}

bool ReadTextLine(platform::TextFile& file, std::string& text)
{
    return ReadTextLineOf(file, text);
}

bool ReadTextLine(platform::Utf16TextFile& file, std::string& text)
{
    return ReadTextLineOf(file, text);
}

// Suits fixed lines such as section headings, which carry no value.
bool ExpectTextLine(platform::TextFile& file, std::string_view key)
{
    return ExpectTextLineOf(file, key);
}

bool ExpectTextLine(platform::Utf16TextFile& file, std::string_view key)
{
    return ExpectTextLineOf(file, key);
}

// An empty value is a success, so the caller must test text itself if it needs one.
bool ReadKeyString(platform::TextFile& file, std::string_view key, std::string& text)
{
    return ReadKeyStringOf(file, key, text);
}

bool ReadKeyString(platform::Utf16TextFile& file, std::string_view key, std::string& text)
{
    return ReadKeyStringOf(file, key, text);
}

// Both bounds are part of the range: with min 1 and max 8, 8 passes and 9 is refused.
bool ReadKeyInt(platform::TextFile& file, std::string_view key, std::int32_t& value, std::int32_t min,
                std::int32_t max, std::int32_t defaultValue, bool optional)
{
    return ReadKeyIntOf(file, key, value, min, max, defaultValue, optional);
}

bool ReadKeyInt(platform::Utf16TextFile& file, std::string_view key, std::int32_t& value, std::int32_t min,
                std::int32_t max, std::int32_t defaultValue, bool optional)
{
    return ReadKeyIntOf(file, key, value, min, max, defaultValue, optional);
}

bool ReadKeyUInt(platform::TextFile& file, std::string_view key, std::uint32_t& value, std::uint32_t min,
                 std::uint32_t max, std::uint32_t defaultValue, bool optional)
{
    return ReadKeyUIntOf(file, key, value, min, max, defaultValue, optional);
}

bool ReadKeyUInt(platform::Utf16TextFile& file, std::string_view key, std::uint32_t& value, std::uint32_t min,
                 std::uint32_t max, std::uint32_t defaultValue, bool optional)
{
    return ReadKeyUIntOf(file, key, value, min, max, defaultValue, optional);
}

// The bounds are compared exactly, without a tolerance, so a value written with rounding can fall
// just outside them.
bool ReadKeyDouble(platform::TextFile& file, std::string_view key, double& value, double min, double max,
                   double defaultValue, bool optional)
{
    return ReadKeyDoubleOf(file, key, value, min, max, defaultValue, optional);
}

bool ReadKeyDouble(platform::Utf16TextFile& file, std::string_view key, double& value, double min, double max,
                   double defaultValue, bool optional)
{
    return ReadKeyDoubleOf(file, key, value, min, max, defaultValue, optional);
}
