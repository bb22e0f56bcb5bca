#pragma once

#include "core/BoardConfig.h"
#include "core/ChannelConfig.h"
#include "core/MathChannelConfig.h"
#include "core/ReferenceChannelConfig.h"
#include "core/TriggerEngineConfig.h"
#include "core/WindowPos.h"
#include "platform/ColorRef.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct CMasterBoardInfo;

// Every persistent user setting of the program. Fields bear the names of their settings-file
// keys, misspellings included, and are read and written directly. The object is a plain
// copyable record: it is changed on the UI thread, and other threads work on copies.
class CConfig
{
public:
    static constexpr int kMaxBoards = 32;
    static constexpr int kMaxChannelsPerBoard = CBoardConfig::kMaxChannels;
    static constexpr int kMaxMathChannels = 8;
    static constexpr int kMaxReferenceChannels = 8;
    static constexpr int kWindowPosCount = 34;

    // Trace numbering: 0..63 input channels in display order, 64..71 math, 72..79 reference,
    // 80 + 2 x board trigger engine J and 81 + 2 x board engine K.
    static constexpr int kInputTraceCount = 64;
    static constexpr int kFirstMathTrace = 64;
    static constexpr int kFirstReferenceTrace = 72;
    static constexpr int kFirstTriggerEngineTrace = 80;
    static constexpr int kTraceTableSize = 144;

    // The process-wide settings, built on first use without touching any file.
    static CConfig& Instance();

    CConfig();
    CConfig(const CConfig&) = default;
    CConfig& operator=(const CConfig&) = default;
    CConfig(CConfig&&) = default;
    CConfig& operator=(CConfig&&) = default;
    virtual ~CConfig();

    // Every setting to its default; the fields only the constructor sets keep their values.
    // The counts are brought into 1..32 boards and 1..16 channels per board.
    void SetDefaults(int systemId, int boardCount, int channelsPerBoard, std::uint32_t debugFlags);
    // The defaults of one channel, math or reference record at the given place: board slots
    // below 64 / ChannelsPerBoard are boards, the next one math and any later one reference.
    void SetChannelDefaults(CChannelConfig& record, int boardSlot, int channelIndex) const;
    // Defaults for a newly opened board system; the debug flags stay.
    void ResetForBoardSystem(int systemId, int boardCount, int channelsPerBoard, bool useSimulator);
    // Brings the settings within what the open system's boards can do (CGlobal::m_masterBoard,
    // nothing without a master) and rebuilds the coupling, trigger-source and external-trigger
    // coupling tables of CGlobal. Throws Tchar_exception when the master supports no impedance.
    void ValidateForBoard();
    void ValidateForBoard(const CMasterBoardInfo& master);
    // The default label of math record index 0..7 ("1 + 2"); empty for an unknown operation.
    std::string GetMathChannelLabel(int index) const;

    // The trace table. GetTrace answers 0..79, GetTriggerEngine 80..143; null outside.
    CChannelConfig* GetTrace(int index);
    const CChannelConfig* GetTrace(int index) const;
    CTriggerEngineConfig* GetTriggerEngine(int index);
    const CTriggerEngineConfig* GetTriggerEngine(int index) const;
    // Entries 0..63 for the current ChannelsPerBoard: the channels of board 0, then board 1...
    void RebuildTraceTable();

    // Pre-trigger limits of the current transfer mode.
    int GetMaxPreTriggerSamples() const;
    double GetMaxPreTriggerPercent() const;
    double GetPreTriggerPercent() const;
    int GetPreTriggerSamples() const;
    void SetPreTriggerPercent(double percent);

    // The settings file. Save replaces the file only when every line was written, so a
    // failed save keeps the previous file. Load takes the file's settings only when all of
    // it read; on failure the current settings stay. Both log their failures.
    bool Save(const std::filesystem::path& path) const;
    // The same; error is the system's error code of a failed write.
    bool Save(const std::filesystem::path& path, int& error) const;
    bool Load(const std::filesystem::path& path);
    // The newest entry of the recent-files list that loads, else the defaults (false); the
    // default settings file then becomes the current one and the head of the list.
    bool LoadStartup();

    // Display and program
    platform::COLORREF ScopeBackgroundColor;
    platform::COLORREF SpectrumBackgroundColor;
    platform::COLORREF MeterBackgroundColor;
    platform::COLORREF ScopeGraticuleColor;
    platform::COLORREF SpectrumGraticuleColor;
    platform::COLORREF MeterGraticuleColor;
    platform::COLORREF ScopeCursorColor;
    platform::COLORREF SpectrumCursorColor;
    platform::COLORREF MeterCursorColor;
    std::int32_t ScopeGraticuleStyle;
    std::int32_t SpectrumGraticuleStyle;
    std::int32_t MeterGraticuleStyle;
    double ScopeExpansionPosFraction;
    double SpectrumExpansionPosFraction;
    double MeterExpansionPosFraction;
    std::int32_t DisplayStyle;
    std::uint32_t PersistTime_ms;
    bool PersistForever;
    bool ShowTooltips;
    bool ShowCursors;
    std::int32_t CursorLineStyle;
    double CursorOffsetsPercent[2]; // the two time cursors in percent of the record
    bool EnablePixfoldEmulator;
    bool EnablePixfold;
    std::int32_t MinSamplesForPixfoldEmulation;
    std::int32_t MinSamplesForPixfoldTransfer;
    bool UseSimulator;
    bool ShowFPS;
    bool EnableShadowSettings;
    bool DisableCaptureDuringDisplay;
    bool DisableMemoryMappedFiles;
    bool AutoConfigureMemory;
    bool UseKorvelAbortCapture;
    std::uint32_t TransferChunkBytes;
    std::uint32_t MemoryReserveBytes;
    platform::COLORREF TrigColor;
    platform::COLORREF ExtTrigColor;
    bool PlaybackRepeat;
    std::int32_t PlaybackDelay_ms;
    bool ViewRepeat;
    std::int32_t ViewDelay_ms;
    std::int32_t ViewStep_records;
    std::int32_t MaxBytesPerTransfer;
    std::int32_t CaptureRingSize;
    bool DisableECC;
    bool PreventCPLDUpdatePopUp;

    // Board system
    std::int32_t SystemId;
    std::int32_t BoardId;
    std::int32_t BoardCount;
    std::int32_t ChannelsPerBoard;
    std::int32_t ChannelCount;
    std::int32_t TransferMethod; // 2 = streaming (AutoDMA)
    std::uint32_t SamplesPerRecord;
    std::int32_t RecordsPerCapture;
    std::int32_t WaveformType;
    std::int32_t RecordsPerWaveform;
    std::int32_t TrigModeId;
    std::int32_t TrigModeListItem;
    std::uint32_t TrigDelaySamples;
    std::int32_t TrigDelayUnits;
    std::int32_t PreTriggerAlignment; // a power of two
    std::int32_t HorzScaleListItem;
    double SecondsPerDivision;
    std::int32_t FreqScaleListItem;
    double HertzPerDivision;
    double SampleRateHz;
    bool SetSampleRateFromScale;
    std::int32_t ClockSourceId;
    double PreTrigPercent;

    CBoardConfig Boards[kMaxBoards];

    std::int32_t MathChannelCount;
    char FirstChannelLetter;
    CMathChannelConfig MathChannels[kMaxMathChannels];
    std::int32_t ReferenceChannelCount;
    char FirstReferenceLetter;
    double MathChannelFactor;
    CReferenceChannelConfig ReferenceChannels[kMaxReferenceChannels];

    // Plugins and simulator
    bool EnablePlugins;
    std::string EnabledPluginNames;
    std::int32_t SimDefaultBoardType;
    std::int32_t SimDefaultBoardMaxKSamples;
    std::int32_t SimBoardType;
    std::int32_t SimBoardCount;
    std::int32_t SimBoardMaxKSamples;
    std::int32_t SimTriggerTimeout_ms;
    double SimTriggerOffset;
    std::int32_t SimTriggerCount;
    double SimTimeStep;
    bool InterpolateTriggerPosition;

    // Export and view
    std::int32_t ExportFormat;
    std::int32_t ExportDialogValues[3];
    std::string ExportDialogPath;
    std::int32_t ExportMergeRecords;
    std::int32_t ViewMode;
    std::uint32_t MeterUpdateTime_ms;
    std::int32_t MeterType;
    std::int32_t FFTWindowListItem;
    std::int32_t FFTWindowId;
    std::int32_t FFTMaxEntries;
    std::int32_t FFTReferenceListItem;
    std::int32_t FFTReferenceId;
    std::int32_t FFTRecordsToAverage;
    platform::COLORREF FFTCursorColor;

    // Acquire to file
    std::string StreamFolder;
    std::int32_t StreamAcquisitionsToComplete;
    bool StreamUpdateDisplay;
    bool StreamContinuous;
    bool StreamShowViewDlg;
    std::uint32_t StreamDelay_ms;
    std::int32_t StreamToDiskMode;
    bool StreamToDiskHideWelcomePage;
    bool StreamSaveToFile;
    std::int32_t StreamBufferCount;
    bool DisableFileCache;
    bool StreamEnableExport;
    std::string StreamExportFolder;
    std::int32_t StreamExportFormat;
    bool StreamExportMergeRecords;
    std::uint32_t StreamSamplesPerRecord;
    std::int32_t StreamRecordsPerTransfer;
    std::int32_t StreamTransfersPerAcquisition;
    bool StreamEnableHeaders;
    bool StreamWriteRawData;
    bool StreamEnableSampleInterleave;
    bool StreamEnableSamplePacking;
    std::int32_t StreamSamplePackingModeId;
    bool StreamAcquireUntilAborted;

    // Stream to memory
    bool HideWelcomePage;
    std::int32_t StmMode;
    std::uint32_t SingleSamplesPerTransfer;
    std::int32_t SingleSamplesPerTransferUnits;
    std::int32_t SingleTransfersPerAcquisition;
    std::uint32_t MultiSamplesPerRecord;
    std::int32_t MultiRecordsPerTransfer;
    std::int32_t MultiTransfersPerAcquisition;
    bool MultiEnableHeaders;
    std::uint32_t MultiPause_ms;
    bool OptionsUpdateDisplay;
    bool OptionsEnableFifoStreaming;
    bool OptionsEnableSampleInterleave;
    double MemoryAllocPercent;
    bool SaveToFile;
    std::string FileFolder;
    bool ExportFile;
    std::string ExportFolder;
    std::int32_t StmExportFormat;
    bool StmExportMergeRecords;
    bool ExportDisplayFile;
    bool StmEnableSamplePacking;
    std::int32_t StmSamplePackingModeId;
    bool AcquireUntilAborted;

    // AutoDMA
    std::int32_t AutoDmaMode;
    bool EnableAutoDmaHeaders;
    bool EnableAutoDmaFooters;
    bool EnableContinuousAutoDma;
    bool EnableFifoStreaming;
    std::int32_t RecordsPerTransfer;
    bool EnableSampleInterleave;
    std::int32_t TransfersPerAcquisition;
    bool InfiniteTransfersPerAcquisition;
    std::string AutoDmaFolder;
    std::uint32_t AutoDmaSamplesPerTransfer;
    std::int32_t AutoDmaSamplesPerTransferUnits;
    std::int32_t AutoDmaTransfersPerAcquisition;
    bool AutoDmaShowViewDlg;
    bool AutoDmaWaitTrigger;
    bool AutoDmaUpdateDisplay;

    // Start-up, acquisition count and sweep
    bool RunAcquisitionOnStartup;
    std::int32_t StartupFlags[2];
    bool ViewMaximized;
    bool ShowTooltipInSamples;
    std::int32_t AnalysisWorkValues[3];
    bool AcquireUntilStopButton;
    std::int32_t AcquisitionCount;
    std::int32_t SweepMinLevel_percent;
    std::int32_t SweepMaxLevel_percent;
    std::int32_t SweepStep_percent;
    std::int32_t SweepDelay_ms;
    std::int32_t SweepDirection;
    bool SweepContinuous;
    bool SweepEnable;
    // Only the first board's trigger may be edited (synchronised multi-board systems); not saved.
    bool TriggerOnMasterOnly = false;
    bool ShowDemoDlg;
    // Run-time values of the command line, never saved.
    struct StartupValueSet
    {
        std::int32_t Restarted; // started by a restart: bring the main window to the front
        bool ShowSplash;
        std::int32_t SplashTime_ms; // least time the splash stays up
    } StartupValues;

    CWindowPos WindowPositions[kWindowPosCount];

    // Analysis and diagnostics
    bool UseOldAdcCalibration;
    std::int32_t DcLeakage_bins;
    std::int32_t FundamentalLeakage_bins;
    std::int32_t HarmonicLeakage_bins;
    std::int32_t MaxHarmonicOrder;
    std::int32_t MaxHarmonicMultiplier;
    bool UpdateTriggerLevelOnLButtonUp;
    std::uint32_t DebugFlags;
    std::int32_t DisplayWorkValue;
    bool DetectSignalOutOfRange;
    bool LimitAllocPerChannel;
    std::int32_t MaxAllocBytesPerChannel;
    std::int32_t MinSamplesForLimitAlloc;
    std::int32_t ResetSystemId; // what Load Default passes to ResetForBoardSystem
    std::int32_t ResetBoardCount;
    std::int32_t ResetChannelsPerBoard;
    bool VeritcalSetAll;
    std::string TempFolder; // overrides the temporary folder for work files when not empty

    // Data verification and pulse measurement
    std::int32_t VerifyMode;
    std::string PmResultsFolder;
    std::int32_t PmChannel;
    double PmLevel_percent;
    std::string VerifyFolder;
    double VerifyErrorLevel;
    bool VerifySaveResults;
    std::string VerifyResultsFolder;
    std::int32_t VerifyChannel;
    std::uint32_t VerifyKSamplesPerBuffer;
    std::uint32_t VerifyMaxErrors;

    std::string CommandLineFile; // the data file the command line opens at start (run-time)
    std::uint32_t ChannelBitMask;
    std::int32_t CanvasWorkValue;
    std::uint32_t MaxSamplesPerBufferForDisplay;
    std::int32_t WindowSize[2];
    std::int32_t LogWindowSize[2];
    bool MultiBoardSync;

    // Benchmark
    bool EnableInterpolation;
    bool DrawMarkers;
    std::uint32_t UpdateInterval_ms;
    std::uint32_t BytesPerBlock;
    std::uint32_t BlocksPerFile;
    bool RepeatUntilAborted;
    std::uint32_t Pause_ms;
    std::string RootPath;

    // Tools
    std::string DacDataDir;
    std::string FpgaDataDir;
    bool FgpaEnableDma;
    std::int32_t CalibrationWorkValue;
    std::string CpfDataDir;
    bool ForceDataFormat;
    bool DataFormatSigned;
    std::int32_t InterpolationFilterTapCount;
    bool EnableSincInterpolation;
    std::int32_t LastCalibrationFlag; // run the last calibration at start (run-time)

    // Find dialog
    std::int32_t FindMode;
    std::string ValueX;
    std::int32_t UnitsX;
    std::string ValueY;
    std::int32_t UnitsY;
    std::int32_t ChannelRange;
    std::int32_t RecordRange;
    std::int32_t SampleRange;
    std::int32_t ChannelFrom;
    std::int32_t ChannelTo;
    std::int32_t RecordFrom;
    std::int32_t RecordTo;
    std::uint32_t SampleFrom;
    std::uint32_t SampleTo;
    std::int32_t MarkSampleOffset;

    bool CreateHtmlDataFiles;
    bool EnableSamplePacking;
    std::int32_t SamplePackingModeId;
    std::int32_t KorvelDSOMode; // program mode: 0 standard, 1 R&D, 2 calibration station

    // Run-time values of the display, not in the settings file.
    std::int32_t MarkerHalfSize = 2;
    std::int32_t WideLineWidth = 3;
    std::int32_t ExtraWideLineWidth = 5;
    platform::COLORREF WarningColor = 0x0000FF;
    std::uint32_t HighlightTime_ms = 2000;
    std::uint32_t MarkTime_ms = 2000;
    // Bit (display channel mod 32) set while the channel's recent scale or range change is
    // highlighted; ScaleChangeTick holds when it changed (tick count).
    std::uint32_t ScaleChangeMask = 0;
    std::uint32_t ScaleChangeTick[kFirstTriggerEngineTrace] = {};
    bool FullScreen = false; // the main window fills the screen

private:
    void SetDefaultsFor(const CMasterBoardInfo* master, int systemId, int boardCount, int channelsPerBoard,
                        std::uint32_t debugFlags);
    void SetBoardDefaults(int board);
    int GetMaxPreTriggerSamplesFor(const CMasterBoardInfo* master) const;
    double GetPreTriggerPercentFor(const CMasterBoardInfo* master) const;

    // Entries 0..63 of the trace table as board x 16 + channel, so that a copy of the object
    // refers to its own records.
    std::uint16_t m_inputTraces[kInputTraceCount] = {};
    static constexpr std::uint16_t kNoTrace = 0xFFFF;
};
