/*
 * Measures a digitised sine from its bin powers. Analyze finds the strongest bin past the DC
 * leakage and takes it as the fundamental; the spur, harmonic, noise and phase-noise steps are all
 * placed relative to that bin, so their order matters. Results stay in the object as raw powers
 * and bin numbers, and the getters turn them into dB and Hz on demand. Until an Analyze succeeds,
 * the cleared zeros make the getters return false. Nothing is locked, so one object must not be
 * analysed and read from different threads at once.
 */
#include "dsp/SpectrumAnalysis.h"

#include "dsp/FFT.h"
#include "core/LogFile.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace {

// Takes a ratio of powers, hence the factor 10: a ratio of 100 gives 20 dB. Callers check that
// both powers are positive first.
double Db(double ratio)
{
    return 10 * std::log10(ratio);
}

} // namespace

CSpectrumAnalysis::CSpectrumAnalysis() = default;

CSpectrumAnalysis::~CSpectrumAnalysis() = default;

// Also runs on the failure paths of Analyze, so a failed run leaves neither older nor partial
// results behind.
void CSpectrumAnalysis::Clear()
{
    m_componentCount = 0;
    m_components = {};
    m_binWidth = 0;
    m_peakPower = 0;
    m_fullScalePower = 0;
    m_spurPower = 0;
    m_spurBin = 0;
    m_harmonicPower = 0;
    m_noisePower = 0;
    m_noiseBinCount = 0;
    m_phaseNoiseCount = 0;
    m_phaseNoise = {};
}

bool CSpectrumAnalysis::Analyze(const CFFT& spectrum, std::uint32_t samples, double sampleRate,
                                int dcLeakageBins, int fundamentalLeakageBins, int harmonicLeakageBins,
                                int maxHarmonicOrder, int phaseNoisePoints)
{
    return Analyze(spectrum.GetPowerTable(), spectrum.GetLengthLimit(), spectrum.GetReferencePower(), samples,
                   sampleRate, dcLeakageBins, fundamentalLeakageBins, harmonicLeakageBins, maxHarmonicOrder,
                   phaseNoisePoints);
}

bool CSpectrumAnalysis::Analyze(const double* power, int lengthLimit, double fullScale, std::uint32_t samples,
                                double sampleRate, int dcLeakageBins, int fundamentalLeakageBins,
                                int harmonicLeakageBins, int maxHarmonicOrder, int phaseNoisePoints)
{
    Clear();
    // Written as !(x > 0) so that a NaN is refused along with zero and negative values.
    if (!(fullScale > 0) || !power) {
        LogPrintf("[509] Invalid full-scale power = %.3g", fullScale);
        return false;
    }
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) {
        LogPrintf("Invalid sample rate %g", sampleRate);
        return false;
    }
    const int length = CFFT::TransformLength(samples, std::max(lengthLimit, 2));
    const int bins = length / 2;
    const int b = std::max(dcLeakageBins, 0);
    const int c = std::max(fundamentalLeakageBins, 0);
    const int d = std::max(harmonicLeakageBins, 0);
    const int orders = std::max(maxHarmonicOrder, 0);
    const double w = sampleRate / length;

    try {
        // One slot for the fundamental plus one per order. Orders start at 2, so the accepted
        // harmonics can't outgrow it.
        m_components.assign(std::size_t(orders) + 1, Component{0, 0, 0.0});
    } catch (const std::bad_alloc&) {
        LogPrintf("[499] Alloc array %d items failed.", orders + 1);
        Clear();
        return false;
    }

    // The strict comparison lets the lowest bin win a tie and ignores zero and NaN powers; a table
    // of zeros leaves o at -1 and fails below.
    int o = -1;
    double peak = 0;
    for (int k = b; k < bins; ++k) {
        if (power[k] > peak) {
            peak = power[k];
            o = k;
        }
    }
    if (o < 0) {
        LogPrintf("[510] Fundamental frequency bin not found");
        Clear();
        return false;
    }
    m_binWidth = w;
    m_fullScalePower = fullScale;
    m_peakPower = peak;
    const double f0 = o * w;

    // Adds the bins within half of centre, clipped to b .. bins - 1, so a window near either end
    // neither takes in DC leakage nor reads past the table.
    auto sum = [&](int centre, int half) {
        double s = 0;
        const int last = std::min(centre + half, bins - 1);
        for (int k = std::max(b, centre - half); k <= last; ++k) {
            s += power[k];
        }
        return s;
    };
    // Power here is the whole leakage window's sum, while m_peakPower is the single strongest bin.
    // The getters use both, so they aren't interchangeable.
    m_components[0] = {o, 1, sum(o, c)};
    m_componentCount = 1;

    // Only the fundamental's window is left out, so a harmonic can be the worst spur.
    for (int k = b; k < bins; ++k) {
        if ((k < o - c || k > o + c) && power[k] > m_spurPower) {
            m_spurPower = power[k];
            m_spurBin = k;
        }
    }

    // Harmonic orders by folded bin; only those bins can take a harmonic, visited in increasing order.
    std::vector<std::pair<int, int>> candidates; // (bin, order)
    for (int m = 2; m <= orders; ++m) {
        // Aliases the harmonic into 0 .. sampleRate / 2. With length 1024 and the fundamental in
        // bin 400, order 2 falls on 800 and mirrors to bin 224, and order 3 falls on 1200 and
        // wraps to bin 176.
        double f = std::fmod(m * f0, sampleRate);
        if (f > sampleRate / 2) {
            f = sampleRate - f;
        }
        const int bin = int(std::trunc(f / w + 0.5));
        // A harmonic folding exactly onto half the sample rate lands on bin == bins, one past the
        // table, and is dropped.
        if (bin >= b && bin < bins) {
            candidates.emplace_back(bin, m);
        }
    }
    // Candidates were added by rising order, and a stable sort keeps that within equal bins, so
    // the first of each run is the lowest order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto [l, m] = candidates[i];
        if (i > 0 && candidates[i - 1].first == l) {
            continue; // the lowest order folding onto a bin wins
        }
        // A harmonic centred inside the fundamental's window or an accepted harmonic's window is
        // skipped, as its power is already counted there.
        bool covered = std::abs(l - o) <= c;
        for (int j = 1; j < m_componentCount && !covered; ++j) {
            covered = std::abs(l - m_components[j].Bin) <= d;
        }
        if (covered) {
            continue;
        }
        const double p = sum(l, d);
        if (p <= 0) {
            continue;
        }
        // Insertion keeps the harmonics sorted by order although they arrive by bin; stopping at 1
        // keeps the fundamental in slot 0, which FundamentalPower relies on.
        int at = m_componentCount;
        while (at > 1 && m_components[at - 1].Order > m) {
            m_components[at] = m_components[at - 1];
            --at;
        }
        m_components[at] = {l, m, p};
        ++m_componentCount;
    }
    for (int j = 1; j < m_componentCount; ++j) {
        m_harmonicPower += m_components[j].Power;
    }

    // Noise: every bin outside all component windows; the windows merged in bin order.
    std::vector<std::pair<int, int>> windows;
    windows.reserve(std::size_t(m_componentCount));
    for (int j = 0; j < m_componentCount; ++j) {
        const int half = j == 0 ? c : d;
        windows.emplace_back(m_components[j].Bin - half, m_components[j].Bin + half);
    }
    // Windows may overlap, since only their centres are kept apart. Sorted by start, one sweep
    // handles them: 5..9 and 8..12 cover up to bin 12, and bin 13 is noise again unless another
    // window holds it.
    std::sort(windows.begin(), windows.end());
    std::size_t next = 0;
    int coveredTo = b - 1;
    for (int k = b; k < bins; ++k) {
        while (next < windows.size() && windows[next].first <= k) {
            coveredTo = std::max(coveredTo, windows[next].second);
            ++next;
        }
        if (k > coveredTo) {
            m_noisePower += power[k];
            ++m_noiseBinCount;
        }
    }

    if (phaseNoisePoints > 0) {
        try {
            m_phaseNoise.assign(std::size_t(phaseNoisePoints), PhaseNoisePoint{0, 0, 0.0});
        } catch (const std::bad_alloc&) {
            LogPrintf("[1599] Alloc array %d items failed.", phaseNoisePoints);
            Clear();
            return false;
        }
        m_phaseNoiseCount = phaseNoisePoints;
        // The first offset is the lowest power of ten in Hz that is not inside the fundamental's
        // leakage. With 100 Hz bins and c = 3 the limit is 300 Hz, so the points lie at 1 kHz, 10
        // kHz and so on, 10 and 100 bins away.
        double offset = 1;
        while (offset < c * w) {
            offset *= 10;
        }
        for (int i = 0; i < phaseNoisePoints; ++i, offset *= 10) {
            // Stays a double until the range check has passed, because the offset grows tenfold
            // per point and could overflow an int. Points beyond the table keep power 0, which
            // GetPhaseNoise reports as unavailable.
            const double k = std::trunc(offset / w + 0.5);
            if (o + k > 0 && o + k < bins) {
                m_phaseNoise[i] = {int(k), i, power[o + int(k)]};
            }
        }
    }
    return true;
}

double CSpectrumAnalysis::FundamentalPower() const
{
    return m_componentCount > 0 ? m_components[0].Power : 0.0;
}

// Index 0 is given as its peak bin against full scale, the harmonics as window sums against the
// fundamental's sum. The outputs are written only on success.
bool CSpectrumAnalysis::GetComponent(int index, int& order, double& frequency, double& level) const
{
    if (index < 0 || index >= m_componentCount) {
        return false;
    }
    const Component& comp = m_components[index];
    if (index == 0) {
        if (!(m_peakPower > 0) || !(m_fullScalePower > 0)) {
            return false;
        }
        level = Db(m_peakPower / m_fullScalePower);
    } else {
        if (!(comp.Power > 0) || !(FundamentalPower() > 0)) {
            return false;
        }
        level = Db(comp.Power / FundamentalPower());
    }
    order = comp.Order;
    frequency = comp.Bin * m_binWidth;
    return true;
}

bool CSpectrumAnalysis::GetMaxSpur(double& frequency, double& level) const
{
    if (!(m_peakPower > 0) || !(m_spurPower > 0)) {
        return false;
    }
    frequency = m_spurBin * m_binWidth;
    level = Db(m_spurPower / m_peakPower);
    return true;
}

// The spur level of GetMaxSpur with its sign turned. The spur is never above the peak, so the
// result is not negative.
bool CSpectrumAnalysis::GetSfdr(double& level) const
{
    if (m_componentCount < 1 || !(m_peakPower > 0) || !(m_spurPower > 0)) {
        return false;
    }
    level = -Db(m_spurPower / m_peakPower);
    return true;
}

bool CSpectrumAnalysis::GetThd(double& level) const
{
    const double p1 = FundamentalPower();
    if (m_componentCount < 1 || !(p1 > 0) || !(m_harmonicPower > 0)) {
        return false;
    }
    level = Db(m_harmonicPower / p1);
    return true;
}

bool CSpectrumAnalysis::GetSnr(double& level) const
{
    const double p1 = FundamentalPower();
    if (m_componentCount < 1 || !(m_noisePower > 0) || !(p1 > 0)) {
        return false;
    }
    level = Db(p1 / m_noisePower);
    return true;
}

// SNR plus the peak's distance from full scale: 60 dB measured with the peak 1 dB below full scale
// gives 61 dB.
bool CSpectrumAnalysis::GetSnrFs(double& level) const
{
    const double p1 = FundamentalPower();
    if (m_componentCount < 1 || !(m_noisePower > 0) || !(m_peakPower > 0) || !(m_fullScalePower > 0) ||
        !(p1 > 0)) {
        return false;
    }
    level = Db(p1 / m_noisePower) + Db(m_fullScalePower / m_peakPower);
    return true;
}

bool CSpectrumAnalysis::GetSinad(double& level) const
{
    const double p1 = FundamentalPower();
    if (m_componentCount < 1 || !(m_harmonicPower > 0) || !(p1 > 0)) {
        return false;
    }
    level = Db(p1 / (m_harmonicPower + m_noisePower));
    return true;
}

bool CSpectrumAnalysis::GetEnob(double& bits) const
{
    double sinad;
    if (!GetSinad(sinad)) {
        return false;
    }
    // The ideal quantiser relation, SINAD = 6.02 bits + 1.76 dB, solved for bits: 74 dB gives 12.0
    // bits.
    bits = (sinad - 1.76) / 6.02;
    return true;
}

// The average power per noise bin against full scale, so the level depends on the transform length
// as well as on the noise.
bool CSpectrumAnalysis::GetNoiseFloor(double& level) const
{
    if (m_componentCount < 1 || !(m_fullScalePower > 0) || m_noiseBinCount <= 0 || !(m_noisePower > 0)) {
        return false;
    }
    level = Db(m_noisePower / m_noiseBinCount / m_fullScalePower);
    return true;
}

bool CSpectrumAnalysis::GetPhaseNoise(int index, double& offset, double& level) const
{
    if (index < 0 || index >= m_phaseNoiseCount) {
        return false;
    }
    const PhaseNoisePoint& p = m_phaseNoise[index];
    const double p1 = FundamentalPower();
    if (!(p1 > 0) || !(p.Power > 0)) {
        return false;
    }
    offset = p.OffsetBins * m_binWidth;
    level = Db(p.Power / p1);
    return true;
}
