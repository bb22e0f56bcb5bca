// The settings file of CConfig: writing, reading and the start-up choice.
#include "core/Config.h"

#include "core/ConfigList.h"
#include "core/ErrorText.h"
#include "core/FolderHelpers.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "core/LogFile.h"
#include "core/StringConversion.h"
#include "core/UnreadableSettings.h"
#include "kvx/Acquisition.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

// Builds the text of a settings file: "[Section]" lines, "Key, value" lines and an empty line
// after every section.
class SettingsText
{
public:
    std::string text;

    void Section(std::string_view name)
    {
        text += '[';
        text += name;
        text += "]\n";
    }
    void EndSection() { text += '\n'; }

    template <class... A> void Key(const char* key, const char* format, const A&... values)
    {
        text += key;
        text += ", ";
        platform::FormatTo(text, format, values...);
        text += '\n';
    }
    void Int(const char* key, std::int64_t value) { Key(key, "%d", value); }
    void UInt(const char* key, std::uint64_t value) { Key(key, "%u", value); }
    void ULong(const char* key, std::uint64_t value) { Key(key, "%lu", value); }
    void G(const char* key, double value) { Key(key, "%g", value); }
    void Lf(const char* key, double value) { Key(key, "%lf", value); }
    void F(const char* key, double value) { Key(key, "%f", value); }
    void Str(const char* key, const std::string& value) { Key(key, "%s", value); }
    void Pair(const char* key, const double (&v)[2]) { Key(key, "%lf, %lf", v[0], v[1]); }
    void Pair(const char* key, const std::int32_t (&v)[2]) { Key(key, "%d, %d", v[0], v[1]); }
};

double RangePkPk(std::int32_t id)
{
    try {
        return kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(id));
    } catch (const std::exception&) {
        return 0.0;
    }
}

double RangeOffset(std::int32_t id)
{
    try {
        return kvx::input_range_offset_volts(static_cast<kvx::input_range_t>(id));
    } catch (const std::exception&) {
        return 0.0;
    }
}

void WriteDisplay(SettingsText& w, const CConfig& c)
{
    w.Section("Display");
    w.ULong("ScopeBackgroundColor", c.ScopeBackgroundColor);
    w.ULong("ScopeGraticuleColor", c.ScopeGraticuleColor);
    w.ULong("ScopeCursorColor", c.ScopeCursorColor);
    w.Int("ScopeGraticuleStyle", c.ScopeGraticuleStyle);
    w.G("ScopeExpansionPosFraction", c.ScopeExpansionPosFraction);
    w.ULong("SpectrumBackgroundColor", c.SpectrumBackgroundColor);
    w.ULong("SpectrumGraticuleColor", c.SpectrumGraticuleColor);
    w.ULong("SpectrumCursorColor", c.SpectrumCursorColor);
    w.Int("SpectrumGraticuleStyle", c.SpectrumGraticuleStyle);
    w.G("SpectrumExpansionPosFraction", c.SpectrumExpansionPosFraction);
    w.ULong("MeterBackgroundColor", c.MeterBackgroundColor);
    w.ULong("MeterGraticuleColor", c.MeterGraticuleColor);
    w.ULong("MeterCursorColor", c.MeterCursorColor);
    w.Int("DisplayStyle", c.DisplayStyle);
    w.UInt("PersistTime_ms", c.PersistTime_ms);
    w.Int("PersistForever", c.PersistForever);
    w.Int("ShowTooltips", c.ShowTooltips);
    w.Int("ShowTooltipInSamples", c.ShowTooltipInSamples);
    w.Int("UpdateTriggerLevelOnLButtonUp", c.UpdateTriggerLevelOnLButtonUp);
    w.Int("ShowCursors", c.ShowCursors);
    w.Int("CursorLineStyle", c.CursorLineStyle);
    w.Pair("CursorOffsetsPercent", c.CursorOffsetsPercent);
    w.Int("EnablePixfoldEmulator", c.EnablePixfoldEmulator);
    w.Int("EnablePixfold", c.EnablePixfold);
    w.Int("MinSamplesForPixfoldTransfer", c.MinSamplesForPixfoldTransfer);
    w.Int("MinSamplesForPixfoldEmulation", c.MinSamplesForPixfoldEmulation);
    w.Int("ShowFPS", c.ShowFPS);
    w.Int("EnableShadowSettings", c.EnableShadowSettings);
    w.Int("DisableCaptureDuringDisplay", c.DisableCaptureDuringDisplay);
    w.Int("DisableMemoryMappedFiles", c.DisableMemoryMappedFiles);
    w.Int("AutoConfigureMemory", c.AutoConfigureMemory);
    w.Int("LimitAllocPerChannel", c.LimitAllocPerChannel);
    w.Int("MaxAllocBytesPerChannel", c.MaxAllocBytesPerChannel);
    w.Int("MinSamplesForLimitAlloc", c.MinSamplesForLimitAlloc);
    w.Int("UseKorvelAbortCapture", c.UseKorvelAbortCapture);
    w.ULong("TrigColor", c.TrigColor);
    w.ULong("ExtTrigColor", c.ExtTrigColor);
    w.Int("PlaybackDelay_ms", c.PlaybackDelay_ms);
    w.Int("PlaybackRepeat", c.PlaybackRepeat);
    w.Int("ViewDelay_ms", c.ViewDelay_ms);
    w.Int("ViewRepeat", c.ViewRepeat);
    w.Int("ViewStep_records", c.ViewStep_records);
    w.Int("MaxBytesPerTransfer", c.MaxBytesPerTransfer);
    w.Int("MathChannelCount", c.MathChannelCount);
    w.Int("ReferenceChannelCount", c.ReferenceChannelCount);
    w.Int("SimBoardType", c.SimBoardType);
    w.Int("SimBoardCount", c.SimBoardCount);
    w.Int("SimBoardMaxKSamples", c.SimBoardMaxKSamples);
    w.Int("SimTriggerTimeout_ms", c.SimTriggerTimeout_ms);
    w.Int("ViewMode", c.ViewMode);
    w.ULong("MeterUpdateTime_ms", c.MeterUpdateTime_ms);
    w.ULong("MeterType", static_cast<std::uint32_t>(c.MeterType));
    w.Int("FFTWindowListItem", c.FFTWindowListItem);
    w.Int("FFTReferenceListItem", c.FFTReferenceListItem);
    w.Int("FFTMaxEntries", c.FFTMaxEntries);
    w.Int("FFTRecordsToAverage", c.FFTRecordsToAverage);
    w.ULong("FFTCursorColor", c.FFTCursorColor);
    w.Str("StreamFolder", c.StreamFolder);
    w.Int("StreamAcquisitionsToComplete", c.StreamAcquisitionsToComplete);
    w.Int("StreamUpdateDisplay", c.StreamUpdateDisplay);
    w.Int("StreamContinuous", c.StreamContinuous);
    w.Int("StreamShowViewDlg", c.StreamShowViewDlg);
    w.ULong("StreamDelay_ms", c.StreamDelay_ms);
    w.ULong("StreamToDiskMode", static_cast<std::uint32_t>(c.StreamToDiskMode));
    w.ULong("StreamToDiskHideWelcomePage", c.StreamToDiskHideWelcomePage ? 1u : 0u);
    w.Int("StreamSaveToFile", c.StreamSaveToFile);
    w.Int("StreamBufferCount", c.StreamBufferCount);
    w.Int("StreamEnableExport", c.StreamEnableExport);
    w.Str("StreamExportFolder", c.StreamExportFolder);
    w.Int("StreamExportFormat", c.StreamExportFormat);
    w.Int("StreamExportMergeRecords", c.StreamExportMergeRecords);
    w.UInt("StreamSamplesPerRecord", c.StreamSamplesPerRecord);
    w.Int("StreamRecordsPerTransfer", c.StreamRecordsPerTransfer);
    w.Int("StreamTransfersPerAcquisition", c.StreamTransfersPerAcquisition);
    w.Int("StreamEnableHeaders", c.StreamEnableHeaders);
    w.Int("StreamWriteRawData", c.StreamWriteRawData);
    w.Int("StreamEnableSampleInterleave", c.StreamEnableSampleInterleave);
    w.Int("DisableFileCache", c.DisableFileCache);
    w.ULong("DebugFlags", c.DebugFlags);
    w.Int("AutoDmaMode", c.AutoDmaMode);
    w.Int("EnableAutoDmaHeaders", c.EnableAutoDmaHeaders);
    w.Int("EnableAutoDmaFooters", c.EnableAutoDmaFooters);
    w.Int("RecordsPerTransfer", c.RecordsPerTransfer);
    w.Int("TransfersPerAcquisition", c.TransfersPerAcquisition);
    w.Int("InfiniteTransfersPerAcquisition", c.InfiniteTransfersPerAcquisition);
    w.Int("EnableContinuousAutoDma", c.EnableContinuousAutoDma);
    w.Int("EnableSampleInterleave", c.EnableSampleInterleave);
    w.Int("EnableFifoStreaming", c.EnableFifoStreaming);
    w.Int("RunAcquisitionOnStartup", c.RunAcquisitionOnStartup);
    w.Int("AcquireUntilStopButton", c.AcquireUntilStopButton);
    w.Int("AcquisitionCount", c.AcquisitionCount);
    w.Str("AutoDmaFolder", c.AutoDmaFolder);
    w.UInt("AutoDmaSamplesPerTransfer", c.AutoDmaSamplesPerTransfer);
    w.Int("AutoDmaSamplesPerTransferUnits", c.AutoDmaSamplesPerTransferUnits);
    w.Int("AutoDmaTransfersPerAcquisition", c.AutoDmaTransfersPerAcquisition);
    w.Int("AutoDmaShowViewDlg", c.AutoDmaShowViewDlg);
    w.Int("AutoDmaWaitTrigger", c.AutoDmaWaitTrigger);
    w.Int("AutoDmaUpdateDisplay", c.AutoDmaUpdateDisplay);
    w.Int("SweepMinLevel_percent", c.SweepMinLevel_percent);
    w.Int("SweepMaxLevel_percent", c.SweepMaxLevel_percent);
    w.Int("SweepStep_percent", c.SweepStep_percent);
    w.Int("SweepDelay_ms", c.SweepDelay_ms);
    w.Int("SweepDirection", c.SweepDirection);
    w.Int("SweepContinuous", c.SweepContinuous);
    w.Int("SweepEnable", c.SweepEnable);
    w.Int("ShowDemoDlg", c.ShowDemoDlg);
    w.Int("UseOldAdcCalibration", c.UseOldAdcCalibration);
    w.Int("DcLeakage_bins", c.DcLeakage_bins);
    w.Int("FundamentalLeakage_bins", c.FundamentalLeakage_bins);
    w.Int("HarmonicLeakage_bins", c.HarmonicLeakage_bins);
    w.Int("MaxHarmonicOrder", c.MaxHarmonicOrder);
    w.Int("MaxHarmonicMultiplier", c.MaxHarmonicMultiplier);
    w.Int("ExportFormat", c.ExportFormat);
    w.Int("ExportMergeRecords", c.ExportMergeRecords);
    w.Int("DetectSignalOutOfRange", c.DetectSignalOutOfRange);
    w.Int("InterpolateTriggerPosition", c.InterpolateTriggerPosition);
    w.Int("VeritcalSetAll", c.VeritcalSetAll);
    w.Str("TempFolder", c.TempFolder);
    w.UInt("MaxSamplesPerBufferForDisplay", c.MaxSamplesPerBufferForDisplay);
    w.Pair("WindowSize", c.WindowSize);
    w.Int("ViewMaximized", c.ViewMaximized);
    w.Int("DisableECC", c.DisableECC);
    w.Pair("LogWindowSize", c.LogWindowSize);
    w.Str("DacDataDir", c.DacDataDir);
    w.Str("FpgaDataDir", c.FpgaDataDir);
    w.Int("FgpaEnableDma", c.FgpaEnableDma);
    w.Str("CpfDataDir", c.CpfDataDir);
    w.Int("ForceDataFormat", c.ForceDataFormat);
    w.Int("DataFormatSigned", c.DataFormatSigned);
    w.Int("InterpolationFilterTapCount", c.InterpolationFilterTapCount);
    w.Int("EnableSincInterpolation", c.EnableSincInterpolation);
    w.Int("CreateHtmlDataFiles", c.CreateHtmlDataFiles);
    w.Int("EnableSamplePacking", c.EnableSamplePacking);
    w.Int("SamplePackingModeId", c.SamplePackingModeId);
    w.Int("StreamEnableSamplePacking", c.StreamEnableSamplePacking);
    w.Int("StreamSamplePackingModeId", c.StreamSamplePackingModeId);
    w.Int("StreamAcquireUntilAborted", c.StreamAcquireUntilAborted);
    w.Int("PreventCPLDUpdatePopUp", c.PreventCPLDUpdatePopUp);
    w.Int("KorvelDSOMode", c.KorvelDSOMode);
    w.EndSection();
}

void WriteStreamToMemory(SettingsText& w, const CConfig& c)
{
    w.Section("Stream To Memory");
    w.Int("HideWelcomePage", c.HideWelcomePage);
    w.Int("Mode", c.StmMode);
    w.UInt("SingleSamplesPerTransfer", c.SingleSamplesPerTransfer);
    w.Int("SingleSamplesPerTransferUnits", c.SingleSamplesPerTransferUnits);
    w.Int("SingleTransfersPerAcquisition", c.SingleTransfersPerAcquisition);
    w.UInt("MultiSamplesPerRecord", c.MultiSamplesPerRecord);
    w.Int("MultiRecordsPerTransfer", c.MultiRecordsPerTransfer);
    w.Int("MultiTransfersPerAcquisition", c.MultiTransfersPerAcquisition);
    w.Int("MultiEnableHeaders", c.MultiEnableHeaders);
    w.UInt("MultiPause_ms", c.MultiPause_ms);
    w.Int("OptionsUpdateDisplay", c.OptionsUpdateDisplay);
    w.Int("OptionsEnableFifoStreaming", c.OptionsEnableFifoStreaming);
    w.Int("OptionsEnableSampleInterleave", c.OptionsEnableSampleInterleave);
    w.G("MemoryAllocPercent", c.MemoryAllocPercent);
    w.Int("SaveToFile", c.SaveToFile);
    w.Str("FileFolder", c.FileFolder);
    w.Int("ExportFile", c.ExportFile);
    w.Str("ExportFolder", c.ExportFolder);
    w.Int("ExportFormat", c.StmExportFormat);
    w.Int("ExportMergeRecords", c.StmExportMergeRecords);
    w.Int("ExportDisplayFile", c.ExportDisplayFile);
    w.Int("EnableSamplePacking", c.StmEnableSamplePacking);
    w.Int("SamplePackingModeId", c.StmSamplePackingModeId);
    w.Int("AcquireUntilAborted", c.AcquireUntilAborted);
    w.EndSection();
}

void WriteBoardSystem(SettingsText& w, const CConfig& c)
{
    w.Section("Board System");
    w.Int("UseSimulator", c.UseSimulator);
    w.Int("SystemId", c.SystemId);
    w.Int("BoardId", c.BoardId);
    w.Int("BoardCount", c.BoardCount);
    w.Int("ChannelCount", c.ChannelCount);
    w.Int("TransferMethod", c.TransferMethod);
    w.UInt("SamplesPerRecord", c.SamplesPerRecord);
    w.Int("RecordsPerCapture", c.RecordsPerCapture);
    w.Int("WaveformType", c.WaveformType);
    w.Int("RecordsPerWaveform", c.RecordsPerWaveform);
    w.Int("TrigModeListItem", c.TrigModeListItem);
    w.UInt("TrigDelaySamples", c.TrigDelaySamples);
    w.Int("TrigDelayUnits", c.TrigDelayUnits);
    w.G("PreTrigPercent", c.PreTrigPercent);
    w.Int("HorzScaleListItem", c.HorzScaleListItem);
    w.Int("FreqScaleListItem", c.FreqScaleListItem);
    w.Int("SetSampleRateFromScale", c.SetSampleRateFromScale);
    w.EndSection();
}

void WriteChannel(SettingsText& w, const CChannelConfig& ch)
{
    w.Int("Disabled", ch.Disabled);
    w.Int("VoltsPerDivListItem", ch.VoltsPerDivListItem);
    w.Int("DbPerDivListItem", ch.DbPerDivListItem);
    w.Lf("VerticalPosFraction", ch.VerticalPosFraction);
    w.Lf("SpectrumViewVerticalPosFraction", ch.SpectrumViewVerticalPosFraction);
    w.Lf("MeterViewVerticalPosFraction", ch.MeterViewVerticalPosFraction);
    w.Lf("PkPkInputRangeVolts", RangePkPk(ch.InputRangeId));
    w.Lf("OffsetVolts", RangeOffset(ch.InputRangeId));
    w.Lf("ProbeAttenuation", ch.ProbeAttenuation);
    w.Int("SetRangeFromScale", ch.SetRangeFromScale);
    w.Int("CouplingListItem", ch.CouplingListItem);
    w.Str("Impedance", ImpedanceToText(ch.Impedance));
    w.Int("BandwidthListItem", ch.BandwidthListItem);
    w.Int("LineStyle", ch.LineStyle);
    w.ULong("Color", ch.Color);
    w.Int("ShowCursors", ch.ShowCursors);
    w.Pair("CursorOffsetsFraction", ch.CursorOffsetsFraction);
    w.Str("Label", ch.Label);
    w.Int("SimFunction", ch.SimFunction);
    w.F("SimAmplitudeVolts", ch.SimAmplitudeVolts);
    w.Int("SimAmplitudeUnits", ch.SimAmplitudeUnits);
    w.F("SimOffsetVolts", ch.SimOffsetVolts);
    w.Int("SimOffsetUnits", ch.SimOffsetUnits);
    w.F("SimFrequencyHz", ch.SimFrequencyHz);
    w.Int("SimFrequencyUnits", ch.SimFrequencyUnits);
    w.F("SimNoiseVolts", ch.SimNoiseVolts);
    w.Int("SimNoiseUnits", ch.SimNoiseUnits);
    w.F("SimDutyCyclePercent", ch.SimDutyCyclePercent);
    w.Int("SimEnableModulation", ch.SimEnableModulation);
    w.Int("SimModulationFunction", ch.SimModulationFunction);
    w.F("SimModulationFrequencyHz", ch.SimModulationFrequencyHz);
    w.Int("SimModulationFrequencyUnits", ch.SimModulationFrequencyUnits);
    w.F("SimModulationPercent", ch.SimModulationPercent);
    w.Int("SimModulationType", ch.SimModulationType);
    w.Lf("VerticalOffset_volts", ch.VerticalOffset_volts);
    w.Lf("VerticalOffset_db", ch.VerticalOffset_db);
    w.Int("FilterDisabled", ch.FilterDisabled);
    w.Int("FilterMode", ch.FilterMode);
    w.Int("FilterType", ch.FilterType);
    w.Int("FilterWindow", ch.FilterWindow);
    w.Int("FilterLength", ch.FilterLength);
    w.Lf("TransFreq1_percentFs", ch.TransFreq1_percentFs);
    w.Lf("TransFreq2_percentFs", ch.TransFreq2_percentFs);
    w.Lf("TransWidth_percentFs", ch.TransWidth_percentFs);
    w.Lf("Ripple_percent", ch.Ripple_percent);
}

void WriteBoard(SettingsText& w, const CConfig& c, int b)
{
    const CBoardConfig& r = c.Boards[b];
    w.Section(platform::Format("Board %d", b));
    w.ULong("SamplesPerRecord", r.SamplesPerRecord);
    w.Int("RecordsPerCapture", r.RecordsPerCapture);
    w.Int("TrigModeId", r.TrigModeId);
    w.ULong("TrigDelaySamples", r.TrigDelaySamples);
    w.Int("TrigOperationListItem", r.TrigOperationListItem);
    w.Int("ExtTrigRange", r.ExtTrigRange);
    w.Int("ExtTrigCouplingListItem", r.ExtTrigCouplingListItem);
    w.Int("ExtClockTypeId", r.ExtClockTypeId);
    w.Int("EnableAuxIoTrigEnable", r.EnableAuxIoTrigEnable);
    w.Int("TrigEnableSlopeListItem", r.TrigEnableSlopeListItem);
    w.Int("AuxIoConfigureAsInput", r.AuxIoConfigureAsInput);
    w.Int("AuxInputMode", r.AuxInputMode);
    w.Int("AuxOutputMode", r.AuxOutputMode);
    w.Int("AuxOutputPacerDivider", r.AuxOutputPacerDivider);
    w.Int("AuxOutputDisablePacerReset", r.AuxOutputDisablePacerReset);
    w.Int("TrigEnableSourceListItem", r.TrigEnableSourceListItem);
    w.Int("EnableOCTIgnoreBadClock", r.EnableOCTIgnoreBadClock);
    w.UInt("GoodClockDuration_ns", r.GoodClockDuration_ns);
    w.UInt("BadClockDuration_ns", r.BadClockDuration_ns);
    w.EndSection();

    for (int e = 0; e < 2; ++e) {
        const CTriggerEngineConfig& engine = r.TriggerEngine[e];
        w.Section(platform::Format("Board %d Trigger Engine %c", b, e == 0 ? 'J' : 'K'));
        w.Int("SourceListItem", engine.SourceListItem);
        w.Int("SlopeListItem", engine.SlopeListItem);
        w.Lf("LevelPercent", engine.LevelPercent);
        w.EndSection();
    }

    w.Section(platform::Format("Board %d Horizontal", b));
    w.G("PreTrigPercent", r.PreTrigPercent);
    w.Int("UseIntClockSource", r.UseIntClockSource);
    w.F("InternalClockMHz", r.InternalClockMHz);
    w.F("ExternalClockMHz", r.ExternalClockMHz);
    w.Int("ExternalClockDecimation", r.ExternalClockDecimation);
    w.Int("ExternalClockReferenceLevel_percent", r.ExternalClockReferenceLevel_percent);
    w.Int("ClockEdgeListItem", r.ClockEdgeListItem);
    w.Int("UseIntClkPll", r.UseIntClkPll);
    w.G("IntPllFreq_mhz", r.IntPllFreq_mhz);
    w.Int("UseDualEdgeSampling", r.UseDualEdgeSampling);
    w.Int("UseDualEdgeSamplingIQ", r.UseDualEdgeSamplingIQ);
    w.EndSection();

    for (int ch = 0; ch < c.ChannelsPerBoard && ch < CConfig::kMaxChannelsPerBoard; ++ch) {
        w.Section(platform::Format("Board %d Channel %c", b, static_cast<char>(c.FirstChannelLetter + ch)));
        WriteChannel(w, r.Channels[ch]);
        w.EndSection();
    }
}

void WriteMath(SettingsText& w, const CMathChannelConfig& m, int i)
{
    w.Section(platform::Format("Math Channel % d", i));
    w.Int("OperationListItem", m.OperationListItem);
    w.Int("Term1ListItem", m.Term1ListItem);
    w.Int("Term2ListItem", m.Term2ListItem);
    w.Int("FFTWindowListItem", m.FFTWindowListItem);
    w.Int("FFTReferenceListItem", m.FFTReferenceListItem);
    w.Int("FFTMaxEntries", m.FFTMaxEntries);
    w.Int("HistogramNumBins", m.HistogramNumBins);
    w.Int("HistogramEventListItem", m.HistogramEventListItem);
    w.G("HistogramLowLevelPercent", m.HistogramLowLevelPercent);
    w.G("HistogramMidLevelPercent", m.HistogramMidLevelPercent);
    w.G("HistogramHighLevelPercent", m.HistogramHighLevelPercent);
    w.Int("Disabled", m.Disabled);
    w.Int("VoltsPerDivListItem", m.VoltsPerDivListItem);
    w.Int("DbPerDivListItem", m.DbPerDivListItem);
    w.Lf("VerticalPosFraction", m.VerticalPosFraction);
    w.Lf("SpectrumViewVerticalPosFraction", m.SpectrumViewVerticalPosFraction);
    w.Int("LineStyle", m.LineStyle);
    w.ULong("Color", m.Color);
    w.Int("ShowCursors", m.ShowCursors);
    w.Pair("CursorOffsetsFraction", m.CursorOffsetsFraction);
    w.Int("RecordsToAverage", m.RecordsToAverage);
    w.Lf("VerticalOffset_volts", m.VerticalOffset_volts);
    w.Lf("VerticalOffset_db", m.VerticalOffset_db);
    w.EndSection();
}

void WriteReference(SettingsText& w, const CReferenceChannelConfig& r, int i)
{
    w.Section(platform::Format("Reference Channel % d", i));
    w.Int("Disabled", r.Disabled);
    w.Int("VoltsPerDivListItem", r.VoltsPerDivListItem);
    w.Int("DbPerDivListItem", r.DbPerDivListItem);
    w.Lf("VerticalPosFraction", r.VerticalPosFraction);
    w.Int("LineStyle", r.LineStyle);
    w.ULong("Color", r.Color);
    w.Int("ShowCursors", r.ShowCursors);
    w.Pair("CursorOffsetsFraction", r.CursorOffsetsFraction);
    w.Str("Label", r.Label);
    w.Str("Path", r.Path);
    w.Int("BitsPerSample", r.BitsPerSample);
    w.Int("BytesPerSample", r.BytesPerSample);
    w.UInt("SamplesPerRecord", r.SamplesPerRecord);
    w.Lf("SamplesPerSecond", r.SamplesPerSecond);
    w.Lf("PkPkInputRange_volts", RangePkPk(r.FileInputRangeId));
    w.Lf("Offset_volts", RangeOffset(r.FileInputRangeId));
    w.Lf("ProbeAttenuation", r.FileProbeAttenuation);
    w.UInt("FirstSample", r.FirstSample);
    w.UInt("SampleCount", r.SampleCount);
    w.Int("HaveFileParams", r.HaveFileParams);
    w.Int("RecordIndex", r.RecordIndex);
    w.Lf("VerticalOffset_volts", r.VerticalOffset_volts);
    w.Lf("VerticalOffset_db", r.VerticalOffset_db);
    w.EndSection();
}

void WriteTail(SettingsText& w, const CConfig& c)
{
    w.Section("Plugins");
    w.Int("EnablePlugins", c.EnablePlugins);
    w.Str("EnabledPluginNames", c.EnabledPluginNames);
    w.EndSection();

    w.Section("Window Positions");
    for (const CWindowPos& pos : c.WindowPositions)
        if (pos.name)
            platform::FormatTo(w.text, "%s, %d, %d\n", pos.name, pos.x, pos.y);
    w.EndSection();

    w.Section("Benchmark");
    w.ULong("UpdateInterval_ms", c.UpdateInterval_ms);
    w.Int("EnableInterpolation", c.EnableInterpolation);
    w.Int("DrawMarkers", c.DrawMarkers);
    w.ULong("BytesPerBlock", c.BytesPerBlock);
    w.ULong("BlocksPerFile", c.BlocksPerFile);
    w.Str("RootPath", c.RootPath);
    w.ULong("RepeatUntilAborted", c.RepeatUntilAborted ? 1u : 0u);
    w.ULong("Pause_ms", c.Pause_ms);
    w.EndSection();

    w.Section("FindDlg");
    w.Int("Mode", c.FindMode);
    w.Str("ValueX", c.ValueX);
    w.Str("ValueY", c.ValueY);
    w.Int("UnitsX", c.UnitsX);
    w.Int("UnitsY", c.UnitsY);
    w.Int("ChannelRange", c.ChannelRange);
    w.Int("ChannelFrom", c.ChannelFrom);
    w.Int("ChannelTo", c.ChannelTo);
    w.Int("RecordRange", c.RecordRange);
    w.Int("RecordFrom", c.RecordFrom);
    w.Int("RecordTo", c.RecordTo);
    w.Int("SampleRange", c.SampleRange);
    w.UInt("SampleFrom", c.SampleFrom);
    w.UInt("SampleTo", c.SampleTo);
    w.EndSection();

    w.Section("DataVerification");
    w.Int("VerifyMode", c.VerifyMode);
    w.Int("VerifyChannel", c.VerifyChannel);
    w.UInt("VerifyKSamplesPerBuffer", c.VerifyKSamplesPerBuffer);
    w.UInt("VerifyMaxErrors", c.VerifyMaxErrors);
    w.Str("VerifyFolder", c.VerifyFolder);
    w.Lf("VerifyErrorLevel", c.VerifyErrorLevel);
    w.Int("VerifySaveResults", c.VerifySaveResults);
    w.Str("VerifyResultsFolder", c.VerifyResultsFolder);
    w.Int("PmChannel", c.PmChannel);
    w.Str("PmResultsFolder", c.PmResultsFolder);
    w.Lf("PmLevel_percent", c.PmLevel_percent);
    w.EndSection();
}

// Reads the keys of one section into the settings. A required key that is missing or that the
// ini reader rejects fails the whole load; an optional one takes its fall-back instead. Once
// the load has failed the remaining reads do nothing.
class KeyReader
{
public:
    KeyReader(const CIniSection& section, bool& ok) : m_s(section), m_ok(ok) {}

    void Int(const char* key, std::int32_t& v, std::int32_t min = 0, std::int32_t max = 0)
    {
        Require(m_s.GetInt(key, v, min, max));
    }
    void UInt(const char* key, std::uint32_t& v, std::uint32_t min = 0, std::uint32_t max = 0)
    {
        Require(m_s.GetUInt(key, v, min, max));
    }
    void ULong(const char* key, std::uint32_t& v) { Require(m_s.GetULong(key, v, 0, 0)); }
    void Double(const char* key, double& v, double min = 0, double max = 0)
    {
        Require(m_s.GetDouble(key, v, min, max));
    }
    void Bool(const char* key, bool& v)
    {
        std::int32_t b = v;
        Require(m_s.GetBool(key, b));
        v = b != 0;
    }
    void Str(const char* key, std::string& v) { Require(m_s.GetString(key, v)); }
    void Pair(const char* key, double (&v)[2]) { Require(m_s.GetDoubles(key, v, 0, 0)); }
    void Impedance(const char* key, std::int32_t& v) { Require(m_s.GetImpedance(key, v)); }
    void InputRange(const char* pkPkKey, const char* offsetKey, std::int32_t& v)
    {
        Require(m_s.GetInputRange(pkPkKey, offsetKey, v));
    }

    void OptInt(const char* key, std::int32_t& v, std::int32_t fallback, std::int32_t min = 0,
                std::int32_t max = 0)
    {
        if (m_ok && !m_s.GetInt(key, v, min, max))
            v = fallback;
    }
    void OptUInt(const char* key, std::uint32_t& v, std::uint32_t fallback, std::uint32_t min = 0,
                 std::uint32_t max = 0)
    {
        if (m_ok && !m_s.GetUInt(key, v, min, max))
            v = fallback;
    }
    void OptULong(const char* key, std::uint32_t& v, std::uint32_t fallback)
    {
        if (m_ok && !m_s.GetULong(key, v, 0, 0))
            v = fallback;
    }
    void OptDouble(const char* key, double& v, double fallback, double min = 0, double max = 0)
    {
        if (m_ok && !m_s.GetDouble(key, v, min, max))
            v = fallback;
    }
    void OptBool(const char* key, bool& v, bool fallback)
    {
        std::int32_t b = v;
        if (m_ok)
            v = m_s.GetBool(key, b) ? b != 0 : fallback;
    }
    void OptStr(const char* key, std::string& v, const std::string& fallback)
    {
        if (m_ok && !m_s.GetString(key, v))
            v = fallback;
    }
    void OptPair(const char* key, std::int32_t (&v)[2], std::int32_t fallback, std::int32_t min,
                 std::int32_t max)
    {
        if (m_ok && !m_s.GetInts(key, v, min, max))
            v[0] = v[1] = fallback;
    }

    bool Ok() const { return m_ok; }
    void Require(bool good)
    {
        if (!good)
            m_ok = false;
    }

private:
    const CIniSection& m_s;
    bool& m_ok;
};

// The loads of one file: every section, in file order.
class SettingsReader
{
public:
    SettingsReader(CConfig& c, const CIniFile& ini) : c(c), ini(ini), g(CGlobal::Instance()) {}

    bool Read()
    {
        ReadHeader();
        ReadDisplay();
        ReadStreamToMemory();
        ReadBoardSystem();
        for (int b = 0; ok && b < c.BoardCount; ++b)
            ReadBoard(b);
        for (int i = 0; ok && i < CConfig::kMaxMathChannels; ++i)
            ReadMath(i);
        for (int i = 0; ok && i < CConfig::kMaxReferenceChannels; ++i)
            ReadReference(i);
        ReadPlugins();
        ReadWindowPositions();
        ReadBenchmark();
        ReadFindDlg();
        ReadDataVerification();
        return ok;
    }

private:
    // Null, and the load failed, when a required section is missing.
    const CIniSection* Required(std::string_view name)
    {
        if (!ok)
            return nullptr;
        const CIniSection* s = ini.FindSection(name);
        if (!s)
            ok = false;
        return s;
    }
    const CIniSection* Optional(std::string_view name) { return ok ? ini.FindSection(name) : nullptr; }

    // A stored list item is a position in an option table; the setting behind it is the value
    // (number tables) or the id (text tables) of that row. A position outside the table is a
    // file the program cannot use.
    void Value(const CArrayIdValue<double>& table, int item, double& value)
    {
        if (ok && (item < 0 || static_cast<std::size_t>(item) >= table.size()))
            ok = false;
        if (ok)
            value = table[static_cast<std::size_t>(item)].m_value;
    }
    template <class T> void Id(const CArrayIdValue<T>& table, int item, std::int32_t& id)
    {
        if (ok && (item < 0 || static_cast<std::size_t>(item) >= table.size()))
            ok = false;
        if (ok)
            id = table[static_cast<std::size_t>(item)].m_id;
    }

    // The FFT settings of a hardware or reference channel follow the global ones.
    void CopyGlobalFft(CChannelConfig& ch) const
    {
        ch.FFTMaxEntries = c.FFTMaxEntries;
        ch.FFTWindowListItem = c.FFTWindowListItem;
        ch.FFTWindowId = c.FFTWindowId;
        ch.FFTReferenceListItem = c.FFTReferenceListItem;
        ch.FFTReferenceId = c.FFTReferenceId;
        ch.RecordsToAverage = c.FFTRecordsToAverage;
    }

    void ReadHeader()
    {
        const CIniSection* s = Required("KorvelDSO");
        if (!s)
            return;
        std::int32_t version = 0;
        if (!s->GetInt("FileVersion", version, 0, 0) || version != 1)
            ok = false;
    }

    void ReadDisplay()
    {
        const CIniSection* s = Required("Display");
        if (!s)
            return;
        const std::string userData = g.m_userDataRoot.string();
        KeyReader k(*s, ok);
        k.ULong("ScopeBackgroundColor", c.ScopeBackgroundColor);
        k.ULong("ScopeGraticuleColor", c.ScopeGraticuleColor);
        k.ULong("ScopeCursorColor", c.ScopeCursorColor);
        k.Int("ScopeGraticuleStyle", c.ScopeGraticuleStyle, 0, 3);
        k.Double("ScopeExpansionPosFraction", c.ScopeExpansionPosFraction, 0, 1);
        k.ULong("SpectrumBackgroundColor", c.SpectrumBackgroundColor);
        k.ULong("SpectrumGraticuleColor", c.SpectrumGraticuleColor);
        k.ULong("SpectrumCursorColor", c.SpectrumCursorColor);
        k.Int("SpectrumGraticuleStyle", c.SpectrumGraticuleStyle, 0, 4);
        k.Double("SpectrumExpansionPosFraction", c.SpectrumExpansionPosFraction, 0, 1);
        k.ULong("MeterBackgroundColor", c.MeterBackgroundColor);
        k.ULong("MeterGraticuleColor", c.MeterGraticuleColor);
        k.ULong("MeterCursorColor", c.MeterCursorColor);
        k.Int("DisplayStyle", c.DisplayStyle, 0, 2);
        k.UInt("PersistTime_ms", c.PersistTime_ms);
        k.Bool("PersistForever", c.PersistForever);
        k.Bool("ShowTooltips", c.ShowTooltips);
        k.Bool("ShowTooltipInSamples", c.ShowTooltipInSamples);
        k.Bool("UpdateTriggerLevelOnLButtonUp", c.UpdateTriggerLevelOnLButtonUp);
        k.Bool("ShowCursors", c.ShowCursors);
        k.Int("CursorLineStyle", c.CursorLineStyle);
        k.Pair("CursorOffsetsPercent", c.CursorOffsetsPercent);
        k.Bool("EnablePixfoldEmulator", c.EnablePixfoldEmulator);
        k.Bool("EnablePixfold", c.EnablePixfold);
        k.Int("MinSamplesForPixfoldTransfer", c.MinSamplesForPixfoldTransfer);
        k.Int("MinSamplesForPixfoldEmulation", c.MinSamplesForPixfoldEmulation);
        k.Bool("ShowFPS", c.ShowFPS);
        k.Bool("EnableShadowSettings", c.EnableShadowSettings);
        k.Bool("DisableCaptureDuringDisplay", c.DisableCaptureDuringDisplay);
        k.Bool("DisableMemoryMappedFiles", c.DisableMemoryMappedFiles);
        k.Bool("AutoConfigureMemory", c.AutoConfigureMemory);
        k.Bool("LimitAllocPerChannel", c.LimitAllocPerChannel);
        k.Int("MaxAllocBytesPerChannel", c.MaxAllocBytesPerChannel, 1024, 1073741824);
        k.Int("MinSamplesForLimitAlloc", c.MinSamplesForLimitAlloc, 1024, 1073741824);
        k.Bool("UseKorvelAbortCapture", c.UseKorvelAbortCapture);
        k.ULong("TrigColor", c.TrigColor);
        k.ULong("ExtTrigColor", c.ExtTrigColor);
        k.Int("PlaybackDelay_ms", c.PlaybackDelay_ms);
        k.Bool("PlaybackRepeat", c.PlaybackRepeat);
        k.Int("ViewDelay_ms", c.ViewDelay_ms);
        k.Bool("ViewRepeat", c.ViewRepeat);
        k.OptInt("ViewStep_records", c.ViewStep_records, 1);
        k.Int("MaxBytesPerTransfer", c.MaxBytesPerTransfer);
        k.Int("MathChannelCount", c.MathChannelCount, 1, 8);
        k.Int("ReferenceChannelCount", c.ReferenceChannelCount, 1, 8);
        k.OptInt("SimBoardType", c.SimBoardType, 9, 1, 58);
        k.Int("SimBoardCount", c.SimBoardCount, 1, 32);
        k.Int("SimBoardMaxKSamples", c.SimBoardMaxKSamples, 0, 2097152);
        k.Int("SimTriggerTimeout_ms", c.SimTriggerTimeout_ms, 0, 60000);
        k.Int("ViewMode", c.ViewMode);
        k.ULong("MeterUpdateTime_ms", c.MeterUpdateTime_ms);
        k.Int("MeterType", c.MeterType);
        k.Int("FFTWindowListItem", c.FFTWindowListItem);
        k.Int("FFTReferenceListItem", c.FFTReferenceListItem);
        k.Int("FFTMaxEntries", c.FFTMaxEntries);
        k.Int("FFTRecordsToAverage", c.FFTRecordsToAverage);
        k.ULong("FFTCursorColor", c.FFTCursorColor);
        k.Str("StreamFolder", c.StreamFolder);
        k.Int("StreamAcquisitionsToComplete", c.StreamAcquisitionsToComplete);
        k.Bool("StreamUpdateDisplay", c.StreamUpdateDisplay);
        k.Bool("StreamContinuous", c.StreamContinuous);
        k.Bool("StreamShowViewDlg", c.StreamShowViewDlg);
        k.ULong("StreamDelay_ms", c.StreamDelay_ms);
        k.Int("StreamToDiskMode", c.StreamToDiskMode);
        k.Bool("StreamToDiskHideWelcomePage", c.StreamToDiskHideWelcomePage);
        k.Bool("StreamSaveToFile", c.StreamSaveToFile);
        k.Int("StreamBufferCount", c.StreamBufferCount);
        k.Bool("StreamEnableExport", c.StreamEnableExport);
        k.Str("StreamExportFolder", c.StreamExportFolder);
        k.Int("StreamExportFormat", c.StreamExportFormat);
        k.OptBool("StreamExportMergeRecords", c.StreamExportMergeRecords, false);
        k.OptUInt("StreamSamplesPerRecord", c.StreamSamplesPerRecord, 1024, 1, 4294967295u);
        k.OptInt("StreamRecordsPerTransfer", c.StreamRecordsPerTransfer, 1, 1, INT_MAX);
        k.OptInt("StreamTransfersPerAcquisition", c.StreamTransfersPerAcquisition, 1, 1, INT_MAX);
        k.OptBool("StreamEnableHeaders", c.StreamEnableHeaders, false);
        k.OptBool("StreamWriteRawData", c.StreamWriteRawData, true);
        k.OptBool("StreamEnableSampleInterleave", c.StreamEnableSampleInterleave, false);
        k.Bool("DisableFileCache", c.DisableFileCache);
        k.ULong("DebugFlags", c.DebugFlags);
        k.Int("AutoDmaMode", c.AutoDmaMode, 0, 2);
        k.Bool("EnableAutoDmaHeaders", c.EnableAutoDmaHeaders);
        k.Bool("EnableAutoDmaFooters", c.EnableAutoDmaFooters);
        k.Int("RecordsPerTransfer", c.RecordsPerTransfer, 1, INT_MAX);
        k.Int("TransfersPerAcquisition", c.TransfersPerAcquisition, 1, INT_MAX);
        k.Bool("InfiniteTransfersPerAcquisition", c.InfiniteTransfersPerAcquisition);
        k.Bool("EnableContinuousAutoDma", c.EnableContinuousAutoDma);
        k.OptBool("EnableSampleInterleave", c.EnableSampleInterleave, false);
        k.Bool("EnableFifoStreaming", c.EnableFifoStreaming);
        k.Bool("RunAcquisitionOnStartup", c.RunAcquisitionOnStartup);
        k.Bool("AcquireUntilStopButton", c.AcquireUntilStopButton);
        k.Int("AcquisitionCount", c.AcquisitionCount);
        k.Str("AutoDmaFolder", c.AutoDmaFolder);
        k.UInt("AutoDmaSamplesPerTransfer", c.AutoDmaSamplesPerTransfer, 1, 4294967295u);
        k.Int("AutoDmaSamplesPerTransferUnits", c.AutoDmaSamplesPerTransferUnits);
        k.Int("AutoDmaTransfersPerAcquisition", c.AutoDmaTransfersPerAcquisition);
        k.Bool("AutoDmaShowViewDlg", c.AutoDmaShowViewDlg);
        k.Bool("AutoDmaWaitTrigger", c.AutoDmaWaitTrigger);
        k.Bool("AutoDmaUpdateDisplay", c.AutoDmaUpdateDisplay);
        k.Int("SweepMinLevel_percent", c.SweepMinLevel_percent);
        k.Int("SweepMaxLevel_percent", c.SweepMaxLevel_percent);
        k.Int("SweepStep_percent", c.SweepStep_percent);
        k.Int("SweepDelay_ms", c.SweepDelay_ms);
        k.Int("SweepDirection", c.SweepDirection);
        k.Bool("SweepContinuous", c.SweepContinuous);
        k.Bool("SweepEnable", c.SweepEnable);
        k.Bool("ShowDemoDlg", c.ShowDemoDlg);
        k.Bool("UseOldAdcCalibration", c.UseOldAdcCalibration);
        k.Int("DcLeakage_bins", c.DcLeakage_bins);
        k.Int("FundamentalLeakage_bins", c.FundamentalLeakage_bins);
        k.Int("HarmonicLeakage_bins", c.HarmonicLeakage_bins);
        k.Int("MaxHarmonicOrder", c.MaxHarmonicOrder);
        k.Int("MaxHarmonicMultiplier", c.MaxHarmonicMultiplier);
        k.OptInt("ExportFormat", c.ExportFormat, 6, 0, 12);
        k.OptInt("ExportMergeRecords", c.ExportMergeRecords, 0);
        k.OptBool("DetectSignalOutOfRange", c.DetectSignalOutOfRange, true);
        k.OptBool("InterpolateTriggerPosition", c.InterpolateTriggerPosition, false);
        k.OptBool("VeritcalSetAll", c.VeritcalSetAll, false);
        k.OptStr("TempFolder", c.TempFolder, std::string());
        k.OptUInt("MaxSamplesPerBufferForDisplay", c.MaxSamplesPerBufferForDisplay, 67108864);
        k.OptPair("WindowSize", c.WindowSize, 0, 0, INT_MAX);
        k.OptBool("ViewMaximized", c.ViewMaximized, false);
        k.OptBool("DisableECC", c.DisableECC, false);
        k.OptPair("LogWindowSize", c.LogWindowSize, 0, 0, INT_MAX);
        k.OptStr("DacDataDir", c.DacDataDir, userData);
        k.OptStr("FpgaDataDir", c.FpgaDataDir, userData);
        k.OptBool("FgpaEnableDma", c.FgpaEnableDma, true);
        k.OptStr("CpfDataDir", c.CpfDataDir, userData);
        k.OptBool("ForceDataFormat", c.ForceDataFormat, true);
        k.OptBool("DataFormatSigned", c.DataFormatSigned, false);
        k.OptInt("InterpolationFilterTapCount", c.InterpolationFilterTapCount, 8, 2, 1024);
        k.OptBool("EnableSincInterpolation", c.EnableSincInterpolation, false);
        k.OptBool("CreateHtmlDataFiles", c.CreateHtmlDataFiles, false);
        k.OptBool("EnableSamplePacking", c.EnableSamplePacking, false);
        k.OptInt("SamplePackingModeId", c.SamplePackingModeId, 1, 1, 2);
        k.OptBool("StreamEnableSamplePacking", c.StreamEnableSamplePacking, false);
        k.OptInt("StreamSamplePackingModeId", c.StreamSamplePackingModeId, 1, 0, 2);
        k.OptBool("StreamAcquireUntilAborted", c.StreamAcquireUntilAborted, false);
        k.OptBool("PreventCPLDUpdatePopUp", c.PreventCPLDUpdatePopUp, false);
        k.OptInt("KorvelDSOMode", c.KorvelDSOMode, 0);
        if (ok)
            CheckTempFolder(c.TempFolder);
    }

    // A work folder that cannot be used is dropped, not a reason to refuse the file.
    static void CheckTempFolder(std::string& folder)
    {
        if (folder.empty())
            return;
        if (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        std::error_code ec;
        const std::filesystem::path path(folder);
        const auto status = std::filesystem::status(path, ec);
        if (std::filesystem::exists(status)) {
            if (!std::filesystem::is_directory(status) || ::access(path.c_str(), W_OK) != 0) {
                LogPrintf("[1016] Invalid directory \"%s\"", folder);
                folder.clear();
            }
        } else if (!CreateFolderPath(folder)) {
            LogPrintf("[1017] Create directory \"%s\" failed.", folder);
            folder.clear();
        }
        if (!folder.empty() && folder.back() != '/')
            folder += '/';
    }

    void ReadStreamToMemory()
    {
        const CIniSection* s = Required("Stream To Memory");
        if (!s)
            return;
        KeyReader k(*s, ok);
        k.Bool("HideWelcomePage", c.HideWelcomePage);
        k.Int("Mode", c.StmMode);
        k.UInt("SingleSamplesPerTransfer", c.SingleSamplesPerTransfer);
        k.Int("SingleSamplesPerTransferUnits", c.SingleSamplesPerTransferUnits);
        k.Int("SingleTransfersPerAcquisition", c.SingleTransfersPerAcquisition);
        k.UInt("MultiSamplesPerRecord", c.MultiSamplesPerRecord);
        k.Int("MultiRecordsPerTransfer", c.MultiRecordsPerTransfer);
        k.Int("MultiTransfersPerAcquisition", c.MultiTransfersPerAcquisition);
        k.Bool("MultiEnableHeaders", c.MultiEnableHeaders);
        k.UInt("MultiPause_ms", c.MultiPause_ms);
        k.Bool("OptionsUpdateDisplay", c.OptionsUpdateDisplay);
        k.Bool("OptionsEnableFifoStreaming", c.OptionsEnableFifoStreaming);
        k.Bool("OptionsEnableSampleInterleave", c.OptionsEnableSampleInterleave);
        k.Double("MemoryAllocPercent", c.MemoryAllocPercent, 0.1, 100);
        k.Bool("SaveToFile", c.SaveToFile);
        k.Str("FileFolder", c.FileFolder);
        k.Bool("ExportFile", c.ExportFile);
        k.Str("ExportFolder", c.ExportFolder);
        k.Int("ExportFormat", c.StmExportFormat);
        k.Bool("ExportMergeRecords", c.StmExportMergeRecords);
        k.Bool("ExportDisplayFile", c.ExportDisplayFile);
        k.OptBool("EnableSamplePacking", c.StmEnableSamplePacking, false);
        k.OptInt("SamplePackingModeId", c.StmSamplePackingModeId, 1, 1, 2);
        k.OptBool("AcquireUntilAborted", c.AcquireUntilAborted, false);
    }

    void ReadBoardSystem()
    {
        const CIniSection* s = Required("Board System");
        if (!s)
            return;
        KeyReader k(*s, ok);
        k.Bool("UseSimulator", c.UseSimulator);
        k.Int("SystemId", c.SystemId, 1, 8);
        k.Int("BoardId", c.BoardId, 1, 32);
        k.Int("BoardCount", c.BoardCount, 1, 32);
        k.Int("ChannelCount", c.ChannelCount, 2, 64);
        k.Int("TransferMethod", c.TransferMethod);
        k.UInt("SamplesPerRecord", c.SamplesPerRecord);
        k.Int("RecordsPerCapture", c.RecordsPerCapture);
        k.Int("WaveformType", c.WaveformType);
        k.Int("RecordsPerWaveform", c.RecordsPerWaveform);
        k.Int("TrigModeListItem", c.TrigModeListItem, 0, 2);
        k.UInt("TrigDelaySamples", c.TrigDelaySamples, 0, 4294967295u);
        k.Int("TrigDelayUnits", c.TrigDelayUnits);
        k.Double("PreTrigPercent", c.PreTrigPercent, 0, 100);
        k.Int("HorzScaleListItem", c.HorzScaleListItem, 0, 32);
        k.Int("FreqScaleListItem", c.FreqScaleListItem, 0, 20);
        k.Bool("SetSampleRateFromScale", c.SetSampleRateFromScale);
        if (!ok)
            return;
        c.ChannelsPerBoard = c.ChannelCount / c.BoardCount;
        // More boards than channels, or more channels per board than a board record holds,
        // describe no system the records can carry.
        if (c.ChannelsPerBoard < 1 || c.ChannelsPerBoard > CConfig::kMaxChannelsPerBoard) {
            ok = false;
            return;
        }
        Value(g.TimeDivTable, c.HorzScaleListItem, c.SecondsPerDivision);
        Value(g.HzDivTable, c.FreqScaleListItem, c.HertzPerDivision);
        Id(g.TriggerModeTable, c.TrigModeListItem, c.TrigModeId);
        Id(g.FftWindowTable, c.FFTWindowListItem, c.FFTWindowId);
        Id(g.FftReferenceTable, c.FFTReferenceListItem, c.FFTReferenceId);
    }

    void ReadBoard(int b)
    {
        CBoardConfig& r = c.Boards[b];
        if (const CIniSection* s = Required(platform::Format("Board %d", b))) {
            KeyReader k(*s, ok);
            k.ULong("SamplesPerRecord", r.SamplesPerRecord);
            k.Int("RecordsPerCapture", r.RecordsPerCapture);
            k.Int("TrigModeId", r.TrigModeId);
            k.ULong("TrigDelaySamples", r.TrigDelaySamples);
            k.Int("TrigOperationListItem", r.TrigOperationListItem);
            k.Int("ExtTrigRange", r.ExtTrigRange);
            k.Int("ExtTrigCouplingListItem", r.ExtTrigCouplingListItem);
            k.Int("ExtClockTypeId", r.ExtClockTypeId);
            k.OptBool("EnableAuxIoTrigEnable", r.EnableAuxIoTrigEnable, false);
            std::int32_t slope = r.TrigEnableSlopeListItem;
            k.OptInt("TrigEnableSlopeListItem", slope, 0, 0, 1);
            r.TrigEnableSlopeListItem = slope != 0;
            k.OptBool("AuxIoConfigureAsInput", r.AuxIoConfigureAsInput, false);
            k.OptInt("AuxInputMode", r.AuxInputMode, 1, 0, 15);
            k.OptInt("AuxOutputMode", r.AuxOutputMode, 0, 0, 15);
            k.OptInt("AuxOutputPacerDivider", r.AuxOutputPacerDivider, 1, 1, INT_MAX);
            k.OptBool("AuxOutputDisablePacerReset", r.AuxOutputDisablePacerReset, false);
            k.OptInt("TrigEnableSourceListItem", r.TrigEnableSourceListItem, 0);
            k.OptInt("EnableOCTIgnoreBadClock", r.EnableOCTIgnoreBadClock, 0);
            k.OptUInt("GoodClockDuration_ns", r.GoodClockDuration_ns, 1280);
            k.OptUInt("BadClockDuration_ns", r.BadClockDuration_ns, 1280);
            if (ok && r.EnableAuxIoTrigEnable) {
                r.AuxIoConfigureAsInput = true;
                r.AuxInputMode = 1;
            }
            Id(g.TriggerEngineTable, r.TrigOperationListItem, r.TrigOperationId);
        }

        for (int e = 0; e < 2; ++e) {
            const CIniSection* s =
                Required(platform::Format("Board %d Trigger Engine %c", b, e == 0 ? 'J' : 'K'));
            if (!s)
                return;
            CTriggerEngineConfig& engine = r.TriggerEngine[e];
            KeyReader k(*s, ok);
            k.Int("SourceListItem", engine.SourceListItem);
            k.Int("SlopeListItem", engine.SlopeListItem);
            k.Double("LevelPercent", engine.LevelPercent, -100, 100);
        }

        if (const CIniSection* s = Required(platform::Format("Board %d Horizontal", b))) {
            KeyReader k(*s, ok);
            k.Double("PreTrigPercent", r.PreTrigPercent);
            k.Int("UseIntClockSource", r.UseIntClockSource);
            k.Double("InternalClockMHz", r.InternalClockMHz);
            k.Double("ExternalClockMHz", r.ExternalClockMHz);
            k.Int("ExternalClockDecimation", r.ExternalClockDecimation);
            k.OptInt("ExternalClockReferenceLevel_percent", r.ExternalClockReferenceLevel_percent, 50, 0,
                     100);
            k.Int("ClockEdgeListItem", r.ClockEdgeListItem);
            k.OptBool("UseIntClkPll", r.UseIntClkPll, false);
            k.OptDouble("IntPllFreq_mhz", r.IntPllFreq_mhz, 100.0);
            k.OptBool("UseDualEdgeSampling", r.UseDualEdgeSampling, false);
            k.OptBool("UseDualEdgeSamplingIQ", r.UseDualEdgeSamplingIQ, false);
            if (ok)
                SnapInternalClock(r.InternalClockMHz);
        }

        for (int ch = 0; ok && ch < c.ChannelsPerBoard; ++ch)
            ReadChannel(b, ch);
    }

    // The internal clock is one of the driver's rates; the file holds it to six decimals.
    void SnapInternalClock(double& mhz)
    {
        try {
            const auto id = kvx::sample_rate_id_from_frequency(mhz * 1e6);
            if (const auto hz = kvx::sample_rate_frequency(id))
                mhz = *hz / 1e6;
        } catch (const std::exception&) {
            ok = false;
        }
    }

    void ReadChannel(int b, int index)
    {
        const CIniSection* s = Required(
            platform::Format("Board %d Channel %c", b, static_cast<char>(c.FirstChannelLetter + index)));
        if (!s)
            return;
        CChannelConfig& ch = c.Boards[b].Channels[index];
        KeyReader k(*s, ok);
        k.Bool("Disabled", ch.Disabled);
        k.Int("VoltsPerDivListItem", ch.VoltsPerDivListItem, 0, 12);
        k.Int("DbPerDivListItem", ch.DbPerDivListItem, 0, 4);
        k.Double("VerticalPosFraction", ch.VerticalPosFraction);
        k.OptDouble("SpectrumViewVerticalPosFraction", ch.SpectrumViewVerticalPosFraction,
                    ch.VerticalPosFraction, 0, 1);
        k.OptDouble("MeterViewVerticalPosFraction", ch.MeterViewVerticalPosFraction, ch.VerticalPosFraction,
                    0, 1);
        k.InputRange("PkPkInputRangeVolts", "OffsetVolts", ch.InputRangeId);
        k.Double("ProbeAttenuation", ch.ProbeAttenuation);
        k.Bool("SetRangeFromScale", ch.SetRangeFromScale);
        k.Int("CouplingListItem", ch.CouplingListItem);
        k.Impedance("Impedance", ch.Impedance);
        k.Int("BandwidthListItem", ch.BandwidthListItem);
        k.Int("LineStyle", ch.LineStyle);
        k.ULong("Color", ch.Color);
        k.Bool("ShowCursors", ch.ShowCursors);
        k.Pair("CursorOffsetsFraction", ch.CursorOffsetsFraction);
        k.Str("Label", ch.Label);
        k.Int("SimFunction", ch.SimFunction);
        k.Double("SimAmplitudeVolts", ch.SimAmplitudeVolts);
        k.Int("SimAmplitudeUnits", ch.SimAmplitudeUnits);
        k.Double("SimOffsetVolts", ch.SimOffsetVolts);
        k.Int("SimOffsetUnits", ch.SimOffsetUnits);
        k.Double("SimFrequencyHz", ch.SimFrequencyHz, 0.001, 1e9);
        k.Int("SimFrequencyUnits", ch.SimFrequencyUnits);
        k.Double("SimNoiseVolts", ch.SimNoiseVolts);
        k.Int("SimNoiseUnits", ch.SimNoiseUnits);
        k.Double("SimDutyCyclePercent", ch.SimDutyCyclePercent, 0, 100);
        k.Bool("SimEnableModulation", ch.SimEnableModulation);
        k.Int("SimModulationFunction", ch.SimModulationFunction);
        k.Double("SimModulationFrequencyHz", ch.SimModulationFrequencyHz, 0.001, 1e9);
        k.Int("SimModulationFrequencyUnits", ch.SimModulationFrequencyUnits);
        k.Double("SimModulationPercent", ch.SimModulationPercent, 0, 100);
        k.Int("SimModulationType", ch.SimModulationType);
        k.OptDouble("VerticalOffset_volts", ch.VerticalOffset_volts, 0.0);
        k.OptDouble("VerticalOffset_db", ch.VerticalOffset_db, 0.0);
        k.OptBool("FilterDisabled", ch.FilterDisabled, true);
        k.OptInt("FilterMode", ch.FilterMode, 0);
        k.OptInt("FilterType", ch.FilterType, 0);
        k.OptInt("FilterWindow", ch.FilterWindow, 3);
        k.OptInt("FilterLength", ch.FilterLength, 37);
        k.OptDouble("TransFreq1_percentFs", ch.TransFreq1_percentFs, 10.0);
        k.OptDouble("TransFreq2_percentFs", ch.TransFreq2_percentFs, 20.0);
        k.OptDouble("TransWidth_percentFs", ch.TransWidth_percentFs, 1.0);
        k.OptDouble("Ripple_percent", ch.Ripple_percent, 1.0);
        if (!ok)
            return;
        Value(g.VoltsDivTable, ch.VoltsPerDivListItem, ch.VoltsPerDivision);
        Value(g.DbDivTable, ch.DbPerDivListItem, ch.DbPerDivision);
        CopyGlobalFft(ch);
        if (ch.SimFrequencyHz > 0)
            ch.SimPeriodSeconds = 1.0 / ch.SimFrequencyHz;
        ch.SimModulationPeriodSeconds =
            ch.SimModulationFrequencyHz > 0 ? 1.0 / ch.SimModulationFrequencyHz : 0.0;
    }

    static bool NearlyEqual(double a, double b)
    {
        const double diff = std::fabs(a - b);
        return diff < DBL_MIN || diff <= std::ldexp(1.0, -52) * std::max(std::fabs(a), std::fabs(b));
    }

    void ReadMath(int i)
    {
        const CIniSection* s = Required(platform::Format("Math Channel % d", i));
        if (!s)
            return;
        CMathChannelConfig& m = c.MathChannels[i];
        KeyReader k(*s, ok);
        k.Int("OperationListItem", m.OperationListItem);
        k.Int("Term1ListItem", m.Term1ListItem);
        k.Int("Term2ListItem", m.Term2ListItem);
        k.Int("FFTWindowListItem", m.FFTWindowListItem);
        k.Int("FFTReferenceListItem", m.FFTReferenceListItem);
        k.Int("FFTMaxEntries", m.FFTMaxEntries);
        k.Int("HistogramNumBins", m.HistogramNumBins);
        k.Int("HistogramEventListItem", m.HistogramEventListItem);
        k.Double("HistogramLowLevelPercent", m.HistogramLowLevelPercent, 0, 100);
        k.Double("HistogramMidLevelPercent", m.HistogramMidLevelPercent, 0, 100);
        k.Double("HistogramHighLevelPercent", m.HistogramHighLevelPercent, 0, 100);
        k.Bool("Disabled", m.Disabled);
        k.Int("VoltsPerDivListItem", m.VoltsPerDivListItem, 0, 12);
        k.Int("DbPerDivListItem", m.DbPerDivListItem, 0, 4);
        k.Double("VerticalPosFraction", m.VerticalPosFraction);
        k.OptDouble("SpectrumViewVerticalPosFraction", m.SpectrumViewVerticalPosFraction,
                    m.VerticalPosFraction, 0, 1);
        k.Int("LineStyle", m.LineStyle);
        k.ULong("Color", m.Color);
        k.Bool("ShowCursors", m.ShowCursors);
        k.Pair("CursorOffsetsFraction", m.CursorOffsetsFraction);
        k.Int("RecordsToAverage", m.RecordsToAverage);
        k.OptDouble("VerticalOffset_volts", m.VerticalOffset_volts, 0.0);
        k.OptDouble("VerticalOffset_db", m.VerticalOffset_db, 0.0);
        if (!ok)
            return;
        Id(g.MathFunctionTable, m.OperationListItem, m.OperationId);
        Id(g.ChannelNameTable, m.Term1ListItem, m.Term1Id);
        Id(g.ChannelNameTable, m.Term2ListItem, m.Term2Id);
        Id(g.HistogramEventTable, m.HistogramEventListItem, m.HistogramEventId);
        m.FFTWindowId = c.FFTWindowId;
        m.FFTReferenceId = c.FFTReferenceId;
        Value(g.VoltsDivTable, m.VoltsPerDivListItem, m.VoltsPerDivision);
        Value(g.DbDivTable, m.DbPerDivListItem, m.DbPerDivision);
        if (!ok)
            return;
        // The range whose span holds the sixteen divisions of the display.
        const double span = 16 * m.VoltsPerDivision;
        for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
            if (NearlyEqual(kvx::input_range_pkpk_volts(range), span)) {
                m.InputRangeId = static_cast<std::int32_t>(range);
                break;
            }
        }
        m.ProbeAttenuation = 1.0;
        m.Label = c.GetMathChannelLabel(i);
    }

    void ReadReference(int i)
    {
        const CIniSection* s = Required(platform::Format("Reference Channel % d", i));
        if (!s)
            return;
        CReferenceChannelConfig& r = c.ReferenceChannels[i];
        KeyReader k(*s, ok);
        k.Bool("Disabled", r.Disabled);
        k.Int("VoltsPerDivListItem", r.VoltsPerDivListItem, 0, 12);
        k.Int("DbPerDivListItem", r.DbPerDivListItem, 0, 4);
        k.Double("VerticalPosFraction", r.VerticalPosFraction);
        k.Int("LineStyle", r.LineStyle);
        k.ULong("Color", r.Color);
        k.Bool("ShowCursors", r.ShowCursors);
        k.Pair("CursorOffsetsFraction", r.CursorOffsetsFraction);
        k.Str("Label", r.Label);
        k.Str("Path", r.Path);
        k.Int("BitsPerSample", r.BitsPerSample);
        k.Int("BytesPerSample", r.BytesPerSample);
        k.UInt("SamplesPerRecord", r.SamplesPerRecord);
        k.Double("SamplesPerSecond", r.SamplesPerSecond);
        k.InputRange("PkPkInputRange_volts", "Offset_volts", r.FileInputRangeId);
        k.Double("ProbeAttenuation", r.FileProbeAttenuation);
        k.UInt("FirstSample", r.FirstSample);
        k.UInt("SampleCount", r.SampleCount);
        k.Bool("HaveFileParams", r.HaveFileParams);
        k.Int("RecordIndex", r.RecordIndex);
        k.OptDouble("VerticalOffset_volts", r.VerticalOffset_volts, 0.0);
        k.OptDouble("VerticalOffset_db", r.VerticalOffset_db, 0.0);
        if (!ok)
            return;
        Value(g.VoltsDivTable, r.VoltsPerDivListItem, r.VoltsPerDivision);
        Value(g.DbDivTable, r.DbPerDivListItem, r.DbPerDivision);
        CopyGlobalFft(r);
    }

    void ReadPlugins()
    {
        const CIniSection* s = Required("Plugins");
        if (!s)
            return;
        KeyReader k(*s, ok);
        k.Bool("EnablePlugins", c.EnablePlugins);
        if (ok && !s->GetString("EnabledPluginNames", c.EnabledPluginNames))
            k.Str("EnabledPluginName", c.EnabledPluginNames);
    }

    void ReadWindowPositions()
    {
        const CIniSection* s = Required("Window Positions");
        if (!s)
            return;
        KeyReader k(*s, ok);
        for (CWindowPos& pos : c.WindowPositions) {
            if (!pos.name)
                continue;
            std::int32_t xy[2] = {pos.x, pos.y};
            k.OptPair(pos.name, xy, -1, 0, 0);
            pos.x = xy[0];
            pos.y = xy[1];
        }
    }

    void ReadBenchmark()
    {
        const CIniSection* s = Optional("Benchmark");
        if (!s)
            return;
        KeyReader k(*s, ok);
        k.OptULong("UpdateInterval_ms", c.UpdateInterval_ms, 1000);
        k.OptBool("EnableInterpolation", c.EnableInterpolation, false);
        k.OptBool("DrawMarkers", c.DrawMarkers, true);
        k.OptULong("BytesPerBlock", c.BytesPerBlock, 4194304);
        k.OptULong("BlocksPerFile", c.BlocksPerFile, 100);
        k.OptStr("RootPath", c.RootPath, std::string());
        k.OptBool("RepeatUntilAborted", c.RepeatUntilAborted, false);
        k.OptULong("Pause_ms", c.Pause_ms, 0);
    }

    void ReadFindDlg()
    {
        const CIniSection* s = Optional("FindDlg");
        if (!s)
            return;
        KeyReader k(*s, ok);
        k.OptInt("Mode", c.FindMode, 0);
        k.OptStr("ValueX", c.ValueX, "1");
        k.OptStr("ValueY", c.ValueY, "0");
        k.OptInt("UnitsX", c.UnitsX, 0);
        k.OptInt("UnitsY", c.UnitsY, 0);
        k.OptInt("ChannelRange", c.ChannelRange, 0);
        k.OptInt("ChannelFrom", c.ChannelFrom, 1);
        k.OptInt("ChannelTo", c.ChannelTo, 1);
        k.OptInt("RecordRange", c.RecordRange, 0);
        k.OptInt("RecordFrom", c.RecordFrom, 1);
        k.OptInt("RecordTo", c.RecordTo, 1);
        k.OptInt("SampleRange", c.SampleRange, 0);
        k.OptUInt("SampleFrom", c.SampleFrom, 1);
        k.OptUInt("SampleTo", c.SampleTo, 1);
    }

    void ReadDataVerification()
    {
        const CIniSection* s = Optional("DataVerification");
        if (!s)
            return;
        KeyReader k(*s, ok);
        k.OptInt("VerifyMode", c.VerifyMode, 0);
        k.OptInt("VerifyChannel", c.VerifyChannel, 1);
        k.OptUInt("VerifyKSamplesPerBuffer", c.VerifyKSamplesPerBuffer, 64);
        k.OptUInt("VerifyMaxErrors", c.VerifyMaxErrors, 1000);
        k.OptStr("VerifyFolder", c.VerifyFolder, std::string());
        k.OptDouble("VerifyErrorLevel", c.VerifyErrorLevel, 5.0);
        k.OptBool("VerifySaveResults", c.VerifySaveResults, false);
        k.OptStr("VerifyResultsFolder", c.VerifyResultsFolder, std::string());
        k.OptInt("PmChannel", c.PmChannel, 1);
        k.OptStr("PmResultsFolder", c.PmResultsFolder, std::string());
        k.OptDouble("PmLevel_percent", c.PmLevel_percent, 0.0, -100, 100);
    }

    CConfig& c;
    const CIniFile& ini;
    // The option tables, built at start-up before any settings file is read.
    const CGlobal& g;
    bool ok = true;
};

} // namespace

bool CConfig::Save(const std::filesystem::path& path) const
{
    SettingsText w;
    w.text.reserve(16384 + 4096 * static_cast<std::size_t>(BoardCount) * ChannelsPerBoard);
    w.Section("KorvelDSO");
    w.Int("FileVersion", 1);
    w.Str("CreatorVersion", CGlobal::Instance().m_productVersionText);
    w.EndSection();
    WriteDisplay(w, *this);
    WriteStreamToMemory(w, *this);
    WriteBoardSystem(w, *this);
    for (int b = 0; b < BoardCount && b < kMaxBoards; ++b)
        WriteBoard(w, *this, b);
    for (int i = 0; i < kMaxMathChannels; ++i)
        WriteMath(w, MathChannels[i], i);
    for (int i = 0; i < kMaxReferenceChannels; ++i)
        WriteReference(w, ReferenceChannels[i], i);
    WriteTail(w, *this);

    const auto result = platform::ReplaceFileText(path, w.text);
    if (result.ok)
        return true;
    LogPrintf("[075] Write config failed - %s", ErrorText(static_cast<std::uint32_t>(result.error)));
    if (result.cleanupFailed)
        LogPrintf("[076] _tunlink config file failed - %s",
                  ErrorText(static_cast<std::uint32_t>(result.cleanupError)));
    return false;
}

bool CConfig::Load(const std::filesystem::path& path)
{
    // Read into a copy, so that a file that fails half-way leaves the settings in use as they
    // were; the copy keeps the fields only the constructor sets, as SetDefaults does.
    auto scratch = std::make_unique<CConfig>(*this);
    scratch->SetDefaults(1, 1, 2, 0);
    CIniFile ini;
    bool ok = ini.Load(path, true) && SettingsReader(*scratch, ini).Read();
    if (!ok) {
        LogPrintf("[074] Read \"%s\" failed -- %d", path, errno);
        return false;
    }

    scratch->RebuildTraceTable();
    // Channels of board records beyond the system are not shown.
    for (int i = 0; i < kInputTraceCount; ++i) {
        CChannelConfig* ch = scratch->GetTrace(i);
        if (ch && i / scratch->ChannelsPerBoard >= scratch->BoardCount)
            ch->Disabled = true;
    }
    if (scratch->ExportFormat == 10)
        scratch->ExportFormat = 11;
    *this = std::move(*scratch);
    return true;
}

bool CConfig::LoadStartup()
{
    CConfigList& list = CConfigList::Instance();
    bool loaded = false;
    std::string head;
    while (!loaded && list.GetHead(head)) {
        loaded = Load(head);
        if (!loaded) {
            CUnreadableSettings::Instance().StartupLoadFailed(head,
                                                              CGlobal::Instance().m_defaultSettingsFile);
            list.Remove(head);
        }
    }
    if (!loaded)
        SetDefaults(1, 1, 2, 0);

    // Whatever file the settings came from, they are saved to the default file at exit.
    CGlobal& global = CGlobal::Instance();
    global.m_currentSettingsFile = global.m_defaultSettingsFile;
    list.AddHead(global.m_defaultSettingsFile.string());
    return loaded;
}
