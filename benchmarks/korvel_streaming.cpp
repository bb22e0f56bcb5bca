// The hardware board's streaming paths on the stand-in driver, beside memcpy of the same bytes
// in the same run: mode 3 (the post thread keeps four buffers of a ring of eight in flight, the
// stand-in completes them by memcpy) and AutoDMA (each poll fills the current buffer).
#include "board/KorvelBoard.h"
#include "core/Config.h"
#include "core/Global.h"
#include "tests/support/StandInDriver.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using korvel::test::StandInDriver;

constexpr int kRing = 8;
constexpr int kBuffersPerRun = 32;

// A started master board of type 13 (one byte a sample) set for streaming buffers of `bytes`.
struct Bench
{
    Bench(std::uint32_t bytes, int mode)
    {
        CGlobal::Instance().BuildValueTables();
        // Work files, if any, go to the temporary folder, never the current one.
        CGlobal::Instance().m_tempFolder = std::filesystem::temp_directory_path() / "KorvelDSO/";
        std::filesystem::create_directories(CGlobal::Instance().m_tempFolder);
        fake.script.fill = true;
        fake.script.boardType = 13;
        fake.script.channelSamples = 1u << 20;
        fake.script.channelBits = 8;
        fake.script.capabilities[{1, 0x10000037}] = 0;
        fake.script.registers[{1, 0}] = 40u << 16;
        fake.script.autoDmaBytes = bytes;
        CConfig::Instance().Boards[0].RecordSampleRateHz = 100e6;
        CConfig::Instance().StreamBufferCount = 4;
        board = std::make_unique<CKorvelBoard>(StandInDriver::BoardHandle(1), 1, 1, 13, 2);
        ok = board->Start();
        {
            auto lock = board->GetSettings().Lock();
            BOARD_SETTINGS& s = board->GetSettings();
            s.TransferMethod = 2;
            s.AutoDmaReserved = mode == 2 ? 1 : 0;
            s.AutoDmaFlags = 0;
            s.EnabledChannelMask = 1;
            s.EnabledChannelCount = 1;
            s.DisabledChannelMask = 2;
            s.SamplesPerRecord = bytes;
            s.RecordsPerCapture = 1;
            s.PreTriggerSamples = 0;
            // One long acquisition: the iterations take its buffers in turn.
            s.TransfersPerAcquisition = 0x7FFFFFFF;
            s.RecordsPerAcquisition = 0x7FFFFFFF;
            s.OverrideControl = s.OverrideSamplesPerRecord = s.OverrideRecordsPerCapture = 0;
            s.SamplePackingMode = 0;
        }
        board->GetSettings().PublishSnapshot();
        ok = ok && board->AllocateStreamBuffers(8, bytes, kRing, 1, mode == 3) &&
             board->EnableStreamBuffers(true);
        current = board->GetNextCaptureBuffer();
        board->GetSettings().m_applyPending.store(1);
        ok = ok && board->ConfigureAcquisition(current) && board->GetTransferMode() == mode;
        // Every ring buffer carries the run's header, as the engine's buffers do.
        for (int i = 0; ok && i < kRing; ++i)
            board->CopyCaptureHeader(current, board->GetStreamBuffer(static_cast<std::uint32_t>(i)));
    }
    ~Bench()
    {
        if (started) {
            board->RequestAbort();
            board->FinishCapture(true);
        }
        fake.StopCompletions();
        board.reset();
    }

    bool Start()
    {
        started = board->PrepareCapture() && board->StartCapture();
        return started;
    }

    // The engine's turn for kBuffersPerRun buffers: wait, take, hand back.
    bool Run()
    {
        for (int k = 0; k < kBuffersPerRun; ++k) {
            while (!board->IsTransferDone()) {
            }
            if (board->TransferFailed())
                return false;
            benchmark::DoNotOptimize(current->SampleBlock);
            board->ResetTransferEvent();
            current = board->GetNextCaptureBuffer();
        }
        return true;
    }

    StandInDriver fake;
    std::unique_ptr<CKorvelBoard> board;
    CCaptureBuffer* current = nullptr;
    bool ok = false;
    bool started = false;
};

void Report(benchmark::State& state, std::uint64_t bytes)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes * kBuffersPerRun));
}

void BM_AsyncRing(benchmark::State& state)
{
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    Bench bench(bytes, 3);
    if (!bench.ok || !bench.Start()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state)
        if (!bench.Run()) {
            state.SkipWithError(bench.board->GetLastErrorText().c_str());
            break;
        }
    Report(state, bytes);
}

void BM_AutoDma(benchmark::State& state)
{
    const auto bytes = static_cast<std::uint32_t>(state.range(0));
    Bench bench(bytes, 2);
    if (!bench.ok || !bench.Start()) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state)
        if (!bench.Run()) {
            state.SkipWithError(bench.board->GetLastErrorText().c_str());
            break;
        }
    Report(state, bytes);
}

// The floor: the same bytes copied into a ring of eight buffers.
void BM_MemcpyRing(benchmark::State& state)
{
    const auto bytes = static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> source(bytes, 0x5A);
    std::vector<std::vector<std::uint8_t>> ring(kRing, std::vector<std::uint8_t>(bytes));
    for (auto _ : state) {
        for (int k = 0; k < kBuffersPerRun; ++k) {
            std::memcpy(ring[static_cast<std::size_t>(k % kRing)].data(), source.data(), bytes);
            benchmark::DoNotOptimize(ring[static_cast<std::size_t>(k % kRing)].data());
        }
        benchmark::ClobberMemory();
    }
    Report(state, bytes);
}

BENCHMARK(BM_MemcpyRing)->Arg(64 << 10)->Arg(4 << 20)->UseRealTime();
BENCHMARK(BM_AsyncRing)->Arg(64 << 10)->Arg(4 << 20)->UseRealTime();
BENCHMARK(BM_AutoDma)->Arg(64 << 10)->Arg(4 << 20)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
