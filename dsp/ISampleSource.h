#pragma once

#include <cstdint>

// What the spectrum reads of one board's capture buffer. The buffer itself keeps the byte layout the
// plugins read, so it gets this interface from a separate adapter object rather than as a base class.
class ISampleSource
{
public:
    virtual ~ISampleSource() = default;

    virtual int GetBitsPerSample() const = 0;
    // Container size of one code: 1 or 2 bytes, codes left-aligned in it.
    virtual int GetBytesPerSample() const = 0;
    virtual std::uint32_t GetSamplesPerRecord() const = 0;
    virtual int GetRecordCount() const = 0;
    virtual int GetChannelCount() const = 0;
    virtual bool IsChannelDisabled(int channel) const = 0;
    // Peak-to-peak input range of the channel in volts.
    virtual double GetChannelRangeVolts(int channel) const = 0;
    // The buffer holds on-board minimum/maximum display data instead of samples.
    virtual bool HasPixfoldData() const = 0;
    // New for every filled buffer: the spectrum caches by it.
    virtual std::uint32_t GetSequenceNumber() const = 0;
    virtual double GetMidScaleCode() const = 0;
    virtual double GetFullSpanCode() const = 0;
    // Left shift of a code inside its container: 8 x bytes - bits.
    virtual int GetCodeShift() const = 0;
    // Samples between consecutive samples of one channel.
    virtual int GetSampleStride() const = 0;
    // The longest span GetSamples returns at a time (samples per record unless file-backed).
    virtual std::uint32_t GetAvailableSamples() const = 0;
    // The first of count samples of the channel's record, one stride apart; null when the span
    // cannot be loaded. Valid until the next call.
    virtual const void* GetSamples(int record, int channel, std::uint32_t first, std::uint32_t count) = 0;
};
