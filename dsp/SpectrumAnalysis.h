#pragma once

#include <cstdint>
#include <vector>

class CFFT;

// Dynamic performance of a digitised sine from a spectrum's power table: the fundamental, its
// harmonics folded into the first Nyquist zone, the worst spur, the noise and phase-noise points.
// Reads the spectrum as it stands and never changes it.
class CSpectrumAnalysis
{
public:
    struct Component
    {
        int Bin;
        int Order;
        double Power;
    };
    struct PhaseNoisePoint
    {
        int OffsetBins;
        int Index;
        double Power;
    };

    CSpectrumAnalysis();
    ~CSpectrumAnalysis();

    void Clear();
    // samples = the record's samples per record, sampleRate in Hz; leakage half-widths in bins.
    // phaseNoisePoints <= 0 computes no phase noise.
    bool Analyze(const CFFT& spectrum, std::uint32_t samples, double sampleRate, int dcLeakageBins,
                 int fundamentalLeakageBins, int harmonicLeakageBins, int maxHarmonicOrder,
                 int phaseNoisePoints);
    // The same on a bare power table of at least lengthLimit / 2 bins (a spectrum's length limit and
    // full-scale reference power).
    bool Analyze(const double* powerTable, int lengthLimit, double fullScalePower, std::uint32_t samples,
                 double sampleRate, int dcLeakageBins, int fundamentalLeakageBins, int harmonicLeakageBins,
                 int maxHarmonicOrder, int phaseNoisePoints);

    // Each getter returns false when its value is not available.
    bool GetComponent(int index, int& order, double& frequency, double& level) const;
    bool GetMaxSpur(double& frequency, double& level) const;
    bool GetSfdr(double& level) const;
    bool GetThd(double& level) const;
    bool GetSnr(double& level) const;
    bool GetSnrFs(double& level) const;
    bool GetSinad(double& level) const;
    bool GetEnob(double& bits) const;
    bool GetNoiseFloor(double& level) const;
    bool GetPhaseNoise(int index, double& offset, double& level) const;

    int GetComponentCount() const { return m_componentCount; }
    int GetPhaseNoiseCount() const { return m_phaseNoiseCount; }
    double GetBinWidth() const { return m_binWidth; }
    double GetNoisePower() const { return m_noisePower; }
    int GetNoiseBinCount() const { return m_noiseBinCount; }
    double GetHarmonicPower() const { return m_harmonicPower; }

private:
    double FundamentalPower() const;

    int m_componentCount = 0;
    std::vector<Component> m_components;
    double m_binWidth = 0;
    double m_peakPower = 0;
    double m_fullScalePower = 0;
    double m_spurPower = 0;
    int m_spurBin = 0;
    double m_harmonicPower = 0;
    double m_noisePower = 0;
    int m_noiseBinCount = 0;
    int m_phaseNoiseCount = 0;
    std::vector<PhaseNoisePoint> m_phaseNoise;
};
