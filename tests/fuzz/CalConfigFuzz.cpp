// Feeds arbitrary bytes to the calibration settings reader and the identity reader. Settings
// that read must write and read again into the same text.
#include "calibration/wizard/CalConfig.h"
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

namespace {

int MemoryFile()
{
    static const int fd = memfd_create("calconfig-fuzz", MFD_CLOEXEC);
    return fd;
}

std::filesystem::path g_folder;

void RemoveFolder()
{
    CLogFile::Instance().Close();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The readers log every bad value: keep the log, and the files written, in a folder of our own.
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
    if (g_folder.empty() || fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CCalConfig identity;
    identity.ReadIdentity(path);

    CCalConfig config;
    if (!config.Read(path))
        return 0;
    for (std::int32_t p = -1; p <= kCalTaskCount; ++p)
        if (!IsCalTaskSelected(0xFFFFFFFFu, config.GetTaskOrderItem(p)) && config.GetTaskOrderItem(p) != 0)
            __builtin_trap(); // the reader keeps only kinds in the order
    const auto first = g_folder / "first.ini";
    const auto second = g_folder / "second.ini";
    if (!config.Write(first))
        return 0;
    CCalConfig reread;
    if (!reread.Read(first) || !reread.Write(second) || ReadAll(first) != ReadAll(second))
        __builtin_trap(); // a file the program wrote must read back as written
    return 0;
}
