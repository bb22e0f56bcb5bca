// Record-file export of one in-memory record beside the floor of the same bytes: form 9 (stored
// words) and form 8 (volts as doubles) beside a plain write() loop of as many bytes to the same
// folder, form 0 (text lines) beside formatting the same lines into memory. The files go next to
// the benchmark program (the build folder, a real disk). KORVEL_BENCH_EXPORT_MSAMPLES sets the
// record length in M samples (default 64); form 0 exports a sixteenth of it. The MATLAB level-4
// export in volts (times and volts, doubles) of the board channel and of a math channel X - X sits
// beside a write() of its bytes, the FlexPro volts file (a sixteenth) beside formatting its lines.

#include "analysis/MathChannel.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/MathChannelConfig.h"
#include "platform/Format.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::uint32_t Samples()
{
    const char* text = std::getenv("KORVEL_BENCH_EXPORT_MSAMPLES");
    const long m = text ? std::atol(text) : 64;
    return static_cast<std::uint32_t>(m > 0 ? m : 64) << 20;
}

std::filesystem::path Folder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

CCaptureBuffer& Buffer()
{
    static CCaptureBuffer* buffer = [] {
        auto* b = new CCaptureBuffer;
        const std::uint32_t S = Samples();
        CConfig::Instance().DisableMemoryMappedFiles = true;
        if (!b->Allocate(1, std::uint64_t{S} * 2, 1, 16, 0))
            std::abort();
        b->BytesPerSample = 2;
        b->BitsPerSample = 12;
        b->CodeShift = 4;
        b->SamplesPerRecord = S;
        b->RecordsPerCapture = 1;
        b->SamplesPerSecond = 1e9;
        b->FullScaleCode = 4096;
        b->EnabledChannelCount = 1;
        b->EnabledChannelMask = 1;
        b->Channels[0].PeakToPeakInputRangeVolts = 0.8;
        b->Channels[0].ProbeAttenuation = 1;
        auto* words = reinterpret_cast<std::uint16_t*>(b->GetSamplePointer(0, 0, 0));
        for (std::uint32_t s = 0; s < S; ++s)
            words[s] = static_cast<std::uint16_t>(((s * 7 + (s >> 9)) & 0xFFF) << 4);
        return b;
    }();
    return *buffer;
}

void Export(benchmark::State& state, int format, std::uint32_t count, int writer = 0)
{
    CCaptureBuffer& b = Buffer();
    const auto path = Folder() / "record_export";
    std::filesystem::path file = path;
    file += format == 0 ? ".txt" : format == 2 ? ".fpf" : format == 4 ? ".mat" : ".bin";
    static CMathChannel math;
    if (writer == 2 && math.Index() < 0) {
        CConfig& config = CConfig::Instance();
        config.ChannelsPerBoard = 1;
        CMathChannelConfig& m = config.MathChannels[0];
        m.OperationId = 1;
        m.Term1Id = 0;
        m.Term2Id = 0;
        m.Disabled = false;
        math.Init(0, &m);
    }
    CCaptureBuffer* buffers[] = {&b};
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        bool ok = false;
        if (writer == 2)
            ok = math.Export(buffers, 0, 0, count - 1, path, format, nullptr, false, 0, 1, false, 0, 1);
        else if (format == 2)
            ok = b.ExportFlexPro(0, 0, 0, 0, count - 1, path, format, nullptr, false, 0, 1, false, 0, 1);
        else if (format == 4)
            ok = b.ExportMatlab(0, 0, 0, 0, count - 1, path, format, nullptr, false, 0, 1, false, 0, 1);
        else
            ok = b.ExportRecord(0, 0, 0, 0, count - 1, path, format, nullptr, false, 0, 1, false, 0);
        if (!ok)
            state.SkipWithError("export failed");
        bytes = std::filesystem::file_size(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["Msamples/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
    std::filesystem::remove(file);
}

// write() of bytes bytes in 4 MB pieces to a fresh file in the same folder.
void RawWrite(benchmark::State& state, std::uint64_t bytes)
{
    const auto path = Folder() / "record_export_raw.bin";
    std::vector<char> chunk(4u << 20, 'x');
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("open failed");
            break;
        }
        for (std::uint64_t done = 0; done < bytes; done += chunk.size()) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bytes - done));
            if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n))
                state.SkipWithError("write failed");
        }
        close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    std::filesystem::remove(path);
}

void Form9(benchmark::State& state)
{
    Export(state, 9, Samples());
}
void Form9Floor(benchmark::State& state)
{
    RawWrite(state, std::uint64_t{Samples()} * 2);
}
void Form8(benchmark::State& state)
{
    Export(state, 8, Samples());
}
void Form8Floor(benchmark::State& state)
{
    RawWrite(state, std::uint64_t{Samples()} * 8);
}
void Form0(benchmark::State& state)
{
    Export(state, 0, Samples() / 16);
}
// The same lines of form 0 formatted into memory, a block at a time, without a file.
void Form0Floor(benchmark::State& state)
{
    const std::uint32_t count = Samples() / 16;
    std::string bytes;
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint32_t code = (s * 7 + (s >> 9)) & 0xFFF;
            platform::FormatTo(bytes, "%u, %.9f, %d, %2.6lf", s, s / 1e9, code, -0.4 + code * 0.8 / 4096);
            bytes += "\r\n";
            if (bytes.size() > (16u << 20)) {
                total += bytes.size();
                bytes.clear();
            }
        }
        total += bytes.size();
        bytes.clear();
        benchmark::DoNotOptimize(total);
    }
    state.counters["Msamples/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void Form4(benchmark::State& state)
{
    Export(state, 4, Samples());
}
void Form4Floor(benchmark::State& state)
{
    RawWrite(state, std::uint64_t{Samples()} * 16 + 46);
}
void MathForm4(benchmark::State& state)
{
    Export(state, 4, Samples(), 2);
}
void FlexPro(benchmark::State& state)
{
    Export(state, 2, Samples() / 16);
}
// FlexPro's value lines formatted into memory, a block at a time, without a file.
void FlexProFloor(benchmark::State& state)
{
    const std::uint32_t count = Samples() / 16;
    std::string bytes;
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (std::uint32_t s = 0; s < count; ++s) {
            const std::uint32_t code = (s * 7 + (s >> 9)) & 0xFFF;
            platform::FormatTo(bytes, "%2.10lf\t%4.8lf\r\n", s / 1e9, -0.4 + code * 0.8 / 4096);
            if (bytes.size() > (16u << 20)) {
                total += bytes.size();
                bytes.clear();
            }
        }
        total += bytes.size();
        bytes.clear();
        benchmark::DoNotOptimize(total);
    }
    state.counters["Msamples/s"] =
        benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(Form9)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Form9Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Form8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Form8Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Form0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Form0Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Form4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(MathForm4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Form4Floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(FlexPro)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(FlexProFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
