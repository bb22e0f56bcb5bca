#pragma once

#include "platform/ColorRef.h"

#include <cstdint>

class CConfig;

// What the waveform display reads of one display channel (board channel, math or reference).
struct CDisplayChannelSettings
{
    bool Disabled = true;
    platform::COLORREF Color = 0xFFFFFF;
    std::int32_t LineStyle = 1;
    double VoltsPerDivision = 0.5;
    double DbPerDivision = 10.0;
    double VerticalOffset_volts = 0.0;
    double VerticalOffset_db = 0.0;
    double ProbeAttenuation = 1.0;
    std::int32_t InputRangeId = 0;
    bool ShowCursors = false;
    double VerticalPosFraction[3] = {0.5, 0.5, 0.5}; // scope, spectrum, meter
    double CursorOffsetsFraction[2] = {-0.1, 0.1};
    std::int32_t MathOperationId = 0; // math channels only
};

// What a math channel's drawing reads of its settings block besides the channel fields.
struct CDisplayMathSettings
{
    std::int32_t OperationId = 0; // 0 add, 1 subtract, 2 multiply, 4 histogram, 5 and 6 digital bits
    std::int32_t Term1Id = 0;     // X: system channel number
    std::int32_t Term2Id = 1;     // Y
    std::int32_t HistogramNumBins = 500;
    std::int32_t HistogramEventId = 0;
    double HistogramLowLevelPercent = 10.0;
    double HistogramMidLevelPercent = 50.0;
    double HistogramHighLevelPercent = 90.0;
    // The spectrum of the result (the channel's CFFT reads a copy of these).
    std::int32_t FFTWindowId = 4;
    std::int32_t FFTReferenceId = 0;
    std::int32_t FFTMaxEntries = 8192;
    std::int32_t FFTRecordsToAverage = 1;
};

// The display settings as one frame sees them. The UI thread takes a copy of CConfig's values
// whenever a setting changes and hands it to the worker that draws, which never reads CConfig.
class CDisplaySettings
{
public:
    static constexpr int kChannelCount = 80;
    static constexpr int kFirstMath = 64;
    static constexpr int kFirstReference = 72;

    enum LineStyleId : std::int32_t
    {
        StylePoints = 0,
        StyleLines = 1,
        StyleLinesWithMarkers = 2,
        StyleWideLines = 3,
        StyleExtraWideLines = 4,
        StyleMarkers = 5,
    };

    static CDisplaySettings FromConfig(const CConfig& config);

    // The view mode as the frame pipeline reads it: 1 spectrum, 2 meter, anything else scope.
    int View() const { return ViewMode == 1 || ViewMode == 2 ? ViewMode : 0; }
    platform::COLORREF CursorColor() const { return CursorColors[View()]; }
    // Pen width of a trace style: the wide styles use the configured widths, the others 1.
    int PenWidth(int lineStyle) const;

    CDisplayChannelSettings Channels[kChannelCount];
    CDisplayMathSettings Math[kFirstReference - kFirstMath];

    std::int32_t ViewMode = 0;
    platform::COLORREF BackgroundColors[3] = {0, 0, 0};
    platform::COLORREF GraticuleColors[3] = {0x808080, 0x808080, 0x808080};
    platform::COLORREF CursorColors[3] = {0xFFFF00, 0xFFFF00, 0xFFFF00};
    std::int32_t GraticuleStyles[3] = {0, 0, 0};
    double ExpansionPosFractions[3] = {0.5, 0.5, 0.5};
    std::int32_t DisplayStyle = 0;
    std::uint32_t PersistTime_ms = 1000;
    bool PersistForever = false;
    bool ShowFPS = false;
    bool ShowCursors = false;
    std::int32_t CursorLineStyle = 0;
    double CursorOffsetsPercent[2] = {25.0, 75.0};
    bool ShowTooltipInSamples = false;
    std::int32_t MeterType = 2;
    std::uint32_t MeterUpdateTime_ms = 1000;
    bool DetectSignalOutOfRange = false;
    bool EnablePixfoldEmulator = true;
    std::int32_t MinSamplesForPixfoldEmulation = 1000;
    bool EnableSincInterpolation = false;
    std::int32_t InterpolationFilterTapCount = 8;
    bool InterpolateTriggerPosition = false;
    std::int32_t MarkerHalfSize = 2;
    std::int32_t WideLineWidth = 3;
    std::int32_t ExtraWideLineWidth = 5;
    platform::COLORREF WarningColor = 0x0000FF;
    double SecondsPerDivision = 5e-7;
    double HertzPerDivision = 1e6;
    std::int32_t MathChannelCount = 0;
    std::int32_t ReferenceChannelCount = 0;
    char FirstMathLetter = 'A';
    char FirstReferenceLetter = 'R';
    bool EnablePlugins = false;
    bool UseSimulator = true;
    std::int32_t SystemId = 1;
    std::int32_t BoardId = 1;
    std::int32_t BoardCount = 1;
    std::int32_t ChannelsPerBoard = 2;
    std::int32_t ChannelCount = 2; // board display channels
    double SampleRateHz = 1e9;
    std::uint32_t SamplesPerRecord = 8192;
    std::int32_t PreTriggerSamples = 0;
    std::uint32_t TrigDelaySamples = 0;
    std::int32_t ClockSourceId = 1;
    bool FullScreen = false;
};
