#pragma once

#include "board/BoardHandle.h"
#include "board/BoardSettings.h"
#include "board/CaptureBuffer.h"
#include "board/PsuSensorChannels.h"
#include "board/VersionTriple.h"
#include "core/ArrayIdValue.h"
#include "dsp/FFT.h"
#include "dsp/FirFilter.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "kvx/Versions.h"
#include "platform/Event.h"
#include "platform/Format.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One digitizer board of the open system, hardware or simulated. Everything above board access
// talks to a board only through this class. It owns the board's capture thread, which performs
// one posted transfer at a time into the ring of capture buffers, the stream ring, one spectrum
// and one FIR filter per channel and the sensor table; the board system owns the boards.
//
// Implementations call EndCaptureThread first in their destructors: the capture thread runs
// TransferData, which belongs to them, so it must have ended before their members go.
class CBoard
{
public:
    using EepromImage = std::array<std::uint8_t, 512>;

    // The state word.
    enum : std::int32_t
    {
        StateBusy = 0,       // a transfer is posted and not finished
        StateDone = 1,       // the last transfer succeeded; also idle after Start
        StateFailed = 2,     // the last transfer failed, or the worker woke without a buffer
        StateNotRunning = 3, // no worker
    };
    static constexpr std::uint32_t kStopTimeoutMs = 10000;
    static constexpr std::uint32_t kSuccess = 512;

    CBoard(std::uint32_t systemId, std::uint32_t boardId, std::uint32_t boardType, int ringSize);
    CBoard(const CBoard&) = delete;
    CBoard& operator=(const CBoard&) = delete;

    // --- virtual operations, in slot order ---
    virtual kvx::board_option_set_t GetBoardOptions() = 0;         // 0
    virtual bool Start();                                          // 1
    virtual bool ConfigureAcquisition(CCaptureBuffer* buffer) = 0; // 2
    virtual bool PrepareCapture() = 0;                             // 3
    virtual bool StartCapture() = 0;                               // 4
    virtual bool IsTriggered() = 0;                                // 5
    virtual bool IsBusy() = 0;                                     // 6
    virtual bool AbortCapture() = 0;                               // 7
    // Runs on the capture thread.
    virtual bool TransferData(CCaptureBuffer* buffer) = 0; // 8
    virtual bool ResetTransferEvent() = 0;                 // 9
    virtual bool FinishCapture(bool flag) = 0;             // 10
    virtual bool ForceTrigger() = 0;                       // 11
    virtual bool PulseControlBits() = 0;                   // 12
    virtual kvu::version_pair_t GetBoardRevision() = 0;    // 13
    // Ends the capture thread and frees the ring; a thread that does not end within
    // kStopTimeoutMs is reported and the ring stays.
    virtual void Stop();                               // 14
    virtual bool PostTransfer(CCaptureBuffer* buffer); // 15
    virtual bool IsTransferDone();                     // 16
    virtual bool TransferFailed();                     // 17
    // May be called from another thread while a transfer runs.
    virtual bool RequestAbort();                            // 18
    virtual bool IsMasterBoard() = 0;                       // 19
    virtual bool ReadEeprom(EepromImage& image) = 0;        // 20
    virtual bool WriteEeprom(const EepromImage& image) = 0; // 21
    virtual bool GetCalTableEntry(const EepromImage& image, int channelId, int rangeId, int impedanceId,
                                  int couplingId, int& gain, int& offset, int& position); // 22
    virtual bool GetTemperature(double& celsius) = 0;                                     // 23
    virtual void* GetHandle() = 0;                                                        // 24
    virtual bool ReadPsuSensors() = 0;                                                    // 25
    virtual bool ReadPsuSensorChannel(int channel, std::int32_t& code) = 0;               // 26
    virtual bool GetTransferProgress(double& percent) = 0;                                // 27
    virtual std::uint32_t GetBuffersCompleted() = 0;                                      // 28
    virtual bool GetFirLengthLimit(int& minimumTaps, int& maximumTaps) = 0;               // 29
    virtual bool SetFirCoefficients(CCaptureBuffer* buffer, int channelCount) = 0;        // 30
    virtual bool ApplyChannelFilters(CCaptureBuffer* buffer) = 0;                         // 31
    virtual bool ConfigureAuxIO(std::uint32_t mode, std::uint32_t parameter) = 0;         // 32
    virtual bool GetAuxInput(bool& level) = 0;                                            // 33
    virtual bool IsExternalTriggerRangeSupported(int rangeId);                            // 34
    virtual std::uint32_t GetMaxNptPretriggerSamples() = 0;                               // 35
    virtual bool HasExtClockOption();                                                     // 36
    virtual bool SupportsFpgaFeature();                                                   // 37
    virtual bool SupportsRecordFooters();                                                 // 38
    virtual bool SupportsRecordHeaders();                                                 // 39
    virtual int GetCalPolarity();                                                         // 40
    virtual int GetCalPolarity2();                                                        // 41
    virtual int GetReferenceInputRange();                                                 // 42
    virtual kvu::version_pair_t GetFpgaVersion();                                         // 43
    virtual kvu::version_pair_t GetCpldVersion();                                         // 44
    virtual VersionTriple GetApiVersion();                                                // 45
    virtual VersionTriple GetDriverVersion();                                             // 46
    virtual bool HasOnBoardMemory();                                                      // 47
    virtual std::uint64_t GetMaxSamplesPerChannel();                                      // 48
    virtual std::uint64_t GetChannelInfo();                                               // 49
    virtual ~CBoard();                                                                    // 50

    // --- shared operations ---
    // Return code 512, no system error, no text.
    void ClearLastError();
    // Takes a plugin's request (bit 0 of Flags) to configure the board again.
    bool TakeSettingsRequestFlag();
    // Fills the header of the buffer the next transfer writes; the buffer becomes the posted one.
    void InitCaptureHeader(CCaptureBuffer* buffer);
    void CopyCaptureHeader(const CCaptureBuffer* source, CCaptureBuffer* target);
    // Designs the FIR filters of the enabled channels and hands them to the board.
    bool SetupChannelFilters(CCaptureBuffer* buffer);
    // From the settings and the displayed rate when useSettings is set, else from the last
    // header; UI thread.
    void ComputePixfoldParameters(bool useSettings);
    void SetPixfoldParameters(std::uint32_t samplesPerRecord, double sampleRate);
    void ResetChannelFfts();
    // Before a run starts, on the UI thread: the settings derived again, the Pixfold layout from
    // them, the spectra's averages restarted and the last error cleared.
    void PrepareRun();
    // Null for a channel outside 0 .. channel count - 1.
    CFFT* GetChannelFft(int channel) const;
    CFirFilter* GetChannelFirFilter(int channel) const;

    // Ring entry index modulo the ring size; null while the ring is not allocated.
    CCaptureBuffer* GetCaptureBuffer(int index) const;
    // Advances and returns the next buffer: entries 1, 2, ..., 0 of the capture ring, or of
    // the stream ring while that is enabled.
    CCaptureBuffer* GetNextCaptureBuffer();
    bool AllocateCaptureBuffers();
    void FreeCaptureBuffers();
    // A new stream ring of count buffers of samples per channel each (BoardStreamBuffers.cpp);
    // what was allocated before is freed first, and a failure frees the rest again.
    bool AllocateStreamBuffers(int bitsPerSample, std::uint32_t samplesPerBuffer, int count,
                               int enabledChannels, bool signal);
    void FreeStreamBuffers();
    bool EnableStreamBuffers(bool on);
    bool StreamBuffersEnabled() const { return m_streamEnabled != 0; }
    int GetStreamRingSize() const { return m_streamRingSize; }
    // On-board samples per channel with that many active channels; 0 outside 1 .. channel count.
    std::uint64_t GetCaptureSamplesPerChannel(int channels);

    // --- per-model capabilities (BoardProperties.cpp): tables keyed by the board type and its
    // versions, never driver questions. Unknown types answer false or 0. ---
    bool HasECC();
    bool HasInternalClock();
    bool HasCoprocessor();
    bool SupportsBandwidthLimit();
    bool SupportsExternalClockLevel();
    bool SupportsSampleInterleave();
    bool SupportsOctIgnoreBadClock();
    bool SupportsTriggeredStreaming();
    bool SupportsDataFormatSelection();
    bool SupportsDataPacking(std::int32_t packMode);
    bool IsStreamingCapable();
    bool IsGeneration2();
    bool IsGeneration4();
    bool IsAcquisitionModeSupported(std::uint32_t autoDmaMode);
    bool AreAdmaFlagsSupported(std::uint32_t autoDmaFlags);
    bool SupportsAutoDma();
    bool SupportsStreaming();
    bool HasTemperatureSensor();
    bool SupportsPixfold();
    bool IsInputRangeIdSupported(std::int32_t rangeId, std::int32_t impedanceId);
    bool IsInputRangeSupported(kvx::input_range_t range, kvx::impedance_t impedance);
    bool IsImpedanceSupported(std::int32_t impedanceId);
    // A configuration text with "ADC<number>" limits the rates to that many MHz.
    bool IsSampleRateIdSupported(std::int32_t rateId, std::int32_t activeChannels);
    bool HasBoardOption(kvx::board_option_t option);
    static bool ApiSupportsDatabases();
    std::int32_t GetPsuSensorDeviceCount();
    std::uint32_t GetMinSamplesPerRecord() const;
    std::uint32_t GetRecordSizeAlignment(bool flag) const;
    std::uint32_t GetMaxDecimation(std::int32_t clockSource) const;
    bool IsDecimationSupported(std::int32_t clockSource, std::uint32_t decimation) const;
    bool HasSelectableExternalClockTypes() const;
    bool SupportsAcCoupling() const;
    bool AllowsImpedance(std::int32_t impedanceId) const;
    bool AllowsImpedanceEnum(kvx::impedance_t impedance) const;
    bool HasOffsetCalibration() const;
    double GetCalTriggerFrequency() const;
    // Farads; false for a range not supported at 1 MOhm.
    bool GetInputCapacitance(std::int32_t rangeId, double& nominal, double& minimum, double& maximum);
    // MHz. False, with a log line, for a clock type the model has no window for. Virtual so
    // that test boards can stand for models of any window.
    virtual bool GetExtClockRangeByType(std::int32_t clockType, double& minimumMHz, double& maximumMHz,
                                        bool& integersOnly);
    bool GetExtClockRange(double& minimumMHz, double& maximumMHz, bool& integersOnly);
    // Hz; false when the combination is not supported, -1 and -1 for no limits.
    bool GetExtClockLimits(std::int32_t s, std::int32_t t, std::int32_t k, bool f, bool o, std::int32_t v,
                           double& minimumHz, double& maximumHz);
    // (sample-rate id, Hz) at which calibration verifies the internal clock.
    CArrayIdValue<double> GetSampleRateTable();
    bool IsPllSampleRateSupported(std::int32_t mhz);
    // Whether the AUX connector can enable the trigger, and can also drive that signal out.
    // False until the model's properties set them.
    bool SupportsTriggerEnable() const { return m_supportsTriggerEnable; }
    bool SupportsTriggerEnableOutput() const { return m_supportsTriggerEnableOutput; }
    void SetTriggerEnableSupport(bool input, bool output)
    {
        m_supportsTriggerEnable = input;
        m_supportsTriggerEnableOutput = output;
    }
    // Whether the internal clock can run through the 10 MHz reference PLL. False until the
    // model's properties set it.
    bool SupportsIntClkPll() const { return m_supportsIntClkPll; }
    void SetIntClkPllSupport(bool on) { m_supportsIntClkPll = on; }

    // --- calibration values (BoardCalibration.cpp) ---
    bool GetCalTableEntryBase(std::int32_t channelId, std::int32_t rangeId, std::int32_t impedanceId,
                              std::uint32_t& entry);
    bool SetCalTableEntry(EepromImage& image, std::int32_t channelId, std::int32_t rangeId,
                          std::int32_t impedanceId, std::int32_t gain, std::int32_t offset,
                          std::int32_t position);
    bool SetEepromChannelTrim(EepromImage& image, std::int32_t channelId, std::int32_t kind,
                              std::int32_t value);
    // Throw std::out_of_range for a value the database read does not give.
    void ReadCalValuesFromDb(kvx::calibration_db_location_t location, kvx::channel_t channel,
                             kvx::input_range_t range, kvx::impedance_t impedance, kvx::coupling_t coupling,
                             std::int32_t& gain, std::int32_t& offset, std::int32_t& position);
    void ReadNullOffsetFromDb(kvx::calibration_db_location_t location, kvx::channel_t channel,
                              kvx::input_range_t range, kvx::impedance_t impedance, kvx::coupling_t coupling,
                              std::int32_t& nullOffset);
    bool GetNominalCalValues(kvx::channel_t channel, kvx::input_range_t range, kvx::impedance_t impedance,
                             kvx::coupling_t coupling, std::int32_t& gain, std::int32_t& offset,
                             std::int32_t& position);
    // The item's minimum and maximum; either output may be null.
    bool GetCalValueRange(kvx::calibration_db_id_t kind, kvx::channel_t channel, kvx::input_range_t range,
                          kvx::impedance_t impedance, kvx::coupling_t coupling, std::int32_t* first,
                          std::int32_t* second);
    bool HasCalValue(kvx::calibration_db_id_t kind, kvx::channel_t channel, kvx::input_range_t range,
                     kvx::impedance_t impedance, kvx::coupling_t coupling);
    bool WriteCalTableEntryToDb(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                kvx::input_range_t range, kvx::impedance_t impedance,
                                kvx::coupling_t coupling, std::int32_t gain, std::int32_t offset,
                                std::int32_t position);
    bool WriteNullOffsetCalValue(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                 kvx::input_range_t range, kvx::impedance_t impedance,
                                 kvx::coupling_t coupling, std::int32_t value);
    bool WriteVaricapCalValue(kvx::calibration_db_location_t location, kvx::channel_t channel,
                              kvx::input_range_t range, kvx::impedance_t impedance, kvx::coupling_t coupling,
                              std::int32_t value);
    bool WriteAmplitudeCalValue(kvx::calibration_db_location_t location, kvx::channel_t channel,
                                kvx::input_range_t range, kvx::impedance_t impedance,
                                kvx::coupling_t coupling, std::int32_t value);
    bool StageCalTableEntry(std::uint32_t channelId, std::int32_t gain, std::int32_t offset,
                            std::int32_t position);
    bool StageCalValue(std::uint32_t identifier, std::int32_t value);
    std::int32_t GetCalDacBits() const;
    // Widths of the gain and the position calibration values.
    std::int32_t GetGainDacBits() const { return m_gainDacBits; }
    std::int32_t GetPositionDacBits() const { return m_positionDacBits; }
    // The DAC tool's rows: the model's DAC count, its DACs of the alternate width and that width.
    std::int32_t GetDacCount() const { return m_constantF; }
    std::uint32_t GetAltDacMask() const { return m_varicapDacMask; }
    std::int32_t GetAltDacBits() const { return m_constantH; }
    int GetCalPolarity3();
    bool UpdateEepromCalibrationDates(const EepromImage& image, bool flag);
    bool WriteCalibrationDataBase(bool flag);
    bool ExportBoardDataBases(const std::string& folder);

    bool HasConfigDatabase() const { return m_configDatabase != 0; }
    bool HasCalibrationDatabase() const { return m_calibrationDatabase != 0; }

    // --- identity, properties and last error ---
    std::uint32_t GetSystemId() const { return m_systemId; }
    std::uint32_t GetBoardId() const { return m_boardId; }
    std::uint32_t GetBoardType() const { return m_boardType; }
    const std::string& GetModelName() const { return m_modelName; }
    int GetBoardIndex() const { return m_boardIndex; }
    // Written by the board system when it creates the board.
    void SetBoardIndex(int index) { m_boardIndex = index; }
    int GetRingSize() const { return m_ringSize; }
    int GetChannelCount() const { return m_channelCount; }
    int GetBitsPerSample() const { return m_bitsPerSample; }
    int GetBytesPerSample() const { return m_bytesPerSample; }
    std::uint32_t GetRecordLimit() const { return m_recordLimit; }
    // The largest transfer in bytes.
    std::uint32_t GetSampleLimit() const { return m_sampleLimit; }
    bool IsPixfoldCapable() const { return m_pixfoldCapable != 0; }
    std::uint32_t GetSamplesPerTimestampTick() const { return m_samplesPerTimestampTick; }
    std::int32_t GetTransferMethod() const { return m_transferMethod; }
    std::uint32_t GetOnBoardFirChannelMask() const { return m_onBoardFirChannelMask; }
    double GetMaxRateHz() const { return m_maxRateHz; }
    // The PCIe lanes the model's link is built for; 0 without a PCIe link.
    std::int32_t GetPcieLinkWidth() const { return m_pcieLinkWidth; }
    // Samples per channel the model's on-board memory should hold; 0 when no size is known for
    // the model (the calibration pre-check then has nothing to compare).
    std::uint64_t GetExpectedOnBoardSamples() const { return m_expectedOnBoardSamples; }
    void SetExpectedOnBoardSamples(std::uint64_t samples) { m_expectedOnBoardSamples = samples; }
    bool HasPllInternalClock() const { return m_pllInternalClock != 0; }
    // Calibration properties of the model: AC coupling is verified as well as DC; the position
    // is also calibrated around 0 V; PLL rates are checked against the PLL's own list. Set when
    // the board opens.
    bool HasAcVerification() const { return m_perCouplingFlag != 0; }
    bool HasZeroLevelCheck() const { return m_revisionFlag != 0; }
    bool HasPllCheck() const { return m_pllCheck != 0; }
    // The model has a null-offset DAC, judged by calibration with the calibrator's voltmeter.
    // No model of the table sets it yet.
    bool HasNullOffsetDac() const { return m_nullOffsetDac != 0; }
    void SetNullOffsetDac(bool on) { m_nullOffsetDac = on ? 1 : 0; }
    // A channel whose calibration range spans less than this input range has no varicap
    // calibration; 0 (no range, every range has one) until a model sets it.
    std::int32_t GetVaricapInputRange() const { return m_varicapInputRange; }
    void SetVaricapInputRange(std::int32_t range) { m_varicapInputRange = range; }
    bool HasExtendedAuxOutput() const { return m_extendedAuxOutput != 0; }
    // The model's AUX IO connector (the extended AUX output may still be off on the hardware).
    bool HasAuxIo() const { return m_auxIo != 0; }
    // The model's variable-rate 10 MHz PLL (board option 0x80 on the hardware).
    bool HasVariableRatePll() const { return m_boardOption128 != 0; }
    // The model keeps calibration values per coupling, so calibration covers AC coupling too.
    bool CalibratesAcCoupling() const { return m_perCouplingFlag != 0; }
    std::int32_t GetDreqAssert() const { return m_dreqAssert; }
    // Both databases exist and the driver library serves them.
    bool UsesBoardDatabases() const;
    board_handle& GetDatabaseHandle() { return m_databaseHandle; }

    // Any thread: the capture thread writes them.
    std::uint32_t GetLastReturnCode() const;
    std::uint32_t GetLastSystemError() const;
    std::string GetLastErrorText() const;
    std::int32_t GetStateWord() const { return m_state.load(); }
    std::uint32_t GetLastSamplesPerRecord() const
    {
        return static_cast<std::uint32_t>(m_lastSamplesPerRecord.load());
    }
    double GetLastSampleRate() const { return m_lastSampleRate.load(); }
    std::uint32_t GetCaptureCounter() const { return m_captureCounter; }
    // Numbers a buffer filled other than by a capture (a capture file loaded into it).
    std::uint32_t TakeSequenceNumber() { return ++m_captureCounter; }
    bool IsAbortRequested() const { return m_abort.load() != 0; }
    bool IsCaptureThreadRunning() const { return m_captureThread != nullptr; }

    CBoardSettings& GetSettings() { return m_settings; }
    const CBoardSettings& GetSettings() const { return m_settings; }
    CPsuSensorChannels& GetSensorTable() { return m_sensors; }

    // What LogBoardError keeps.
    void SetLastError(std::uint32_t returnCode, std::uint32_t systemError, std::string text);

protected:
    // The per-model properties of the board type; the implementations' constructors call it.
    void InitBoardProperties();

    // Stops the capture thread like Stop, reports one that outlasts kStopTimeoutMs, and keeps
    // waiting for it (serving the UI's send queue meanwhile): it never leaves a running thread.
    // Then frees the ring. Harmless when no thread runs.
    void EndCaptureThread();
    // The time Stop and EndCaptureThread allow before they report a thread that does not end.
    void SetStopTimeout(std::uint32_t ms) { m_stopTimeoutMs = ms; }

    // False when a worker did not end within the time-out (it was reported and still runs):
    // then nothing is freed.
    bool StopCaptureThread(bool waitForEnd);
    static void CaptureWorker(CBoard* board);

    // --- members, in the order of the board's data model ---
    std::atomic<std::uint64_t> m_lastSamplesPerRecord{0};
    std::atomic<double> m_lastSampleRate{0.0};
    CPsuSensorChannels m_sensors;
    std::uint32_t m_systemId;
    std::uint32_t m_boardId;
    std::uint32_t m_boardType;
    std::string m_modelName;

    // Per-model properties, filled by InitBoardProperties in the implementations' constructors.
    std::int32_t m_bitsPerSample = 0;
    std::int32_t m_bytesPerSample = 0;
    std::uint64_t m_constantA = 0;
    std::int32_t m_channelCount = 0;
    std::int32_t m_constantB = 0;
    double m_minClockMHz = 0.0;
    double m_maxClockMHz = 0.0;
    std::int32_t m_pixfoldCapable = 0;
    std::int32_t m_constantC = 0;
    std::int32_t m_constantD = 0;
    std::uint32_t m_maxTriggerDelay = 0;
    std::uint32_t m_recordLimit = 0;
    std::int32_t m_transferMethod = 0;
    std::uint32_t m_samplesPerTimestampTick = 0;
    std::int32_t m_auxIo = 0;
    std::int32_t m_dreqAssert = 0;
    std::uint32_t m_sampleLimit = 0;
    std::int32_t m_constantF = 0;
    std::int32_t m_gainDacBits = 0;
    std::int32_t m_positionDacBits = 0;
    std::uint32_t m_varicapDacMask = 0;
    std::int32_t m_constantH = 0;
    std::int32_t m_capabilityBitFlag = 0;
    std::int32_t m_flagJ = 0;
    std::int32_t m_extendedAuxOutput = 0;
    std::int32_t m_decimationAdjustment = 0;
    double m_maxRateHz = 0.0;
    std::int32_t m_pcieLinkWidth = 0;
    std::uint64_t m_expectedOnBoardSamples = 0;
    std::int32_t m_hardwareVersionFlag = 0;
    std::int32_t m_perCouplingFlag = 0;
    std::int32_t m_oldApiFlag = 0;
    std::int32_t m_revisionFlag = 0;
    std::int32_t m_pllCheck = 0; // no model sets it yet
    std::int32_t m_nullOffsetDac = 0;
    std::int32_t m_varicapInputRange = 0;
    std::int32_t m_flagO = 0;
    std::int32_t m_boardOption64 = 0;
    std::int32_t m_boardOption128 = 0;
    std::int32_t m_fastRateFlag = 0;
    std::int32_t m_pllInternalClock = 0;
    std::int32_t m_referenceInputRange = 0;

    std::uint32_t m_lastReturnCode = kSuccess;
    std::uint32_t m_lastSystemError = 0;
    std::string m_lastErrorText;
    CBoardSettings m_settings;
    std::unique_ptr<platform::Thread> m_captureThread;
    std::unique_ptr<platform::Event> m_captureEvent;
    std::atomic<std::int32_t> m_state{StateNotRunning};
    std::atomic<std::int32_t> m_stop{0};
    std::vector<std::unique_ptr<CCaptureBuffer>> m_ring;
    std::atomic<CCaptureBuffer*> m_postedBuffer{nullptr};
    std::int32_t m_ringIndex = 0;
    const std::int32_t m_ringSize;
    std::uint32_t m_captureCounter = 0;
    std::int32_t m_boardIndex = 0;
    bool m_supportsTriggerEnable = false;
    bool m_supportsTriggerEnableOutput = false;
    bool m_supportsIntClkPll = false;
    std::atomic<std::int32_t> m_abort{0};
    std::vector<std::unique_ptr<CCaptureBuffer>> m_streamRing;
    // Runs step(0 .. count - 1) on a few short-lived threads when the ring is long enough to gain.
    void StreamRingInParallel(std::size_t count, std::uint64_t bytesPerChannel,
                              const std::function<void(std::size_t)>& step) const;
    std::uint32_t m_streamBytesPerChannel = 0;
    std::int32_t m_streamIndex = 0;
    std::int32_t m_streamRingSize = 3;
    std::int32_t m_streamEnabled = 0;
    std::int32_t m_streamSignal = 0;
    std::vector<std::unique_ptr<CFFT>> m_channelFfts;
    // A calibration-DAC write staged for the hardware board.
    std::uint32_t m_pendingCalMask = 0;
    std::uint32_t m_pendingCalChannel = 0;
    std::int32_t m_pendingCalValues[3] = {0, 0, 0};
    std::int32_t m_pendingCalValue = 0;
    std::uint32_t m_onBoardFirChannelMask = 0;
    std::vector<std::unique_ptr<CFirFilter>> m_channelFilters;
    board_handle m_databaseHandle;
    std::int32_t m_configDatabase = 0;
    std::int32_t m_calibrationDatabase = 0;

private:
    void ComputePixfold(std::uint32_t samplesPerRecord, double sampleRate);

    std::uint32_t m_stopTimeoutMs = kStopTimeoutMs;
    // The spectra's settings block, from the first channel record at allocation.
    FftSettings m_fftSettings;
};

void LogBoardErrorArgs(CBoard* board, std::uint32_t returnCode, const char* format,
                       platform::FormatArgList args);

// Keeps the return code and the system's last error in the board, and as its last error text
// the formatted text followed by " retCode = <code> (<driver's text of the code>)", which it
// also logs. Board code passes 512 for failures without a driver code.
template <class... A>
void LogBoardError(CBoard* board, std::uint32_t returnCode, const char* format, const A&... args)
{
    const platform::FormatArg packed[sizeof...(A) + 1] = {platform::MakeFormatArg(args)...};
    LogBoardErrorArgs(board, returnCode, format, platform::FormatArgList{packed, sizeof...(A)});
}
