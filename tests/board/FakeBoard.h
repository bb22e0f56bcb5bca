/*
 * Stands in for a hardware board so that CBoard's own buffer, thread and settings code can run
 * without a driver. The capture thread enters TransferData, which signals the test, may wait for
 * it, runs its hook and returns the result the test chose. The test steers this through the public
 * members below the methods; the remaining overrides return fixed answers.
 */
#pragma once

#include "board/Board.h"
#include "core/Config.h"
#include "platform/Event.h"

#include <atomic>
#include <functional>

namespace korvel::test {

// A board whose transfers the test steers: each one may wait for a release, run a hook, and
// succeeds or fails as told. It has no on-board memory unless given some.
class FakeBoard : public CBoard
{
public:
    FakeBoard(std::uint32_t boardType = 13, int ringSize = 2, int channels = 2, int bits = 16)
        : CBoard(1, 1, boardType, ringSize)
    {
        m_bitsPerSample = bits;
        // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2, 8 bits give 1.
        m_bytesPerSample = (bits + 7) / 8;
        m_channelCount = channels;
        m_recordLimit = 16;
        m_samplesPerTimestampTick = 2;
        m_modelName = "KV113";
        // As the hardware board does until the board system gives it its own record.
        m_settings.m_boardRecord = &CConfig::Instance().Boards[0];
    }
    // The thread must end here and not in the base destructor: by then the events and the hook it
    // uses would be destroyed and TransferData would no longer dispatch to this class.
    ~FakeBoard() override { EndCaptureThread(); }

    // CBoard's own bodies are what is under test; the rest do nothing.
    kvx::board_option_set_t GetBoardOptions() override { return {}; }
    bool ConfigureAcquisition(CCaptureBuffer* buffer) override
    {
        InitCaptureHeader(buffer);
        return SetupChannelFilters(buffer);
    }
    bool PrepareCapture() override { return true; }
    bool StartCapture() override { return true; }
    bool IsTriggered() override { return true; }
    bool IsBusy() override { return false; }
    bool AbortCapture() override { return true; }
    bool TransferData(CCaptureBuffer* buffer) override
    {
        // Set before the wait, so a test can tell that the transfer is held inside and not still
        // on its way.
        entered.Set();
        if (blockTransfers)
            release.Wait();
        // The hook is not synchronised, so it has to be set before a transfer can start. The
        // result is loaded after it, which lets a hook decide the outcome of its own call.
        if (onTransfer)
            onTransfer(buffer);
        // The buffer is stored before the count goes up: a test that has seen the new count also
        // sees its buffer.
        lastBuffer = buffer;
        ++transfers;
        return transferResult.load();
    }
    bool ResetTransferEvent() override { return true; }
    bool FinishCapture(bool) override { return true; }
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
        // Equal limits leave one permitted filter length, 37 taps.
        minimumTaps = maximumTaps = 37;
        return true;
    }
    bool SetFirCoefficients(CCaptureBuffer*, int) override
    {
        ++firLoads;
        return true;
    }
    bool ApplyChannelFilters(CCaptureBuffer*) override { return true; }
    bool ConfigureAuxIO(std::uint32_t, std::uint32_t) override { return true; }
    bool GetAuxInput(bool& level) override
    {
        level = false;
        return true;
    }
    std::uint32_t GetMaxNptPretriggerSamples() override { return 0; }
    VersionTriple GetDriverVersion() override { return driverVersion; }
    std::uint64_t GetChannelInfo() override
    {
        // By default this is the plain onBoardSamples value, 0 unless the test sets it; the flag
        // brings back CBoard's body.
        return useDriverChannelInfo ? CBoard::GetChannelInfo() : onBoardSamples;
    }

    using CBoard::SetStopTimeout;
    void SetPixfoldCapable(bool on) { m_pixfoldCapable = on ? 1 : 0; }
    void SetChannelCount(int channels) { m_channelCount = channels; }

    platform::Event entered{false, false};
    platform::Event release{true, false};
    std::atomic<bool> blockTransfers{false};
    std::atomic<bool> transferResult{true};
    std::atomic<int> transfers{0};
    std::atomic<CCaptureBuffer*> lastBuffer{nullptr};
    std::function<void(CCaptureBuffer*)> onTransfer;
    // Not atomic, unlike the transfer counters: read it when no other thread can be loading a
    // filter.
    int firLoads = 0;
    std::uint64_t onBoardSamples = 0;
    bool useDriverChannelInfo = false;
    VersionTriple driverVersion{6, 0, 0};
};

} // namespace korvel::test
