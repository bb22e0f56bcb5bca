#pragma once

// Known errors of the simulated instruments, for tests that check a measurement against the
// truth: every channel of the simulated boards takes the amplitude factor and the level offset
// in its synthesis (the simulated calibrator sends nominal values), the calibrator's signal takes
// the frequency factor, with noise off neither the calibrator nor the boards add any, and the
// power sensor reads with an error of its own. With the AUX cable the calibrator's voltmeter and
// DC source are wired to the first board's AUX connector; a leak ratio puts a scaled copy of the
// driven channel's signal into the board's other channels. Zero terms (the default) add no error.
// Set only by tests, between runs; read by the calibrator and once per transfer by the capture
// threads.
class CSimErrorTerms
{
public:
    double amplitudeFactor = 1.0;
    double levelOffsetVolts = 0.0;
    bool noise = true;
    // With powerReading the simulated power sensor reads the last sine's power into 50 ohm
    // (its Vrms squared / 50) times 10^(g / 10), g = powerErrorDb from powerErrorFromHz up and
    // 0 dB below; without it the sensor reads 0 W.
    bool powerReading = false;
    double powerErrorDb = 0.0;
    double powerErrorFromHz = 0.0;
    double frequencyFactor = 1.0;
    // A path from the calibrator's output to AUX 1: the voltmeter reads 3.3 V x the board's
    // AUX output level + auxErrorVolts, and a DC level of 1.4 V or more drives its input high.
    bool auxCable = false;
    double auxErrorVolts = 0.0;
    // Cross-talk: the channel the calibrator drives leaks leakRatio times its signal into every
    // other channel of the first board (which then carry nothing else).
    double leakRatio = 0.0;
    // The calibrator's load readings: its own answers (50 ohm, or 1 Mohm at high impedance;
    // 55 pF below input range 11, else 35 pF) times these factors. Without loadReadings it
    // refuses to prepare either reading; with loadOutOfRange it flags every reading.
    double impedanceFactor = 1.0;
    double capacitanceFactor = 1.0;
    bool loadReadings = true;
    bool loadOutOfRange = false;
};

void SetSimErrorTerms(const CSimErrorTerms& terms);
CSimErrorTerms GetSimErrorTerms();
