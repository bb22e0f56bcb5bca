#pragma once

#include "platform/Format.h"

#include <string>

// The log of the module the sample layout code runs in: the program's log, or, built into an
// acquisition plugin, the host's log function (the plugin defines SampleLogLine itself).
void SampleLogLine(const std::string& line);

template <class... A> void SampleLogPrintf(const char* format, const A&... args)
{
    SampleLogLine(platform::Format(format, args...));
}
