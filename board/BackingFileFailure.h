#pragma once

#include <cstddef>
#include <cstdint>

// A failed positioned read or write of a capture's backing file, reported by the sample layout
// code to the module it runs in: the program logs its own numbered lines (BackingFileFailure.cpp),
// an acquisition plugin, which builds the layout code in, logs its own through the host.
enum class BackingFileStep
{
    ReadPosition,  // the offset and count lie outside the file's range
    Read,          // fewer bytes read than asked
    WritePosition, // as ReadPosition, for a write
    Write,         // fewer bytes written than asked
};

void ReportBackingFileFailure(BackingFileStep step, std::size_t done, std::size_t bytes, std::uint64_t offset,
                              int error);
