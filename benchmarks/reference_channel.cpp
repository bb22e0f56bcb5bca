// The column table of a reference waveform of 64 M 16-bit samples drawn as one frame: held in
// memory (on one thread and shared among column threads) beside one plain min/max pass over the
// same samples, and file-backed (8 MB chunks)
// beside a sequential read of its backing bytes; and a frame whose window did not change, which
// costs only the drawing. KORVEL_BENCH_DIR names the folder of the files (default: /tmp).

#include "analysis/ReferenceChannel.h"
#include "analysis/TraceColumns.h"
#include "board/TraceTarget.h"
#include "core/Config.h"
#include "core/DisplaySettings.h"
#include "display/ColumnPool.h"
#include "platform/AlignedBuffer.h"
#include "platform/File.h"
#include "platform/Utf16TextFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Times redrawing a large reference waveform under different storage and threading set-ups, beside
// raw passes over the same data. Samples generates the words, RecordFile writes them out with a
// text header, and Channel loads that file into one of two cached channels, each step on first
// use. Frame holds the settings, target and image for CReferenceChannel::Draw and decides whether
// the view moves between frames. main prepares Qt before the benchmarks run and removes the record
// file afterwards.
constexpr std::uint32_t kSamples = 64u << 20;
constexpr double kRate = 1e9;
// One sixteenth of the waveform's 128 MB, so the file-backed channel's allocation limit is well
// below what the samples need.
constexpr std::int32_t kChunkBytes = 8 << 20;

fs::path Folder()
{
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

std::vector<std::uint16_t>& Samples()
{
    static std::vector<std::uint16_t> samples = [] {
        std::vector<std::uint16_t> s(kSamples);
        std::uint32_t noise = 1;
        for (std::uint32_t i = 0; i < kSamples; ++i) {
            noise = noise * 1664525u + 1013904223u;
            // The sum stays between 2768 and 62783, so the cast to 16 bits never wraps.
            s[i] = static_cast<std::uint16_t>(32768.0 + 30000.0 * std::sin(i * 1e-5) + (noise >> 28));
        }
        return s;
    }();
    return samples;
}

const fs::path& RecordFile()
{
    static const fs::path path = [] {
        const fs::path p = Folder() / "korvel_bench_reference.bin";
        platform::Utf16TextFile f;
        f.Open(p, platform::Utf16TextFile::Mode::Write);
        // The header has to agree with the data: the rate repeats kRate, the sample counts come
        // from kSamples, and the byte count in the last line equals the 2 * kSamples bytes written
        // after it.
        f.WriteString(
            "[KorvelData]\nFile Version, 1\nCreator, KorvelDSO\nCreator Version, 1\n"
            "Creation Date, 2026/01/01\nCreation Time, 00:00:00.000\n\n[Acquisition Settings]\n"
            "Bits Per Sample, 16\nBytes Per Sample, 2\nSamples Per Record, " +
            std::to_string(kSamples) +
            "\nSamples Per Second, 1e+09\nRecords Per Capture, 1\nTrigger Delay In Samples, 0\n"
            "Pre-Trigger Samples, 0\n\n[Channel 0 Settings]\nDisabled, 0\nInput Range (volts), 8\n"
            "Offset (volts), 0\nProbe Attenuation, 1\n\n[Record 0 Timestamp]\nTimestamp High, 0\n"
            "Timestamp Low, 0\nTimestamp (sec), 0\n\n[Acquisition Data]\nFirst Sample, 0\nSample Count, " +
            std::to_string(kSamples) + "\n\n[Binary " + std::to_string(2ull * kSamples) +
            " sample bytes followed by CR+LF]\n");
        f.WriteBytes(Samples().data(), 2ull * kSamples);
        f.WriteString("\n");
        // Closed before the path is handed out, so a reader opens a finished file.
        f.Close();
        return p;
    }();
    return path;
}

struct Frame
{
    Frame()
    {
        // Two reference slots are set up because Channel uses slot 0 for the in-memory waveform
        // and slot 1 for the file-backed one, and either may be drawn with this frame.
        for (int i = 0; i < 2; ++i) {
            CDisplayChannelSettings& r = settings.Channels[CDisplaySettings::kFirstReference + i];
            r.Disabled = false;
            r.VoltsPerDivision = 1.0;
        }
        settings.ViewMode = 0;
        settings.EnablePixfoldEmulator = true;
        settings.MinSamplesForPixfoldEmulation = 1000;
        // Ten divisions of 100 px span the whole waveform.
        settings.SecondsPerDivision = kSamples / kRate / 10.0;
        // 300 is the middle of the 600-pixel-high image.
        offsets.fill(300);
        // target points into this object's own members, so a copied or moved Frame would still
        // refer to the old one.
        target.Settings = &settings;
        target.PlotWidth = 1000;
        target.DivisionSize = 100;
        target.ScopeOffsets = offsets.data();
        target.Points = &points;
    }
    // One frame; a changed sample under the left edge makes the table rebuild.
    void Draw(CReferenceChannel& channel, bool rebuild)
    {
        // The painter lives for one frame only and ends on return, which is why target.Painter is
        // set again on each call.
        QPainter p(&image);
        target.Painter = &p;
        // With rebuild set, the start time alternates between 0 and -1 ns, one sample period, so
        // it always differs from the previous frame. Without it the last start time is repeated
        // and the window stays the same.
        toggle = rebuild ? !toggle : toggle;
        channel.Draw(target, 0, toggle ? -1.0 / kRate : 0.0);
    }

    CDisplaySettings settings;
    std::array<std::int32_t, CDisplaySettings::kChannelCount> offsets{};
    std::vector<QPoint> points;
    TraceTarget target;
    QImage image{1000, 600, QImage::Format_RGB32};
    bool toggle = false;
};

// Keeps one channel per storage mode, loaded on the first request and reused by later benchmarks.
// The shared configuration is written before Init and Load because it is what sets the two modes
// apart; afterwards it stays as the most recent first load left it.
CReferenceChannel& Channel(bool fileBacked)
{
    static std::unique_ptr<CReferenceChannel> channels[2];
    std::unique_ptr<CReferenceChannel>& c = channels[fileBacked ? 1 : 0];
    if (!c) {
        CConfig& config = CConfig::Instance();
        config.TempFolder = Folder().string();
        config.DisableMemoryMappedFiles = true;
        // Only the file-backed channel is held to the 8 MB limit; the other may allocate the whole
        // waveform.
        config.LimitAllocPerChannel = fileBacked;
        config.MaxAllocBytesPerChannel = kChunkBytes;
        c = std::make_unique<CReferenceChannel>();
        c->Init(fileBacked ? 1 : 0);
        if (!c->Load(RecordFile().string(), false))
            std::abort();
    }
    return *c;
}

void ColumnTableInMemory(benchmark::State& state)
{
    // Fetched before the loop, so generating, writing and loading the file stay out of the
    // measurement.
    CReferenceChannel& channel = Channel(false);
    Frame frame;
    for (auto _ : state)
        frame.Draw(channel, true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamples);
}

// The same table with its columns shared among column threads, as the canvas draws it.
void ColumnTableInMemoryShared(benchmark::State& state)
{
    CReferenceChannel& channel = Channel(false);
    // Declared before the frame, so the pool outlives the pointer to it that the frame's target
    // holds.
    CColumnPool pool;
    Frame frame;
    frame.target.Workers = &pool;
    for (auto _ : state)
        frame.Draw(channel, true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamples);
}

void PlainMinMaxPass(benchmark::State& state)
{
    const std::vector<std::uint16_t>& s = Samples();
    for (auto _ : state) {
        // Starting from the largest and smallest values makes the first sample replace both, with
        // no special case for it.
        std::uint16_t lo = 0xFFFF;
        std::uint16_t hi = 0;
        for (std::uint16_t v : s) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamples);
}

// The shared kernel the column table runs per column, over the whole waveform at once.
void MinMaxKernel(benchmark::State& state)
{
    const std::vector<std::uint16_t>& s = Samples();
    for (auto _ : state) {
        // The kernel updates 32-bit bounds in place, so the minimum starts at the 32-bit maximum.
        // The 2 passed below is the bytes per sample.
        std::uint32_t lo = 0xFFFFFFFF;
        std::uint32_t hi = 0;
        AccumulateMinMax(reinterpret_cast<const std::uint8_t*>(s.data()), 2, s.size(), lo, hi);
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamples);
}

void ColumnTableFileBacked(benchmark::State& state)
{
    CReferenceChannel& channel = Channel(true);
    // Skipping before the loop makes the loop run no passes, so an in-memory channel is never
    // timed under this name.
    if (!channel.IsFileBacked())
        state.SkipWithError("not file-backed");
    Frame frame;
    for (auto _ : state)
        frame.Draw(channel, true);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamples);
}

void SequentialFileRead(benchmark::State& state)
{
    // The result is not used; the call only makes sure that the record file and the file-backed
    // channel exist before timing starts.
    Channel(true);
    platform::File file;
    file.Open(RecordFile(), platform::FileAccess::Read, platform::FileCreation::OpenExisting);
    // Page-aligned like the channel's chunk buffer, and reading from page-aligned offsets as its
    // chunks do: a buffer at another page offset than the file's costs the kernel's copy dearly.
    platform::AlignedBuffer buffer(kChunkBytes, 4096);
    const std::uint64_t total = 2ull * kSamples;
    for (auto _ : state) {
        // 128 MB in 8 MB steps is 16 reads. The min would shorten the last one if the total were
        // not a multiple of the buffer size.
        for (std::uint64_t at = 0; at < total; at += buffer.Size())
            benchmark::DoNotOptimize(
                file.PositionedRead(buffer.Data(), std::min<std::uint64_t>(buffer.Size(), total - at), at));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kSamples);
}

void UnchangedWindowFrame(benchmark::State& state)
{
    CReferenceChannel& channel = Channel(false);
    Frame frame;
    // Builds the table once outside the timing; the frames in the loop repeat this start time
    // exactly.
    frame.Draw(channel, true);
    for (auto _ : state)
        frame.Draw(channel, false);
}

} // namespace

BENCHMARK(ColumnTableInMemory)->Unit(benchmark::kMillisecond);
// Wall-clock time is needed here because the default CPU time covers the calling thread and would
// miss the work of the pool's threads.
BENCHMARK(ColumnTableInMemoryShared)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainMinMaxPass)->Unit(benchmark::kMillisecond);
BENCHMARK(MinMaxKernel)->Unit(benchmark::kMillisecond);
BENCHMARK(ColumnTableFileBacked)->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(UnchangedWindowFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Lets the program run without a display, yet keeps a platform chosen by the user. It must
    // precede QGuiApplication, which picks its platform plugin on construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argc and argv first, and the benchmark library then parses
    // what is left.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error-code overload keeps a failed delete from throwing, so the exit code is still 0.
    fs::remove(RecordFile(), ec);
    return 0;
}
