// Sequential write throughput of platform::File, unbuffered (O_DIRECT) and buffered, beside a
// plain write() loop, each ending with fsync so that every figure counts bytes on the disk.
// The file goes next to the benchmark program (the build folder, a real disk).
// KORVEL_BENCH_FILE_MB sets the file size (default 256).

#include "platform/AlignedBuffer.h"
#include "platform/File.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// Transfers under O_DIRECT need lengths in whole device blocks; 4 MiB is a multiple of 4096, the
// alignment of the buffer.
constexpr std::size_t kChunk = 4u << 20;

// atol gives 0 for text that is no number, so such text, zero and negative sizes all fall back to
// 256. A setting of 100 gives 104,857,600 bytes, which is 25 chunks.
std::size_t FileBytes()
{
    const char* text = std::getenv("KORVEL_BENCH_FILE_MB");
    const long mb = text ? std::atol(text) : 256;
    return static_cast<std::size_t>(mb > 0 ? mb : 256) << 20;
}

// Resolved through the running program's own link, so the working directory has no influence. This
// needs Linux's /proc, and read_symlink throws if the link can't be read.
std::filesystem::path BenchFile()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "file_write.tmp";
}

// Filled once and then shared by the raw and the File benchmarks, so they write the same bytes. i
// * 131 alone repeats every 256 bytes and would make all 4096-byte pages alike; adding i >> 12
// shifts each page by its number, so byte 0 of page 1 is 1 instead of 0.
platform::AlignedBuffer& Chunk()
{
    static platform::AlignedBuffer buffer = [] {
        platform::AlignedBuffer b(kChunk, 4096);
        for (std::size_t i = 0; i < kChunk; ++i)
            reinterpret_cast<unsigned char*>(b.Data())[i] = static_cast<unsigned char>(i * 131 + (i >> 12));
        return b;
    }();
    return buffer;
}

void RawWrite(benchmark::State& state)
{
    const auto path = BenchFile();
    const std::size_t total = FileBytes();
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("open failed");
            // SkipWithError only marks the run as failed and does not leave the loop, so the break
            // is what keeps an invalid descriptor from reaching write.
            break;
        }
        for (std::size_t done = 0; done < total; done += kChunk)
            if (write(fd, Chunk().Data(), kChunk) != static_cast<ssize_t>(kChunk))
                state.SkipWithError("write failed");
        fsync(fd);
        close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    std::filesystem::remove(path);
}

void FileWrite(benchmark::State& state, bool unbuffered)
{
    // The mode is set outside any File object, so it has to be in place before Open and is put
    // back to Auto at the end, or it would carry over into the next benchmark.
    platform::SetDirectIoMode(unbuffered ? platform::DirectIoMode::ForceDirect
                                         : platform::DirectIoMode::Auto);
    const auto path = BenchFile();
    const std::size_t total = FileBytes();
    for (auto _ : state) {
        platform::File file;
        if (!file.Open(path, platform::FileAccess::Write, platform::FileCreation::CreateAlways,
                       unbuffered ? platform::File::NoBuffering : platform::File::None)) {
            state.SkipWithError(std::strerror(file.LastError()));
            break;
        }
        for (std::size_t done = 0; done < total; done += kChunk)
            if (file.Write(Chunk().Data(), kChunk) != kChunk)
                state.SkipWithError(std::strerror(file.LastError()));
        file.Sync();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    std::filesystem::remove(path);
    platform::SetDirectIoMode(platform::DirectIoMode::Auto);
}

void FileBuffered(benchmark::State& state)
{
    FileWrite(state, false);
}

void FileDirect(benchmark::State& state)
{
    FileWrite(state, true);
}

} // namespace

// Three fixed iterations bound the data written, 768 MiB per benchmark at the default size. Real
// time is used because waiting for the disk costs hardly any CPU time.
BENCHMARK(RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FileBuffered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FileDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
