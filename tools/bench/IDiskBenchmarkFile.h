#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

// The work file of a disk benchmark: created new, written block by block, synchronised, closed
// and removed. Tests put a file of their own in its place to count writes or fail them.
class IDiskBenchmarkFile
{
public:
    virtual ~IDiskBenchmarkFile() = default;
    // Creates the file, new and not through a link; unbuffered writes when asked. False sets
    // Error().
    virtual bool Create(const std::filesystem::path& path, bool unbuffered) = 0;
    // The bytes written; fewer (with Error() set) on failure.
    virtual std::size_t Write(const void* data, std::size_t bytes) = 0;
    // Waits until the written bytes are on the disk.
    virtual bool Sync() = 0;
    virtual void Close() = 0;
    virtual int Error() const = 0;
};
