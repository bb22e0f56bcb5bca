/*
 * Turns signal settings into the text the operator reads. The two prompt functions put each
 * quantity through FormatSiValue and the output load through ImpedanceText, so units and rounding
 * look alike in both prompts. The functions keep no state.
 */
#include "plugins/Calprompt/SignalTexts.h"

#include "platform/Format.h"

namespace calprompt {

namespace {

const char* ImpedanceText(bool highImpedance)
{
    return highImpedance ? "1M \u03A9" : "50 \u03A9";
}

} // namespace

std::string FormatSiValue(double value, const char* unit, bool plus)
{
    const char* sign = "";
    // The sign is split off first so that the prefix search compares magnitudes.
    double x = value;
    if (x > 0 && plus) {
        sign = "+";
    } else if (x < 0) {
        sign = "-";
        x = -x;
    }
    struct Prefix
    {
        double from;
        const char* text;
        double divisor;
    };
    // Must stay in descending order: the search takes the first threshold reached, which is the
    // largest fitting prefix. 2500000 passes over 1e9, meets 1e6 and shows as 2.5 with "M".
    static constexpr Prefix kPrefixes[] = {{1e9, "G", 1e9},  {1e6, "M", 1e6},   {1e3, "K", 1e3},
                                           {1.0, "", 1.0},   {1e-3, "m", 1e-3}, {1e-6, "\u00B5", 1e-6},
                                           {1e-9, "n", 1e-9}};
    const char* prefix = "";
    double shown = 0.0;
    bool found = false;
    for (const Prefix& p : kPrefixes) {
        if (x >= p.from) {
            prefix = p.text;
            shown = x / p.divisor;
            found = true;
            break;
        }
    }
    if (!found && x > 1e-12) {
        prefix = "p";
        shown = x / 1e-12;
    }
    // Rounding to four digits comes after the prefix is chosen, so 999999 Hz prints as "1000 KHz"
    // and not as "1 MHz".
    return platform::Format("%s%.4lg %s%s", sign, shown, prefix, unit);
}

std::string WaveformName(std::int32_t waveform)
{
    switch (waveform) {
    case 0:
        return "Sine";
    case 1:
        return "Square";
    case 2:
        return "Ramp";
    case 3:
        return "Triangle";
    default:
        // An unknown number still yields a usable line, 7 giving "Unknown function Id 7".
        return platform::Format("Unknown function Id %d", waveform);
    }
}

std::string WaveformPromptText(std::int32_t waveform, double frequency, double amplitude, double offset,
                               bool highImpedance)
{
    // Peak-to-peak divided by twice the square root of 2 is the RMS value of a sine: 1 Vpp shows
    // as 353.6 mVrms.
    return platform::Format(
        "Please generate the following signal:\nFunction: %s\nFrequency: %s\nAmplitude: %s (%s)\nOffset: %s\n"
        "Impedance: %s",
        WaveformName(waveform), FormatSiValue(frequency, "Hz"), FormatSiValue(amplitude, "Vpp"),
        FormatSiValue(amplitude / 2.8284271247461903, "Vrms"), FormatSiValue(offset, "V"),
        ImpedanceText(highImpedance));
}

std::string DcPromptText(double level, bool highImpedance)
{
    return platform::Format("Please generate the following DC voltage:\nOffset: %s\nImpedance: %s",
                            FormatSiValue(level, "V"), ImpedanceText(highImpedance));
}

} // namespace calprompt
