#pragma once

#include "dsp/FFT.h"
#include "dsp/FftSettings.h"
#include "analysis/ui/IAdcDlgHost.h"

class ICanvasHost;

// The spectrum information dialog's view of the program: the settings blocks, the display
// buffers and the boards' and reference channels' spectra through the canvas's host. A math
// channel's spectrum is computed here from its operands' displayed record, with its settings.
class CSpectrumInfoHost : public IAdcDlgHost
{
public:
    // record: the record on display; spectrumView: the view has computed the spectra already.
    CSpectrumInfoHost(ICanvasHost& host, int record, bool spectrumView)
        : m_host(host), m_record(record), m_spectrumView(spectrumView)
    {
    }

    bool HaveCapturedData() const override;
    bool IsChannelEnabled(int channel) const override;
    const CFFT* ChannelSpectrum(int channel, std::uint32_t& samples, double& sampleRate) override;

private:
    const CFFT* MathSpectrum(int index, std::uint32_t& samples, double& sampleRate);

    ICanvasHost& m_host;
    int m_record;
    bool m_spectrumView;
    FftSettings m_mathFftSettings;
    CFFT m_mathFft;
};
