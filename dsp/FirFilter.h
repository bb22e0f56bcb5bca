#pragma once

#include <cstddef>
#include <cstdint>

// Linear-phase FIR filter designed by the windowed-sinc method, kept as double taps and as 16-bit
// taps scaled for the boards' FPGA filters. Frequencies are a cut-off and a rate in one unit.
class CFirFilter
{
public:
    enum : int
    {
        LowPass = 0,
        HighPass = 1,
        BandPass = 2,
        BandStop = 3,
    };
    // Window ids of Create; the settings' id 5 (Kaiser) selects CreateKaiser.
    enum : int
    {
        WindowRectangular = 0,
        WindowBartlett = 1,
        WindowHanning = 2,
        WindowHamming = 3,
        WindowBlackman = 4,
        WindowKaiser = 5,
    };

    CFirFilter();
    ~CFirFilter();
    CFirFilter(const CFirFilter&) = delete;
    CFirFilter& operator=(const CFirFilter&) = delete;

    // Low and high pass use cutoff1 only; band pass and band stop run from cutoff1 to cutoff2.
    bool Create(int type, int length, double cutoff1, double cutoff2, double sampleRate, int windowId);
    // Length and Kaiser beta from the stop-band ripple (percent) and the transition width.
    bool CreateKaiser(int type, double cutoff1, double cutoff2, double ripplePercent, double transitionWidth,
                      double sampleRate);
    // Scales the taps so that the largest magnitude becomes 32767.
    bool Normalize16();
    void Free();

    int GetTapCount() const { return m_tapCount; }
    const double* GetTaps() const { return m_taps; }
    // Null until Normalize16 ran on the current design.
    const std::int16_t* GetTaps16() const { return m_taps16; }
    bool IsInUse() const { return m_inUse != 0; }
    void SetInUse(bool inUse) { m_inUse = inUse ? 1 : 0; }

    // Filters count codes in their 1- or 2-byte containers (unshifted, stride samples apart) in place:
    // code j becomes trunc(sum_k (x[j + k] - c) h[k] + c), c = 127.5 or 32767.5, for j < count - taps,
    // limited to the container's range. Returns how many codes were replaced; the rest stay as they are.
    std::size_t FilterCodes(void* codes, int bytesPerSample, std::size_t count, std::ptrdiff_t stride) const;

    // Kaiser design figures, exposed for the filter dialog and tests.
    static int KaiserLength(int type, double ripplePercent, double transitionWidth, double sampleRate);
    static double KaiserBeta(double ripplePercent);

private:
    static double* IdealLowHigh(int type, int length, double f);
    static double* IdealBand(int type, int length, double f1, double f2);
    static double* Ideal(int type, int length, double cutoff1, double cutoff2, double sampleRate);
    void Adopt(double* taps, int length);

    int m_tapCount = 0;
    double* m_taps = nullptr;
    std::int16_t* m_taps16 = nullptr;
    int m_inUse = 0;
};
