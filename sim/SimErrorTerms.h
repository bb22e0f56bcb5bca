#pragma once

// Known errors of the simulated instruments, for tests that check a measurement against the
// truth: the simulated calibrator's outputs take the amplitude factor and the level offset, and
// with noise off neither the calibrator nor the boards add any. Zero terms (the default) add
// no error. Set only by tests, between runs; read by the calibrator and the capture threads.
class CSimErrorTerms
{
public:
    double amplitudeFactor = 1.0;
    double levelOffsetVolts = 0.0;
    bool noise = true;
};

void SetSimErrorTerms(const CSimErrorTerms& terms);
CSimErrorTerms GetSimErrorTerms();
