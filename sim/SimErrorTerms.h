#pragma once

// Known errors of the simulated instruments, for tests that check a measurement against the
// truth: every channel of the simulated boards takes the amplitude factor and the level offset
// in its synthesis (the simulated calibrator sends nominal values), with noise off neither the
// calibrator nor the boards add any, and the power sensor reads with an error of its own. Zero
// terms (the default) add no error. Set only by tests, between runs; read by the calibrator and
// once per transfer by the capture threads.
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
};

void SetSimErrorTerms(const CSimErrorTerms& terms);
CSimErrorTerms GetSimErrorTerms();
