#pragma once

#include <cstdint>
#include <functional>

class CSimCalConfig;

// The built-in simulated calibrator: an entry with the calibrator plugin contract's signature
// (kvx/CalibratorPlugin.h) whose outputs rewrite the simulated signals of the
// first board's channels instead of driving a cable. Called on the calibration worker (and the
// UI thread for CALIBRATOR_CONFIGURE); no exception leaves it.
//
// The switch offers the connectors the calibration routes use: inputs 1 (calibrator output),
// 2 (filter box output), 3 (generator channel 1), 7 (10 MHz reference), 10 (calibrator sync);
// outputs 1-16 and 17-20 (the first board's channels id - 1 and id - 17, only those it has),
// 25 (external clock), 26 (trigger input), 27 (AUX 1). A path from input 1 or 2 to a channel
// connector drives that channel; the filters pass the simulated signal unchanged.
std::int32_t SimCalibratorPlugin(std::uint32_t command, void* record);

// Writes the calibrator's signal into the channel behind the first driving path and publishes
// the first board's snapshot; nothing without such a path.
void SimCalApplyOutputs();

// The signal the calibrator was last told to give (square, sine, DC: amplitude 0), in volts.
struct SimCalSignal
{
    std::int32_t waveform = 0;
    double amplitude = 0.0; // peak to peak
    double offset = 0.0;
    double frequency = 0.0;
};
SimCalSignal SimCalLastSignal();

// Shows the configuration dialog for CALIBRATOR_CONFIGURE: true when the user accepted the
// (possibly changed) options. The UI installs it; without one the command changes nothing.
void SetSimCalibratorConfigureDialog(std::function<bool(CSimCalConfig&)> dialog);
