/*
 * Loads and stores the manual calibrator's settings as lines of a key, a comma and a value. Read
 * and Text both walk the same two tables for the limits and the identity, so the table order is
 * the file order. Read takes the lines strictly in sequence: the header, limits and identity are
 * required, while the offset, dates and prompt flag have defaults. A new line therefore has to be
 * added to both methods at the same place.
 */
#include "plugins/Calprompt/Config.h"

#include "kvx/CalibratorDate.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"
#include "platform/TextFile.h"
#include "platform/WinParse.h"

#include <algorithm>
#include <cstdarg>
#include <string_view>
#include <system_error>

namespace calprompt {

// The host's function takes a va_list, so the arguments are passed on unformatted and must match
// the format.
void LogError(CALIBRATOR_LOG_FUNCTION log, const char* format, ...)
{
    if (!log)
        return;
    std::va_list args;
    va_start(args, format);
    log(format, args);
    va_end(args);
}

namespace {

// The reader's line pieces, in characters: as the file was always read, a longer line comes
// in pieces and the next step sees its rest.
constexpr std::size_t kShortLine = 127; // section, version, date and flag lines
constexpr std::size_t kNumberLine = 255;
constexpr std::size_t kTextLine = 259;

// Ties a key to the member it fills. The bounds are inclusive and are applied on reading only.
struct NumberRow
{
    const char* key;
    double CConfig::*member;
    double low, high;
};
// In file order.
constexpr NumberRow kNumbers[] = {
    {"MinFrequency_hz", &CConfig::MinFrequency, 0.0, 1e12},
    {"MaxFrequency_hz", &CConfig::MaxFrequency, 0.0, 1e12},
    {"MinAmplitude_Vpp", &CConfig::MinAmplitude, 0.0, 100.0},
    {"MaxAmplitude_Vpp", &CConfig::MaxAmplitude, 0.0, 100.0},
    {"MinLevel_volts", &CConfig::MinLevel, -100.0, 100.0},
    {"MaxLevel_volts", &CConfig::MaxLevel, -100.0, 100.0},
    {"MinTrigger_volts", &CConfig::MinTrigger, -100.0, 100.0},
    {"MaxTrigger_volts", &CConfig::MaxTrigger, -100.0, 100.0},
};

// Like NumberRow, but for free text, where only the key and a comma are checked.
struct TextRow
{
    const char* key;
    std::string CConfig::*member;
};
constexpr TextRow kTexts[] = {
    {"Manufacturer", &CConfig::Manufacturer},
    {"Model", &CConfig::Model},
    {"SerialNumber", &CConfig::SerialNumber},
};

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "<key>, <number>": the key, a comma, blanks, a number in C form within the bounds.
bool ScanNumber(std::string_view line, std::string_view key, double low, double high, double& value)
{
    // The size test comes before the index, since a line may consist of the key alone.
    if (!StartsWith(line, key) || line.size() <= key.size() || line[key.size()] != ',')
        return false;
    std::size_t consumed = 0;
    const double v = platform::ParseDouble(line.substr(key.size() + 1), &consumed);
    // The negated form also refuses a NaN, for which both comparisons are false. The output is set
    // only after this test, so a failed scan leaves the caller's value alone.
    if (consumed == 0 || !(v >= low && v <= high))
        return false;
    value = v;
    return true;
}

// The month indexes the table, so the caller must have checked that it is 1 to 12. February has 29
// days in 2000 and 28 in 1900.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Removing more than the view holds is undefined, hence the clamp.
void SkipParsed(std::string_view& text, std::size_t used)
{
    text.remove_prefix(std::min(used, text.size()));
}

// Drops one character whatever it is, so the parts of a date need not be separated by a slash.
void SkipSeparator(std::string_view& text)
{
    if (!text.empty())
        text.remove_prefix(1);
}

std::string DateText(CALIBRATOR_DATE date)
{
    const CalibratorDateParts d = CalibratorUnpackDate(date);
    return platform::Format("%d/%u/%u", d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
}

} // namespace

CALIBRATOR_DATE CConfig::ParseDate(std::string_view text)
{
    std::size_t used = 0;
    const auto year = static_cast<std::int16_t>(platform::ParseLong(text, 0, &used));
    SkipParsed(text, used);
    SkipSeparator(text);
    // The fixed base 10 lets "08" and "09" count as eight and nine; an automatic base would take
    // the leading zero for octal.
    const auto month = static_cast<std::uint8_t>(platform::ParseULong(text, 10, &used));
    SkipParsed(text, used);
    SkipSeparator(text);
    const auto day = static_cast<std::uint8_t>(platform::ParseULong(text, 10, &used));
    // The month is tested before DaysInMonth uses it. 2024/2/29 passes, while 2023/2/29 gives 0
    // because that February has 28 days.
    if (year == -32768 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return 0;
    return CalibratorPackDate(year, month, day);
}

bool CConfig::Read(CALIBRATOR_LOG_FUNCTION log)
{
    if (Path.empty())
        return false;
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined ends here as a
    // missing file does.
    if (!std::filesystem::exists(Path, ec))
        return false;
    const auto fail = [&](int error) {
        LogError(log, "Error: Read \"%s\" failed -- %d", Path.string().c_str(), error);
        return false;
    };
    if (const int error = platform::CheckWholeFileRead(Path, platform::kMaxSettingsFileBytes))
        return fail(error);
    platform::TextFile file(Path, platform::TextFile::Mode::Read);
    if (!file.IsOpen())
        return fail(file.Error());
    std::string line;
    // Empties the line when nothing more can be read, so the text of the previous line cannot be
    // taken for the next one.
    const auto next = [&](std::size_t maxChars) {
        if (file.ReadLinePart(line, maxChars))
            return true;
        line.clear();
        return false;
    };

    if (!next(kShortLine) || !StartsWith(line, "[ManualCalibrator]"))
        return fail(file.Error());
    // The number starts after the 12 characters of "FileVersion,"; a file of another version is
    // refused before any member changes.
    if (!next(kShortLine) || !StartsWith(line, "FileVersion,") ||
        platform::ParseLong(std::string_view(line).substr(12)) != 3)
        return fail(file.Error());
    if (!next(kShortLine))
        return fail(file.Error());
    if (!next(kShortLine) || !StartsWith(line, "[Options]"))
        return fail(file.Error());
    for (const NumberRow& row : kNumbers) {
        if (!next(kNumberLine) || !ScanNumber(line, row.key, row.low, row.high, this->*row.member))
            return fail(file.Error());
    }
    for (const TextRow& row : kTexts) {
        if (!next(kTextLine) || !StartsWith(line, row.key))
            return fail(file.Error());
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos)
            return fail(file.Error());
        // The value starts after the comma and its blank.
        std::string value = line.substr(std::min(comma + 2, line.size()));
        // A line end left in the value would split the entry over two lines when Text writes it
        // back.
        std::erase(value, '\n');
        this->*row.member = std::move(value);
    }

    // The optional lines: each takes one line and falls back to its default when that line is
    // not its own, so the ones after a missing line fall back too.
    Offset = 0.0;
    // The result can be ignored because a failed scan leaves the 0.0 set above.
    if (next(kNumberLine))
        ScanNumber(line, "Offset_volts", -100.0, 100.0, Offset);
    for (CALIBRATOR_DATE* date : {&LastCalDate, &NextCalDate}) {
        const std::string_view key = date == &LastCalDate ? "LastCalDate" : "NextCalDate";
        *date = 0;
        // A line longer than the key keeps the start position within the string; with just one
        // character more, an empty text is parsed.
        if (next(kShortLine) && StartsWith(line, key) && line.size() > key.size())
            *date = ParseDate(std::string_view(line).substr(key.size() + 1));
    }
    NoPrompt = 0;
    if (next(kShortLine) && StartsWith(line, "NoPrompt,")) {
        std::size_t used = 0;
        const std::int32_t flag = platform::ParseLong(std::string_view(line).substr(9), 10, &used);
        // The used count tells a written 0 from a line without a number. Other values, such as 2,
        // leave the flag at 0.
        if (used > 0 && (flag == 0 || flag == 1))
            NoPrompt = flag;
    }
    return true;
}

std::string CConfig::Text() const
{
    std::string text = "[ManualCalibrator]\nFileVersion, 3\n\n[Options]\n";
    // %g keeps six significant digits, so 1234567 is written as 1.23457e+06 and read back as
    // 1234570.
    for (const NumberRow& row : kNumbers)
        platform::FormatTo(text, "%s, %g\n", row.key, this->*row.member);
    for (const TextRow& row : kTexts)
        platform::FormatTo(text, "%s, %s\n", row.key, this->*row.member);
    platform::FormatTo(text, "Offset_volts, %g\n", Offset);
    platform::FormatTo(text, "LastCalDate, %s\n", DateText(LastCalDate));
    platform::FormatTo(text, "NextCalDate, %s\n", DateText(NextCalDate));
    platform::FormatTo(text, "NoPrompt, %d\n\n", NoPrompt);
    return text;
}

bool CConfig::Write(CALIBRATOR_LOG_FUNCTION log) const
{
    if (Path.empty())
        return false;
    const platform::ReplaceFileResult result = platform::ReplaceFileText(Path, Text());
    if (result.ok)
        return true;
    LogError(log, "Error: Write \"%s\" failed - %d", Path.string().c_str(), result.error);
    // The replacement can fail and also leave its temporary file behind, so that second error gets
    // its own message.
    if (result.cleanupFailed)
        LogError(log, "Error: Delete \"%s\" failed - %d", Path.string().c_str(), result.cleanupError);
    return false;
}

} // namespace calprompt
