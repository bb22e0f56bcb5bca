// Acquisitions per second of the acquisition engine over one test board (one channel, 8192
// 16-bit samples per record, one record, a two-buffer ring), whose transfer copies the record
// as a board's DMA would: without a display, and drawing through the recording frame target.
// Then the program's board system on one simulated board, whose transfers synthesize the
// signal. Beside them memcpy of the same bytes per acquisition, the floor of any transfer.

#include "acquisition/BoardSystemEngine.h"
#include "analysis/ReferenceChannel.h"
#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/RecordingFrameTarget.h"
#include "tests/support/TestBoardSystem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kSamples = 8192;
constexpr std::size_t kBytes = kSamples * 2;
constexpr int kAcquisitionsPerRun = 500;

struct Bench
{
    explicit Bench(bool display)
    {
        CGlobal::Instance().BuildValueTables();
        CConfig& config = CConfig::Instance();
        config.ResetForBoardSystem(1, 1, 1, true);
        config.MaxBytesPerTransfer = std::int64_t(kBytes) * 16;
        config.Boards[0].SamplesPerRecord = kSamples;
        config.Boards[0].RecordsPerCapture = 1;
        system = std::make_unique<korvel::test::TestBoardSystem>(1, 2);
        system->Board(0).pattern.assign(kBytes, 0x5A);
        engine = std::make_unique<CStateMachine>();
        system->SetEngine(engine.get());
        if (!engine->Open(system.get(), display ? &canvas : nullptr))
            std::abort();
        engine->UpdateDisplay = display ? 1 : 0;
        WaitIdle();
    }
    ~Bench()
    {
        engine->Close();
        engine.reset();
    }

    // One counted run; the worker polls without sleeping, as the streaming runs have it.
    void Run()
    {
        if (!engine->Start(1, 1, kAcquisitionsPerRun, false, false))
            std::abort();
        WaitIdle();
        if (engine->AcquisitionsFinished != kAcquisitionsPerRun)
            std::abort();
        canvas.Clear();
    }

    void WaitIdle()
    {
        while (engine->Running || engine->WorkerStatus != 1)
            std::this_thread::yield();
    }

    korvel::test::RecordingFrameTarget canvas;
    std::unique_ptr<korvel::test::TestBoardSystem> system;
    std::unique_ptr<CStateMachine> engine;
};

void Report(benchmark::State& state, int perRun = kAcquisitionsPerRun)
{
    const auto acquisitions = static_cast<std::int64_t>(state.iterations()) * perRun;
    state.SetItemsProcessed(acquisitions);
    state.SetBytesProcessed(acquisitions * static_cast<std::int64_t>(kBytes));
}

void EngineNoDisplay(benchmark::State& state)
{
    Bench bench(false);
    for (auto _ : state)
        bench.Run();
    Report(state);
}

void EngineRecordingTarget(benchmark::State& state)
{
    Bench bench(true);
    for (auto _ : state)
        bench.Run();
    Report(state);
}

void EngineSimulatedBoard(benchmark::State& state)
{
    CGlobal& global = CGlobal::Instance();
    global.BuildValueTables();
    global.m_tempFolder = std::filesystem::temp_directory_path() / "";
    CConfig& config = CConfig::Instance();
    config = CConfig();
    config.SystemId = 2;
    config.UseSimulator = true;
    config.SimBoardType = 9;
    config.SimBoardCount = 1;
    config.SimBoardMaxKSamples = 64;
    CBoardSystemEngine::Install();
    CReferenceChannel::InstallBoardSystemHooks();
    CGlobal::BoardParts parts;
    parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return false; };
    global.SetBoardParts(std::move(parts));
    CBoardSystem& system = *global.m_boardSystem;
    if (!system.Open(nullptr))
        std::abort();
    for (int i = 0; i < system.GetBoardCount(); ++i)
        system.GetBoard(i)->GetSettings().InitParameters();
    CStateMachine& engine = *system.GetEngine();
    engine.UpdateDisplay = 0;
    // One channel of 8192 samples, as above.
    CConfig::Instance().Boards[0].SamplesPerRecord = kSamples;
    for (int c = 1; c < CConfig::kMaxChannelsPerBoard; ++c)
        CConfig::Instance().Boards[0].Channels[c].Disabled = true;
    system.GetBoard(0)->GetSettings().InitParameters();
    auto waitIdle = [&] {
        while (engine.Running || engine.WorkerStatus != 1)
            std::this_thread::yield();
    };
    waitIdle();
    // The simulator paces its captures by the tick (its automatic trigger comes after a fixed
    // delay), so fewer of them make a run.
    constexpr int perRun = 20;
    for (auto _ : state) {
        if (!engine.Start(1, 1, perRun, false, false))
            std::abort();
        waitIdle();
    }
    Report(state, perRun);
    system.Close();
    global.SetBoardParts({});
}

void MemcpyPerAcquisition(benchmark::State& state)
{
    // Page-aligned, as capture buffers are: source and target at different offsets within a page
    // make every load alias a recent store (4 KiB aliasing), a tenth of the aligned rate.
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> source(
        static_cast<std::uint8_t*>(std::aligned_alloc(4096, kBytes)), &std::free);
    const std::unique_ptr<std::uint8_t, decltype(&std::free)> target(
        static_cast<std::uint8_t*>(std::aligned_alloc(4096, kBytes)), &std::free);
    if (!source || !target)
        std::abort();
    std::memset(source.get(), 0x5A, kBytes);
    std::memset(target.get(), 0, kBytes);
    for (auto _ : state) {
        for (int i = 0; i < kAcquisitionsPerRun; ++i) {
            std::memcpy(target.get(), source.get(), kBytes);
            benchmark::ClobberMemory();
        }
    }
    Report(state);
}

} // namespace

BENCHMARK(MemcpyPerAcquisition)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineNoDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineRecordingTarget)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EngineSimulatedBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
