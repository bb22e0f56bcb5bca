// Feeds arbitrary bytes to a capture buffer as a board's block of a text (".kvx") or binary
// (".kvb", plain or raw) capture file. For the binary forms the buffer's header comes from the
// input too, as the engine would set it from a lying file header. Whatever was accepted is then
// written back, averaged and unpacked, so that an accepted block cannot leave the buffer in a
// state that reaches past its memory.
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "platform/File.h"
#include "platform/Utf16TextFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t kBytesPerChannel = 4096;
constexpr int kRecords = 8;
constexpr std::uint32_t kWindowBytes = 256; // the sample memory of a file-backed buffer

int MemoryFile(const char* name)
{
    return memfd_create(name, MFD_CLOEXEC);
}

std::string FdPath(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

std::filesystem::path g_folder;

void RemoveFolder()
{
    CLogFile::Instance().Close();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

// One buffer per shape, allocated once: channels 1..4, one block per channel or one single
// block, in memory or with a backing file and a small window.
CCaptureBuffer& Buffer(int channels, bool single, bool backed)
{
    static std::unique_ptr<CCaptureBuffer> buffers[4][2][2];
    auto& slot = buffers[channels - 1][single][backed];
    if (!slot) {
        CConfig& config = CConfig::Instance();
        config.LimitAllocPerChannel = backed;
        config.MaxAllocBytesPerChannel = kWindowBytes;
        config.DisableMemoryMappedFiles = true;
        slot = std::make_unique<CCaptureBuffer>();
        if (!slot->Allocate(channels, kBytesPerChannel, kRecords, 16, backed ? 1 : 0, single ? 1 : -1))
            std::abort();
    }
    return *slot;
}

struct Input
{
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t Byte()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    std::uint32_t Word()
    {
        std::uint32_t v = Byte();
        v |= static_cast<std::uint32_t>(Byte()) << 8;
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvel-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data())) {
        g_folder = pattern;
        setenv("TMPDIR", pattern.c_str(), 1);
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
    static const int in = MemoryFile("capture-block");
    static const int out = MemoryFile("capture-copy");
    if (in < 0 || out < 0)
        return 0;

    Input input{data, size};
    const std::uint8_t form = input.Byte() % 3; // text, binary, raw
    const std::uint8_t shape = input.Byte();
    const int channels = 1 + (shape & 3);
    const bool backed = shape & 4;
    const bool single = form != 0 && (shape & 8);
    CCaptureBuffer& b = Buffer(channels, single, backed);

    // The header a file would give; the text form overwrites what it reads.
    b.BitsPerSample = 16;
    b.BytesPerSample = 2;
    b.CodeShift = 0;
    b.SamplesPerSecond = 1e6;
    b.FileBacked = backed;
    b.StreamLayout = single;
    b.Flags = 0;
    b.SampleStride = 1;
    b.HeaderSamples = 0;
    b.SamplesPerRecord = 64;
    b.RecordsPerCapture = 4;
    b.EnabledChannelCount = channels;
    b.EnabledChannelMask = (1u << channels) - 1;
    for (int c = 0; c < channels; ++c)
        b.Channels[c].Disabled = 0;
    std::uint64_t blockOffset = 0;
    if (form != 0) {
        b.BytesPerSample = 1 + (input.Byte() & 1);
        b.SamplesPerRecord = input.Word() % 2048;
        b.RecordsPerCapture = input.Byte() % 16;
        b.Flags = (input.Word() & 0x7F) | (static_cast<std::uint32_t>(input.Byte() & 3) << 28);
        b.SampleStride = input.Byte() % 8;
        b.EnabledChannelCount = input.Byte() % 8;
        b.HeaderSamples = input.Byte() % 16;
        b.EnabledChannelMask = input.Byte();
        const std::uint8_t disabled = input.Byte();
        for (int c = 0; c < channels; ++c)
            b.Channels[c].Disabled = (disabled >> c) & 1;
        blockOffset = input.Word();
    }

    if (ftruncate(in, 0) != 0 || pwrite(in, input.data, input.size, 0) != static_cast<ssize_t>(input.size) ||
        ftruncate(out, 0) != 0)
        return 0;
    bool accepted = false;
    if (form == 0) {
        platform::Utf16TextFile file;
        if (!file.Open(FdPath(in), platform::Utf16TextFile::Mode::Read))
            return 0;
        int line = 0;
        accepted = b.ReadTextFile(file, line, nullptr);
    } else {
        platform::File file;
        if (!file.Open(FdPath(in), platform::FileAccess::Read, platform::FileCreation::OpenExisting))
            return 0;
        std::uint64_t offset = 0;
        accepted = form == 1 ? b.ReadBinaryFile(file, offset) : b.ReadRawFile(file, offset, blockOffset);
        if (accepted && offset > input.size)
            __builtin_trap(); // read past what the file holds
    }
    if (!accepted)
        return 0;

    if (form == 0) {
        platform::Utf16TextFile copy;
        if (copy.Open(FdPath(out), platform::Utf16TextFile::Mode::Write))
            b.WriteTextFile(copy, nullptr);
    } else {
        platform::File copy;
        if (copy.Open(FdPath(out), platform::FileAccess::Write, platform::FileCreation::OpenExisting)) {
            b.WriteBinaryFile(copy);
            b.WriteRawFile(copy);
        }
    }
    b.UnpackSamples();
    b.AverageRecords(2);
    return 0;
}
