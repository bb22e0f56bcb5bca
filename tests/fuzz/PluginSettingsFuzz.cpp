// Feeds arbitrary bytes to the acquisition plugins' settings reader as a file, through tables of
// every kind of row (the capture dump's and the accumulator's shapes), and writes back what it
// read: a file that was accepted must read back to the same record.
#include "plugins/common/PluginSettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Record
{
    std::int32_t flag = 0;
    std::uint32_t count = 0;
    std::int32_t mode = 0;
    std::int32_t kept = 0;
    std::string folder;
    std::int32_t format = 0;
};
using Field = CPluginSettingsField<Record>;
const Field kTable[] = {
    Field::Int("SaveAllSamples", &Record::flag).Range(0, 1).Or(0).Flag(),
    Field::AutoBase("SampleCount", &Record::count).Or(16),
    Field::Int("DisplayMode", &Record::mode).Range(0, 2).Or(2),
    Field::Int("RecordsBetweenDisplayUpdates", &Record::kept).Range(0, 2147483647).Kept(),
    Field::Text("Directory", &Record::folder).Range(1, 260).OrUserDataFolder(),
    Field::Int("FileFormat", &Record::format).Range(0, 3).Or(2),
};

int MemoryFile()
{
    static const int fd = memfd_create("plugin-settings-fuzz", MFD_CLOEXEC);
    return fd;
}

bool Same(const Record& a, const Record& b)
{
    return a.flag == b.flag && a.count == b.count && a.mode == b.mode && a.kept == b.kept &&
           a.folder == b.folder && a.format == b.format;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::filesystem::path path = "/proc/self/fd/" + std::to_string(fd);
    for (const char* name : {"Plugin", "Sumstack"}) {
        Record record;
        if (!CPluginSettingsFile::Read<Record>(path, name, kTable, record, "/user/"))
            continue;
        // What was accepted is written as the writer writes it and must read back the same.
        const std::string text = CPluginSettingsFile::Text<Record>(name, kTable, record);
        if (record.folder.find('\n') != std::string::npos)
            continue; // a line feed inside the value ends the line on reading
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        if (ftruncate(fd, 0) != 0 || pwrite(fd, crlf.data(), crlf.size(), 0) != static_cast<ssize_t>(crlf.size()))
            return 0;
        Record again;
        if (!CPluginSettingsFile::Read<Record>(path, name, kTable, again, "/user/") || !Same(record, again))
            __builtin_trap();
    }
    return 0;
}
