#pragma once

#include "platform/File.h"

#include <cstdint>
#include <filesystem>

// Temporary work files: "KVX" + 8 hex digits + ".tmp" in the program's temp folder. Each is
// held under an advisory lock while open, so that the start-up clean-up of another running
// instance leaves it alone; its name goes when it is closed, and a crashed run's files are
// removed by the next clean-up.

// A new, empty file for reading and writing, extended to size bytes (file position at the
// end, as after setting the end of file) when size is not 0. On failure (logged) the file
// returned is not open.
platform::File CreateTempWorkFile(const std::filesystem::path& folder, std::uint64_t size);

// Deletes the "KVX*.tmp" files in folder that no running instance holds; each failure is
// logged ("[237] Unable to delete temp file '%s' -- %d") and the others still go. Returns the
// number deleted.
int RemoveLeftoverTempFiles(const std::filesystem::path& folder);

// The temporary-space probe: creates "KVX000.tmp" in folder and removes it again. False with
// errno set when the folder takes no file.
bool ProbeTempFolder(const std::filesystem::path& folder);
std::filesystem::path TempProbePath(const std::filesystem::path& folder);
