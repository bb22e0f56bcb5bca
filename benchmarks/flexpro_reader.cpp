// A FlexPro volts file of 16 M samples, as the exports write it, loaded into a reference channel
// beside std::from_chars reading the time and the value of each of its lines from memory (the
// least any reader of the file must do); ReaderBesideFloor runs the two in turns and prints their
// ratio. KORVEL_BENCH_DIR names the folder of the file (default:
// /tmp), KORVEL_BENCH_FLEXPRO_MSAMPLES its length in M samples (default 16).

#include "analysis/ReferenceChannel.h"
#include "core/Config.h"
#include "core/ReferenceChannelConfig.h"
#include "files/ExportForms.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path Folder()
{
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

std::uint32_t Samples()
{
    const char* m = std::getenv("KORVEL_BENCH_FLEXPRO_MSAMPLES");
    const long n = m ? std::strtol(m, nullptr, 10) : 16;
    return static_cast<std::uint32_t>(n > 0 && n <= 128 ? n : 16) << 20;
}

// The file at 1 GS/s, 100 pre-trigger samples, a noisy sine within +-0.9 V.
const fs::path& VoltsFile()
{
    static const fs::path path = [] {
        const fs::path p = Folder() / "korvel_bench_flexpro.fpf";
        const std::uint32_t n = Samples();
        std::string text;
        exportforms::FlexProHeader(text, p.string(), n, "Bench", true);
        std::string bytes;
        exportforms::PutCrLf(bytes, text);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        std::uint32_t noise = 1;
        for (std::uint32_t i = 0; i < n; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.85 * std::sin(i * 1e-4) + (noise >> 24) * 1e-4;
            exportforms::FlexProVolts(bytes, (static_cast<double>(i) - 100.0) / 1e9, v);
            if (bytes.size() > (4u << 20)) {
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                bytes.clear();
            }
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }();
    return path;
}

void LoadFlexProVolts(benchmark::State& state)
{
    CConfig& c = CConfig::Instance();
    c.DisableMemoryMappedFiles = true;
    c.LimitAllocPerChannel = false;
    c.ReferenceChannels[0] = CReferenceChannelConfig{};
    CReferenceChannel channel;
    channel.Init(0);
    const std::string path = VoltsFile().string();
    for (auto _ : state) {
        if (!channel.Load(path, false) || channel.SampleCount() != Samples())
            state.SkipWithError("the file did not load");
        benchmark::DoNotOptimize(channel.CodeAt(12345));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Samples());
}

// Both numbers of every sample line, from the file's bytes in memory.
void FromCharsOverLines(benchmark::State& state)
{
    std::ifstream in(VoltsFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    for (int line = 0; line < 18; ++line)
        start = bytes.find('\n', start) + 1;
    for (auto _ : state) {
        const char* p = bytes.data() + start;
        const char* end = bytes.data() + bytes.size();
        double sum = 0.0;
        std::uint32_t lines = 0;
        while (p < end) {
            double t = 0.0, v = 0.0;
            auto r = std::from_chars(p, end, t);
            r = std::from_chars(r.ptr + 1, end, v);
            sum += v;
            p = r.ptr + 2; // CR LF
            ++lines;
        }
        if (lines != Samples())
            state.SkipWithError("unexpected line count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * Samples());
}

// On a busy machine the fastest of the repetitions (--benchmark_repetitions) reads best.
double Fastest(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// The two above in turns, so that both see the same load of a shared machine: the fastest of
// each and their ratio (the floor's time over the reader's).
void ReaderBesideFloor(benchmark::State& state)
{
    CConfig& c = CConfig::Instance();
    c.DisableMemoryMappedFiles = true;
    c.LimitAllocPerChannel = false;
    c.ReferenceChannels[0] = CReferenceChannelConfig{};
    CReferenceChannel channel;
    channel.Init(0);
    const std::string path = VoltsFile().string();
    std::ifstream in(VoltsFile(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    for (int line = 0; line < 18; ++line)
        start = bytes.find('\n', start) + 1;
    double floorBest = 1e300, readerBest = 1e300;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        double sum = 0.0;
        for (const char *p = bytes.data() + start, *end = bytes.data() + bytes.size(); p < end;) {
            double t = 0.0, v = 0.0;
            auto r = std::from_chars(p, end, t);
            r = std::from_chars(r.ptr + 1, end, v);
            sum += v;
            p = r.ptr + 2;
        }
        benchmark::DoNotOptimize(sum);
        const auto t1 = Clock::now();
        if (!channel.Load(path, false))
            state.SkipWithError("the file did not load");
        const auto t2 = Clock::now();
        floorBest = std::min(floorBest, std::chrono::duration<double, std::milli>(t1 - t0).count());
        readerBest = std::min(readerBest, std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    state.counters["floor_ms"] = floorBest;
    state.counters["reader_ms"] = readerBest;
    state.counters["ratio"] = floorBest / readerBest;
}

} // namespace

BENCHMARK(ReaderBesideFloor)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(LoadFlexProVolts)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(FromCharsOverLines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove(VoltsFile(), ec);
    return 0;
}
