/*
 * Fills the program-wide settings object with defaults, maps trace numbers to the channel, math,
 * reference and trigger engine records, and works out how much of a record may lie before the
 * trigger. The constructor builds the trace table and runs the default pass without a master
 * board; SetDefaults repeats that pass with the master board held by CGlobal. ResetForBoardSystem
 * goes further: it applies the defaults, rebuilds the table for the new channel count, then places
 * the traces and fills in folders. The pre-trigger getters compute their answers from the current
 * fields on each call, so a direct change to a field takes effect at once.
 */
#include "core/Config.h"

#include "core/Global.h"
#include "core/MasterBoardInfo.h"
#include "core/ResString.h"
#include "platform/Format.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <climits>

namespace {

// Entry i names WindowPositions[i], so the order here is the index order of the window records.
// Too many names fail to compile, but too few leave null pointers at the end, which SetDefaultsFor
// would hand to CWindowPos.
constexpr const char* kWindowNames[CConfig::kWindowPosCount] = {
    "MainWnd",        "AcquireDlg",
    "AutoDmaDlg",     "DebugDlg",
    "DisplayDlg",     "ExportDlg",
    "HorizontalDlg",  "ImportDlg",
    "InfoDlg",        "LedDlg",
    "MathDlg",        "OpenDlg",
    "PlaybackDlg",    "PluginDlg",
    "ReferenceDlg",   "StreamDlg",
    "SystemDlg",      "TriggerDlg",
    "VerticalDlg",    "ViewDlg",
    "SimulatorDlg",   "SweepDlg",
    "ViewPropSheet",  "FpgaDlg",
    "DacDlg",         "RelayDlg",
    "AuxDlg",         "VerifyPropSheet",
    "LogDlg",         "CoprocDlg",
    "FindDlg",        "FilterDlg",
    "ChannelMaskDlg", "TemperatureStatusDlg",
};

// Indexed by global trace number, not by board or channel: with two channels per board, channel 1
// of board 3 is trace 7 and takes the eighth entry. Some colours repeat, for example entries 8 and
// 14, so a colour does not identify a trace.
constexpr platform::COLORREF kInputTraceColors[CConfig::kInputTraceCount] = {
    0xFF80FF, 0x00FF00, 0x00FFFF, 0xD1CE00, 0x7F7FFF, 0x7FFF7F, 0x007F7F, 0xFF7F7F, // 0-7
    0x4763FF, 0x2FFFAD, 0x000080, 0x7FF000, 0x7A96E9, 0x4F4F2F, 0x4763FF, 0x7F7F7F, // 8-15
    0x50FA7F, 0xC89632, 0x3232C8, 0xC8B4B4, 0xC832C8, 0x6478B4, 0x96DC14, 0x643C0A, // 16-23
    0x8CDCDC, 0x0064BE, 0xFFB432, 0xBE3C5A, 0x5A3C1E, 0x3C1E5A, 0x1E5A3C, 0x82B482, // 24-31
    0x00FF64, 0x005ABE, 0xC82814, 0x64C800, 0x64FFFF, 0x509650, 0xB47864, 0xFF0000, // 32-39
    0xFF7F7F, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x96C8DC, 0xDC64C8, 0xC80A50, 0x0A50C8, // 40-47
    0xC8500A, 0x00FF7F, 0xFF007F, 0x7F00FF, 0xA0C8F0, 0xC8F0A0, 0xF0A0C8, 0xA0C8F0, // 48-55
    0xA0F0C8, 0x00A06E, 0xA06E00, 0xA0006E, 0xA06E00, 0x6432DC, 0x327FC8, 0x327FFF, // 56-63
};
constexpr platform::COLORREF kMathTraceColor = 0x008CFF;
constexpr platform::COLORREF kReferenceTraceColor = 0x8CB4D2;
constexpr platform::COLORREF kOtherTraceColor = 0xFFFFFF;

// Tests the number ranges in ascending order: 0..63 use the table, 64..71 share the math colour
// and 72..79 the reference colour. A negative number or one from 80 up gets the remaining colour,
// so no index reads outside the table.
platform::COLORREF TraceColor(int globalIndex)
{
    if (globalIndex >= 0 && globalIndex < CConfig::kInputTraceCount)
        return kInputTraceColors[globalIndex];
    if (globalIndex >= CConfig::kFirstMathTrace && globalIndex < CConfig::kFirstReferenceTrace)
        return kMathTraceColor;
    if (globalIndex >= CConfig::kFirstReferenceTrace && globalIndex < CConfig::kFirstTriggerEngineTrace)
        return kReferenceTraceColor;
    return kOtherTraceColor;
}

// Turns the master board held by CGlobal into a plain pointer, null when there is none. It points
// into CGlobal's own object, so use it for the call at hand and do not store it, since a change of
// m_masterBoard can invalidate it.
const CMasterBoardInfo* MasterBoard()
{
    const auto& master = CGlobal::Instance().m_masterBoard;
    return master ? &*master : nullptr;
}

} // namespace

CConfig& CConfig::Instance()
{
    // The language guards the construction of a function-local static when threads race to the
    // first call. It gives no protection to later reads and writes of the fields.
    static CConfig config;
    return config;
}

// Sets the fields that SetDefaults leaves alone, then runs the common default pass. It passes a
// null master itself instead of calling SetDefaults, which would look up CGlobal.
CConfig::CConfig()
{
    for (auto& pos : WindowPositions)
        pos = CWindowPos{};
    // Must come before RebuildTraceTable, which reads it. With 2 channels per board, 32 boards
    // fill all 64 input entries.
    ChannelsPerBoard = 2;
    RebuildTraceTable();
    UseSimulator = false;
    ShowDemoDlg = true;
    StartupValues = {0, true, 2000};
    LastCalibrationFlag = 0;
    SimDefaultBoardType = 9;
    SimDefaultBoardMaxKSamples = 8192;
    SimBoardType = 9;
    SimBoardCount = 3;
    SimBoardMaxKSamples = 8192;
    ResetSystemId = -1;
    ResetBoardCount = 1;
    ResetChannelsPerBoard = 2;
    CalibrationWorkValue = 0;
    FFTCursorColor = 0;
    AutoDmaMode = 0;
    // Before any board system is open there is no master board to ask.
    SetDefaultsFor(nullptr, 1, 1, 2, 0);
}

CConfig::~CConfig() = default;

// Leaves the trace table as it was. A caller that changes the channels per board must call
// RebuildTraceTable afterwards, as ResetForBoardSystem does, or GetTrace keeps resolving numbers
// by the old layout.
void CConfig::SetDefaults(int systemId, int boardCount, int channelsPerBoard, std::uint32_t debugFlags)
{
    SetDefaultsFor(MasterBoard(), systemId, boardCount, channelsPerBoard, debugFlags);
}

// The shared default pass. The order matters in the first half: counts, transfer method, record
// length and time scale are assigned before the board loop and the cursor computation that read
// them. A null master is allowed and selects the values for no hardware.
void CConfig::SetDefaultsFor(const CMasterBoardInfo* master, int systemId, int boardCount,
                             int channelsPerBoard, std::uint32_t debugFlags)
{
    // Counts beyond the records would index past them.
    boardCount = std::clamp(boardCount, 1, kMaxBoards);
    // The lower bound of 1 also matters for SetChannelDefaults, which divides 64 by
    // ChannelsPerBoard.
    channelsPerBoard = std::clamp(channelsPerBoard, 1, kMaxChannelsPerBoard);

    // Method 2 is streaming. It is chosen only for a streaming-capable master whose board type is
    // neither 22 nor 24; with no master the method stays 0. GetMaxPreTriggerSamplesFor depends on
    // this choice in the board loop below.
    TransferMethod = 0;
    if (master && master->boardType != 22 && master->boardType != 24 && master->streamingCapable)
        TransferMethod = 2;

    ScopeBackgroundColor = 0x000000;
    SpectrumBackgroundColor = 0x000000;
    MeterBackgroundColor = 0x000000;
    ScopeGraticuleColor = 0x808080;
    SpectrumGraticuleColor = 0x808080;
    MeterGraticuleColor = 0x808080;
    ScopeCursorColor = 0xFFFF00;
    SpectrumCursorColor = 0xFFFF00;
    MeterCursorColor = 0xFFFF00;
    ScopeGraticuleStyle = 0;
    SpectrumGraticuleStyle = 0;
    MeterGraticuleStyle = 0;
    ScopeExpansionPosFraction = 0.5;
    SpectrumExpansionPosFraction = 0.5;
    MeterExpansionPosFraction = 0.5;
    DisplayStyle = 0;
    PersistTime_ms = 1000;
    PersistForever = false;
    ShowTooltips = true;
    ShowCursors = false;
    CursorLineStyle = 0;
    EnablePixfoldEmulator = true;
    EnablePixfold = false;
    MinSamplesForPixfoldEmulation = 1000;
    MinSamplesForPixfoldTransfer = 16384;
    ShowFPS = false;
    EnableShadowSettings = true;
    DisableCaptureDuringDisplay = false;
    DisableMemoryMappedFiles = false;
    AutoConfigureMemory = true;
    UseKorvelAbortCapture = true;
    TransferChunkBytes = 16777216;
    MemoryReserveBytes = 33554432;
    ExtTrigColor = 0xFF7FFF;
    PlaybackRepeat = false;
    PlaybackDelay_ms = 500;
    ViewRepeat = true;
    ViewDelay_ms = 10;
    ViewStep_records = 1;
    MaxBytesPerTransfer = 67108864;
    CaptureRingSize = 2;
    DisableECC = false;
    PreventCPLDUpdatePopUp = false;

    SystemId = systemId;
    BoardId = 1;
    BoardCount = boardCount;
    ChannelsPerBoard = channelsPerBoard;
    ChannelCount = boardCount * channelsPerBoard;
    DebugFlags = debugFlags;
    SamplesPerRecord = 8192;
    RecordsPerCapture = 1;
    WaveformType = 0;
    RecordsPerWaveform = 2;
    TrigModeId = 0;
    TrigModeListItem = 0;
    TrigDelaySamples = 0;
    TrigDelayUnits = 0;
    PreTriggerAlignment = 64;
    HorzScaleListItem = 8;
    SecondsPerDivision = 5e-7;
    FreqScaleListItem = 13;
    HertzPerDivision = 1e6;
    SampleRateHz = 1.25e8;
    SetSampleRateFromScale = true;
    ClockSourceId = 1;

    // Must be set before the board loop, which limits this value for each board, and before the
    // cursors, which are centred on it.
    PreTrigPercent = (master && master->generation2) ? 0.0 : 50.0;

    // Each board's pre-trigger share is limited with the values in place at that point.
    for (int b = 0; b < BoardCount; ++b) {
        // Only the first BoardCount records are rewritten; records of later boards keep what they
        // held.
        SetBoardDefaults(b);
        // The limit uses the new TransferMethod and SamplesPerRecord, but AutoDmaMode still has
        // its earlier value, because it is reset further down. In mode 1 the limit also depends on
        // which channels of the master's board are enabled at this pass, so moving this call can
        // change the result.
        Boards[b].PreTrigPercent = GetPreTriggerPercentFor(master);
    }

    // One division in percent of the record on either side of the trigger point.
    const double d = SecondsPerDivision * 100.0 / (SamplesPerRecord / SampleRateHz);
    // With the defaults the record lasts 8192 / 1.25e8 = 65.536 us, so a 0.5 us division is about
    // 0.763 percent. Around a trigger at 50 percent the cursors land near 49.24 and 50.76; around
    // one at 0 percent the first is negative.
    CursorOffsetsPercent[0] = PreTrigPercent - d;
    CursorOffsetsPercent[1] = PreTrigPercent + d;
    TrigColor = ScopeCursorColor;

    MathChannelCount = 2;
    FirstChannelLetter = 'A';
    for (int i = 0; i < kMaxMathChannels; ++i) {
        CMathChannelConfig& m = MathChannels[i];
        // The slot just past the last board slot selects the math range. With two channels per
        // board that is 64 / 2 = 32, so record i gets trace number 64 + i and board index -1.
        SetChannelDefaults(m, kInputTraceCount / ChannelsPerBoard, i);
        m.OperationListItem = 0;
        m.OperationId = 0;
        m.Term1ListItem = 0;
        m.Term1Id = 0;
        m.Term2ListItem = 1;
        m.Term2Id = 1;
        m.HistogramNumBins = 500;
        m.HistogramEventListItem = 0;
        m.HistogramEventId = 0;
        m.HistogramLowLevelPercent = 10.0;
        m.HistogramMidLevelPercent = 50.0;
        m.HistogramHighLevelPercent = 90.0;
        m.MathScale = 1.0;
        // Has to follow SetChannelDefaults, which clears the label, and the operation and term
        // ids, from which the text is built. Operation 0 with terms 0 and 1 gives "1 + 2".
        m.Label = GetMathChannelLabel(i);
    }

    MathChannelFactor = 1.0;
    ReferenceChannelCount = 2;
    FirstReferenceLetter = 'R';
    for (int j = 0; j < kMaxReferenceChannels; ++j) {
        CReferenceChannelConfig& r = ReferenceChannels[j];
        // One slot beyond the math slot selects the reference range, so record j gets trace number
        // 72 + j. The call comes first because the lines after it replace or add to what it
        // writes.
        SetChannelDefaults(r, kInputTraceCount / ChannelsPerBoard + 1, j);
        r.Disabled = true;
        r.Path.clear();
        r.HaveFileParams = false;
        r.BitsPerSample = 0;
        r.BytesPerSample = 0;
        r.SamplesPerRecord = 0;
        r.SamplesPerSecond = 0.0;
        r.FileInputRangeId = 10;
        r.FileProbeAttenuation = 0.0;
        r.FirstSample = 0;
        r.SampleCount = 0;
        r.RecordIndex = 0;
    }

    EnablePlugins = false;
    EnabledPluginNames.clear();
    SimTriggerTimeout_ms = 500;
    SimTriggerOffset = 0.0;
    SimTriggerCount = 1;
    SimTimeStep = 0.02;
    InterpolateTriggerPosition = false;
    ExportFormat = 6;
    ExportDialogValues[0] = ExportDialogValues[1] = ExportDialogValues[2] = 0;
    ExportDialogPath.clear();
    ExportMergeRecords = 0;
    ViewMode = 0;
    MeterUpdateTime_ms = 1000;
    MeterType = 2;
    FFTWindowListItem = 5;
    FFTWindowId = 4;
    FFTMaxEntries = 8192;
    FFTReferenceListItem = 0;
    FFTReferenceId = 0;
    FFTRecordsToAverage = 1;

    StreamFolder.clear();
    StreamAcquisitionsToComplete = 1;
    StreamUpdateDisplay = false;
    StreamContinuous = false;
    StreamShowViewDlg = true;
    StreamDelay_ms = 0;
    StreamToDiskMode = 0;
    StreamToDiskHideWelcomePage = false;
    StreamSaveToFile = true;
    StreamBufferCount = 8;
    DisableFileCache = true;
    StreamEnableExport = false;
    StreamExportFolder.clear();
    StreamExportFormat = 8;
    StreamExportMergeRecords = false;
    StreamSamplesPerRecord = 8192;
    StreamRecordsPerTransfer = 64;
    StreamTransfersPerAcquisition = 1;
    StreamEnableHeaders = false;
    StreamWriteRawData = true;
    StreamEnableSampleInterleave = false;
    StreamEnableSamplePacking = false;
    StreamSamplePackingModeId = 0;
    StreamAcquireUntilAborted = false;

    HideWelcomePage = false;
    StmMode = 0;
    SingleSamplesPerTransfer = 4194304;
    SingleSamplesPerTransferUnits = 0;
    SingleTransfersPerAcquisition = 100;
    MultiSamplesPerRecord = 8192;
    MultiRecordsPerTransfer = 10;
    MultiTransfersPerAcquisition = 100;
    MultiEnableHeaders = false;
    MultiPause_ms = 0;
    OptionsUpdateDisplay = false;
    OptionsEnableFifoStreaming = false;
    OptionsEnableSampleInterleave = false;
    MemoryAllocPercent = 90.0;
    SaveToFile = true;
    FileFolder.clear();
    ExportFile = false;
    ExportFolder.clear();
    StmExportFormat = 0;
    StmExportMergeRecords = true;
    ExportDisplayFile = true;
    StmEnableSamplePacking = false;
    StmSamplePackingModeId = 1;
    AcquireUntilAborted = false;

    AutoDmaMode = 0;
    EnableAutoDmaHeaders = false;
    EnableAutoDmaFooters = false;
    EnableContinuousAutoDma = false;
    // False without a master; otherwise true exactly when the board has no memory of its own.
    EnableFifoStreaming = master && !master->hasOnBoardMemory;
    RecordsPerTransfer = 1;
    EnableSampleInterleave = false;
    TransfersPerAcquisition = 1;
    InfiniteTransfersPerAcquisition = true;
    AutoDmaSamplesPerTransfer = 4194304;
    AutoDmaSamplesPerTransferUnits = 0;
    AutoDmaTransfersPerAcquisition = 10;
    AutoDmaShowViewDlg = true;
    AutoDmaWaitTrigger = false;
    AutoDmaUpdateDisplay = false;

    RunAcquisitionOnStartup = false;
    StartupFlags[0] = StartupFlags[1] = 0;
    ViewMaximized = false;
    ShowTooltipInSamples = false;
    AnalysisWorkValues[0] = 2;
    AnalysisWorkValues[1] = 3;
    AnalysisWorkValues[2] = 5;
    AcquireUntilStopButton = true;
    AcquisitionCount = 1;
    SweepMinLevel_percent = -10;
    SweepMaxLevel_percent = 10;
    SweepStep_percent = 1;
    SweepDelay_ms = 1000;
    SweepDirection = 0;
    SweepContinuous = true;
    SweepEnable = true;

    for (int i = 0; i < kWindowPosCount; ++i)
        WindowPositions[i] = CWindowPos{-1, -1, kWindowNames[i]};

    UseOldAdcCalibration = false;
    DcLeakage_bins = 10;
    FundamentalLeakage_bins = 8;
    HarmonicLeakage_bins = 8;
    MaxHarmonicOrder = 5;
    MaxHarmonicMultiplier = 5;
    UpdateTriggerLevelOnLButtonUp = false;
    DisplayWorkValue = 255;
    DetectSignalOutOfRange = true;
    LimitAllocPerChannel = true;
    MaxAllocBytesPerChannel = 8388608;
    MinSamplesForLimitAlloc = 8388608;
    VeritcalSetAll = false;
    TempFolder.clear();

    VerifyMode = 0;
    PmResultsFolder.clear();
    PmChannel = 1;
    PmLevel_percent = 0.0;
    VerifyFolder.clear();
    VerifyErrorLevel = 5.0;
    VerifySaveResults = false;
    VerifyResultsFolder.clear();
    VerifyChannel = 1;
    VerifyKSamplesPerBuffer = 64;
    VerifyMaxErrors = 1000;

    CommandLineFile.clear();
    ChannelBitMask = 0;
    CanvasWorkValue = 2000;
    MaxSamplesPerBufferForDisplay = 67108864;
    WindowSize[0] = WindowSize[1] = 0;
    LogWindowSize[0] = LogWindowSize[1] = 0;
    MultiBoardSync = false;

    EnableInterpolation = false;
    DrawMarkers = true;
    UpdateInterval_ms = 1000;
    BytesPerBlock = 4194304;
    BlocksPerFile = 100;
    RepeatUntilAborted = false;
    Pause_ms = 0;
    RootPath.clear();

    DacDataDir.clear();
    FpgaDataDir.clear();
    FgpaEnableDma = false;
    CpfDataDir.clear();
    ForceDataFormat = true;
    DataFormatSigned = false;
    InterpolationFilterTapCount = 8;
    EnableSincInterpolation = false;

    FindMode = 0;
    ValueX = "1";
    UnitsX = 0;
    ValueY = "1";
    UnitsY = 0;
    ChannelRange = 0;
    RecordRange = 0;
    SampleRange = 0;
    ChannelFrom = 1;
    ChannelTo = 1;
    RecordFrom = 1;
    RecordTo = 1;
    SampleFrom = 1;
    SampleTo = 1;
    MarkSampleOffset = 2000;

    CreateHtmlDataFiles = false;
    EnableSamplePacking = false;
    SamplePackingModeId = 1;
    KorvelDSOMode = 0;
}

// Rewrites one board record. It needs ChannelsPerBoard and SecondsPerDivision to be set already,
// and does not touch the board's PreTrigPercent, which SetDefaultsFor fills in right after the
// call. Channel records beyond ChannelsPerBoard stay unchanged.
void CConfig::SetBoardDefaults(int b)
{
    CBoardConfig& r = Boards[b];
    // The values bind by position, so a change to the order in CTriggerEngineConfig must be
    // repeated here. The first is the zero-based board index, unlike RecordBoardId below, which
    // counts from 1.
    r.TriggerEngine[CBoardConfig::kEngineJ] = {b, 0, 0, 0, 0.0};
    r.TriggerEngine[CBoardConfig::kEngineK] = {b, 1, 1, 0, 0.0};
    for (int c = 0; c < ChannelsPerBoard; ++c)
        SetChannelDefaults(r.Channels[c], b, c);
    r.RecordSystemId = 1;
    r.RecordBoardId = b + 1;
    r.SamplesPerRecord = 8192;
    r.RecordsPerCapture = 1;
    r.TrigModeId = 0;
    r.TrigDelaySamples = 0;
    r.TrigOperationListItem = 0;
    r.TrigOperationId = 0;
    r.ExtTrigRange = 0;
    r.ExtTrigCouplingListItem = 0;
    r.UseIntClockSource = 1;
    r.InternalClockMHz = 10.0;
    r.ExternalClockMHz = 10.0;
    r.ExternalClockDecimation = 1;
    r.ExternalClockReferenceLevel_percent = 50;
    r.ClockEdgeListItem = 0;
    // The rate that fills ten divisions with 8192 samples.
    r.RecordSampleRateHz = 8192 / (SecondsPerDivision * 10);
    r.ExtClockTypeId = 2;
    r.EnableAuxIoTrigEnable = false;
    r.TrigEnableSlopeListItem = false;
    r.AuxIoConfigureAsInput = false;
    r.AuxInputMode = 1;
    r.AuxOutputMode = 0;
    r.AuxOutputPacerDivider = 1;
    r.AuxOutputDisablePacerReset = false;
    r.TrigEnableSourceListItem = 0;
    r.UseIntClkPll = false;
    r.IntPllFreq_mhz = 100.0;
    r.UseDualEdgeSampling = false;
    r.UseDualEdgeSamplingIQ = false;
    r.SimSignalFlag = 1;
    r.SimSignalValues[0] = 1.0;
    r.SimSignalValues[1] = 0.0;
    r.SimSignalValues[2] = 1.0;
    r.SimSignalValues[3] = 0.0;
}

// Writes the common channel part of a record, whichever kind it is; the fields particular to math
// and reference records are left to the caller. The slot and index decide the trace number, and
// that number in turn decides the colour, the disabled state and the simulator signal.
void CConfig::SetChannelDefaults(CChannelConfig& record, int boardSlot, int channelIndex) const
{
    // ChannelsPerBoard must be at least 1 here. With 4 channels per board there are 16 slots: slot
    // 2, channel 3 becomes trace 2 * 4 + 3 = 11, slot 16 is math and slot 17 reference.
    const int boardSlots = kInputTraceCount / ChannelsPerBoard;
    int base;
    if (boardSlot >= 0 && boardSlot < boardSlots) {
        record.BoardIndex = boardSlot;
        base = boardSlot * ChannelsPerBoard;
    } else {
        // A record that belongs to no board is marked with -1, so its BoardIndex must not be used
        // to index Boards. A negative slot also ends up here and counts as reference.
        record.BoardIndex = -1;
        base = boardSlot == boardSlots ? kFirstMathTrace : kFirstReferenceTrace;
    }
    record.ChannelIndex = channelIndex;
    record.GlobalIndex = base + channelIndex;

    // Input channels start enabled, math and reference traces start disabled. ResetForBoardSystem
    // later disables the input traces the system does not have.
    record.Disabled = record.GlobalIndex >= kFirstMathTrace;
    record.VoltsPerDivListItem = 7;
    record.VoltsPerDivision = 0.5;
    // For input channels in use, ResetForBoardSystem replaces these positions and their fractions
    // with an even spread; math and reference records keep them.
    record.VerticalPos = 200;
    record.SpectrumViewVerticalPos = 200;
    record.MeterViewVerticalPos = 200;
    record.DbPerDivListItem = 3;
    record.DbPerDivision = 100.0;
    record.VerticalPosFraction = 0.5;
    record.SpectrumViewVerticalPosFraction = 0.5;
    record.MeterViewVerticalPosFraction = 0.5;
    record.InputRangeId = 12;
    record.SetRangeFromScale = true;
    record.CouplingListItem = 0;
    record.Impedance = 2;
    record.BandwidthListItem = 0;
    record.LineStyle = 1;
    record.Color = TraceColor(record.GlobalIndex);
    record.ShowCursors = false;
    record.CursorOffsetsFraction[0] = -0.1;
    record.CursorOffsetsFraction[1] = 0.1;
    record.Label.clear();
    record.ProbeAttenuation = 1.0;
    record.FFTWindowListItem = 5;
    record.FFTWindowId = 4;
    record.FFTReferenceListItem = 0;
    record.FFTReferenceId = 0;
    record.FFTMaxEntries = 8192;
    record.RecordsToAverage = 1;

    // Neighbouring traces of the simulator differ in waveform and frequency.
    static constexpr int kSimFunction[4] = {0, 3, 2, 1};
    static constexpr double kSimFrequency[4] = {1e6, 670000.0, 2e6, 1e6};
    // The second modulo keeps the index in 0..3 for a negative trace number too, where C++ would
    // yield a negative remainder: -1 becomes 3. Trace 5 gives 1, hence function 3 at 670 kHz.
    const int phase = ((record.GlobalIndex % 4) + 4) % 4;
    record.SimFunction = kSimFunction[phase];
    record.SimAmplitudeVolts = 1.0;
    record.SimAmplitudeUnits = 3;
    record.SimOffsetVolts = 0.0;
    record.SimOffsetUnits = 3;
    record.SimFrequencyHz = kSimFrequency[phase];
    record.SimFrequencyUnits = 5;
    // Frequency and period are stored side by side, so code that changes one has to update the
    // other. For 670 kHz the period is about 1.49 us.
    record.SimPeriodSeconds = 1.0 / record.SimFrequencyHz;
    record.SimNoiseVolts = 0.01;
    record.SimNoiseUnits = 3;
    record.SimDutyCyclePercent = 50.0;
    record.SimEnableModulation = phase == 0;
    record.SimModulationFunction = 0;
    record.SimModulationFrequencyHz = 1.0;
    record.SimModulationPeriodSeconds = 1.0;
    record.SimModulationFrequencyUnits = 4;
    record.SimModulationPercent = 50.0;
    record.SimModulationOffsetVolts = 0.0;
    record.SimModulationType = 0;
    record.SimPulseWidthSeconds = 0.0;
    record.SimPulsePolarity = 0;
    record.VerticalOffset_volts = 0.0;
    record.VerticalOffset_db = 0.0;
    record.FilterDisabled = true;
    record.FilterMode = 0;
    record.FilterType = 0;
    record.FilterWindow = 3;
    record.FilterLength = 37;
    record.TransFreq1_percentFs = 10.0;
    record.TransFreq2_percentFs = 20.0;
    record.TransWidth_percentFs = 1.0;
    record.Ripple_percent = 1.0;
    record.FilterFlag = 1;
}

// Runs the defaults first and then overrides them, so each assignment after SetDefaults depends on
// that order. The debug flags survive because their current value is passed in, and the start-up
// request because it is saved before SetDefaults clears it.
void CConfig::ResetForBoardSystem(int systemId, int boardCount, int channelsPerBoard, bool useSimulator)
{
    // A start asked to run (by -autorun or the settings) still runs on the system it found.
    const bool runOnStartup = RunAcquisitionOnStartup;
    SetDefaults(systemId, boardCount, channelsPerBoard, DebugFlags);
    // SetDefaults does not assign this field, so the choice for the new system is made here.
    UseSimulator = useSimulator;
    RunAcquisitionOnStartup = runOnStartup;
    // Needs the clamped ChannelsPerBoard from SetDefaults, and must run before the loop below,
    // which finds its records through GetTrace.
    RebuildTraceTable();

    // Spread the channels evenly over the display height.
    const auto& plot = CGlobal::Instance().m_plotRect;
    const int h = plot.bottom - plot.top;
    // ChannelCount is at least 1 after SetDefaults, so the division is defined. For a height of
    // 400 and 4 channels the step is 100 and the traces sit at 50, 150, 250 and 350, the middle of
    // their bands; the fractions run 0.125, 0.375, 0.625, 0.875. With a height of 0 the positions
    // are 0, but the fractions come out the same.
    const int step = h / ChannelCount;
    int p = step / 2;
    for (int i = 0; i < kInputTraceCount; ++i) {
        // With one channel per board the 32 boards fill only half of the table.
        if (!GetTrace(i))
            continue;
        CChannelConfig& ch = *GetTrace(i);
        if (i < ChannelCount) {
            ch.Disabled = false;
            ch.VerticalPos = ch.SpectrumViewVerticalPos = ch.MeterViewVerticalPos = p;
            // Before the canvas has laid out its plot there is no height to divide by.
            const double fraction = h > 0 ? static_cast<double>(p) / h : (i + 0.5) / ChannelCount;
            ch.VerticalPosFraction = ch.SpectrumViewVerticalPosFraction = ch.MeterViewVerticalPosFraction =
                fraction;
            // Advances only for channels in use, so disabled traces take up no room on the
            // display.
            p += step;
        } else {
            ch.Disabled = true;
        }
    }

    MathChannelCount = 2;
    for (int i = 2; i < kMaxMathChannels; ++i)
        MathChannels[i].Disabled = true;
    ReferenceChannelCount = 2;
    for (int i = 2; i < kMaxReferenceChannels; ++i)
        ReferenceChannels[i].Disabled = true;

    // SetDefaults has just emptied these folders, so they all start again at the user data root,
    // and folders the user chose before are lost. Other paths, such as TempFolder and RootPath,
    // stay empty.
    const std::string root = CGlobal::Instance().m_userDataRoot.string();
    ExportDialogPath = root;
    StreamFolder = root;
    StreamExportFolder = root;
    DacDataDir = root;
    FpgaDataDir = root;
    CpfDataDir = root;
    FileFolder = root;
    ExportFolder = root;
    // Replaces the false that SetDefaults wrote, so DMA is on after a board system has been opened
    // but off in the plain defaults.
    FgpaEnableDma = true;
}

// Builds the text from the record's current ids and stores nothing, so whoever changes an
// operation or term must assign the label again. Term ids count from 0 and the text from 1:
// operation 2 with terms 0 and 3 reads "1 * 4". Operations 3 to 6 show only the first term.
std::string CConfig::GetMathChannelLabel(int index) const
{
    if (index < 0 || index >= kMaxMathChannels)
        return {};
    const CMathChannelConfig& m = MathChannels[index];
    const int t1 = m.Term1Id + 1;
    const int t2 = m.Term2Id + 1;
    switch (m.OperationId) {
    case 0:
        return platform::Format("%d + %d", t1, t2);
    case 1:
        return platform::Format("%d - %d", t1, t2);
    case 2:
        return platform::Format("%d * %d", t1, t2);
    case 3:
        return platform::Format("FFT %d", t1);
    case 4:
        return platform::Format("HIST %d", t1);
    case 5:
    case 6:
        // Operations 5 and 6 share one resource text and differ only in the number put into it, 0
        // or 1.
        return platform::Format("%d %s", t1, FormatResString(sid::MathLsb, m.OperationId - 5));
    default:
        return {};
    }
}

// Packs the channels in use without gaps, whereas the board records have a fixed width of 16
// channels. Call it after every change of ChannelsPerBoard.
void CConfig::RebuildTraceTable()
{
    // The field is public and can hold any value, so it is clamped again here; a 0 would otherwise
    // be a divisor in the next step.
    const int cpb = std::clamp(ChannelsPerBoard, 1, kMaxChannelsPerBoard);
    // Below two channels per board the 32 boards leave entries over; those have no trace.
    const int boards = std::min(kInputTraceCount / cpb, kMaxBoards);
    int entry = 0;
    // With 4 channels per board, entry 5 is channel 1 of board 1 and stores 1 * 16 + 1 = 17. The
    // board limit keeps the count within 64 entries, and the largest code, 31 * 16 + 15 = 511,
    // cannot be mistaken for kNoTrace.
    for (int b = 0; b < boards; ++b)
        for (int c = 0; c < cpb; ++c)
            m_inputTraces[entry++] = static_cast<std::uint16_t>(b * kMaxChannelsPerBoard + c);
    while (entry < kInputTraceCount)
        m_inputTraces[entry++] = kNoTrace;
}

CChannelConfig* CConfig::GetTrace(int index)
{
    // Reuses the const lookup. Casting the const away is valid because this overload is only
    // callable on a non-const object.
    return const_cast<CChannelConfig*>(static_cast<const CConfig*>(this)->GetTrace(index));
}

// Returns a pointer into this object, or null for an unused input entry and for numbers outside
// 0..79, so callers must check it. The pointer refers to this copy of the settings, not to any
// other.
const CChannelConfig* CConfig::GetTrace(int index) const
{
    if (index >= 0 && index < kInputTraceCount) {
        const int slot = m_inputTraces[index];
        if (slot == kNoTrace)
            return nullptr;
        // Reverses the packing done by RebuildTraceTable: code 17 yields board 1, channel 1.
        return &Boards[slot / kMaxChannelsPerBoard].Channels[slot % kMaxChannelsPerBoard];
    }
    if (index >= kFirstMathTrace && index < kFirstReferenceTrace)
        return &MathChannels[index - kFirstMathTrace];
    if (index >= kFirstReferenceTrace && index < kFirstTriggerEngineTrace)
        return &ReferenceChannels[index - kFirstReferenceTrace];
    return nullptr;
}

CTriggerEngineConfig* CConfig::GetTriggerEngine(int index)
{
    return const_cast<CTriggerEngineConfig*>(static_cast<const CConfig*>(this)->GetTriggerEngine(index));
}

const CTriggerEngineConfig* CConfig::GetTriggerEngine(int index) const
{
    if (index < kFirstTriggerEngineTrace || index >= kTraceTableSize)
        return nullptr;
    // Two numbers per board, so 83 gives 3, which is board 1, engine 1. The range 80..143 covers
    // exactly the 32 boards.
    const int n = index - kFirstTriggerEngineTrace;
    return &Boards[n / 2].TriggerEngine[n % 2];
}

// INT_MAX stands for no limit and 0 for no pre-trigger samples at all. Only streaming is limited:
// mode 1 shares the board's capacity between its enabled channels, mode 2 allows none and other
// modes are unlimited.
int CConfig::GetMaxPreTriggerSamplesFor(const CMasterBoardInfo* master) const
{
    if (TransferMethod != 2)
        return INT_MAX;
    if (AutoDmaMode == 1) {
        if (!master)
            return 0;
        std::uint32_t enabled = 0;
        // Bounds the loop by the size of the channel array, since the count comes from the board
        // description. A board index out of range skips the count and leads to the result 0.
        const int n = std::clamp(master->channelCount, 0, kMaxChannelsPerBoard);
        if (master->boardIndex >= 0 && master->boardIndex < kMaxBoards)
            for (int c = 0; c < n; ++c)
                if (!Boards[master->boardIndex].Channels[c].Disabled)
                    ++enabled;
        // Avoids a division by zero when every channel is off.
        if (enabled == 0)
            return 0;
        // A capacity of 4096 samples with 2 enabled channels leaves 2048 for each. The cap keeps
        // the unsigned quotient within int.
        return static_cast<int>(std::min<std::uint32_t>(master->maxNptPretriggerSamples / enabled, INT_MAX));
    }
    if (AutoDmaMode == 2)
        return 0;
    return INT_MAX;
}

// Returns the smaller of the requested percentage and the limit. A limit of 2048 samples in a
// record of 8192 is 25 percent, so a request of 50 yields 25. An empty record gives a limit of 0.
// There is no lower bound, so a negative request passes through.
double CConfig::GetPreTriggerPercentFor(const CMasterBoardInfo* master) const
{
    double max = 0.0;
    if (SamplesPerRecord != 0)
        max = std::min(100.0, 100.0 * GetMaxPreTriggerSamplesFor(master) / SamplesPerRecord);
    return std::min(PreTrigPercent, max);
}

int CConfig::GetMaxPreTriggerSamples() const
{
    return GetMaxPreTriggerSamplesFor(MasterBoard());
}

// The limit alone, without regard to the requested PreTrigPercent; GetPreTriggerPercent combines
// the two.
double CConfig::GetMaxPreTriggerPercent() const
{
    if (SamplesPerRecord == 0)
        return 0.0;
    return std::min(100.0, 100.0 * GetMaxPreTriggerSamples() / SamplesPerRecord);
}

double CConfig::GetPreTriggerPercent() const
{
    return GetPreTriggerPercentFor(MasterBoard());
}

int CConfig::GetPreTriggerSamples() const
{
    if (SamplesPerRecord == 0)
        return 0;
    // Computed in floating point and cut to a whole sample, then held within 0..INT_MAX, which
    // turns a negative percentage into 0.
    const auto samples = static_cast<std::int64_t>(SamplesPerRecord * GetPreTriggerPercent() / 100.0);
    const auto clamped = static_cast<std::uint32_t>(std::clamp<std::int64_t>(samples, 0, INT_MAX));
    // PreTriggerAlignment is a power of two.
    return static_cast<int>(clamped & ~static_cast<std::uint32_t>(PreTriggerAlignment - 1));
}

// Stores the request as given. The limit is applied on reading, so a value that is too high for
// the current mode takes effect again once the mode allows it.
void CConfig::SetPreTriggerPercent(double percent)
{
    PreTrigPercent = percent;
}
