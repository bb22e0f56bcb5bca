#pragma once

#include <chrono>
#include <string>

// A moment as the user's locale writes a date and time (what "%c" gives): the short date and
// the time with seconds, without a time zone name. Any thread.
std::string LocaleDateTimeText(std::chrono::system_clock::time_point when);
