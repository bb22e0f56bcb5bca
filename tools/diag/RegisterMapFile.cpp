/*
 * Reads and writes coprocessor register maps as text, turning register and pause lines into map
 * entries. Reading goes from ReadMapFile to ReadMap, which checks the header and hands the
 * following lines one by one to ReadLine, and from there to the number parsers or ReadPause. The
 * helpers work on views into the buffer of the current line, so no view may be kept once the next
 * line is read. Malformed content is reported by the log and a false result, file errors by an
 * exception. WriteMapFile builds the whole text in memory before writing it.
 */
#include "tools/diag/RegisterMapFile.h"

#include "core/FileException.h"
#include "core/LogFile.h"
#include "platform/Format.h"
#include "platform/TextFile.h"

#include <string_view>

namespace cpfmap {

namespace {

constexpr std::string_view kSleep = "% SLEEP ";
constexpr std::string_view kSpace = " \t\r\n\v\f";

// Gives a view into the caller's text, not a copy; text of nothing but white space gives an empty
// view.
std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

bool IsDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexDigit(char c)
{
    if (IsDecimalDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

enum class Number
{
    Ok,
    NotANumber,
    TooLarge // all digits, but beyond 32 bits
};

// Leaves value untouched on NotANumber and sets it to 0xFFFFFFFF on TooLarge.
Number ParseDecimal(std::string_view text, std::uint32_t& value)
{
    if (text.empty())
        return Number::NotANumber;
    std::uint64_t v = 0;
    bool tooLarge = false;
    for (char c : text) {
        if (!IsDecimalDigit(c))
            return Number::NotANumber;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Holding v at the 32-bit maximum keeps the 64-bit sum from overflowing on long input,
        // while the loop still looks for a non-digit: 4294967296 gives TooLarge, but 4294967296x
        // gives NotANumber.
        if (v > 0xFFFFFFFFu) {
            tooLarge = true;
            v = 0xFFFFFFFFu;
        }
    }
    value = static_cast<std::uint32_t>(v);
    return tooLarge ? Number::TooLarge : Number::Ok;
}

// Hexadecimal digits with an optional 0x prefix; more than 32 significant bits are refused.
bool ParseHex(std::string_view text, std::uint32_t& value)
{
    // A bare "0x" is too short to lose its prefix and then fails on the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return false;
    std::uint64_t v = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return false;
        v = (v << 4) | static_cast<std::uint64_t>(digit);
        // Leading zeros do not count against the limit: 000000001 gives 1, while 100000000 is
        // refused at its ninth digit.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// Has no result to return, because a bad pause is skipped and does not end the reading.
void ReadPause(std::string_view rest, int line, CRegisterMap& map)
{
    std::uint32_t ms = 0;
    if (ParseDecimal(Trim(rest), ms) != Number::Ok) {
        LogPrintf("[1233] Ignoring line %d: unexpected sleep time text", line);
        return;
    }
    if (ms < kMinPause_ms || ms > kMaxPause_ms) {
        LogPrintf("[1233] Ignoring line %d: sleep time %u ms out of range min %u max %u", line, ms,
                  kMinPause_ms, kMaxPause_ms);
        return;
    }
    map.push_back({CAddressValue::kPause, ms});
}

// One line after the header; false ends the reading with failure.
bool ReadLine(std::string_view text, int line, CRegisterMap& map)
{
    // The line is not trimmed yet, so a percent sign marks a comment in the first column alone.
    // kSleep ends in a space, so "% SLEEP" with nothing behind it is an ordinary comment.
    if (!text.empty() && text[0] == '%') {
        if (text.substr(0, kSleep.size()) == kSleep)
            ReadPause(text.substr(kSleep.size()), line, map);
        return true;
    }
    text = Trim(text);
    if (text.empty())
        return true;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        LogPrintf("[1226] Missing colon at line %d", line);
        return false;
    }
    // Whatever follows this semicolon is ignored: "16 : 0xAB ; note" gives address 16 and value
    // 0xAB.
    const std::size_t semicolon = text.find(';', colon + 1);
    if (semicolon == std::string_view::npos) {
        LogPrintf("[1227] Missing semi-colon at line %d", line);
        return false;
    }
    const std::string_view addressText = Trim(text.substr(0, colon));
    if (addressText.empty()) {
        LogPrintf("[1228] Missing address text at line %d", line);
        return false;
    }
    std::uint32_t address = 0;
    const Number parsed = ParseDecimal(addressText, address);
    if (parsed == Number::NotANumber) {
        LogPrintf("[1229] Unexpected text in address at line %d", line);
        return false;
    }
    if (parsed == Number::TooLarge || address >= kRegisterCount) {
        LogPrintf("[1230] Invalid address at line %d", line);
        return false;
    }
    const std::string_view valueText = Trim(text.substr(colon + 1, semicolon - colon - 1));
    if (valueText.empty()) {
        LogPrintf("[1231] Missing value text at line %d", line);
        return false;
    }
    std::uint32_t value = 0;
    if (!ParseHex(valueText, value)) {
        LogPrintf("[1232] Unexpected value text at line %d", line);
        return false;
    }
    map.push_back({address, value});
    return true;
}

[[noreturn]] void ThrowFileError(const platform::TextFile& file, const std::filesystem::path& path)
{
    const int error = file.Error();
    throw CFileException(CFileException::CauseFromErrno(error), error, path);
}

} // namespace

bool ReadMap(platform::TextFile& file, CRegisterMap& map)
{
    map.clear();
    std::string text;
    if (!file.ReadLine(text)) {
        // A false ReadLine can mean the end of the file or a failure, and Error tells them apart.
        // An empty file goes on with empty text and fails the header check.
        if (file.Error())
            ThrowFileError(file, file.Path());
        text.clear();
    }
    if (text != kHeader) {
        LogPrintf("[1225] Unexpected header at line 1");
        return false;
    }
    for (int line = 2;; ++line) {
        if (!file.ReadLine(text)) {
            if (file.Error())
                ThrowFileError(file, file.Path());
            return true;
        }
        // Entries read before a bad line stay in the map, so its content counts only when the
        // result is true.
        if (!ReadLine(text, line, map))
            return false;
    }
}

bool ReadMapFile(const std::filesystem::path& path, CRegisterMap& map)
{
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Read))
        ThrowFileError(file, path);
    return ReadMap(file, map);
}

// Address 16 with value 0xABCD gives "  16        :  0000ABCD  ;", which ReadLine can read back.
std::string RegisterLine(const CAddressValue& entry)
{
    return platform::Format("  %-5d     :  %08X  ;", static_cast<int>(entry.address), entry.value);
}

void WriteMapFile(const CRegisterMap& map, const std::filesystem::path& path)
{
    platform::TextFile file;
    if (!file.Open(path, platform::TextFile::Mode::Write))
        ThrowFileError(file, path);
    std::string text = std::string(kHeader) + "\n%\n% Addr(Dec) : Value(Hex) ;\n%\n";
    // A register line with its line feed takes 27 characters for addresses of up to five digits,
    // so 32 per entry spares the string from growing in the loop.
    text.reserve(text.size() + map.size() * 32);
    for (const CAddressValue& entry : map) {
        text += RegisterLine(entry);
        text += '\n';
    }
    // Close is part of the test, so an error that shows up only on closing is thrown too.
    if (!file.WriteString(text) || !file.Close())
        ThrowFileError(file, path);
}

} // namespace cpfmap
