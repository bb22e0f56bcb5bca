#pragma once

#include <cstdint>
#include <string>

// The build date of a coprocessor image from its registers 2 (low half: the year as four BCD
// digits) and 3 (month, day, hour and minute as two BCD digits each, from the top byte down).
struct CCpfBuildDate
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool valid = false;

    // Decodes the registers; a field out of range logs "[1234]" and gives an invalid date, as
    // does a day the month lacks.
    static CCpfBuildDate FromRegisters(std::uint32_t reg2, std::uint32_t reg3);
    // The local time now.
    static CCpfBuildDate Now();
    // The locale's date and time ("%c"); "Invalid date" when invalid.
    std::string Text() const;
};
