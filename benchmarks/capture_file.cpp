// The binary capture file's throughput: unbuffered WriteCaptureData of acquisitions of four
// channels of 1 M 16-bit samples against a raw O_DIRECT write of the same bytes to the same
// folder, and LoadCaptureFile of such an acquisition against pread of its bytes. The folder is
// KORVEL_BENCH_DIR, else the current one (a temporary file system may refuse O_DIRECT; the
// writes then fall back to buffered I/O on both sides). WriteBesideRawDirect takes the two writes
// in turns and prints their ratio.

#include "acquisition/StateMachine.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/TestBoardSystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 1u << 20;
constexpr int kChannels = 4;
constexpr std::size_t kBytes = std::size_t(kSamples) * 2 * kChannels;

std::filesystem::path Folder()
{
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

struct Bench
{
    Bench()
    {
        CGlobal::Instance().BuildValueTables();
        CConfig& config = CConfig::Instance();
        config.ResetForBoardSystem(1, 1, kChannels, true);
        config.MaxBytesPerTransfer = std::int64_t(kBytes);
        config.Boards[0].SamplesPerRecord = kSamples;
        config.Boards[0].RecordsPerCapture = 1;
        system = std::make_unique<korvel::test::TestBoardSystem>(1, 2, kChannels);
        system->Board(0).samplesPerChannel = std::uint64_t(kSamples) * kChannels;
        engine = std::make_unique<CStateMachine>();
        system->SetEngine(engine.get());
        if (!engine->Open(system.get(), nullptr))
            std::abort();
        WaitIdle();
        if (!engine->Start(1, 1, 1, false, false))
            std::abort();
        WaitIdle();
        if (!engine->DisplayBuffers[0])
            std::abort();
    }
    ~Bench()
    {
        engine->Close();
        engine.reset();
    }
    void WaitIdle()
    {
        while (engine->Running || engine->WorkerStatus != 1)
            std::this_thread::yield();
    }

    std::unique_ptr<korvel::test::TestBoardSystem> system;
    std::unique_ptr<CStateMachine> engine;
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

// Removed when the program ends: a benchmark function runs several times.
const std::filesystem::path& CaptureFile()
{
    static const std::filesystem::path path = Folder() / "bench_capture.kvb";
    static const bool removeAtExit = (std::atexit([] {
                                          std::error_code ec;
                                          std::filesystem::remove(CaptureFile(), ec);
                                      }),
                                      true);
    (void)removeAtExit;
    return path;
}

void WriteCaptureData(benchmark::State& state)
{
    Bench& bench = TheBench();
    if (!bench.engine->CreateCaptureFile(CaptureFile().string(), 0, true, true, false, false))
        std::abort();
    for (auto _ : state) {
        if (!bench.engine->WriteCaptureData(true))
            std::abort();
    }
    bench.engine->CloseCaptureFile();
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBytes));
}

void RawDirectWrite(benchmark::State& state)
{
    const std::filesystem::path path = Folder() / "bench_raw.bin";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0644);
    if (fd < 0)
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        std::abort();
    void* block = std::aligned_alloc(4096, kBytes);
    std::memset(block, 0x5A, kBytes);
    for (auto _ : state) {
        if (::write(fd, block, kBytes) != static_cast<ssize_t>(kBytes))
            std::abort();
    }
    ::close(fd);
    std::filesystem::remove(path);
    std::free(block);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBytes));
}

// The two writes above in turns, so both meet the same disk and machine load: of_raw is the
// capture write's rate as a fraction of the raw write's, from the median time of each (and
// from the fastest of each).
void WriteBesideRawDirect(benchmark::State& state)
{
    Bench& bench = TheBench();
    const std::filesystem::path rawPath = Folder() / "bench_raw_beside.bin";
    int fd = ::open(rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0644);
    if (fd < 0)
        fd = ::open(rawPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    void* block = std::aligned_alloc(4096, kBytes);
    if (fd < 0 || !block)
        std::abort();
    std::memset(block, 0x5A, kBytes);
    if (!bench.engine->CreateCaptureFile(CaptureFile().string(), 0, true, true, false, false))
        std::abort();
    using Clock = std::chrono::steady_clock;
    std::vector<double> raw, capture;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::write(fd, block, kBytes) != static_cast<ssize_t>(kBytes))
            std::abort();
        const auto t1 = Clock::now();
        if (!bench.engine->WriteCaptureData(true))
            std::abort();
        const auto t2 = Clock::now();
        raw.push_back(std::chrono::duration<double>(t1 - t0).count());
        capture.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    bench.engine->CloseCaptureFile();
    ::close(fd);
    std::filesystem::remove(rawPath);
    std::free(block);
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    if (!raw.empty()) {
        state.counters["of_raw"] = median(raw) / median(capture);
        state.counters["of_raw_fastest"] =
            *std::min_element(raw.begin(), raw.end()) / *std::min_element(capture.begin(), capture.end());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBytes) * 2);
}

void LoadCaptureFile(benchmark::State& state)
{
    Bench& bench = TheBench();
    if (!bench.engine->CreateCaptureFile(CaptureFile().string(), 1, true, false, false, false) ||
        !bench.engine->WriteCaptureData(true))
        std::abort();
    bench.engine->CloseCaptureFile();
    if (!bench.engine->UpdateFileHeader(CaptureFile().string(), 1, 0))
        std::abort();
    for (auto _ : state) {
        if (!bench.engine->LoadCaptureFile(CaptureFile().string(), 0, 0, false, UINT_MAX))
            std::abort();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBytes));
}

void Pread(benchmark::State& state)
{
    const int fd = ::open(CaptureFile().c_str(), O_RDONLY);
    if (fd < 0) {
        state.SkipWithError("the capture file is missing");
        return;
    }
    // Two targets in turn, as the load fills the two buffers of the board's ring in turn.
    std::vector<std::uint8_t> into[2] = {std::vector<std::uint8_t>(kBytes),
                                         std::vector<std::uint8_t>(kBytes)};
    std::size_t turn = 0;
    for (auto _ : state) {
        if (::pread(fd, into[turn++ & 1].data(), kBytes, 2752) != static_cast<ssize_t>(kBytes)) {
            state.SkipWithError("short read");
            break;
        }
        benchmark::ClobberMemory();
    }
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * std::int64_t(kBytes));
}

} // namespace

BENCHMARK(RawDirectWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(WriteCaptureData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(WriteBesideRawDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LoadCaptureFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(Pread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
