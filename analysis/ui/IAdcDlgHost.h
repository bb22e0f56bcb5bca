#pragma once

#include <cstdint>

class CFFT;

// What the spectrum information dialog needs of the program: which channels are enabled, whether
// a capture is held, and the spectrum of a channel's displayed record. The main window implements
// it over the open board system, the math and the reference channels; tests give their own.
class IAdcDlgHost
{
public:
    virtual ~IAdcDlgHost() = default;
    // Whether the acquisition engine holds captured data.
    virtual bool HaveCapturedData() const = 0;
    // Whether channel number 0..79's settings block has its disabled flag clear.
    virtual bool IsChannelEnabled(int channel) const = 0;
    // The spectrum of channel number 0..79 for the record on display, computed where the view
    // has not done so, with the record's samples and sample rate; null when there is none (a
    // missing board or buffer, Pixfold data, a failed calculation).
    virtual const CFFT* ChannelSpectrum(int channel, std::uint32_t& samples, double& sampleRate) = 0;
};
