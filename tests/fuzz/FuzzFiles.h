#pragma once

// What the file readers' fuzz targets share: each input as one in-memory file that a reader
// opens by path like any file, and a log (with any file a target writes) in a temporary folder
// of its own, emptied now and then and removed at exit.
#include "core/LogFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace korvel::fuzz {

// The scratch folder; empty when it could not be made.
inline std::filesystem::path& ScratchFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// For LLVMFuzzerInitialize: the readers log every bad value, so their log goes to the scratch
// folder, never into the build tree.
inline void OpenScratchLog()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return;
    ScratchFolder() = pattern;
    CLogFile::Instance().Open(ScratchFolder(), std::string("fuzz"));
    std::atexit([] {
        CLogFile::Instance().Close();
        std::error_code ignored;
        std::filesystem::remove_all(ScratchFolder(), ignored);
    });
}

// Puts one input into the run's in-memory file and answers the path to read it by, or an empty
// path when it could not be written. Keeps the log small over a long run.
inline std::string InputFile(const std::uint8_t* data, std::size_t size)
{
    static const int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
    static unsigned runs = 0;
    if (++runs % 4096 == 0)
        CLogFile::Instance().Clear();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return {};
    return "/proc/self/fd/" + std::to_string(fd);
}

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace korvel::fuzz
