// Feeds arbitrary bytes to the settings-file and recent-files readers. A settings file that
// loads must save and load again into the same text.
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/LogFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile()
{
    static const int fd = memfd_create("config-fuzz", MFD_CLOEXEC);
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

// The readers log every bad value: keep the log, and the files saved, in a folder of our own.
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
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A work folder named by the input would be created on this machine.
    if (g_folder.empty() || text.find("TempFolder") != std::string_view::npos)
        return 0;
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    CConfigList list;
    list.Load(path);
    if (list.Entries().size() > CConfigList::kMaxEntries)
        __builtin_trap();

    static const auto config = std::make_unique<CConfig>();
    if (!config->Load(path))
        return 0;
    const auto first = g_folder / "first.ini";
    const auto second = g_folder / "second.ini";
    if (!config->Save(first))
        return 0;
    const auto reread = std::make_unique<CConfig>();
    if (!reread->Load(first) || !reread->Save(second) || ReadAll(first) != ReadAll(second))
        __builtin_trap(); // a file the program wrote must read back as written
    return 0;
}
