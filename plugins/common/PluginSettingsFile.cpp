/*
 * Reads the settings file strictly forward, one line per call, and turns the text after a key into
 * a checked value. The position in the TextFile is the only state between calls, so ReadHeader
 * comes first and the keys follow in file order; a line that fails is consumed all the same and
 * cannot be tried again with another key. Each value reader checks the key, converts the rest and
 * stores the result last. The integer parsers report no errors: they give 0 without digits and a
 * limit on overflow, so the readers' range checks do the rejecting.
 */
#include "plugins/common/PluginSettingsFile.h"

#include <charconv>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr stops at the end of text, so a text shorter than prefix compares unequal instead of
    // failing.
    return text.substr(0, prefix.size()) == prefix;
}

// The next line as fgets gives it, its line feed kept when it fits.
bool NextLine(platform::TextFile& file, std::string& line, std::size_t maxChars)
{
    return file.ReadLinePart(line, maxChars);
}

// Skips the blanks and the sign in front of a number; true for a minus sign.
bool SkipBlanksAndSign(std::string_view text, std::size_t& i)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // At most one sign is taken, and i is left on the character after it.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        return text[i++] == '-';
    return false;
}

// Digits of base from text[i] on into 32 bits: too large a number gives 4294967295, a minus
// sign wraps round.
std::uint32_t ParseDigits(std::string_view text, std::size_t i, int base, bool negative)
{
    std::uint64_t magnitude = 0;
    // Without a digit from_chars leaves magnitude at 0, and that is the result.
    const auto [ptr, error] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude, base);
    (void)ptr;
    // Overflow of 64 bits leaves magnitude untouched, so the error has to be tested as well as the
    // size. The limit comes before the sign: "-4294967296" also gives 4294967295.
    if (error == std::errc::result_out_of_range || magnitude > UINT32_MAX)
        return UINT32_MAX;
    const auto v = static_cast<std::uint32_t>(magnitude);
    // "-1" becomes 4294967295.
    return negative ? static_cast<std::uint32_t>(0u - v) : v;
}

} // namespace

std::filesystem::path CPluginSettingsFile::PathIn(const std::string& userDataFolder, std::string_view name)
{
    std::string path = userDataFolder;
    // "/home/u" and "Voltwatch" give "/home/u/Plugins/Voltwatch.ini"; an empty folder gives the
    // relative path "Plugins/Voltwatch.ini".
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += "Plugins/";
    path += name;
    path += ".ini";
    return path;
}

std::string CPluginSettingsFile::HeaderText(std::string_view name)
{
    return platform::Format("[%s.ini]\nFileVersion, 1\n\n[Preferences]\n", name);
}

bool CPluginSettingsFile::ReadHeader(platform::TextFile& file, std::string_view name)
{
    std::string line;
    const std::string header = platform::Format("[%s.ini]", name);
    // Only the start of the line is compared, so the line end and anything else after the bracket
    // do not matter.
    if (!NextLine(file, line, kLineChars) || !StartsWith(line, header))
        return false;
    constexpr std::string_view version = "FileVersion,";
    if (!NextLine(file, line, kLineChars) || !StartsWith(line, version) ||
        ParseInt(std::string_view(line).substr(version.size())) != 1)
        return false;
    // The separating line must exist, but its content is not looked at.
    if (!NextLine(file, line, kLineChars))
        return false;
    return ExpectLine(file, "[Preferences]");
}

bool CPluginSettingsFile::ExpectLine(platform::TextFile& file, std::string_view text)
{
    std::string line;
    return NextLine(file, line, kLineChars) && StartsWith(line, text);
}

bool CPluginSettingsFile::ReadIntLine(platform::TextFile& file, std::string_view key, std::int32_t& value,
                                      std::int64_t min, std::int64_t max)
{
    std::string line;
    if (!NextLine(file, line, kLineChars) || !StartsWith(line, key))
        return false;
    // ParseInt has already held the number to 32 bits, so 3000000000 is compared as 2147483647; a
    // value without digits is compared as 0.
    const std::int32_t v = ParseInt(std::string_view(line).substr(key.size()));
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

bool CPluginSettingsFile::ReadAutoBaseLine(platform::TextFile& file, std::string_view key, std::uint32_t& value)
{
    std::string line;
    if (!NextLine(file, line, kLineChars) || !StartsWith(line, key))
        return false;
    value = ParseAutoBase(std::string_view(line).substr(key.size()));
    return true;
}

bool CPluginSettingsFile::ReadTextLine(platform::TextFile& file, std::string_view key, std::string& value,
                                       std::size_t min, std::size_t max)
{
    std::string line;
    if (!NextLine(file, line, kTextLineChars) || !StartsWith(line, key))
        return false;
    // The key ends in the comma, so one more character skips the blank: "Name, abc" gives "abc". A
    // line with nothing beyond that gives an empty text; the size test also keeps substr from
    // throwing when the line ends at the comma.
    std::string text = line.size() > key.size() + 1 ? line.substr(key.size() + 1) : std::string();
    const std::size_t feed = text.rfind('\n');
    // A line cut at the length limit has no line feed and keeps all its characters.
    if (feed != std::string::npos)
        text.resize(feed);
    // The length is counted in bytes, so a non-ASCII UTF-8 character counts more than once.
    if (text.size() < min || text.size() > max)
        return false;
    value = std::move(text);
    return true;
}

std::int32_t CPluginSettingsFile::ParseInt(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    std::uint64_t magnitude = 0;
    const auto [ptr, error] = std::from_chars(text.data() + i, text.data() + end, magnitude);
    (void)ptr;
    // from_chars leaves magnitude at 0 when the digits overflow 64 bits; the largest value makes
    // the limits below apply.
    if (error == std::errc::result_out_of_range)
        magnitude = UINT64_MAX;
    // 0x80000000 does not fit a positive int32, so it is answered before the cast and the
    // negation.
    if (negative)
        return magnitude >= 0x80000000ull ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
    return magnitude > 0x7FFFFFFFull ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

std::uint32_t CPluginSettingsFile::ParseAutoBase(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    int base = 10;
    // The prefix counts only with a hexadecimal digit behind it: "0x1F" gives 31, while "0xg"
    // falls to the octal branch and gives 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && isHex(text[i + 2])) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        // The zero is not skipped, as it is a valid octal digit: "010" gives 8 and "0" alone still
        // gives 0.
        base = 8;
    }
    return ParseDigits(text, i, base, negative);
}

std::uint32_t CPluginSettingsFile::ParseUInt(std::string_view text)
{
    std::size_t i = 0;
    const bool negative = SkipBlanksAndSign(text, i);
    return ParseDigits(text, i, 10, negative);
}

bool CPluginSettingsFile::ReadUIntLine(platform::TextFile& file, std::string_view key, std::uint32_t& value,
                                       std::uint32_t min, std::uint32_t max)
{
    std::string line;
    if (!NextLine(file, line, kLineChars) || !StartsWith(line, key))
        return false;
    // The skipped character is not checked: with the key "Rate,", the line "Rate, 12" gives 12 but
    // "Rate,12" gives 2.
    const std::uint32_t v = ParseUInt(line.size() > key.size() + 1 ? std::string_view(line).substr(key.size() + 1)
                                                                   : std::string_view());
    // A minus sign has wrapped by now, so "-1" is compared as 4294967295 and fails under any
    // smaller max.
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

bool CPluginSettingsFile::ReadDoubleLine(platform::TextFile& file, std::string_view key, double& value, double min,
                                         double max)
{
    std::string line;
    if (!NextLine(file, line, kScanLineChars) || !StartsWith(line, key))
        return false;
    std::size_t i = key.size();
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // from_chars accepts a minus sign but no plus, so the plus is stepped over here.
    if (i < line.size() && line[i] == '+')
        ++i;
    double v = 0.0;
    const auto [ptr, error] = std::from_chars(line.data() + i, line.data() + line.size(), v);
    (void)ptr;
    // Unlike the integer parsers, a missing or unrepresentable number rejects the line.
    if (error != std::errc())
        return false;
    // Equal limits, as the table's Double entry has by default with 0 and 0, switch the range
    // check off.
    if (min < max && (v < min || v > max))
        return false;
    value = v;
    return true;
}

bool CPluginSettingsFile::ReadScanUIntLine(platform::TextFile& file, std::string_view key, std::uint32_t& value,
                                           std::uint32_t min, std::uint32_t max)
{
    std::string line;
    if (!NextLine(file, line, kScanLineChars) || !StartsWith(line, key))
        return false;
    std::size_t i = key.size();
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    // A second index looks past the sign, so that i still points at it and ParseUInt sees the
    // minus.
    std::size_t digit = i;
    if (digit < line.size() && (line[digit] == '+' || line[digit] == '-'))
        ++digit;
    // ParseUInt would turn an empty value into 0; this test rejects the line instead, also when a
    // blank follows the sign.
    if (digit >= line.size() || line[digit] < '0' || line[digit] > '9')
        return false;
    const std::uint32_t v = ParseUInt(std::string_view(line).substr(i));
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}
