// The accumulator plugin adding 4 channels x 1 M 16-bit samples per capture into its 64-bit
// sums, the buffer in memory and file-backed (read through 1 MiB windows), beside memcpy of the
// same bytes the addition moves: the samples read and the sums read and written.

#include "acquisition/KorvelPlugin.h"
#include "board/BoardSettingsRecord.h"
#include "board/CaptureBuffer.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int kChannels = 4;
// The count is 1,048,576 samples for each channel.
constexpr std::uint32_t kSamples = 1u << 20;
// The cast to 64 bits comes first, so the whole product is computed in that width: 4 x 1,048,576 x
// 2 is 8 MiB, and the sums below come to 32 MiB.
constexpr std::uint64_t kSampleBytes = std::uint64_t(kChannels) * kSamples * 2;
constexpr std::uint64_t kSumBytes = std::uint64_t(kChannels) * kSamples * 8;

struct Plugin
{
    platform::DynamicLibrary library;
    KorvelPluginFunction entry = nullptr;
    std::filesystem::path folder;
};

Plugin& ThePlugin()
{
    // The lambda runs once, on the first call, and each benchmark then shares the same opened
    // plugin. The object is not deleted, so the library stays loaded until the process ends.
    static Plugin* plugin = [] {
        auto* p = new Plugin;
        p->folder = std::filesystem::temp_directory_path() / "korvel-bench-sumstack/";
        // An output stream does not create folders, so this must come before the settings file is
        // written. That stream is a temporary, closed at the end of its statement, which makes the
        // file complete before the library is opened.
        std::filesystem::create_directories(p->folder / "Plugins");
        // Sample data shown, no saving: the benchmark times the addition alone.
        std::ofstream(p->folder / "Plugins" / "Sumstack.ini", std::ios::binary)
            << "[Sumstack.ini]\r\nFileVersion, 1\r\n\r\n[Preferences]\r\nRecordsBeforeAccumulate, 0\r\n"
               "DisplayMode, 1\r\nDisplayScale_percent, 100\r\nRecordsBetweenDisplayUpdates, 0\r\n"
               "SaveAccumulatorsToFile, 0\r\nDirectory, "
            << p->folder.string() << "\r\nFileFormat, 2\r\nRecordsToAccumulate, 0\r\n";
        if (!p->library.Open(KORVEL_SUMSTACK_PLUGIN))
            std::abort();
        p->entry = p->library.Symbol<KorvelPluginFunction>(KORVEL_PLUGIN_ENTRY_NAME);
        // The string is a named local because UserDataFolder points into it. The c_str of a
        // temporary would dangle by the time of the PLUGIN_OPEN call.
        const std::u16string folder = p->folder.u16string();
        PLUGIN_OPEN_PARAMS open{};
        open.Size = sizeof open;
        open.UserDataFolder = folder.c_str();
        PLUGIN_BEGIN_PARAMS begin{};
        begin.ChannelsPerBoard = kChannels;
        begin.BoardCount = 1;
        BOARD_SETTINGS settings{};
        settings.SamplesPerRecord = kSamples;
        // The null test must come first, and || then keeps the order open, begin, apply settings.
        // Whatever fails stops the process, so no benchmark runs on a half-prepared plugin.
        if (!p->entry || p->entry(PLUGIN_OPEN, &open) != PLUGIN_OK || p->entry(PLUGIN_BEGIN_ACQUISITION, &begin) != PLUGIN_OK ||
            p->entry(PLUGIN_APPLY_SETTINGS, &settings) != PLUGIN_OK)
            std::abort();
        return p;
    }();
    return *plugin;
}

std::unique_ptr<CCaptureBuffer> MakeBuffer(bool file)
{
    CGlobal::Instance().m_tempFolder = ThePlugin().folder;
    CConfig& config = CConfig::Instance();
    // The configuration is shared by the whole process, so the in-memory case has to write false
    // here as well, or it would inherit the setting of an earlier file-backed run.
    config.LimitAllocPerChannel = file;
    // The limit of 1 MiB is half of the 2 MiB that one channel's samples take.
    config.MaxAllocBytesPerChannel = 1 << 20;
    auto b = std::make_unique<CCaptureBuffer>();
    if (!b->Allocate(kChannels, std::uint64_t(kSamples) * 2, 1, 16, file ? 1 : 0))
        std::abort();
    b->BitsPerSample = 16;
    b->BytesPerSample = 2;
    b->SamplesPerRecord = kSamples;
    b->RecordsPerCapture = 1;
    // One bit for each channel, 0xF for four; it has to follow kChannels.
    b->EnabledChannelMask = 0xF;
    b->EnabledChannelCount = kChannels;
    b->FileBacked = file ? 1 : 0;
    std::vector<std::uint16_t> words(kSamples);
    for (int c = 0; c < kChannels; ++c) {
        b->Channels[c].PeakToPeakInputRangeVolts = 2.0;
        b->Channels[c].ProbeAttenuation = 1.0;
        for (std::uint32_t s = 0; s < kSamples; ++s)
            words[s] = static_cast<std::uint16_t>((s * 2654435761u + c) >> 16);
        // The same words go to either store: through the file at the sample's byte offset, or
        // straight to its address in memory.
        if (file) {
            if (!b->WriteBackingFile(words.data(), words.size() * 2, b->GetSampleOffset(0, c, 0)))
                std::abort();
        } else {
            std::memcpy(b->GetSamplePointer(0, c, 0), words.data(), words.size() * 2);
        }
    }
    return b;
}

void Accumulate(benchmark::State& state, bool file)
{
    Plugin& plugin = ThePlugin();
    // The plugin is opened and the buffer filled ahead of the loop, so only the entry call is
    // timed.
    auto buffer = MakeBuffer(file);
    for (auto _ : state) {
        if (plugin.entry(PLUGIN_DISPLAY_CAPTURE, buffer.get()) == PLUGIN_FAILED)
            state.SkipWithError("the capture was refused");
    }
    // Each iteration counts 8 MiB of samples plus 32 MiB of sums, 40 MiB, the same figure as the
    // memcpy benchmark, so the two rates can be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kSampleBytes + kSumBytes)));
}

void SumstackInMemory(benchmark::State& state)
{
    Accumulate(state, false);
}

void SumstackFileBacked(benchmark::State& state)
{
    Accumulate(state, true);
}

// The floor: memcpy of the sample bytes and of the sum bytes, between blocks made once.
void MemcpySampleAndSumBytes(benchmark::State& state)
{
    // Filling both blocks touches their pages here, which keeps first-use page faults out of the
    // timed loop.
    std::vector<std::uint8_t> from(kSampleBytes + kSumBytes, 1), to(kSampleBytes + kSumBytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * from.size()));
}

} // namespace

BENCHMARK(MemcpySampleAndSumBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(SumstackInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(SumstackFileBacked)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
