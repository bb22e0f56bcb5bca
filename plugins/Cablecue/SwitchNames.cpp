/*
 * Turns the numeric ids of a switch path into the words the operator reads. Both functions check
 * the id against the known range before using it as a table index, and answer with a fixed text
 * otherwise, so they can be called with unchecked ids.
 */
#include "plugins/Cablecue/SwitchNames.h"

#include <iterator>

namespace cablecue {

namespace {

// The position is the id minus one, so the order matters: a name inserted in the middle would
// rename each source after it.
const char* const kSources[] = {
    "calibrator output",
    "filter box output",
    "waveform generator channel 1",
    "waveform generator channel 2",
    "high frequency generator positive output",
    "high frequency generator negative output",
    "10 MHz reference signal",
    "spare clock signal",
    "spare signal",
    "calibrator sync output",
    "high frequency generator sync output",
    "waveform generator sync output",
    "spare trigger signal",
    "spare 1",
    "spare 2",
    "spare 3",
    "aux 1 spare 1",
    "aux 1 spare 2",
    "aux 1 spare 3",
    "aux 1 spare 4",
    "aux 2 spare 1",
    "aux 2 spare 2",
    "aux 2 spare 3",
    "aux 2 spare 4",
    "high signal to noise ratio high frequency generator output",
};

// Outputs 17 and up; 1-16 are the numbered board channels.
const char* const kDestinations[] = {
    "board channel A",
    "board channel B",
    "board channel C",
    "board channel D",
    "oscilloscope channel 1",
    "oscilloscope channel 2",
    "oscilloscope channel 3",
    "oscilloscope channel 4",
    "board external clock",
    "board trigger input",
    "board AUX 1",
    "board AUX 2",
    "filter out spare 1",
    "filter out spare 2",
    "wavegen 1 spare 1",
    "wavegen 2 spare 1",
    "wavegen 2 spare 2",
    "wavegen 2 spare 3",
    "HFG pulse positive spare 1",
    "HFG pulse positive spare 2",
    "HFG pulse positive spare 3",
    "HFG pulse negative spare 1",
    "HFG pulse negative spare 2",
    "HFG pulse negative spare 3",
};
// The range checks below follow the table sizes, so a lost or added row would shift the accepted
// ids unnoticed; this stops the build instead.
static_assert(std::size(kSources) == 25 && std::size(kDestinations) == 24);

} // namespace

std::string SourceName(std::int32_t input)
{
    if (input >= 1 && input <= static_cast<std::int32_t>(std::size(kSources)))
        return kSources[input - 1];
    return "unrecognized input";
}

std::string DestinationName(std::int32_t output)
{
    if (output >= 1 && output <= 16)
        return "board channel " + std::to_string(output);
    // Output 17 gives index 0, "board channel A", and output 40 gives index 23, "HFG pulse
    // negative spare 3"; 41 falls through.
    if (output >= 17 && output < 17 + static_cast<std::int32_t>(std::size(kDestinations)))
        return kDestinations[output - 17];
    return "Unrecognized output";
}

} // namespace cablecue
