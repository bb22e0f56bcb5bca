#pragma once

#include "board/Board.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::test {

// What the fake boards of a test did, in order: "start 1", "configure 2", "post 1", "delete 3"...
// (the word and the board id). Shared by every board of a StubBoardFactory; any thread.
class BoardEvents
{
public:
    void Add(const std::string& what, std::uint32_t boardId);
    std::vector<std::string> All() const;
    // The events that begin with the word, in order.
    std::vector<std::string> Of(const std::string& word) const;
    void Clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

// A board without hardware that answers its loops from plain fields and records every call.
// Its per-model properties are those of its board type.
class StubBoard : public CBoard
{
public:
    StubBoard(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType, int ringSize,
              BoardEvents& events);
    ~StubBoard() override;

    // The answers.
    bool master = false;
    bool failStart = false;
    bool failConfigure = false;
    bool failPost = false;
    bool triggered = true;
    bool busy = false;
    std::atomic<bool> transferDone{true};
    bool transferFailed = false;
    bool failFinish = false;
    bool failAbort = false;
    bool failReadEeprom = false;
    std::uint64_t samplesPerChannel = 8 * 1024 * 1024;
    std::uint32_t buffersCompleted = 0;
    EepromImage eeprom{};
    kvx::board_option_set_t options;
    // The buffers ConfigureAcquisition and PostTransfer were given, in order.
    std::vector<CCaptureBuffer*> configured;
    std::vector<CCaptureBuffer*> posted;
    // Told when the board is deleted.
    std::function<void(StubBoard*)> onDestroy;

    kvx::board_option_set_t GetBoardOptions() override { return options; }
    bool Start() override;
    bool ConfigureAcquisition(CCaptureBuffer* buffer) override;
    bool PrepareCapture() override;
    bool StartCapture() override;
    bool IsTriggered() override;
    bool IsBusy() override;
    bool AbortCapture() override;
    bool TransferData(CCaptureBuffer* buffer) override;
    bool ResetTransferEvent() override;
    bool FinishCapture(bool flag) override;
    bool ForceTrigger() override;
    bool PulseControlBits() override { return true; }
    kvu::version_pair_t GetBoardRevision() override { return {1, 0}; }
    bool PostTransfer(CCaptureBuffer* buffer) override;
    bool IsTransferDone() override;
    bool TransferFailed() override { return transferFailed; }
    bool RequestAbort() override;
    bool IsMasterBoard() override { return master; }
    bool ReadEeprom(EepromImage& image) override;
    bool WriteEeprom(const EepromImage& image) override;
    bool GetTemperature(double& celsius) override;
    void* GetHandle() override { return nullptr; }
    bool ReadPsuSensors() override { return true; }
    bool ReadPsuSensorChannel(int, std::int32_t& code) override;
    bool GetTransferProgress(double& percent) override;
    std::uint32_t GetBuffersCompleted() override { return buffersCompleted; }
    bool GetFirLengthLimit(int& minimumTaps, int& maximumTaps) override;
    bool SetFirCoefficients(CCaptureBuffer*, int) override { return true; }
    bool ApplyChannelFilters(CCaptureBuffer*) override { return true; }
    bool ConfigureAuxIO(std::uint32_t, std::uint32_t) override { return true; }
    bool GetAuxInput(bool& level) override;
    std::uint32_t GetMaxNptPretriggerSamples() override { return 4080; }
    std::uint64_t GetChannelInfo() override { return samplesPerChannel; }

private:
    BoardEvents& m_events;
};

} // namespace korvel::test
