#pragma once

#include "board/BoardSettingsRecord.h"
#include "core/SimSignalSnapshot.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class CBoard;
class CBoardConfig;

// A board's acquisition parameters, derived from the user settings on the UI thread: the record
// the board programs and plugins receive, a few members of the board's own, and the copy of the
// user settings that the acquisition worker and the capture thread read instead of CConfig.
//
// The UI thread rebuilds the values while a run may be going on (trigger edits, sweeps), so the
// record, the members after it and the copy are written and read under a small lock: threads
// other than the UI thread take copies (GetRecord, GetSnapshot) or hold Lock() briefly. The
// lock is never held across a call into a board, a plugin or the UI.
class CBoardSettings : public BOARD_SETTINGS
{
public:
    static constexpr int kMaxChannels = 16;

    // The user settings of one channel that the worker-side code reads.
    struct ChannelSnapshot
    {
        bool Disabled = true;
        std::int32_t InputRangeId = 0;
        double ProbeAttenuation = 1.0;
        bool FilterDisabled = true;
        // Set by the UI when the filter settings changed; cleared once the filter is designed.
        bool FilterFlag = false;
        std::int32_t FilterType = 0;
        std::int32_t FilterWindow = 0;
        std::int32_t FilterLength = 0;
        double TransFreq1_percentFs = 0.0;
        double TransFreq2_percentFs = 0.0;
        double TransWidth_percentFs = 0.0;
        double Ripple_percent = 0.0;
        // 1: the board's own FIR filter runs it (hardware boards).
        std::int32_t FilterMode = 0;
    };

    // The global settings the worker-side code reads, and the channels of the owning board
    // (trace table entries channel + channel count x board index).
    struct Snapshot
    {
        std::uint32_t DebugFlags = 0;
        bool UseOldAdcCalibration = false;
        double SampleRateHz = 0.0;
        std::int32_t TransferMethod = 0;
        std::int32_t MinSamplesForPixfoldTransfer = 0;
        double SecondsPerDivision = 0.0;
        // Some enabled math channel among the first MathChannelCount has an operation above 2.
        bool MathChannelBlocksPixfold = false;
        std::array<ChannelSnapshot, kMaxChannels> Channels{};
        // What a simulated board synthesizes on its channels.
        SimSignalSnapshot Sim;
        // What the hardware board's worker, capture and post threads read.
        bool EnableShadowSettings = true;
        bool UseKorvelAbortCapture = false;
        bool EnableContinuousAutoDma = false;
        bool EnableFifoStreaming = false;
        std::uint32_t AutoDmaSamplesPerTransfer = 0;
        std::int32_t AutoDmaMode = 0;
        std::int32_t StreamBufferCount = 4;
        bool AcquireUntilAborted = false;
        std::int32_t RecordsPerTransfer = 1;
        std::int32_t PreTriggerSamples = 0;    // CConfig::GetPreTriggerSamples
        std::int32_t MaxPreTriggerSamples = 0; // CConfig::GetMaxPreTriggerSamples
        std::uint32_t TransferChunkBytes = 16777216;
        // The board the calibration engine calibrates (SetCalibratingBoard), 0 for none.
        std::uint32_t CalibratingBoardId = 0;
    };

    // The board, when given, is the one whose channels the snapshot follows.
    explicit CBoardSettings(const CBoard* board = nullptr);
    CBoardSettings(const CBoardSettings& other);
    CBoardSettings& operator=(const CBoardSettings& other);
    virtual ~CBoardSettings();

    // The whole rebuild: clock (with the acquisition values), channels, trigger; then apply
    // pending, no Pixfold and no overrides. Called by the board's Start and before every run.
    void InitParameters();
    void InitClockParameters();
    void InitChannelParameters();
    // Also called alone after every trigger edit.
    void InitTriggerParameters();
    // Copies the user settings the worker reads; InitParameters does it too. UI thread.
    void PublishSnapshot();
    // The simulation values the board system writes on the acquisition worker at each trigger
    // (the trigger phase offset, each channel's period and modulation offset): copied from
    // CConfig into the snapshot by that thread after it wrote them.
    void PublishSimulatedTrigger();

    std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(m_lock); }
    BOARD_SETTINGS GetRecord() const;
    Snapshot GetSnapshot() const;
    // Takes the designed-filter requests of the channels in the mask (worker side).
    void ClearFilterFlags(std::uint32_t channelMask);

    // The open system's master board, as the board system publishes it (null while none):
    // some external clock sources depend on its model and driver.
    static void SetMasterBoard(CBoard* board);
    static CBoard* GetMasterBoard();
    // The board id the calibration engine calibrates, 0 for none; snapshots take it when they
    // are published.
    static void SetCalibratingBoard(std::uint32_t boardId);
    static std::uint32_t GetCalibratingBoard();

    // The board must program the settings at its next ConfigureAcquisition, which clears it.
    std::atomic<std::int32_t> m_applyPending{0};
    // On-board display decimation for the next transfers, and its window.
    std::int32_t m_pixfoldActive = 0;
    std::uint32_t m_pixfoldStart = 0;
    std::uint32_t m_pixfoldFactor = 0;
    std::uint32_t m_pixfoldPoints = 0;
    // The board record's trigger mode (0 in AutoDMA mode 2).
    std::int32_t m_triggerMode = 0;
    // Largest level code: 255 until the board's Start sets 2^b - 1 (b the offset-DAC width).
    std::int32_t m_fullScaleCode = 255;
    // The board's per-board record in CConfig; set by the board system. Not owned.
    CBoardConfig* m_boardRecord = nullptr;

private:
    // Called only by InitClockParameters.
    void InitAcquireParameters();
    void CopyFrom(const CBoardSettings& other);

    mutable std::mutex m_lock;
    const CBoard* m_board = nullptr;
    Snapshot m_snapshot;
};
