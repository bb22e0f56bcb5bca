// The Stream To Disk run's throughput: an unbuffered run (mode 0, one continuous stream) from a
// test board whose transfers cost nearly nothing, 4 channels x 16-bit samples in 1 MiB transfers,
// 2 GiB in all (KORVEL_BENCH_STREAM_MB), against a raw O_DIRECT write of the same bytes in the same
// block size to the same folder; beside them the same run fed by a simulated board (a quarter of
// the bytes: the synthesis is far slower than the disk). The test board's run is measured with the
// file keeping the raw blocks (the default) and in the binary format, whose writer takes the
// samples of both layouts, FIFO streaming's interleaved channels and the channels one after the
// other, as one write per transfer; the raw-block run also with a ring of one buffer, where the
// next transfer cannot run while the last one is written (the others have a ring of 8); and a Stream To
// Memory run of half the bytes in 4 MiB transfers (no file) beside memcpy of them into a buffer already
// faulted in (the next runs in turns with that memcpy: of_memcpy is the ratio of the fastest of each). The
// folder is KORVEL_BENCH_DIR, else the current one; it must be a real disk (tmpfs refuses O_DIRECT and
// measures memory).

#include "acquisition/BoardSystemEngine.h"
#include "acquisition/IRecordingHost.h"
#include "acquisition/StateMachine.h"
#include "acquisition/StreamToDiskRun.h"
#include "acquisition/StreamToMemoryRun.h"
#include "analysis/ReferenceChannel.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "platform/Event.h"
#include "platform/Messages.h"
#include "platform/SystemMemory.h"
#include "platform/ui/Ids.h"
#include "platform/ui/PromptHandler.h"
#include "resources/CommandIds.h"
#include "sim/SimBoardFactory.h"
#include "tests/support/TestBoardFactory.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int kChannels = 4;
constexpr std::uint32_t kSamplesPerTransfer = (1u << 20) / (2 * kChannels); // 1 MiB transfers
constexpr std::size_t kTransferBytes = std::size_t(kSamplesPerTransfer) * 2 * kChannels;

std::filesystem::path Folder()
{
    const char* dir = std::getenv("KORVEL_BENCH_DIR");
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

int Transfers()
{
    const char* mb = std::getenv("KORVEL_BENCH_STREAM_MB");
    const int n = mb && *mb ? std::atoi(mb) : 2048;
    return n > 0 ? n : 2048;
}

// The main window of a run that nobody watches: starts and stops as the window does, no
// progress window, and waits that serve the send queue.
class BenchHost : public IRecordingHost
{
public:
    explicit BenchHost(CBoardSystem& system) : m_system(system) {}
    bool RunAcquireToFileDialog(std::string&) override { return false; }
    bool RunStreamWizard(StreamWizard, bool, StreamWizardResult& result) override
    {
        result.fileName = "bench_stream";
        return true;
    }
    int StartAcquisition(int records, int transfers, int count, int save, int yield) override
    {
        for (int i = 0; i < m_system.GetBoardCount(); ++i)
            m_system.GetBoard(i)->PrepareRun();
        return m_system.GetEngine()->Start(records, transfers, count, save != 0, yield != 0) ? 1 : 0;
    }
    void StopAcquisition() override { m_system.GetEngine()->Stop(cmd::Stop, 0); }
    void ReapplySettings() override
    {
        const CConfig& config = CConfig::Instance();
        for (int i = 0; i < m_system.GetBoardCount(); ++i)
            if (CBoardConfig* record = m_system.GetBoard(i)->GetSettings().m_boardRecord) {
                record->SamplesPerRecord = config.SamplesPerRecord;
                record->RecordsPerCapture = config.RecordsPerCapture;
            }
    }
    bool OverflowSeen() const override { return false; }
    void StartCanvasTimers() override {}
    void ShowProgress(const std::string&, int, bool) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
    void PumpProgress() override { platform::PumpMessages(); }
    bool ProgressCancelled() const override { return false; }
    void HideProgress() override {}
    void Sleep(std::uint32_t ms) override
    {
        platform::Event never;
        platform::WaitServing(never, ms);
    }
    bool BrowseCaptureFile(const std::string&, std::int64_t, std::int64_t) override { return false; }

private:
    CBoardSystem& m_system;
};

// The run's closing report is answered at once; any other prompt means the run went wrong.
class Answers : public platform::PromptHandler
{
public:
    platform::PromptAnswer Ask(const platform::Prompt& prompt) override
    {
        if (prompt.text.rfind("Saved ", 0) != 0 && prompt.text.rfind("Completed ", 0) != 0) {
            std::fprintf(stderr, "unexpected prompt: %s\n", prompt.text.c_str());
            std::abort();
        }
        platform::PromptAnswer answer;
        answer.result = platform::IDOK;
        return answer;
    }
    int RunModal(platform::Dialog&) override { return platform::IDCANCEL; }
    bool OpenUrl(const std::string&) override { return false; }
};

// One unbuffered mode-0 run of transfers into the folder; the bytes the engine completed.
std::int64_t StreamRun(int transfers, bool fifo = true, bool raw = true, int ring = 8)
{
    CConfig& c = CConfig::Instance();
    c.EnableFifoStreaming = fifo;
    c.StreamWriteRawData = raw;
    c.StreamToDiskMode = 0;
    c.AutoDmaSamplesPerTransfer = kSamplesPerTransfer;
    c.AutoDmaTransfersPerAcquisition = transfers;
    c.StreamSaveToFile = true;
    c.AutoDmaFolder = Folder().string();
    c.StreamBufferCount = ring;
    c.StreamUpdateDisplay = false;
    c.AutoDmaShowViewDlg = false;
    c.StreamEnableExport = false;
    c.DisableFileCache = true;
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    BenchHost host(system);
    CStreamToDiskRun run(host, system, c);
    run.Run(true);
    std::error_code ec;
    std::filesystem::remove(run.Path(), ec);
    return std::int64_t(system.GetEngine()->BuffersDone.load()) * std::int64_t(kTransferBytes);
}

void OpenSystem(bool simulated, korvel::test::TestBoardFactory* factory)
{
    CGlobal& global = CGlobal::Instance();
    CConfig::Instance() = CConfig();
    global.BuildValueTables();
    CConfig& config = CConfig::Instance();
    config.UseSimulator = true;
    CBoardSystemEngine::Install();
    CReferenceChannel::InstallBoardSystemHooks();
    CGlobal::BoardParts parts;
    if (simulated) {
        config.SystemId = 2;
        config.SimBoardType = 9;
        config.SimBoardCount = 1;
        config.SimBoardMaxKSamples = 1024;
        parts.makeSimulatedFactory = [] { return CGlobal::MakeBoardFactory<CSimBoardFactory>(); };
    } else {
        config.SystemId = 1;
        parts.makeSimulatedFactory = [factory] {
            return CGlobal::BoardFactoryPtr(factory, BoardFactoryDeleter{});
        };
    }
    parts.makeBoardSystem = [] { return CGlobal::MakeBoardSystem<CBoardSystem>(); };
    parts.driverLoaded = [] { return false; };
    global.SetBoardParts(std::move(parts));
    if (simulated)
        CSimBoardFactory::SetOpenBoardLookup([](std::uint32_t boardId) -> CBoard* {
            const auto& system = CGlobal::Instance().m_boardSystem;
            return system ? system->FindBoard(boardId) : nullptr;
        });
    if (!global.m_boardSystem->Open(nullptr))
        std::abort();
}

void CloseSystem()
{
    CGlobal& global = CGlobal::Instance();
    global.m_boardSystem->Close();
    global.SetBoardParts({});
    CBoardSystem::SetEngineHooks({});
    CSimBoardFactory::SetOpenBoardLookup(nullptr);
}

void StreamToDiskTestBoard(benchmark::State& state, bool fifo, bool raw, int ring)
{
    korvel::test::TestBoardFactory factory(true);
    factory.logEvents = false;
    korvel::test::TestBoardFactory::System s;
    s.boardType = 16; // 4 channels of 14-bit samples in two bytes
    s.channelCount = kChannels;
    factory.systems[1] = s;
    factory.onCreate = [](korvel::test::TestBoard& board) { board.scriptedTransfers = false; };
    OpenSystem(false, &factory);
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes += StreamRun(Transfers(), fifo, raw, ring);
    CloseSystem();
    state.SetBytesProcessed(bytes);
}

void RawDirectWrite(benchmark::State& state)
{
    const std::filesystem::path path = Folder() / "bench_stream_raw.bin";
    void* block = std::aligned_alloc(4096, kTransferBytes);
    std::memset(block, 0x5A, kTransferBytes);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT, 0644);
        if (fd < 0)
            fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            std::abort();
        for (int t = 0; t < Transfers(); ++t) {
            if (::write(fd, block, kTransferBytes) != static_cast<ssize_t>(kTransferBytes))
                std::abort();
            bytes += std::int64_t(kTransferBytes);
        }
        ::close(fd);
    }
    std::filesystem::remove(path);
    std::free(block);
    state.SetBytesProcessed(bytes);
}

// Stream To Memory: 4 MiB transfers, half the bytes of the disk runs, kept in memory only (no
// file); each transfer writes all its bytes into its ring buffer as a board's DMA would. Its ring
// of one buffer per transfer is made ready, filled and freed in every run: the first run of a
// size on fresh memory (nothing kept from an earlier ring), the next runs on the ring the last
// run kept.
constexpr std::uint32_t kStmSamplesPerTransfer = 4 * kSamplesPerTransfer;
constexpr std::size_t kStmTransferBytes = 4 * kTransferBytes;

int StmTransfers()
{
    return std::max(Transfers() / 8, 1);
}

// memcpy of a run's bytes, a transfer at a time, from source into a ready (faulted-in) ring.
void CopyIntoRing(std::uint8_t* ring, std::size_t total, const std::uint8_t* source)
{
    for (std::size_t at = 0; at < total; at += kStmTransferBytes)
        std::memcpy(ring + at, source, kStmTransferBytes);
    benchmark::ClobberMemory();
}

void StreamToMemoryTestBoard(benchmark::State& state, bool firstRun)
{
    auto* source = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kStmTransferBytes));
    if (!source)
        std::abort();
    std::memset(source, 0x5A, kStmTransferBytes);
    // The next runs alternate with memcpy of their bytes into a ready buffer, so the two meet the
    // same machine load; the ratio is that of the fastest of each.
    const std::size_t total = kStmTransferBytes * static_cast<std::size_t>(StmTransfers());
    std::uint8_t* floorRing = nullptr;
    if (!firstRun) {
        floorRing = static_cast<std::uint8_t*>(std::aligned_alloc(4096, total));
        if (!floorRing)
            std::abort();
        std::memset(floorRing, 0, total);
    }
    korvel::test::TestBoardFactory factory(true);
    factory.logEvents = false;
    korvel::test::TestBoardFactory::System s;
    s.boardType = 16;
    s.channelCount = kChannels;
    factory.systems[1] = s;
    factory.onCreate = [source](korvel::test::TestBoard& board) {
        board.scriptedTransfers = false;
        board.onTransfer = [source](CCaptureBuffer* buffer) {
            if (buffer->SampleBlockSize < kStmTransferBytes)
                std::abort();
            std::memcpy(buffer->SampleBlock, source, kStmTransferBytes);
        };
    };
    OpenSystem(false, &factory);
    CConfig& c = CConfig::Instance();
    c.StmMode = 0;
    c.SingleSamplesPerTransfer = kStmSamplesPerTransfer;
    c.SingleTransfersPerAcquisition = StmTransfers();
    c.SaveToFile = false;
    c.OptionsUpdateDisplay = false;
    c.ExportFile = false;
    c.ExportDisplayFile = false;
    c.MemoryAllocPercent = 90;
    CBoardSystem& system = *CGlobal::Instance().m_boardSystem;
    std::uint32_t transferMs = 0;
    const auto run = [&] {
        BenchHost host(system);
        CStreamToMemoryRun(host, system, c).Run();
        transferMs += system.GetEngine()->RunTime_ms.load();
        return std::int64_t(system.GetEngine()->BuffersDone.load()) * std::int64_t(kStmTransferBytes);
    };
    platform::ReleaseKeptBlocks();
    if (!firstRun)
        run();
    transferMs = 0;
    std::int64_t bytes = 0;
    using Clock = std::chrono::steady_clock;
    double runBest = 1e300, floorBest = 1e300;
    for (auto _ : state) {
        state.PauseTiming();
        if (firstRun) {
            platform::ReleaseKeptBlocks();
        } else {
            const auto t0 = Clock::now();
            CopyIntoRing(floorRing, total, source);
            floorBest = std::min(floorBest, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        state.ResumeTiming();
        const auto t0 = Clock::now();
        bytes += run();
        runBest = std::min(runBest, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // The engine's own time from the first transfer to the last, without making and freeing the ring.
    state.counters["transfers_ms"] =
        static_cast<double>(transferMs) / static_cast<double>(state.iterations());
    state.counters["kept_MiB"] = static_cast<double>(platform::KeptBlockBytes()) / (1 << 20);
    if (!firstRun) {
        state.counters["memcpy_ms"] = floorBest * 1e3;
        state.counters["of_memcpy"] = floorBest / runBest; // the run's rate as a fraction of memcpy's
    }
    platform::ReleaseKeptBlocks();
    CloseSystem();
    std::free(floorRing);
    std::free(source);
    state.SetBytesProcessed(bytes);
}

// memcpy of the same bytes, a transfer at a time, into a ready (faulted-in) buffer of the run's size.
void MemcpyIntoReadyRing(benchmark::State& state)
{
    const std::size_t total = kStmTransferBytes * static_cast<std::size_t>(StmTransfers());
    auto* ring = static_cast<std::uint8_t*>(std::aligned_alloc(4096, total));
    auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kStmTransferBytes));
    if (!ring || !block)
        std::abort();
    std::memset(ring, 0, total);
    std::memset(block, 0x5A, kStmTransferBytes);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        CopyIntoRing(ring, total, block);
        bytes += static_cast<std::int64_t>(total);
    }
    std::free(block);
    std::free(ring);
    state.SetBytesProcessed(bytes);
}

void StreamToDiskSimulated(benchmark::State& state)
{
    OpenSystem(true, nullptr);
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes += StreamRun(std::max(Transfers() / 4, 1)) * 2 / kChannels; // 2 channels of 16 bits
    CloseSystem();
    state.SetBytesProcessed(bytes);
}

} // namespace

BENCHMARK(RawDirectWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(StreamToDiskTestBoard, RawBlocks, true, true, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(StreamToDiskTestBoard, RawBlocksRingOfOne, true, true, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(StreamToDiskTestBoard, Interleaved, true, false, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(StreamToDiskTestBoard, ChannelBlocks, false, false, 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(MemcpyIntoReadyRing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(StreamToMemoryTestBoard, FirstRun, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(StreamToMemoryTestBoard, NextRuns, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);
BENCHMARK(StreamToDiskSimulated)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Answers answers;
    platform::SetPromptHandler(&answers);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
