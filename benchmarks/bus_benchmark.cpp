// The bus benchmark's transfer path: a whole benchmark run (the engine in continuous AutoDMA into
// stream buffers, the display off) from the stand-in driver's board at 64 KiB and 4 MiB
// transfers, beside memcpy of the same bytes in the same run. Each run also prints the rate the
// benchmark itself reports (its bytes over the engine's run time) beside the wall-clock rate;
// the same run on a simulated board is printed too, labelled simulated (its samples are
// synthesized, so it measures synthesis, not a bus).
#include "acquisition/BoardSystemEngine.h"
#include "acquisition/IRecordingHost.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamGeometry.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/DriverApi.h"
#include "board/KorvelBoardFactory.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Event.h"
#include "platform/Messages.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/StandInDriver.h"
#include "tools/bench/BusBenchmarkRun.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using korvel::test::StandInDriver;
using korvel::test::StandInScript;

// A run moves 1 GiB as a user's run does (at least 64 transfers), so that setting up the stream
// buffers and starting and stopping the engine do not dominate its time. The simulated board is
// paced at 1 MS/s: its run stays at 64 transfers.
constexpr std::int64_t kRunBytes = std::int64_t(1) << 30;
constexpr int kMinTransfers = 64;

int Transfers(std::int64_t bytes, bool simulated)
{
    if (simulated)
        return kMinTransfers;
    return static_cast<int>(
        std::max<std::int64_t>(kMinTransfers, kRunBytes / std::max<std::int64_t>(bytes, 1)));
}

// The main window as the run sees it: starts the engine and copies nothing else.
struct Host : IRecordingHost
{
    explicit Host(CBoardSystem& s) : system(s) {}
    bool RunAcquireToFileDialog(std::string&) override { return false; }
    bool RunStreamWizard(StreamWizard, bool, StreamWizardResult&) override { return false; }
    int StartAcquisition(int records, int transfers, int count, int save, int yield) override
    {
        for (int i = 0; i < system.GetBoardCount(); ++i)
            system.GetBoard(i)->PrepareRun();
        return system.GetEngine()->Start(records, transfers, count, save != 0, yield != 0) ? 1 : 0;
    }
    void StopAcquisition() override { system.GetEngine()->Stop(1051, 0); }
    void ReapplySettings() override {}
    bool OverflowSeen() const override { return false; }
    void StartCanvasTimers() override {}
    void ShowProgress(const std::string&, int, bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
    void PumpProgress() override {}
    bool ProgressCancelled() const override { return false; }
    void HideProgress() override {}
    void Sleep(std::uint32_t ms) override
    {
        platform::Event never;
        platform::WaitServing(never, ms);
    }
    bool BrowseCaptureFile(const std::string&, std::int64_t, std::int64_t) override { return false; }
    CBoardSystem& system;
};

struct View : IBusBenchmarkView
{
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
    void SetStatusText(const std::string&) override {}
    void RunEnded() override {}
};

// An open one-board system, hardware (the stand-in driver) or simulated.
struct System
{
    explicit System(bool simulated, std::uint32_t bytes)
    {
        CGlobal& global = CGlobal::Instance();
        CConfig::Instance() = CConfig();
        global.BuildValueTables();
        global.m_tempFolder = std::filesystem::temp_directory_path() / "KorvelDSO/";
        std::filesystem::create_directories(global.m_tempFolder);
        // No report: the benchmark folder is where no file can be made.
        global.m_benchmarkFolder = "/proc/korvel-bench-none";
        CConfig& config = CConfig::Instance();
        if (!simulated) {
            driver = std::make_unique<StandInDriver>();
            StandInScript& s = driver->script;
            s.fill = true;
            s.boardCount = 1;
            s.boardType = 13;
            s.channelSamples = 1u << 24;
            s.channelBits = 8;
            s.capabilities[{1, 0x10000037}] = 0;
            s.registers[{1, 0}] = 40u << 16;
            s.autoDmaBytes = bytes;
            config.SystemId = 1;
            config.BoardCount = 1;
            config.UseSimulator = false;
        } else {
            config.SetDefaults(2, 1, 2, 0);
            config.SimBoardCount = 1;
            config.UseSimulator = true;
        }
        config.StreamBufferCount = 8;
        config.MaxBytesPerTransfer = 64 << 20;
        CBoardSystemEngine::Install();
        CGlobal::BoardParts parts;
        parts.makeHardwareFactory = [] { return CGlobal::MakeBoardFactory<CKorvelBoardFactory>(); };
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
        parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
        parts.driverLoaded = [] { return theDriverApi.IsLoaded(); };
        global.SetBoardParts(std::move(parts));
        ok = global.m_boardSystem && global.m_boardSystem->Open(nullptr) &&
             global.m_boardSystem->GetMasterBoard();
    }
    ~System()
    {
        CGlobal& global = CGlobal::Instance();
        if (global.m_boardSystem)
            global.m_boardSystem->Close();
        global.SetBoardParts({});
        if (driver)
            driver->StopCompletions();
    }
    std::unique_ptr<StandInDriver> driver;
    bool ok = false;
};

void RunBenchmark(benchmark::State& state, bool simulated)
{
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    System system(simulated, bytes);
    if (!system.ok) {
        state.SkipWithError("no board system");
        return;
    }
    CBoardSystem& boards = *CGlobal::Instance().m_boardSystem;
    Host host(boards);
    View view;
    CBusBenchmarkRun run(host, view, CConfig::Instance());
    const int bytesPerSample = boards.GetMasterBoard()->GetBytesPerSample();
    run.EnabledChannels = EnabledChannelCount(CConfig::Instance());
    run.BytesPerSample = bytesPerSample;
    run.SamplesPerTransfer =
        static_cast<std::int32_t>(bytes / bytesPerSample / std::max(run.EnabledChannels, 1));
    const int transfers = Transfers(bytes, simulated);
    run.TransfersPerAcquisition = transfers;
    run.BytesPerAcquisition = run.BytesPerTransfer() * transfers;
    double reported = 0, wall = 0;
    std::int64_t moved = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        run.StartBenchmark();
        if (run.Begin()) {
            platform::Event never;
            while (run.Step())
                platform::WaitServing(never, 1);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (run.FailedFlag()) {
            state.SkipWithError("the run failed");
            return;
        }
        moved += run.BytesTransferred();
        wall += seconds;
        if (run.TransferTime_ms())
            reported += double(run.BytesTransferred()) * 1000.0 / run.TransferTime_ms();
    }
    state.SetBytesProcessed(moved);
    state.counters["reported_MBps"] = reported / double(state.iterations()) / 1e6;
    state.counters["wall_MBps"] = double(moved) / wall / 1e6;
    state.SetLabel(simulated ? "simulated board" : "stand-in driver");
}

void BM_BusBenchmarkStandIn(benchmark::State& state)
{
    RunBenchmark(state, false);
}

void BM_BusBenchmarkSimulated(benchmark::State& state)
{
    RunBenchmark(state, true);
}

// The floor: the run's bytes copied into a ring of eight buffers.
void BM_MemcpyRing(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    const int transfers = Transfers(static_cast<std::int64_t>(bytes), false);
    std::vector<std::uint8_t> source(bytes, 0x5A);
    std::vector<std::vector<std::uint8_t>> ring(8, std::vector<std::uint8_t>(bytes));
    for (auto _ : state) {
        for (int k = 0; k < transfers; ++k) {
            std::memcpy(ring[static_cast<std::size_t>(k % 8)].data(), source.data(), bytes);
            benchmark::DoNotOptimize(ring[static_cast<std::size_t>(k % 8)].data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * transfers));
}

BENCHMARK(BM_MemcpyRing)->Arg(64 << 10)->Arg(4 << 20)->UseRealTime();
BENCHMARK(BM_BusBenchmarkStandIn)->Arg(64 << 10)->Arg(4 << 20)->UseRealTime()->Iterations(3);
// The simulated board paces its samples at the benchmark's 1 MS/s: one size is enough.
BENCHMARK(BM_BusBenchmarkSimulated)->Arg(64 << 10)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // The engine and its waits need the program's event loop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
