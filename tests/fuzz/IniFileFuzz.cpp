// Feeds arbitrary bytes to the ini reader as a file and asks every section typed questions.
#include "core/IniFile.h"
#include "core/LogFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One in-memory file for the whole run; the reader opens it by its /proc path like any file.
int MemoryFile()
{
    static const int fd = memfd_create("ini-fuzz", MFD_CLOEXEC);
    return fd;
}

std::filesystem::path g_logFolder;

void RemoveLogFolder()
{
    CLogFile::Instance().Close();
    std::error_code ignored;
    std::filesystem::remove_all(g_logFolder, ignored);
}

} // namespace

// The getters log every bad value: keep that log out of the build tree and small.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        g_logFolder = pattern;
        CLogFile::Instance().Open(g_logFolder, std::string("fuzz"));
        std::atexit(RemoveLogFolder);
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
    CIniFile ini;
    if (!ini.Load("/proc/self/fd/" + std::to_string(fd), false))
        return 0;
    for (const auto& section : ini.Sections()) {
        if (ini.FindSection(section->Name()) != section.get())
            __builtin_trap(); // the first section of a name is the only one
        // The keys are unknown here: ask for the ones the settings files use most, and for
        // the section name itself, which often appears as a key in fuzzed input.
        for (const std::string& key : {std::string("FileVersion"), std::string("Gain"), section->Name()}) {
            std::string text;
            section->GetString(key, text);
            std::int32_t ints[3] = {};
            section->GetInts(key, ints, -5, 5);
            std::uint32_t uints[2] = {};
            section->GetULongs(key, uints, 0, 0);
            double doubles[2] = {};
            section->GetDoubles(key, doubles, -1, 1);
            std::int32_t value = 0;
            section->GetImpedance(key, value);
            section->GetInputRange(key, "Gain", value);
        }
    }
    return 0;
}
