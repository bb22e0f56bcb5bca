/*
 * Hands each line to LogPrintf as an argument, so percent signs in it stay text.
 */
#include "board/SampleLog.h"

#include "core/LogFile.h"

void SampleLogLine(const std::string& line)
{
    LogPrintf("%s", line);
}
