// Feeds arbitrary bytes to the DAC data file reader. Codes that read must fit their rows, and a
// file written from them must read back the same.
#include "core/FileException.h"
#include "tools/diag/DacDataFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile()
{
    static const int fd = memfd_create("dac-file-fuzz", MFD_CLOEXEC);
    return fd;
}

std::filesystem::path g_folder;

void RemoveFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// Type 32's rows: two widths.
const CDacRows kRows = CDacRows::FromBits(8, 18, 0x30000, 10);

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        g_folder = pattern;
        std::atexit(RemoveFolder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    dacfile::Codes codes;
    std::string error;
    try {
        if (!dacfile::ReadDacDataFile("/proc/self/fd/" + std::to_string(fd), kRows, codes, error)) {
            if (error.empty())
                __builtin_trap();
            return 0;
        }
    } catch (const CFileException&) {
        return 0;
    }
    dacfile::Codes full;
    for (int row = 0; row < CDacRows::kRows; ++row) {
        const auto& code = codes[static_cast<std::size_t>(row)];
        if (code && (row >= kRows.dacCount || *code < 0 || *code > kRows.RowMax(row)))
            __builtin_trap();
        if (row < kRows.dacCount)
            full[static_cast<std::size_t>(row)] = code.value_or(0);
    }
    if (g_folder.empty())
        return 0;
    const std::filesystem::path copy = g_folder / "dac.txt";
    dacfile::Codes back;
    try {
        dacfile::WriteDacDataFile(copy, kRows.dacCount, full);
        if (!dacfile::ReadDacDataFile(copy, kRows, back, error) || back != full)
            __builtin_trap();
    } catch (const CFileException&) {
        return 0;
    }
    return 0;
}
