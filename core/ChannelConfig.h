#pragma once

#include "platform/ColorRef.h"

#include <cstdint>
#include <string>

// The settings of one input channel; also the leading part of the math and reference records.
// Fields bear the names of their settings-file keys. The initial values are those of a
// hardware channel; CConfig::SetChannelDefaults gives a record its place-dependent values.
class CChannelConfig
{
public:
    bool Disabled = false;
    std::int32_t BoardIndex = 0;   // -1 for math and reference records
    std::int32_t ChannelIndex = 0; // within the board, or within the math or reference set
    std::int32_t GlobalIndex = 0;  // trace number: 0..63 input, 64..71 math, 72..79 reference
    std::int32_t VoltsPerDivListItem = 7;
    double VoltsPerDivision = 0.5;
    std::int32_t VerticalPos = 200; // pixels
    std::int32_t SpectrumViewVerticalPos = 200;
    std::int32_t MeterViewVerticalPos = 200;
    std::int32_t DbPerDivListItem = 3;
    double DbPerDivision = 100.0;
    double VerticalPosFraction = 0.5;
    double SpectrumViewVerticalPosFraction = 0.5;
    double MeterViewVerticalPosFraction = 0.5;
    std::int32_t InputRangeId = 12; // kvx::input_range_t, +/-4 V
    bool SetRangeFromScale = true;
    std::int32_t CouplingListItem = 0;
    std::int32_t Impedance = 2; // kvx::impedance_t, 50 ohm
    std::int32_t BandwidthListItem = 0;
    std::int32_t LineStyle = 1;
    platform::COLORREF Color = 0;
    bool ShowCursors = false;
    double CursorOffsetsFraction[2] = {-0.1, 0.1};
    std::string Label;
    double ProbeAttenuation = 1.0;
    std::int32_t FFTWindowListItem = 5;
    std::int32_t FFTWindowId = 4;
    std::int32_t FFTReferenceListItem = 0;
    std::int32_t FFTReferenceId = 0;
    std::int32_t FFTMaxEntries = 8192;
    std::int32_t RecordsToAverage = 1;
    std::int32_t SimFunction = 0;
    double SimAmplitudeVolts = 1.0;
    std::int32_t SimAmplitudeUnits = 3;
    double SimOffsetVolts = 0.0;
    std::int32_t SimOffsetUnits = 3;
    double SimFrequencyHz = 1e6;
    std::int32_t SimFrequencyUnits = 5;
    double SimPeriodSeconds = 1e-6;
    double SimNoiseVolts = 0.01;
    std::int32_t SimNoiseUnits = 3;
    double SimDutyCyclePercent = 50.0;
    bool SimEnableModulation = false;
    std::int32_t SimModulationFunction = 0;
    double SimModulationFrequencyHz = 1.0;
    double SimModulationPeriodSeconds = 1.0;
    std::int32_t SimModulationFrequencyUnits = 4;
    double SimModulationPercent = 50.0;
    // Working values without keys: volts taken off the amplitude by the amplitude modulation,
    // and the pulse the simulated calibrator asks for (seconds; polarity 1 = inverted).
    double SimModulationOffsetVolts = 0.0;
    std::int32_t SimModulationType = 0;
    double SimPulseWidthSeconds = 0.0;
    std::int32_t SimPulsePolarity = 0;
    double VerticalOffset_volts = 0.0;
    double VerticalOffset_db = 0.0;
    bool FilterDisabled = true;
    std::int32_t FilterMode = 0;
    std::int32_t FilterType = 0;
    std::int32_t FilterWindow = 3;
    std::int32_t FilterLength = 37;
    double TransFreq1_percentFs = 10.0;
    double TransFreq2_percentFs = 20.0;
    double TransWidth_percentFs = 1.0;
    double Ripple_percent = 1.0;
    std::int32_t FilterFlag = 1;
};
