/*
 * Flattens a CConfig into a CDisplaySettings that holds plain values and no pointer back, so a
 * copy can be read without touching the configuration again. Fields that CConfig names per view
 * become three-element arrays in the order scope, spectrum, meter, the same 0, 1, 2 that View()
 * returns, so a getter such as CursorColor() indexes them directly. Some counts are bounded during
 * the copy rather than at each use, while PenWidth() bounds the line widths when asked.
 */
#include "core/DisplaySettings.h"

#include "core/Config.h"

#include <algorithm>

CDisplaySettings CDisplaySettings::FromConfig(const CConfig& c)
{
    CDisplaySettings s;
    for (int i = 0; i < kChannelCount; ++i) {
        const CChannelConfig* ch = c.GetTrace(i);
        // A channel without a trace keeps the struct's defaults, among them Disabled = true, so
        // every slot holds defined values even when the configuration has nothing for it.
        if (!ch)
            continue;
        CDisplayChannelSettings& d = s.Channels[i];
        d.Disabled = ch->Disabled;
        d.Color = ch->Color;
        d.LineStyle = ch->LineStyle;
        d.VoltsPerDivision = ch->VoltsPerDivision;
        d.DbPerDivision = ch->DbPerDivision;
        d.VerticalOffset_volts = ch->VerticalOffset_volts;
        d.VerticalOffset_db = ch->VerticalOffset_db;
        d.ProbeAttenuation = ch->ProbeAttenuation;
        d.InputRangeId = ch->InputRangeId;
        d.ShowCursors = ch->ShowCursors;
        // The index is the view number: 0 scope, 1 spectrum, 2 meter. Swapping two of these would
        // move traces in the wrong view.
        d.VerticalPosFraction[0] = ch->VerticalPosFraction;
        d.VerticalPosFraction[1] = ch->SpectrumViewVerticalPosFraction;
        d.VerticalPosFraction[2] = ch->MeterViewVerticalPosFraction;
        d.CursorOffsetsFraction[0] = ch->CursorOffsetsFraction[0];
        d.CursorOffsetsFraction[1] = ch->CursorOffsetsFraction[1];
    }
    for (int m = 0; m < CConfig::kMaxMathChannels; ++m) {
        // All math blocks are copied, not just the first MathChannelCount.
        // CConfig::kMaxMathChannels must not exceed kFirstReference - kFirstMath, which is 8, or
        // the writes run past Math.
        const CMathChannelConfig& mc = c.MathChannels[m];
        // The operation is kept twice, so code holding only the channel entry can read it too: m =
        // 2 fills Channels[66] and Math[2]. Board and reference channels keep 0 here, which is
        // also the number for add, so the value means something only for math channels.
        s.Channels[kFirstMath + m].MathOperationId = mc.OperationId;
        CDisplayMathSettings& d = s.Math[m];
        d.OperationId = mc.OperationId;
        d.Term1Id = mc.Term1Id;
        d.Term2Id = mc.Term2Id;
        d.HistogramNumBins = mc.HistogramNumBins;
        d.HistogramEventId = mc.HistogramEventId;
        d.HistogramLowLevelPercent = mc.HistogramLowLevelPercent;
        d.HistogramMidLevelPercent = mc.HistogramMidLevelPercent;
        d.HistogramHighLevelPercent = mc.HistogramHighLevelPercent;
        d.FFTWindowId = mc.FFTWindowId;
        d.FFTReferenceId = mc.FFTReferenceId;
        d.FFTMaxEntries = mc.FFTMaxEntries;
        d.FFTRecordsToAverage = mc.RecordsToAverage;
    }

    s.ViewMode = c.ViewMode;
    s.BackgroundColors[0] = c.ScopeBackgroundColor;
    s.BackgroundColors[1] = c.SpectrumBackgroundColor;
    s.BackgroundColors[2] = c.MeterBackgroundColor;
    s.GraticuleColors[0] = c.ScopeGraticuleColor;
    s.GraticuleColors[1] = c.SpectrumGraticuleColor;
    s.GraticuleColors[2] = c.MeterGraticuleColor;
    s.CursorColors[0] = c.ScopeCursorColor;
    s.CursorColors[1] = c.SpectrumCursorColor;
    s.CursorColors[2] = c.MeterCursorColor;
    s.GraticuleStyles[0] = c.ScopeGraticuleStyle;
    s.GraticuleStyles[1] = c.SpectrumGraticuleStyle;
    s.GraticuleStyles[2] = c.MeterGraticuleStyle;
    s.ExpansionPosFractions[0] = c.ScopeExpansionPosFraction;
    s.ExpansionPosFractions[1] = c.SpectrumExpansionPosFraction;
    s.ExpansionPosFractions[2] = c.MeterExpansionPosFraction;
    s.DisplayStyle = c.DisplayStyle;
    s.PersistTime_ms = c.PersistTime_ms;
    s.PersistForever = c.PersistForever;
    s.ShowFPS = c.ShowFPS;
    s.ShowCursors = c.ShowCursors;
    s.CursorLineStyle = c.CursorLineStyle;
    s.CursorOffsetsPercent[0] = c.CursorOffsetsPercent[0];
    s.CursorOffsetsPercent[1] = c.CursorOffsetsPercent[1];
    s.ShowTooltipInSamples = c.ShowTooltipInSamples;
    s.MeterType = c.MeterType;
    s.MeterUpdateTime_ms = c.MeterUpdateTime_ms;
    s.DetectSignalOutOfRange = c.DetectSignalOutOfRange;
    s.EnablePixfoldEmulator = c.EnablePixfoldEmulator;
    s.MinSamplesForPixfoldEmulation = c.MinSamplesForPixfoldEmulation;
    s.EnableSincInterpolation = c.EnableSincInterpolation;
    s.InterpolationFilterTapCount = c.InterpolationFilterTapCount;
    s.InterpolateTriggerPosition = c.InterpolateTriggerPosition;
    s.MarkerHalfSize = c.MarkerHalfSize;
    s.WideLineWidth = c.WideLineWidth;
    s.ExtraWideLineWidth = c.ExtraWideLineWidth;
    s.WarningColor = c.WarningColor;
    s.SecondsPerDivision = c.SecondsPerDivision;
    s.HertzPerDivision = c.HertzPerDivision;
    // A negative count becomes 0 and one above the maximum becomes the maximum, so loops over
    // these counts stay within the configured blocks.
    s.MathChannelCount = std::clamp(c.MathChannelCount, 0, CConfig::kMaxMathChannels);
    s.ReferenceChannelCount = std::clamp(c.ReferenceChannelCount, 0, CConfig::kMaxReferenceChannels);
    s.FirstMathLetter = c.FirstChannelLetter;
    s.FirstReferenceLetter = c.FirstReferenceLetter;
    s.EnablePlugins = c.EnablePlugins;
    s.UseSimulator = c.UseSimulator;
    s.SystemId = c.SystemId;
    s.BoardId = c.BoardId;
    s.BoardCount = c.BoardCount;
    // At least 1, so dividing a channel number by it cannot divide by zero.
    s.ChannelsPerBoard = std::max(c.ChannelsPerBoard, 1);
    // 64 equals kFirstMath: board channels own slots 0 to 63, so a configured 70 becomes 64 and
    // does not reach into the math slots.
    s.ChannelCount = std::clamp(c.ChannelCount, 0, 64);
    s.SampleRateHz = c.SampleRateHz;
    s.SamplesPerRecord = c.SamplesPerRecord;
    s.PreTriggerSamples = c.GetPreTriggerSamples();
    s.TrigDelaySamples = c.TrigDelaySamples;
    s.ClockSourceId = c.ClockSourceId;
    s.FullScreen = c.FullScreen;
    return s;
}

int CDisplaySettings::PenWidth(int lineStyle) const
{
    // A configured width of 0 or less becomes 1; the default 3 passes unchanged.
    if (lineStyle == StyleWideLines)
        return std::max(WideLineWidth, 1);
    if (lineStyle == StyleExtraWideLines)
        return std::max(ExtraWideLineWidth, 1);
    return 1;
}
