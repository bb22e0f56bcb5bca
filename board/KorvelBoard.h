#pragma once

#include "dsp/FirFilter.h"
#include "board/Board.h"
#include "board/BoardSettingsRecord.h"
#include "board/BufferPoster.h"

#include <atomic>
#include <cstdint>

// A digitizer board driven through the driver library (theDriverApi). The hardware factory
// makes one per board of the open system from its driver handle; the board system drives it
// through the slots of CBoard like any other board.
//
// The acquisition worker, the capture thread and the buffer-post thread read the settings only
// from the board settings' record and snapshot, never CConfig. Flags and counters that one of
// them writes and another polls are atomics.
//
// Transfer modes: 0 single-port reads, 1 Pixfold reads, 2 AutoDMA, 3 asynchronous reads (posted
// by the worker, or by the buffer-post thread when the stream ring signals its buffers).
class CKorvelBoard : public CBoard
{
public:
    static constexpr std::uint32_t kChannelSelectParameter = 0x10000043;
    static constexpr std::uint32_t kErrorMoreData = 234;
    static constexpr std::uint32_t kErrorAborted = 995;
    static constexpr std::uint32_t kIoPending = 585;
    static constexpr std::uint32_t kOverrun = 582;

    CKorvelBoard(void* handle, std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType,
                 int ringSize);
    ~CKorvelBoard() override;

    kvx::board_option_set_t GetBoardOptions() override;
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
    bool PulseControlBits() override;
    kvu::version_pair_t GetBoardRevision() override;
    void Stop() override;
    bool PostTransfer(CCaptureBuffer* buffer) override;
    bool IsTransferDone() override;
    bool TransferFailed() override;
    bool RequestAbort() override;
    bool IsMasterBoard() override;
    bool ReadEeprom(EepromImage& image) override;
    bool WriteEeprom(const EepromImage& image) override;
    bool GetTemperature(double& celsius) override;
    void* GetHandle() override;
    bool ReadPsuSensors() override;
    bool ReadPsuSensorChannel(int channel, std::int32_t& code) override;
    bool GetTransferProgress(double& percent) override;
    std::uint32_t GetBuffersCompleted() override;
    bool GetFirLengthLimit(int& minimumTaps, int& maximumTaps) override;
    bool SetFirCoefficients(CCaptureBuffer* buffer, int channelCount) override;
    bool ApplyChannelFilters(CCaptureBuffer* buffer) override;
    bool ConfigureAuxIO(std::uint32_t mode, std::uint32_t parameter) override;
    bool GetAuxInput(bool& level) override;
    std::uint32_t GetMaxNptPretriggerSamples() override;
    bool HasExtClockOption() override;
    bool SupportsFpgaFeature() override;
    bool SupportsRecordFooters() override;
    bool SupportsRecordHeaders() override;
    int GetCalPolarity() override;
    int GetCalPolarity2() override;
    kvu::version_pair_t GetFpgaVersion() override;
    kvu::version_pair_t GetCpldVersion() override;
    VersionTriple GetApiVersion() override;
    VersionTriple GetDriverVersion() override;
    std::uint64_t GetChannelInfo() override;
    // Slot 51: capability 0x10000078; the trigger addresses are read only when it is not 0.
    virtual std::uint32_t QueryCapability78();

    // The next ConfigureAcquisition sends every group again.
    void InvalidateAppliedSettings();
    bool Probe();
    bool AssertDreq();
    bool ReadOverRangeBits(CCaptureBuffer* buffer);
    bool ApplyAuxIO(const BOARD_SETTINGS& s);
    bool WriteCalibrationDacs();

    // --- streaming (KorvelBoardStreaming.cpp) ---
    bool PrepareStreaming(CCaptureBuffer* buffer, const BOARD_SETTINGS& s,
                          const CBoardSettings::Snapshot& snap);
    bool StartAutoDma();
    bool StartAsync();
    bool NextAutoDmaBuffer();
    // fromPostThread: the post thread's side (signals BufferDoneEvent), else the engine's.
    bool WaitBuffer(CCaptureBuffer* buffer, bool fromPostThread);
    bool PostBuffer(CCaptureBuffer* buffer);
    bool AbortAutoDma();
    bool CloseAutoDma();
    bool AbortAsync();
    bool SendChannelSelect();
    // Stream ring entry index modulo the ring size; null without a ring.
    CCaptureBuffer* GetStreamBuffer(std::uint32_t index) const;

    int GetTransferMode() const { return m_transferMode.load(); }
    std::uint32_t GetChannelSelectParameter() const { return m_channelSelect; }
    std::uint32_t GetBytesPerBuffer() const { return m_bytesPerBuffer; }
    std::uint32_t GetBuffersStarted() const { return m_buffersStarted.load(); }
    bool StreamFailed() const { return m_failure.load() != 0; }
    bool DmaStarted() const { return m_dmaStarted.load() != 0; }
    const BOARD_SETTINGS& GetAppliedSettings() const { return m_applied; }
    const CFirFilter& GetDefaultFilter() const { return m_defaultFilter; }
    CBufferPoster& GetBufferPoster() { return m_poster; }

private:
    // The buffer the engine works on: the stream ring's current entry while it is enabled.
    CCaptureBuffer* CurrentBuffer() const;
    CBoardSettings::Snapshot Snap() const { return m_settings.GetSnapshot(); }
    bool ApplySettings(CCaptureBuffer* buffer, BOARD_SETTINGS& s, const CBoardSettings::Snapshot& snap,
                       bool& oneChannel);
    bool ApplyInputControls(const BOARD_SETTINGS& s, bool shadow);
    bool ApplyBandwidthLimits(const BOARD_SETTINGS& s, bool shadow);
    bool SetRegisterBits(std::uint32_t reg, std::uint32_t mask, std::uint32_t bits, bool onlyWhenChanged);
    bool ReadChannel(CCaptureBuffer* buffer, int channel, std::uint32_t record, std::uint32_t driverRecord,
                     const CBoardSettings::Snapshot& snap);
    bool ReadSensorByte(std::uint32_t reg, std::uint32_t& value);
    // The streaming state back to zero.
    void ClearStreaming();

    void* m_handle;
    BOARD_SETTINGS m_applied{};
    std::int32_t m_appliedTriggerMode = -1;
    std::int32_t m_appliedFullScale = -1;

    // Streaming state.
    std::uint32_t m_headerFlag = 0;
    std::uint32_t m_readyWait = 0;
    std::uint32_t m_endless = 0;
    std::uint32_t m_channelSelection = 0;
    std::uint32_t m_channelsPerTransfer = 0;
    std::int32_t m_transferOffset = 0;
    std::uint32_t m_samplesPerRecord = 0;
    std::uint32_t m_recordsPerBuffer = 0;
    std::uint32_t m_recordsPerAcquisition = 0;
    std::uint32_t m_buffersPerAcquisition = 0;
    std::atomic<std::uint32_t> m_buffersStarted{0};
    std::atomic<std::uint32_t> m_buffersCompleted{0};
    std::uint32_t m_autoDmaFlags = 0;
    std::uint32_t m_autoDmaParameters[2] = {0, 0};
    std::uint32_t m_autoDmaResults[2] = {0, 0};
    std::uint32_t m_recordsTransferred = 0;
    std::int32_t m_autoDmaResult = 0;
    std::uint32_t m_bytesPerBuffer = 0;
    std::atomic<std::int32_t> m_dmaStarted{0};
    std::atomic<std::int32_t> m_failure{0};
    std::atomic<std::int32_t> m_abortRequested{0};
    std::uint32_t m_debugFlags = 0; // the snapshot's, at the last ConfigureAcquisition

    std::atomic<std::int32_t> m_transferMode{0};
    std::uint32_t m_readyWaitTimeout = 10;
    std::int32_t m_master = 0;
    std::uint32_t m_channelSelect = 0;
    // On-board samples per channel, as the probe found them.
    std::uint64_t m_onBoardSamples = 0;
    CBufferPoster m_poster;
    CFirFilter m_defaultFilter;
};
