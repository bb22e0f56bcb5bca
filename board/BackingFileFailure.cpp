/*
 * Turns a failed step of a positioned file transfer into one numbered log line. The position steps
 * log the error code, with the offset for a read; the transfer steps also log how many bytes were
 * done and asked for.
 */
#include "board/BackingFileFailure.h"

#include "core/LogFile.h"

void ReportBackingFileFailure(BackingFileStep step, std::size_t done, std::size_t bytes, std::uint64_t offset,
                              int error)
{
    switch (step) {
    case BackingFileStep::ReadPosition:
        LogPrintf("[708] SetFilePointer failed %I64d -- %d", offset, error);
        break;
    case BackingFileStep::Read:
        LogPrintf("[709] ReadFile %lu of %lu bytes at %I64d -- %lu", done, bytes, offset,
                  static_cast<std::uint32_t>(error));
        break;
    case BackingFileStep::WritePosition:
        LogPrintf("[710] SetFilePointer failed -- %d", error);
        break;
    case BackingFileStep::Write:
        LogPrintf("[711] WriteFile wrote %lu of %lu bytes -- %lu", done, bytes, static_cast<std::uint32_t>(error));
        break;
    }
}
