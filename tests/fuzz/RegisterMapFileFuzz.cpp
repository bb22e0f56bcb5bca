// Feeds arbitrary bytes to the coprocessor register map reader. A map that reads must hold only
// registers in range and pauses of 1 to 9999 ms, and must write and read back the same.
#include "core/FileException.h"
#include "core/LogFile.h"
#include "tools/diag/RegisterMapFile.h"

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
    static const int fd = memfd_create("cpf-map-fuzz", MFD_CLOEXEC);
    return fd;
}

std::filesystem::path g_folder;

void RemoveFolder()
{
    CLogFile::Instance().Close();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

} // namespace

// The reader logs every refused line: keep that log, and the file written back, out of the build tree.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        g_folder = pattern;
        CLogFile::Instance().Open(g_folder, std::string("fuzz"));
        std::atexit(RemoveFolder);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static unsigned runs = 0;
    if (++runs % 4096 == 0)
        CLogFile::Instance().Clear();
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    CRegisterMap map;
    try {
        if (!cpfmap::ReadMapFile("/proc/self/fd/" + std::to_string(fd), map))
            return 0;
    } catch (const CFileException&) {
        return 0;
    }
    CRegisterMap registers;
    for (const CAddressValue& entry : map) {
        if (entry.IsPause()) {
            if (entry.value < cpfmap::kMinPause_ms || entry.value > cpfmap::kMaxPause_ms)
                __builtin_trap();
        } else if (entry.address >= cpfmap::kRegisterCount) {
            __builtin_trap();
        } else {
            registers.push_back(entry);
        }
    }
    if (g_folder.empty())
        return 0;
    const std::filesystem::path copy = g_folder / "map.txt";
    CRegisterMap back;
    try {
        cpfmap::WriteMapFile(registers, copy);
        if (!cpfmap::ReadMapFile(copy, back) || back != registers)
            __builtin_trap();
    } catch (const CFileException&) {
        return 0;
    }
    return 0;
}
