// Feeds arbitrary bytes to the manual calibrator's settings reader as its file. A file it
// accepts is written back as the plugin writes it and must read back to the same text.
#include "plugins/Calprompt/Config.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile()
{
    static const int fd = memfd_create("calprompt-settings-fuzz", MFD_CLOEXEC);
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
    calprompt::CConfig config;
    config.Path = "/proc/self/fd/" + std::to_string(fd);
    if (!config.Read(nullptr))
        return 0;
    const std::string text = config.Text();
    std::string crlf;
    for (const char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    if (!Put(fd, crlf))
        return 0;
    calprompt::CConfig again;
    again.Path = config.Path;
    if (!again.Read(nullptr) || again.Text() != text)
        __builtin_trap();
    return 0;
}
