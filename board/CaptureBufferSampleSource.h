#pragma once

#include "dsp/ISampleSource.h"
#include "board/SampleReader.h"

class CCaptureBuffer;

// A capture buffer as the spectrum reads it: its header fields and the samples of one channel's
// record through CSampleReader, in memory or from the backing file.
class CCaptureBufferSampleSource : public ISampleSource
{
public:
    explicit CCaptureBufferSampleSource(CCaptureBuffer& buffer);

    int GetBitsPerSample() const override;
    int GetBytesPerSample() const override;
    std::uint32_t GetSamplesPerRecord() const override;
    int GetRecordCount() const override;
    int GetChannelCount() const override;
    bool IsChannelDisabled(int channel) const override;
    double GetChannelRangeVolts(int channel) const override;
    bool HasPixfoldData() const override;
    std::uint32_t GetSequenceNumber() const override;
    double GetMidScaleCode() const override;
    double GetFullSpanCode() const override;
    int GetCodeShift() const override;
    int GetSampleStride() const override;
    std::uint32_t GetAvailableSamples() const override;
    const void* GetSamples(int record, int channel, std::uint32_t first, std::uint32_t count) override;

private:
    CCaptureBuffer& m_buffer;
    CSampleReader m_reader;
};
