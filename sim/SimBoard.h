#pragma once

#include "board/Board.h"
#include "sim/SimSynthesizer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// A digitizer board without hardware. Its timing operations keep time with the tick counter
// (platform::GetTickCount, replaceable in tests) and its transfers fill capture buffers with
// synthesized signals, so that the engine, the display, the analysis tools and the calibration
// run unchanged without the driver library. The board system and the engine drive it through
// the same slots, in the same order, as a hardware board.
//
// The capture thread reads what it synthesizes from the board settings' snapshot: the UI thread
// publishes the channels' simulated-signal settings there (CBoardSettings::PublishSnapshot, at
// every settings derivation and whenever the simulated signal changes), the board system its
// per-trigger values (CBoardSettings::PublishSimulatedTrigger).
class CSimBoard : public CBoard, private CSimSynthesizer::ErrorSink
{
public:
    static constexpr std::uint32_t kAutoTriggerDelayMs = 25;
    static constexpr int kCacheChannels = CSimSynthesizer::kMaxChannels;

    CSimBoard(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType, int ringSize);
    ~CSimBoard() override;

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
    bool IsMasterBoard() override;
    bool ReadEeprom(EepromImage& image) override;
    bool WriteEeprom(const EepromImage& image) override;
    bool GetCalTableEntry(const EepromImage& image, int channelId, int rangeId, int impedanceId,
                          int couplingId, int& gain, int& offset, int& position) override;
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

    // The offset value of the calibration table entry staged last (StageCalTableEntry), which
    // the board works with; none while the last staging was no table entry.
    std::optional<std::int32_t> WorkingCalOffset() const;
    // The AUX connector's level: the last TTL output level, or what the calibrator drives into
    // it; GetAuxInput reads it.
    int AuxLevel() const { return m_auxLevel.load(); }
    void DriveAuxInput(bool high) { m_auxLevel.store(high ? 1 : 0); }
    bool HasExtClockOption() override;
    std::uint64_t GetChannelInfo() override;

    // Whether the acquisition engine runs an acquisition: the engine registers its query at
    // start-up. Without one a transfer counts as part of a running acquisition.
    using RunningQuery = bool (*)();
    static void SetEngineRunningQuery(RunningQuery query);

    std::uint32_t GetDueTick() const { return m_dueTick.load(); }
    std::uint32_t GetRecordTime() const { return m_recordTime.load(); }
    std::uint32_t GetStartTick() const { return m_startTick.load(); }
    double GetBandwidthCoefficient() const { return m_bandwidthCoefficient; }
    double GetMaxRateHz() const { return m_maxRateHz; }
    double GetMaxClockMHz() const { return m_maxClockMHz; }
    bool HasAmplitudeCache() const { return m_amplitudeCache[0] != nullptr; }
    const std::array<double*, kCacheChannels>& GetAmplitudeCache() const { return m_amplitudeCache; }

private:
    void BoardError(std::uint32_t returnCode, const char* format, platform::FormatArgList args) override;
    void FreeAmplitudeCache();
    // The working calibration values as they act on the signal (DebugFlags 0x8).
    void ComputeCalibrationEffect();

    // The tick fields wrap with the 32-bit tick counter: they are compared by their difference.
    std::atomic<std::uint32_t> m_dueTick{0};
    std::atomic<std::uint32_t> m_recordTime{0};
    std::atomic<std::uint32_t> m_startTick{0};
    std::array<double*, kCacheChannels> m_amplitudeCache{};
    double m_bandwidthCoefficient = 0.0;

    double m_calGainFactor = 1.0;
    std::array<double, kCacheChannels> m_calOffsetShift{};
    // What ConfigureAuxIO mode 14 sets or DriveAuxInput drives, and GetAuxInput reads back.
    std::atomic<std::int32_t> m_auxLevel{0};
    // On-board samples per channel, fixed when the board is made: a change of the settings
    // reaches the boards when the system is opened again.
    const std::uint64_t m_onBoardSamples;
};
