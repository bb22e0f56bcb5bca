/*
 * Stands in for a hardware board by overriding the calls the capture thread makes with answers a
 * test can set. The test writes the atomic steering fields and reads the atomic counters, while
 * StartCapture copies the poll counts into plain countdowns that IsTriggered and IsBusy then use
 * up. A capture is thus measured in polls, not time, which keeps tests repeatable. TransferData
 * fills the buffer from Pattern, and the calls that have a result field hand that field back. The
 * remaining overrides give fixed answers.
 */
#pragma once

#include "board/Board.h"
#include "core/Config.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace korvel::test {

// A board for engine tests and benchmarks: CBoard's own capture thread and ring, with a capture
// the test steers. A started capture triggers after TriggerPolls false answers (-1: never) and
// stays busy for BusyPolls answers (or until HoldBusy is cleared); a transfer copies a fixed
// pattern into channel 0 of every record, as a board's DMA would. Every call is counted.
class EngineTestBoard : public CBoard
{
public:
    // Board ids start at 1, because the board index and the entry in the configured Boards are
    // both taken from boardId - 1. Id 1 uses entry 0, and id 0 would index before the start.
    EngineTestBoard(std::uint32_t boardId, int ringSize, int channels = 1, int bits = 16)
        : CBoard(1, boardId, 13, ringSize)
    {
        m_bitsPerSample = bits;
        // Rounds up to whole bytes: 8 bits give 15 / 8 = 1, while 12 bits give 19 / 8 = 2.
        m_bytesPerSample = (bits + 7) / 8;
        m_channelCount = channels;
        m_recordLimit = 16;
        m_samplesPerTimestampTick = 2;
        m_modelName = "KV113";
        SetBoardIndex(static_cast<int>(boardId) - 1);
        m_settings.m_boardRecord = &CConfig::Instance().Boards[boardId - 1];
    }
    // The thread must end here and not in the base destructor, since it calls these overrides and
    // uses members that are gone once this destructor has finished.
    ~EngineTestBoard() override { EndCaptureThread(); }

    kvx::board_option_set_t GetBoardOptions() override { return {}; }
    bool ConfigureAcquisition(CCaptureBuffer* buffer) override
    {
        ++Configures;
        // A null buffer fails whatever ConfigureResult says, and on either failure the header and
        // the pending flag stay as they were.
        if (!buffer || !ConfigureResult)
            return false;
        InitCaptureHeader(buffer);
        m_settings.m_applyPending = 0;
        return true;
    }
    bool PrepareCapture() override
    {
        ++Prepares;
        return PrepareResult.load();
    }
    bool StartCapture() override
    {
        ++Starts;
        // Both counts are read once per start, so a change to TriggerPolls or BusyPolls during a
        // capture takes effect at the next start.
        m_triggerCountdown = TriggerPolls.load();
        m_busyCountdown = BusyPolls.load();
        m_capturing = true;
        return StartResult.load();
    }
    bool IsTriggered() override
    {
        ++TriggerPollCount;
        // With TriggerPolls 2 the answers are false, false, then true from there on. A negative
        // count is never decremented, so it answers false until AbortCapture sets it to 0.
        if (m_triggerCountdown < 0)
            return false;
        if (m_triggerCountdown > 0) {
            --m_triggerCountdown;
            return false;
        }
        return true;
    }
    bool IsBusy() override
    {
        if (!m_capturing)
            return false;
        // Tested before the countdown, so polls answered while held do not use up BusyPolls.
        if (HoldBusy)
            return true;
        if (m_busyCountdown > 0) {
            --m_busyCountdown;
            return true;
        }
        m_capturing = false;
        return false;
    }
    bool AbortCapture() override
    {
        ++Aborts;
        // Makes the next IsTriggered answer true, even for a capture set never to trigger.
        m_triggerCountdown = 0;
        // While HoldBusy is set the capture stays busy after the abort, which lets a test play a
        // board that is slow to stop.
        if (!HoldBusy)
            m_capturing = false;
        return true;
    }
    bool TransferData(CCaptureBuffer* buffer) override
    {
        if (!Pattern.empty()) {
            // Limits the copy to one record of one channel. A Pattern of 1000 bytes with 256
            // samples of 2 bytes copies 512.
            const std::size_t bytes = std::min<std::size_t>(
                Pattern.size(), std::size_t(buffer->SamplesPerRecord) * buffer->BytesPerSample);
            for (std::uint32_t r = 0; r < buffer->RecordsPerCapture; ++r) {
                if (std::uint8_t* samples = buffer->GetSamplePointer(static_cast<int>(r), 0, 0))
                    std::memcpy(samples, Pattern.data(), bytes);
            }
        }
        // Counted after the copy, so a test that sees the new count knows the pattern is in place.
        ++Transfers;
        return TransferResult.load();
    }
    bool ResetTransferEvent() override
    {
        ++ResetEvents;
        return true;
    }
    bool FinishCapture(bool flag) override
    {
        ++(flag ? FinishesAtStop : Finishes);
        return FinishResult.load();
    }
    bool ForceTrigger() override { return true; }
    bool PulseControlBits() override { return true; }
    kvu::version_pair_t GetBoardRevision() override { return {1, 0}; }
    bool IsMasterBoard() override { return GetBoardId() == 1; }
    bool ReadEeprom(EepromImage&) override { return false; }
    bool WriteEeprom(const EepromImage&) override { return false; }
    bool GetTemperature(double&) override { return false; }
    void* GetHandle() override { return nullptr; }
    bool ReadPsuSensors() override { return false; }
    bool ReadPsuSensorChannel(int, std::int32_t&) override { return false; }
    bool GetTransferProgress(double& percent) override
    {
        percent = 0;
        return false;
    }
    std::uint32_t GetBuffersCompleted() override { return 0; }
    bool GetFirLengthLimit(int& minimumTaps, int& maximumTaps) override
    {
        // Equal limits leave 37 as the one length on offer.
        minimumTaps = maximumTaps = 37;
        return true;
    }
    bool SetFirCoefficients(CCaptureBuffer*, int) override { return true; }
    bool ApplyChannelFilters(CCaptureBuffer*) override
    {
        ++FilterPasses;
        return true;
    }
    bool ConfigureAuxIO(std::uint32_t, std::uint32_t) override { return true; }
    bool GetAuxInput(bool& level) override
    {
        level = false;
        return true;
    }
    std::uint32_t GetMaxNptPretriggerSamples() override { return 0; }
    bool HasOnBoardMemory() override { return false; }
    std::uint64_t GetChannelInfo() override { return 0; }

    // Steering, written by the test between runs (or atomically during one).
    std::atomic<int> TriggerPolls{0};
    std::atomic<int> BusyPolls{0};
    std::atomic<bool> HoldBusy{false};
    std::atomic<bool> ConfigureResult{true};
    std::atomic<bool> PrepareResult{true};
    std::atomic<bool> StartResult{true};
    std::atomic<bool> TransferResult{true};
    std::atomic<bool> FinishResult{true};
    // Not atomic, unlike the fields above, so it must not change while a capture may be
    // transferring.
    std::vector<std::uint8_t> Pattern;

    std::atomic<int> Configures{0}, Prepares{0}, Starts{0}, Aborts{0}, Transfers{0}, ResetEvents{0},
        Finishes{0}, FinishesAtStop{0}, FilterPasses{0}, TriggerPollCount{0};

private:
    // The worker's own.
    int m_triggerCountdown = 0;
    int m_busyCountdown = 0;
    bool m_capturing = false;
};

} // namespace korvel::test
