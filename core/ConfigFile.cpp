// The settings file of CConfig: writing, reading and the start-up choice.
#include "core/Config.h"

#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"
#include "platform/ReplaceFile.h"

#include <cstring>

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

// The display text of an impedance, as the settings file stores it.
std::string ImpedanceText(std::int32_t impedance)
{
    const kvx::enum_name_t* row = kvx::find_name(kvx::impedance_names(), impedance);
    return row && !row->names.empty() ? row->names[0] : std::string();
}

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

std::string ErrorTextOf(int code)
{
    return std::strerror(code);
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
    w.Str("Impedance", ImpedanceText(ch.Impedance));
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
    LogPrintf("[075] Write config failed - %s", ErrorTextOf(result.error));
    if (result.cleanupFailed)
        LogPrintf("[076] _tunlink config file failed - %s", ErrorTextOf(result.cleanupError));
    return false;
}
