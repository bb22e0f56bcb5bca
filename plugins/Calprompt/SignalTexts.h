#pragma once

#include <cstdint>
#include <string>

namespace calprompt {

// A value with its SI prefix from G down to p and the unit, "%.4lg": 1e6 "Hz" gives "1 MHz",
// -0.0125 "V" gives "-12.5 mV". Magnitudes of 1e12 and more stay in G; 1e-12 and less print
// as 0 without a prefix. plus puts "+" before a positive value. UTF-8 (the micro sign).
std::string FormatSiValue(double value, const char* unit, bool plus = false);

// "Sine", "Square", "Ramp", "Triangle", else "Unknown function Id %d".
std::string WaveformName(std::int32_t waveform);

// The operator's texts of the signal prompts (UTF-8).
std::string WaveformPromptText(std::int32_t waveform, double frequency, double amplitude, double offset,
                               bool highImpedance);
std::string DcPromptText(double level, bool highImpedance);

} // namespace calprompt
