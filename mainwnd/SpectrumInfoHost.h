#pragma once

#include "analysis/ui/IAdcDlgHost.h"

class ICanvasHost;

// The spectrum information dialog's view of the program: the settings blocks, the display
// buffers and the boards' and reference channels' spectra through the canvas's host. Math
// channels answer no spectrum here yet (their spectra live inside the canvas).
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
    ICanvasHost& m_host;
    int m_record;
    bool m_spectrumView;
};
