/*
 * Turns two register words, or the local clock, into a date with a validity flag, and formats it
 * as text. The registers are printed as hex and the digits read back as decimal, which undoes
 * their BCD coding. Text depends on the valid flag that the two factories set.
 */
#include "tools/diag/CpfBuildDate.h"

#include "core/LogFile.h"
#include "platform/Format.h"

#include <chrono>
#include <ctime>

namespace {

// The leading decimal digits of the text as a number (0 without any).
int LeadingDecimal(const std::string& text)
{
    // Reading stops at the first hex letter, so "1A" gives 1 and "A1" gives 0.
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

CCpfBuildDate CCpfBuildDate::FromRegisters(std::uint32_t reg2, std::uint32_t reg3)
{
    CCpfBuildDate date;
    // 0x2021 prints as "2021" and reads back as the year 2021; the mask drops the upper half of
    // the register.
    date.year = LeadingDecimal(platform::Format("%04X", reg2 & 0xFFFFu));
    // The zero padding keeps each field at its place: 0x07151430 gives month 7, day 15, 14:30.
    const std::string digits = platform::Format("%08X", reg3);
    date.month = LeadingDecimal(digits.substr(0, 2));
    date.day = LeadingDecimal(digits.substr(2, 2));
    date.hour = LeadingDecimal(digits.substr(4, 2));
    date.minute = LeadingDecimal(digits.substr(6, 2));
    if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 || date.hour > 23 ||
        date.minute > 59 || date.year < 1900) {
        LogPrintf("[1234] Error: Invalid CPF date %s", digits);
        return {};
    }
    const std::chrono::year_month_day ymd{std::chrono::year{date.year},
                                          std::chrono::month{static_cast<unsigned>(date.month)},
                                          std::chrono::day{static_cast<unsigned>(date.day)}};
    // The range test above lets 30 February through; ok() knows the month lengths and leap years.
    // The fields stay filled even when valid ends up false.
    date.valid = ymd.ok();
    return date;
}

CCpfBuildDate CCpfBuildDate::Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CCpfBuildDate date;
    date.year = local.tm_year + 1900;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    date.hour = local.tm_hour;
    date.minute = local.tm_min;
    date.second = local.tm_sec;
    date.valid = true;
    return date;
}

std::string CCpfBuildDate::Text() const
{
    if (!valid)
        return "Invalid date";
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies.
    t.tm_isdst = -1;
    std::mktime(&t); // fills the weekday
    char text[128];
    // strftime returns 0 when the text does not fit, which gives an empty string.
    const std::size_t n = std::strftime(text, sizeof text, "%c", &t);
    return std::string(text, n);
}
