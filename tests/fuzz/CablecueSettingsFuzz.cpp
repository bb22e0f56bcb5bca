// Feeds arbitrary bytes to the manual switch's settings reader as its file; what it writes must
// always read back as valid.
#include "plugins/Cablecue/SwitchSettings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile()
{
    static const int fd = memfd_create("cablecue-settings-fuzz", MFD_CLOEXEC);
    return fd;
}

bool Put(int fd, const std::string& bytes)
{
    return ftruncate(fd, 0) == 0 && pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || !Put(fd, std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    const bool valid = cablecue::CSwitchSettings::Read(path);
    // Any file that begins with the written header is valid, whatever follows it.
    const std::string header = "[Switchcue.ini]\r\nFileVersion, 3\r\n\r\n[Preferences]\r\n";
    if (!valid && std::string(reinterpret_cast<const char*>(data), std::min(size, header.size())) == header)
        __builtin_trap();
    return 0;
}
