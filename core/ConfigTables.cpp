/*
 * Describes the settings file as data: each row ties the text of a key to a member of a record,
 * with its value kind and, where given, a print format, limits and a fallback. CConfig::Save
 * passes these tables to the writer and the load passes the same tables to the reader, so one row
 * serves both directions. The accessors at the end hand the arrays out as spans, and the section
 * names are chosen by the caller. Derived values have no rows; the reader computes them after a
 * section has been read. Key texts are part of the file format, so changing one cuts the link to
 * files already saved.
 */
#include "core/ConfigTables.h"

#include <climits>

namespace {

using H = CSettingsField<CConfigTables::FileHeader>;
using C = CSettingsField<CConfig>;
using B = CSettingsField<CBoardConfig>;
using E = CSettingsField<CTriggerEngineConfig>;
using Ch = CSettingsField<CChannelConfig>;
using M = CSettingsField<CMathChannelConfig>;
using Rf = CSettingsField<CReferenceChannelConfig>;

// Only version 1 is read; the creator is for whoever opens the file.
constexpr H kHeader[] = {
    H::Int("FileVersion", &CConfigTables::FileHeader::FileVersion).Fixed(1),
    H::Text("CreatorVersion", &CConfigTables::FileHeader::CreatorVersion).WriteOnly(),
};

// The largest section, filling CConfig directly. Several rows depend on later steps of the load:
// the two FFT list items have no limits here because ReadBoardSystem checks them against their
// option tables, TempFolder is tested on disk by CheckTempFolder, and an ExportFormat of 10 is
// accepted here and changed to 11 by Load. Doubles printed with "%g" keep six significant digits,
// so a position of 0.123456789 is stored as 0.123457. The limits 1024 and 1073741824 are 1 KiB and
// 1 GiB, and the fallback 67108864 is 64 * 1024 * 1024.
constexpr C kDisplay[] = {
    C::ULong("ScopeBackgroundColor", &CConfig::ScopeBackgroundColor),
    C::ULong("ScopeGraticuleColor", &CConfig::ScopeGraticuleColor),
    C::ULong("ScopeCursorColor", &CConfig::ScopeCursorColor),
    C::Int("ScopeGraticuleStyle", &CConfig::ScopeGraticuleStyle).Range(0, 3),
    C::Double("ScopeExpansionPosFraction", &CConfig::ScopeExpansionPosFraction, "%g").Range(0, 1),
    C::ULong("SpectrumBackgroundColor", &CConfig::SpectrumBackgroundColor),
    C::ULong("SpectrumGraticuleColor", &CConfig::SpectrumGraticuleColor),
    C::ULong("SpectrumCursorColor", &CConfig::SpectrumCursorColor),
    C::Int("SpectrumGraticuleStyle", &CConfig::SpectrumGraticuleStyle).Range(0, 4),
    C::Double("SpectrumExpansionPosFraction", &CConfig::SpectrumExpansionPosFraction, "%g").Range(0, 1),
    C::ULong("MeterBackgroundColor", &CConfig::MeterBackgroundColor),
    C::ULong("MeterGraticuleColor", &CConfig::MeterGraticuleColor),
    C::ULong("MeterCursorColor", &CConfig::MeterCursorColor),
    C::Int("DisplayStyle", &CConfig::DisplayStyle).Range(0, 2),
    C::UInt("PersistTime_ms", &CConfig::PersistTime_ms),
    C::Bool("PersistForever", &CConfig::PersistForever),
    C::Bool("ShowTooltips", &CConfig::ShowTooltips),
    C::Bool("ShowTooltipInSamples", &CConfig::ShowTooltipInSamples),
    C::Bool("UpdateTriggerLevelOnLButtonUp", &CConfig::UpdateTriggerLevelOnLButtonUp),
    C::Bool("ShowCursors", &CConfig::ShowCursors),
    C::Int("CursorLineStyle", &CConfig::CursorLineStyle),
    C::Pair("CursorOffsetsPercent", &CConfig::CursorOffsetsPercent),
    C::Bool("EnablePixfoldEmulator", &CConfig::EnablePixfoldEmulator),
    C::Bool("EnablePixfold", &CConfig::EnablePixfold),
    C::Int("MinSamplesForPixfoldTransfer", &CConfig::MinSamplesForPixfoldTransfer),
    C::Int("MinSamplesForPixfoldEmulation", &CConfig::MinSamplesForPixfoldEmulation),
    C::Bool("ShowFPS", &CConfig::ShowFPS),
    C::Bool("EnableShadowSettings", &CConfig::EnableShadowSettings),
    C::Bool("DisableCaptureDuringDisplay", &CConfig::DisableCaptureDuringDisplay),
    C::Bool("DisableMemoryMappedFiles", &CConfig::DisableMemoryMappedFiles),
    C::Bool("AutoConfigureMemory", &CConfig::AutoConfigureMemory),
    C::Bool("LimitAllocPerChannel", &CConfig::LimitAllocPerChannel),
    C::Int("MaxAllocBytesPerChannel", &CConfig::MaxAllocBytesPerChannel).Range(1024, 1073741824),
    C::Int("MinSamplesForLimitAlloc", &CConfig::MinSamplesForLimitAlloc).Range(1024, 1073741824),
    C::Bool("UseKorvelAbortCapture", &CConfig::UseKorvelAbortCapture),
    C::ULong("TrigColor", &CConfig::TrigColor),
    C::ULong("ExtTrigColor", &CConfig::ExtTrigColor),
    C::Int("PlaybackDelay_ms", &CConfig::PlaybackDelay_ms),
    C::Bool("PlaybackRepeat", &CConfig::PlaybackRepeat),
    C::Int("ViewDelay_ms", &CConfig::ViewDelay_ms),
    C::Bool("ViewRepeat", &CConfig::ViewRepeat),
    C::Int("ViewStep_records", &CConfig::ViewStep_records).Or(1),
    C::Int("MaxBytesPerTransfer", &CConfig::MaxBytesPerTransfer),
    C::Int("MathChannelCount", &CConfig::MathChannelCount).Range(1, 8),
    C::Int("ReferenceChannelCount", &CConfig::ReferenceChannelCount).Range(1, 8),
    C::Int("SimBoardType", &CConfig::SimBoardType).Range(1, 58).Or(9),
    C::Int("SimBoardCount", &CConfig::SimBoardCount).Range(1, 32),
    C::Int("SimBoardMaxKSamples", &CConfig::SimBoardMaxKSamples).Range(0, 2097152),
    C::Int("SimTriggerTimeout_ms", &CConfig::SimTriggerTimeout_ms).Range(0, 60000),
    C::Int("ViewMode", &CConfig::ViewMode),
    C::ULong("MeterUpdateTime_ms", &CConfig::MeterUpdateTime_ms),
    C::Int("MeterType", &CConfig::MeterType, "%lu"),
    C::Int("FFTWindowListItem", &CConfig::FFTWindowListItem),
    C::Int("FFTReferenceListItem", &CConfig::FFTReferenceListItem),
    C::Int("FFTMaxEntries", &CConfig::FFTMaxEntries),
    C::Int("FFTRecordsToAverage", &CConfig::FFTRecordsToAverage),
    C::ULong("FFTCursorColor", &CConfig::FFTCursorColor),
    C::Text("StreamFolder", &CConfig::StreamFolder),
    C::Int("StreamAcquisitionsToComplete", &CConfig::StreamAcquisitionsToComplete),
    C::Bool("StreamUpdateDisplay", &CConfig::StreamUpdateDisplay),
    C::Bool("StreamContinuous", &CConfig::StreamContinuous),
    C::Bool("StreamShowViewDlg", &CConfig::StreamShowViewDlg),
    C::ULong("StreamDelay_ms", &CConfig::StreamDelay_ms),
    C::Int("StreamToDiskMode", &CConfig::StreamToDiskMode, "%lu"),
    C::Bool("StreamToDiskHideWelcomePage", &CConfig::StreamToDiskHideWelcomePage, "%lu"),
    C::Bool("StreamSaveToFile", &CConfig::StreamSaveToFile),
    C::Int("StreamBufferCount", &CConfig::StreamBufferCount),
    C::Bool("StreamEnableExport", &CConfig::StreamEnableExport),
    C::Text("StreamExportFolder", &CConfig::StreamExportFolder),
    C::Int("StreamExportFormat", &CConfig::StreamExportFormat),
    C::Bool("StreamExportMergeRecords", &CConfig::StreamExportMergeRecords).Or(0),
    C::UInt("StreamSamplesPerRecord", &CConfig::StreamSamplesPerRecord).Range(1, 4294967295u).Or(1024),
    C::Int("StreamRecordsPerTransfer", &CConfig::StreamRecordsPerTransfer).Range(1, INT_MAX).Or(1),
    C::Int("StreamTransfersPerAcquisition", &CConfig::StreamTransfersPerAcquisition).Range(1, INT_MAX).Or(1),
    C::Bool("StreamEnableHeaders", &CConfig::StreamEnableHeaders).Or(0),
    C::Bool("StreamWriteRawData", &CConfig::StreamWriteRawData).Or(1),
    C::Bool("StreamEnableSampleInterleave", &CConfig::StreamEnableSampleInterleave).Or(0),
    C::Bool("DisableFileCache", &CConfig::DisableFileCache),
    C::ULong("DebugFlags", &CConfig::DebugFlags),
    C::Int("AutoDmaMode", &CConfig::AutoDmaMode).Range(0, 2),
    C::Bool("EnableAutoDmaHeaders", &CConfig::EnableAutoDmaHeaders),
    C::Bool("EnableAutoDmaFooters", &CConfig::EnableAutoDmaFooters),
    C::Int("RecordsPerTransfer", &CConfig::RecordsPerTransfer).Range(1, INT_MAX),
    C::Int("TransfersPerAcquisition", &CConfig::TransfersPerAcquisition).Range(1, INT_MAX),
    C::Bool("InfiniteTransfersPerAcquisition", &CConfig::InfiniteTransfersPerAcquisition),
    C::Bool("EnableContinuousAutoDma", &CConfig::EnableContinuousAutoDma),
    C::Bool("EnableSampleInterleave", &CConfig::EnableSampleInterleave).Or(0),
    C::Bool("EnableFifoStreaming", &CConfig::EnableFifoStreaming),
    C::Bool("RunAcquisitionOnStartup", &CConfig::RunAcquisitionOnStartup),
    C::Bool("AcquireUntilStopButton", &CConfig::AcquireUntilStopButton),
    C::Int("AcquisitionCount", &CConfig::AcquisitionCount),
    C::Text("AutoDmaFolder", &CConfig::AutoDmaFolder),
    C::UInt("AutoDmaSamplesPerTransfer", &CConfig::AutoDmaSamplesPerTransfer).Range(1, 4294967295u),
    C::Int("AutoDmaSamplesPerTransferUnits", &CConfig::AutoDmaSamplesPerTransferUnits),
    C::Int("AutoDmaTransfersPerAcquisition", &CConfig::AutoDmaTransfersPerAcquisition),
    C::Bool("AutoDmaShowViewDlg", &CConfig::AutoDmaShowViewDlg),
    C::Bool("AutoDmaWaitTrigger", &CConfig::AutoDmaWaitTrigger),
    C::Bool("AutoDmaUpdateDisplay", &CConfig::AutoDmaUpdateDisplay),
    C::Int("SweepMinLevel_percent", &CConfig::SweepMinLevel_percent),
    C::Int("SweepMaxLevel_percent", &CConfig::SweepMaxLevel_percent),
    C::Int("SweepStep_percent", &CConfig::SweepStep_percent),
    C::Int("SweepDelay_ms", &CConfig::SweepDelay_ms),
    C::Int("SweepDirection", &CConfig::SweepDirection),
    C::Bool("SweepContinuous", &CConfig::SweepContinuous),
    C::Bool("SweepEnable", &CConfig::SweepEnable),
    C::Bool("ShowDemoDlg", &CConfig::ShowDemoDlg),
    C::Bool("UseOldAdcCalibration", &CConfig::UseOldAdcCalibration),
    C::Int("DcLeakage_bins", &CConfig::DcLeakage_bins),
    C::Int("FundamentalLeakage_bins", &CConfig::FundamentalLeakage_bins),
    C::Int("HarmonicLeakage_bins", &CConfig::HarmonicLeakage_bins),
    C::Int("MaxHarmonicOrder", &CConfig::MaxHarmonicOrder),
    C::Int("MaxHarmonicMultiplier", &CConfig::MaxHarmonicMultiplier),
    C::Int("ExportFormat", &CConfig::ExportFormat).Range(0, 12).Or(6),
    C::Int("ExportMergeRecords", &CConfig::ExportMergeRecords).Or(0),
    C::Bool("DetectSignalOutOfRange", &CConfig::DetectSignalOutOfRange).Or(1),
    C::Bool("InterpolateTriggerPosition", &CConfig::InterpolateTriggerPosition).Or(0),
    C::Bool("VeritcalSetAll", &CConfig::VeritcalSetAll).Or(0),
    C::Text("TempFolder", &CConfig::TempFolder).OrText(""),
    C::UInt("MaxSamplesPerBufferForDisplay", &CConfig::MaxSamplesPerBufferForDisplay).Or(67108864),
    C::Pair("WindowSize", &CConfig::WindowSize).Range(0, INT_MAX).Or(0),
    C::Bool("ViewMaximized", &CConfig::ViewMaximized).Or(0),
    C::Bool("DisableECC", &CConfig::DisableECC).Or(0),
    C::Pair("LogWindowSize", &CConfig::LogWindowSize).Range(0, INT_MAX).Or(0),
    C::Text("DacDataDir", &CConfig::DacDataDir).OrUserDataRoot(),
    C::Text("FpgaDataDir", &CConfig::FpgaDataDir).OrUserDataRoot(),
    C::Bool("FgpaEnableDma", &CConfig::FgpaEnableDma).Or(1),
    C::Text("CpfDataDir", &CConfig::CpfDataDir).OrUserDataRoot(),
    C::Bool("ForceDataFormat", &CConfig::ForceDataFormat).Or(1),
    C::Bool("DataFormatSigned", &CConfig::DataFormatSigned).Or(0),
    C::Int("InterpolationFilterTapCount", &CConfig::InterpolationFilterTapCount).Range(2, 1024).Or(8),
    C::Bool("EnableSincInterpolation", &CConfig::EnableSincInterpolation).Or(0),
    C::Bool("CreateHtmlDataFiles", &CConfig::CreateHtmlDataFiles).Or(0),
    C::Bool("EnableSamplePacking", &CConfig::EnableSamplePacking).Or(0),
    C::Int("SamplePackingModeId", &CConfig::SamplePackingModeId).Range(1, 2).Or(1),
    C::Bool("StreamEnableSamplePacking", &CConfig::StreamEnableSamplePacking).Or(0),
    C::Int("StreamSamplePackingModeId", &CConfig::StreamSamplePackingModeId).Range(0, 2).Or(1),
    C::Bool("StreamAcquireUntilAborted", &CConfig::StreamAcquireUntilAborted).Or(0),
    C::Bool("PreventCPLDUpdatePopUp", &CConfig::PreventCPLDUpdatePopUp).Or(0),
    C::Int("KorvelDSOMode", &CConfig::KorvelDSOMode).Or(0),
};

// Fills CConfig like the Display table, and some key texts occur in both: "ExportFormat" here goes
// to StmExportFormat, while in Display it goes to the member ExportFormat. The section name keeps
// them apart in the file, so a row moved between the tables needs its member checked as well as
// its key. "Mode" is likewise the key for StmMode here and for FindMode in the FindDlg table. The
// lower limit of 0.1 on MemoryAllocPercent keeps a share of zero out.
constexpr C kStreamToMemory[] = {
    C::Bool("HideWelcomePage", &CConfig::HideWelcomePage),
    C::Int("Mode", &CConfig::StmMode),
    C::UInt("SingleSamplesPerTransfer", &CConfig::SingleSamplesPerTransfer),
    C::Int("SingleSamplesPerTransferUnits", &CConfig::SingleSamplesPerTransferUnits),
    C::Int("SingleTransfersPerAcquisition", &CConfig::SingleTransfersPerAcquisition),
    C::UInt("MultiSamplesPerRecord", &CConfig::MultiSamplesPerRecord),
    C::Int("MultiRecordsPerTransfer", &CConfig::MultiRecordsPerTransfer),
    C::Int("MultiTransfersPerAcquisition", &CConfig::MultiTransfersPerAcquisition),
    C::Bool("MultiEnableHeaders", &CConfig::MultiEnableHeaders),
    C::UInt("MultiPause_ms", &CConfig::MultiPause_ms),
    C::Bool("OptionsUpdateDisplay", &CConfig::OptionsUpdateDisplay),
    C::Bool("OptionsEnableFifoStreaming", &CConfig::OptionsEnableFifoStreaming),
    C::Bool("OptionsEnableSampleInterleave", &CConfig::OptionsEnableSampleInterleave),
    C::Double("MemoryAllocPercent", &CConfig::MemoryAllocPercent, "%g").Range(0.1, 100),
    C::Bool("SaveToFile", &CConfig::SaveToFile),
    C::Text("FileFolder", &CConfig::FileFolder),
    C::Bool("ExportFile", &CConfig::ExportFile),
    C::Text("ExportFolder", &CConfig::ExportFolder),
    C::Int("ExportFormat", &CConfig::StmExportFormat),
    C::Bool("ExportMergeRecords", &CConfig::StmExportMergeRecords),
    C::Bool("ExportDisplayFile", &CConfig::ExportDisplayFile),
    C::Bool("EnableSamplePacking", &CConfig::StmEnableSamplePacking).Or(0),
    C::Int("SamplePackingModeId", &CConfig::StmSamplePackingModeId).Range(1, 2).Or(1),
    C::Bool("AcquireUntilAborted", &CConfig::AcquireUntilAborted).Or(0),
};

// Sets the sizes the rest of the load depends on. The minimum of 1 for BoardCount matters because
// ReadBoardSystem divides ChannelCount by it. The limits apply to one row at a time: 2 channels
// and 32 boards both pass here, and only the quotient test in ReadBoardSystem refuses the pair, as
// 2 / 32 is 0. ChannelsPerBoard has no row because it is that quotient. The list items are checked
// twice, against the limits here and against the length of their option tables, so a longer option
// table also needs a higher limit here.
constexpr C kBoardSystem[] = {
    C::Bool("UseSimulator", &CConfig::UseSimulator),
    C::Int("SystemId", &CConfig::SystemId).Range(1, 8),
    C::Int("BoardId", &CConfig::BoardId).Range(1, 32),
    C::Int("BoardCount", &CConfig::BoardCount).Range(1, 32),
    C::Int("ChannelCount", &CConfig::ChannelCount).Range(2, 64),
    C::Int("TransferMethod", &CConfig::TransferMethod),
    C::UInt("SamplesPerRecord", &CConfig::SamplesPerRecord),
    C::Int("RecordsPerCapture", &CConfig::RecordsPerCapture),
    C::Int("WaveformType", &CConfig::WaveformType),
    C::Int("RecordsPerWaveform", &CConfig::RecordsPerWaveform),
    C::Int("TrigModeListItem", &CConfig::TrigModeListItem).Range(0, 2),
    C::UInt("TrigDelaySamples", &CConfig::TrigDelaySamples).Range(0, 4294967295u),
    C::Int("TrigDelayUnits", &CConfig::TrigDelayUnits),
    C::Double("PreTrigPercent", &CConfig::PreTrigPercent, "%g").Range(0, 100),
    C::Int("HorzScaleListItem", &CConfig::HorzScaleListItem).Range(0, 32),
    C::Int("FreqScaleListItem", &CConfig::FreqScaleListItem).Range(0, 20),
    C::Bool("SetSampleRateFromScale", &CConfig::SetSampleRateFromScale),
};

// Covers part of a board record; the clock and pre-trigger members of the same record are in
// kHorizontal. TrigOperationListItem has no limits because ReadBoard checks it against the trigger
// engine table while resolving TrigOperationId. TrigModeId is stored as the id itself, unlike the
// system-wide setting, which is stored as a list position. AuxIoConfigureAsInput and AuxInputMode
// are read as usual but overridden when EnableAuxIoTrigEnable is on. The pacer divider starts at
// 1, so a divider of zero is outside its limits.
constexpr B kBoard[] = {
    B::ULong("SamplesPerRecord", &CBoardConfig::SamplesPerRecord),
    B::Int("RecordsPerCapture", &CBoardConfig::RecordsPerCapture),
    B::Int("TrigModeId", &CBoardConfig::TrigModeId),
    B::ULong("TrigDelaySamples", &CBoardConfig::TrigDelaySamples),
    B::Int("TrigOperationListItem", &CBoardConfig::TrigOperationListItem),
    B::Int("ExtTrigRange", &CBoardConfig::ExtTrigRange),
    B::Int("ExtTrigCouplingListItem", &CBoardConfig::ExtTrigCouplingListItem),
    B::Int("ExtClockTypeId", &CBoardConfig::ExtClockTypeId),
    B::Bool("EnableAuxIoTrigEnable", &CBoardConfig::EnableAuxIoTrigEnable).Or(0),
    B::Bool("TrigEnableSlopeListItem", &CBoardConfig::TrigEnableSlopeListItem).Or(0),
    B::Bool("AuxIoConfigureAsInput", &CBoardConfig::AuxIoConfigureAsInput).Or(0),
    B::Int("AuxInputMode", &CBoardConfig::AuxInputMode).Range(0, 15).Or(1),
    B::Int("AuxOutputMode", &CBoardConfig::AuxOutputMode).Range(0, 15).Or(0),
    B::Int("AuxOutputPacerDivider", &CBoardConfig::AuxOutputPacerDivider).Range(1, INT_MAX).Or(1),
    B::Bool("AuxOutputDisablePacerReset", &CBoardConfig::AuxOutputDisablePacerReset).Or(0),
    B::Int("TrigEnableSourceListItem", &CBoardConfig::TrigEnableSourceListItem).Or(0),
    B::Int("EnableOCTIgnoreBadClock", &CBoardConfig::EnableOCTIgnoreBadClock).Or(0),
    B::UInt("GoodClockDuration_ns", &CBoardConfig::GoodClockDuration_ns).Or(1280),
    B::UInt("BadClockDuration_ns", &CBoardConfig::BadClockDuration_ns).Or(1280),
};

// One set of rows for both engines of a board: the engine letter is in the section name, not in
// the keys. The level is signed, from -100 to 100, and "%lf" writes it with six decimals, so
// 12.3456789 is stored as 12.345679. None of these rows has a fallback.
constexpr E kTriggerEngine[] = {
    E::Int("SourceListItem", &CTriggerEngineConfig::SourceListItem),
    E::Int("SlopeListItem", &CTriggerEngineConfig::SlopeListItem),
    E::Double("LevelPercent", &CTriggerEngineConfig::LevelPercent, "%lf").Range(-100, 100),
};

// Fills the same CBoardConfig as kBoard, under a section of its own. The clock rates use "%f",
// whose six decimals of a megahertz reach down to 1 Hz. After the read, InternalClockMHz is
// replaced by the exact driver rate in SnapInternalClock, while ExternalClockMHz stays as read.
// IntPllFreq_mhz uses "%g" instead, which keeps six significant digits: 1234.5678 would be stored
// as 1234.57.
constexpr B kHorizontal[] = {
    B::Double("PreTrigPercent", &CBoardConfig::PreTrigPercent, "%g"),
    B::Int("UseIntClockSource", &CBoardConfig::UseIntClockSource),
    B::Double("InternalClockMHz", &CBoardConfig::InternalClockMHz, "%f"),
    B::Double("ExternalClockMHz", &CBoardConfig::ExternalClockMHz, "%f"),
    B::Int("ExternalClockDecimation", &CBoardConfig::ExternalClockDecimation),
    B::Int("ExternalClockReferenceLevel_percent", &CBoardConfig::ExternalClockReferenceLevel_percent)
        .Range(0, 100)
        .Or(50),
    B::Int("ClockEdgeListItem", &CBoardConfig::ClockEdgeListItem),
    B::Bool("UseIntClkPll", &CBoardConfig::UseIntClkPll).Or(0),
    B::Double("IntPllFreq_mhz", &CBoardConfig::IntPllFreq_mhz, "%g").Or(100.0),
    B::Bool("UseDualEdgeSampling", &CBoardConfig::UseDualEdgeSampling).Or(0),
    B::Bool("UseDualEdgeSamplingIQ", &CBoardConfig::UseDualEdgeSamplingIQ).Or(0),
};

// The spectrum and meter positions fall back to VerticalPosFraction, which is listed ahead of
// both; keep it there so that the fallback does not depend on a row further down. The InputRange
// row uses two keys, the peak-to-peak volts and the offset, for the single member InputRangeId.
// The simulated frequencies run from 0.001 to 1e9 Hz, so the periods ReadChannel derives from them
// lie between 1000 s and 1 ns. Those periods, the scale values behind the list items and the FFT
// settings have no rows, since ReadChannel fills them in.
constexpr Ch kChannel[] = {
    Ch::Bool("Disabled", &CChannelConfig::Disabled),
    Ch::Int("VoltsPerDivListItem", &CChannelConfig::VoltsPerDivListItem).Range(0, 12),
    Ch::Int("DbPerDivListItem", &CChannelConfig::DbPerDivListItem).Range(0, 4),
    Ch::Double("VerticalPosFraction", &CChannelConfig::VerticalPosFraction, "%lf"),
    Ch::Double("SpectrumViewVerticalPosFraction", &CChannelConfig::SpectrumViewVerticalPosFraction, "%lf")
        .Range(0, 1)
        .OrMember(&CChannelConfig::VerticalPosFraction),
    Ch::Double("MeterViewVerticalPosFraction", &CChannelConfig::MeterViewVerticalPosFraction, "%lf")
        .Range(0, 1)
        .OrMember(&CChannelConfig::VerticalPosFraction),
    Ch::InputRange("PkPkInputRangeVolts", "OffsetVolts", &CChannelConfig::InputRangeId),
    Ch::Double("ProbeAttenuation", &CChannelConfig::ProbeAttenuation, "%lf"),
    Ch::Bool("SetRangeFromScale", &CChannelConfig::SetRangeFromScale),
    Ch::Int("CouplingListItem", &CChannelConfig::CouplingListItem),
    Ch::Impedance("Impedance", &CChannelConfig::Impedance),
    Ch::Int("BandwidthListItem", &CChannelConfig::BandwidthListItem),
    Ch::Int("LineStyle", &CChannelConfig::LineStyle),
    Ch::ULong("Color", &CChannelConfig::Color),
    Ch::Bool("ShowCursors", &CChannelConfig::ShowCursors),
    Ch::Pair("CursorOffsetsFraction", &CChannelConfig::CursorOffsetsFraction),
    Ch::Text("Label", &CChannelConfig::Label),
    Ch::Int("SimFunction", &CChannelConfig::SimFunction),
    Ch::Double("SimAmplitudeVolts", &CChannelConfig::SimAmplitudeVolts, "%f"),
    Ch::Int("SimAmplitudeUnits", &CChannelConfig::SimAmplitudeUnits),
    Ch::Double("SimOffsetVolts", &CChannelConfig::SimOffsetVolts, "%f"),
    Ch::Int("SimOffsetUnits", &CChannelConfig::SimOffsetUnits),
    Ch::Double("SimFrequencyHz", &CChannelConfig::SimFrequencyHz, "%f").Range(0.001, 1e9),
    Ch::Int("SimFrequencyUnits", &CChannelConfig::SimFrequencyUnits),
    Ch::Double("SimNoiseVolts", &CChannelConfig::SimNoiseVolts, "%f"),
    Ch::Int("SimNoiseUnits", &CChannelConfig::SimNoiseUnits),
    Ch::Double("SimDutyCyclePercent", &CChannelConfig::SimDutyCyclePercent, "%f").Range(0, 100),
    Ch::Bool("SimEnableModulation", &CChannelConfig::SimEnableModulation),
    Ch::Int("SimModulationFunction", &CChannelConfig::SimModulationFunction),
    Ch::Double("SimModulationFrequencyHz", &CChannelConfig::SimModulationFrequencyHz, "%f").Range(0.001, 1e9),
    Ch::Int("SimModulationFrequencyUnits", &CChannelConfig::SimModulationFrequencyUnits),
    Ch::Double("SimModulationPercent", &CChannelConfig::SimModulationPercent, "%f").Range(0, 100),
    Ch::Int("SimModulationType", &CChannelConfig::SimModulationType),
    Ch::Double("VerticalOffset_volts", &CChannelConfig::VerticalOffset_volts, "%lf").Or(0.0),
    Ch::Double("VerticalOffset_db", &CChannelConfig::VerticalOffset_db, "%lf").Or(0.0),
    Ch::Bool("FilterDisabled", &CChannelConfig::FilterDisabled).Or(1),
    Ch::Int("FilterMode", &CChannelConfig::FilterMode).Or(0),
    Ch::Int("FilterType", &CChannelConfig::FilterType).Or(0),
    Ch::Int("FilterWindow", &CChannelConfig::FilterWindow).Or(3),
    Ch::Int("FilterLength", &CChannelConfig::FilterLength).Or(37),
    Ch::Double("TransFreq1_percentFs", &CChannelConfig::TransFreq1_percentFs, "%lf").Or(10.0),
    Ch::Double("TransFreq2_percentFs", &CChannelConfig::TransFreq2_percentFs, "%lf").Or(20.0),
    Ch::Double("TransWidth_percentFs", &CChannelConfig::TransWidth_percentFs, "%lf").Or(1.0),
    Ch::Double("Ripple_percent", &CChannelConfig::Ripple_percent, "%lf").Or(1.0),
};

// The operation, term and histogram event items have no limits here; ReadMath checks them against
// their option tables. The volts and decibel items have limits here and are checked against their
// tables as well. There is no row for the label, the input range or the probe attenuation, because
// ReadMath sets or derives them, so a value added for one of these would be overwritten at load.
// Unlike an input channel, a math channel has its own rows for the averaging count and the FFT
// entry limit.
constexpr M kMath[] = {
    M::Int("OperationListItem", &CMathChannelConfig::OperationListItem),
    M::Int("Term1ListItem", &CMathChannelConfig::Term1ListItem),
    M::Int("Term2ListItem", &CMathChannelConfig::Term2ListItem),
    M::Int("FFTWindowListItem", &CMathChannelConfig::FFTWindowListItem),
    M::Int("FFTReferenceListItem", &CMathChannelConfig::FFTReferenceListItem),
    M::Int("FFTMaxEntries", &CMathChannelConfig::FFTMaxEntries),
    M::Int("HistogramNumBins", &CMathChannelConfig::HistogramNumBins),
    M::Int("HistogramEventListItem", &CMathChannelConfig::HistogramEventListItem),
    M::Double("HistogramLowLevelPercent", &CMathChannelConfig::HistogramLowLevelPercent, "%g").Range(0, 100),
    M::Double("HistogramMidLevelPercent", &CMathChannelConfig::HistogramMidLevelPercent, "%g").Range(0, 100),
    M::Double("HistogramHighLevelPercent", &CMathChannelConfig::HistogramHighLevelPercent, "%g")
        .Range(0, 100),
    M::Bool("Disabled", &CMathChannelConfig::Disabled),
    M::Int("VoltsPerDivListItem", &CMathChannelConfig::VoltsPerDivListItem).Range(0, 12),
    M::Int("DbPerDivListItem", &CMathChannelConfig::DbPerDivListItem).Range(0, 4),
    M::Double("VerticalPosFraction", &CMathChannelConfig::VerticalPosFraction, "%lf"),
    M::Double("SpectrumViewVerticalPosFraction", &CMathChannelConfig::SpectrumViewVerticalPosFraction, "%lf")
        .Range(0, 1)
        .OrMember(&CMathChannelConfig::VerticalPosFraction),
    M::Int("LineStyle", &CMathChannelConfig::LineStyle),
    M::ULong("Color", &CMathChannelConfig::Color),
    M::Bool("ShowCursors", &CMathChannelConfig::ShowCursors),
    M::Pair("CursorOffsetsFraction", &CMathChannelConfig::CursorOffsetsFraction),
    M::Int("RecordsToAverage", &CMathChannelConfig::RecordsToAverage),
    M::Double("VerticalOffset_volts", &CMathChannelConfig::VerticalOffset_volts, "%lf").Or(0.0),
    M::Double("VerticalOffset_db", &CMathChannelConfig::VerticalOffset_db, "%lf").Or(0.0),
};

// Keeps a reference trace together with the parameters of the data file it came from.
// "ProbeAttenuation" and the two range keys go to FileProbeAttenuation and FileInputRangeId, not
// to the members that the channel table fills. The range keys are also spelled differently from
// those in kChannel: "PkPkInputRange_volts" here, "PkPkInputRangeVolts" there. The rows can
// therefore not be shared between the two tables without changing the file format. The FFT
// settings are absent because CopyGlobalFft supplies them after the read.
constexpr Rf kReference[] = {
    Rf::Bool("Disabled", &CReferenceChannelConfig::Disabled),
    Rf::Int("VoltsPerDivListItem", &CReferenceChannelConfig::VoltsPerDivListItem).Range(0, 12),
    Rf::Int("DbPerDivListItem", &CReferenceChannelConfig::DbPerDivListItem).Range(0, 4),
    Rf::Double("VerticalPosFraction", &CReferenceChannelConfig::VerticalPosFraction, "%lf"),
    Rf::Int("LineStyle", &CReferenceChannelConfig::LineStyle),
    Rf::ULong("Color", &CReferenceChannelConfig::Color),
    Rf::Bool("ShowCursors", &CReferenceChannelConfig::ShowCursors),
    Rf::Pair("CursorOffsetsFraction", &CReferenceChannelConfig::CursorOffsetsFraction),
    Rf::Text("Label", &CReferenceChannelConfig::Label),
    Rf::Text("Path", &CReferenceChannelConfig::Path),
    Rf::Int("BitsPerSample", &CReferenceChannelConfig::BitsPerSample),
    Rf::Int("BytesPerSample", &CReferenceChannelConfig::BytesPerSample),
    Rf::UInt("SamplesPerRecord", &CReferenceChannelConfig::SamplesPerRecord),
    Rf::Double("SamplesPerSecond", &CReferenceChannelConfig::SamplesPerSecond, "%lf"),
    Rf::InputRange("PkPkInputRange_volts", "Offset_volts", &CReferenceChannelConfig::FileInputRangeId),
    Rf::Double("ProbeAttenuation", &CReferenceChannelConfig::FileProbeAttenuation, "%lf"),
    Rf::UInt("FirstSample", &CReferenceChannelConfig::FirstSample),
    Rf::UInt("SampleCount", &CReferenceChannelConfig::SampleCount),
    Rf::Bool("HaveFileParams", &CReferenceChannelConfig::HaveFileParams),
    Rf::Int("RecordIndex", &CReferenceChannelConfig::RecordIndex),
    Rf::Double("VerticalOffset_volts", &CReferenceChannelConfig::VerticalOffset_volts, "%lf").Or(0.0),
    Rf::Double("VerticalOffset_db", &CReferenceChannelConfig::VerticalOffset_db, "%lf").Or(0.0),
};

// Each row has a fallback, in keeping with a section that the load treats as optional. A new row
// should have one too, so that a file with an older form of the section can still be read. The
// block size of 4194304 is 4 * 1024 * 1024 bytes; with 100 blocks the two fallbacks multiply to
// 419430400 bytes, or 400 MiB.
constexpr C kBenchmark[] = {
    C::ULong("UpdateInterval_ms", &CConfig::UpdateInterval_ms).Or(1000),
    C::Bool("EnableInterpolation", &CConfig::EnableInterpolation).Or(0),
    C::Bool("DrawMarkers", &CConfig::DrawMarkers).Or(1),
    C::ULong("BytesPerBlock", &CConfig::BytesPerBlock).Or(4194304),
    C::ULong("BlocksPerFile", &CConfig::BlocksPerFile).Or(100),
    C::Text("RootPath", &CConfig::RootPath).OrText(""),
    C::Bool("RepeatUntilAborted", &CConfig::RepeatUntilAborted, "%lu").Or(0),
    C::ULong("Pause_ms", &CConfig::Pause_ms).Or(0),
};

// The two search values are text members, so the file holds their characters and not a formatted
// number; their fallbacks are the strings "1" and "0". The From and To fallbacks are all 1, which
// makes each pair describe a single item.
constexpr C kFindDlg[] = {
    C::Int("Mode", &CConfig::FindMode).Or(0),           C::Text("ValueX", &CConfig::ValueX).OrText("1"),
    C::Text("ValueY", &CConfig::ValueY).OrText("0"),    C::Int("UnitsX", &CConfig::UnitsX).Or(0),
    C::Int("UnitsY", &CConfig::UnitsY).Or(0),           C::Int("ChannelRange", &CConfig::ChannelRange).Or(0),
    C::Int("ChannelFrom", &CConfig::ChannelFrom).Or(1), C::Int("ChannelTo", &CConfig::ChannelTo).Or(1),
    C::Int("RecordRange", &CConfig::RecordRange).Or(0), C::Int("RecordFrom", &CConfig::RecordFrom).Or(1),
    C::Int("RecordTo", &CConfig::RecordTo).Or(1),       C::Int("SampleRange", &CConfig::SampleRange).Or(0),
    C::UInt("SampleFrom", &CConfig::SampleFrom).Or(1),  C::UInt("SampleTo", &CConfig::SampleTo).Or(1),
};

// Serves two groups of settings, with the prefixes Verify and Pm, under one section name. Each row
// has a fallback, and PmLevel_percent alone has limits. The folder rows fall back to an empty
// string and, unlike TempFolder, are not tested on disk by the reader.
constexpr C kDataVerification[] = {
    C::Int("VerifyMode", &CConfig::VerifyMode).Or(0),
    C::Int("VerifyChannel", &CConfig::VerifyChannel).Or(1),
    C::UInt("VerifyKSamplesPerBuffer", &CConfig::VerifyKSamplesPerBuffer).Or(64),
    C::UInt("VerifyMaxErrors", &CConfig::VerifyMaxErrors).Or(1000),
    C::Text("VerifyFolder", &CConfig::VerifyFolder).OrText(""),
    C::Double("VerifyErrorLevel", &CConfig::VerifyErrorLevel, "%lf").Or(5.0),
    C::Bool("VerifySaveResults", &CConfig::VerifySaveResults).Or(0),
    C::Text("VerifyResultsFolder", &CConfig::VerifyResultsFolder).OrText(""),
    C::Int("PmChannel", &CConfig::PmChannel).Or(1),
    C::Text("PmResultsFolder", &CConfig::PmResultsFolder).OrText(""),
    C::Double("PmLevel_percent", &CConfig::PmLevel_percent, "%lf").Range(-100, 100).Or(0.0),
};

// Files of older versions name the plugin list "EnabledPluginName".
constexpr C kPlugins[] = {
    C::Bool("EnablePlugins", &CConfig::EnablePlugins),
    C::Text("EnabledPluginNames", &CConfig::EnabledPluginNames).OrOlderKey("EnabledPluginName"),
};

} // namespace

// The record here is a small header struct instead of CConfig. Save fills a local one with the
// product version, and ReadHeader reads into another that it discards, so nothing from this
// section reaches the settings.
std::span<const CSettingsField<CConfigTables::FileHeader>> CConfigTables::Header()
{
    // The span takes its length from the array, so a new row needs no change here. The array has
    // static storage, so callers may keep the span for as long as the program runs.
    return kHeader;
}

// Used for the first section after the header. It has to be read before the board system, which
// resolves two of its list items.
std::span<const CSettingsField<CConfig>> CConfigTables::Display()
{
    return kDisplay;
}

// A required section: a file without it is refused, even though some of its rows have fallbacks.
std::span<const CSettingsField<CConfig>> CConfigTables::StreamToMemory()
{
    return kStreamToMemory;
}

// To be read before any board, channel or math section, since the loops over boards and channels
// and the copied FFT ids depend on what ReadBoardSystem derives from it.
std::span<const CSettingsField<CConfig>> CConfigTables::BoardSystem()
{
    return kBoardSystem;
}

// The rows hold member pointers, not addresses, so one table serves each element of Boards; the
// caller picks the record.
std::span<const CSettingsField<CBoardConfig>> CConfigTables::Board()
{
    return kBoard;
}

// Used twice per board, once for each element of the TriggerEngine array. Index 0 is the section
// with the letter J and index 1 the one with K.
std::span<const CSettingsField<CTriggerEngineConfig>> CConfigTables::TriggerEngine()
{
    return kTriggerEngine;
}

// Passed with the same board record as Board(), so a member listed in both tables would be written
// twice, and the Horizontal value would be the one read last.
std::span<const CSettingsField<CBoardConfig>> CConfigTables::Horizontal()
{
    return kHorizontal;
}

// Used once per channel: two boards of four channels give eight sections. The letters start again
// at FirstChannelLetter on each board, so the board number in the section name is what tells the
// channels apart.
std::span<const CSettingsField<CChannelConfig>> CConfigTables::Channel()
{
    return kChannel;
}

// Used for each math slot up to kMaxMathChannels, whether or not the slot is shown. Raising that
// constant makes the reader require sections that files saved earlier do not have.
std::span<const CSettingsField<CMathChannelConfig>> CConfigTables::Math()
{
    return kMath;
}

// As with the math slots, the number of sections is fixed by a constant, kMaxReferenceChannels,
// and not by the ReferenceChannelCount setting.
std::span<const CSettingsField<CReferenceChannelConfig>> CConfigTables::Reference()
{
    return kReference;
}

// The section itself is required, whichever of the two spellings of the list key it holds. The
// names are taken as read, without a further check in the reader.
std::span<const CSettingsField<CConfig>> CConfigTables::Plugins()
{
    return kPlugins;
}

// Save writes this section each time, but the load accepts a file without it.
std::span<const CSettingsField<CConfig>> CConfigTables::Benchmark()
{
    return kBenchmark;
}

// Optional on load, like the benchmark section. Being optional excuses a missing section only: a
// row that fails to read still fails the load through ok.
std::span<const CSettingsField<CConfig>> CConfigTables::FindDlg()
{
    return kFindDlg;
}

// The last section written and the last one read. Nothing later in the load depends on it, and the
// reader derives no further values from its rows.
std::span<const CSettingsField<CConfig>> CConfigTables::DataVerification()
{
    return kDataVerification;
}
