// The disk benchmark and the verification readers on the build disk, each beside dd in the same
// run. CDiskBenchmark::Run writes 256 MiB in 4 MiB blocks with DisableFileCache (unbuffered
// whole sectors, synchronised at the end) beside `dd oflag=direct conv=fdatasync` of the same
// size in the same folder; its wall time includes creating and deleting the file. The pulse
// measurement and the data verifier read a 1 GiB 16-bit capture file, made here in a temporary
// folder and dropped from the page cache before each pass, beside `dd iflag=direct` of it.
#include "board/CaptureFileHeader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "tools/bench/DataVerifier.h"
#include "tools/bench/DiskBenchmark.h"
#include "tools/bench/PmTask.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int32_t kBlock = 4 << 20;
constexpr std::int32_t kBlocks = 64; // 256 MiB
constexpr std::uint32_t kSamplesPerBuffer = 1 << 20;
constexpr std::uint32_t kBuffers = 512; // 1 GiB of 16-bit samples

// The benchmark's folder on the build disk; removed at exit.
const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::current_path() / "disk-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return std::filesystem::path();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs a command; its wall time in seconds, or a negative value when it failed.
double Timed(const std::string& command)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system((command + " 2>/dev/null").c_str());
    return rc == 0 ? Seconds(t0) : -1.0;
}

// Drops a file's pages from the page cache, so that the next read comes from the disk.
void DropCache(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The 1 GiB continuous capture file: one channel, a sine of 1024 samples a period.
const std::filesystem::path& CaptureFile()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path p = Folder() / "sine.kvb";
        CAPTURE_FILE_HEADER h{};
        std::memcpy(h.Magic, capture_file::kMagic, 4);
        h.HeaderSize = sizeof h;
        h.BitsPerSample = 16;
        h.BytesPerSample = 2;
        h.SamplesPerRecord = kSamplesPerBuffer;
        h.SamplesPerSecond = 100e6;
        h.SecondsPerRecord = kSamplesPerBuffer / 100e6;
        h.RecordsPerBoard = 1;
        h.Acquisitions = kBuffers;
        h.ChannelCount = 1;
        h.Flags = capture_file::FlagNoRecordInfo;
        CAPTURE_CHANNEL_HEADER c{};
        c.InputRangeVolts = 2;
        c.ProbeAttenuation = 1;
        std::vector<std::uint16_t> buffer(kSamplesPerBuffer);
        for (std::uint32_t i = 0; i < kSamplesPerBuffer; ++i)
            buffer[i] =
                static_cast<std::uint16_t>(32768 + 20000 * std::sin(2 * std::numbers::pi * i / 1024.0));
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f)
            return std::filesystem::path();
        bool ok = std::fwrite(&h, sizeof h, 1, f) == 1 && std::fwrite(&c, sizeof c, 1, f) == 1;
        for (std::uint32_t b = 0; ok && b < kBuffers; ++b)
            ok = std::fwrite(buffer.data(), 2, buffer.size(), f) == buffer.size();
        ok = std::fclose(f) == 0 && ok;
        return ok ? p : std::filesystem::path();
    }();
    return path;
}

void BM_DiskBenchmarkRun(benchmark::State& state)
{
    if (Folder().empty()) {
        state.SkipWithError("no folder");
        return;
    }
    CConfig::Instance().DisableFileCache = true;
    const double bytes = double(kBlock) * kBlocks;
    double floor = 0, wall = 0, reported = 0;
    for (auto _ : state) {
        const double dd = Timed("dd if=/dev/zero of=" + (Folder() / "dd.bin").string() +
                                " bs=4M count=64 oflag=direct conv=fdatasync");
        std::filesystem::remove(Folder() / "dd.bin");
        std::vector<CChartPoint> points;
        CDiskBenchmark run(Folder() / "work.bin", kBlock, kBlocks, nullptr, nullptr, &points, 1000, 0);
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = run.Run();
        wall += Seconds(t0);
        if (!ok || dd < 0) {
            state.SkipWithError(ok ? "dd failed" : "the run failed");
            return;
        }
        floor += dd;
        reported += run.ElapsedTime() / 1000.0;
    }
    const double n = double(state.iterations());
    state.counters["dd_MBps"] = bytes * n / floor / 1e6;
    state.counters["wall_MBps"] = bytes * n / wall / 1e6;
    state.counters["reported_MBps"] = reported > 0 ? bytes * n / reported / 1e6 : 0;
    state.counters["ratio"] = floor / wall;
}

// reader: 0 pulse measurement, 1 data verification.
void ReadFile(benchmark::State& state, int reader)
{
    const std::filesystem::path& file = CaptureFile();
    if (file.empty()) {
        state.SkipWithError("no capture file");
        return;
    }
    const double bytes = double(std::filesystem::file_size(file));
    double floor = 0, wall = 0;
    for (auto _ : state) {
        DropCache(file);
        const double dd = Timed("dd if=" + file.string() + " of=/dev/null bs=4M iflag=direct");
        DropCache(file);
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = false;
        if (reader == 0) {
            std::vector<CPmBin> bins;
            PM_RESULTS results;
            CPmTask task(file, nullptr, nullptr, 0, 0, &bins, &results);
            ok = task.Measure() == 1 && bins.size() == 1;
        } else {
            std::vector<DV_ENTRY> entries;
            DV_RESULTS results;
            CDataVerifier verifier;
            verifier.path = file;
            verifier.blockSize = 64 * 1024;
            verifier.entries = &entries;
            verifier.results = &results;
            ok = verifier.Run() == 1 && entries.empty();
        }
        wall += Seconds(t0);
        if (!ok || dd < 0) {
            state.SkipWithError(ok ? "dd failed" : "the reader failed");
            return;
        }
        floor += dd;
    }
    const double n = double(state.iterations());
    state.counters["dd_MBps"] = bytes * n / floor / 1e6;
    state.counters["MBps"] = bytes * n / wall / 1e6;
    state.counters["ratio"] = floor / wall;
}

void BM_PulseMeasurement(benchmark::State& state)
{
    ReadFile(state, 0);
}

void BM_DataVerifier(benchmark::State& state)
{
    ReadFile(state, 1);
}

BENCHMARK(BM_DiskBenchmarkRun)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseMeasurement)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataVerifier)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    CConfig::Instance() = CConfig();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
