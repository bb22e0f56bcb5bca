/*
 * Presents a capture buffer through the sample source interface. The header queries read the
 * buffer's fields at the moment of the call, so nothing is cached here and the buffer must outlive
 * this object. Channel queries pass through the channel count, which is 0 without a channel table,
 * so no index reaches a table that is absent. Sample requests reopen the one reader the object
 * holds.
 */
#include "board/CaptureBufferSampleSource.h"

#include "board/CaptureBuffer.h"

#include <algorithm>

CCaptureBufferSampleSource::CCaptureBufferSampleSource(CCaptureBuffer& buffer)
    : m_buffer(buffer), m_reader(buffer)
{
}

int CCaptureBufferSampleSource::GetBitsPerSample() const
{
    return static_cast<int>(m_buffer.BitsPerSample);
}

int CCaptureBufferSampleSource::GetBytesPerSample() const
{
    return static_cast<int>(m_buffer.BytesPerSample);
}

std::uint32_t CCaptureBufferSampleSource::GetSamplesPerRecord() const
{
    return m_buffer.SamplesPerRecord;
}

int CCaptureBufferSampleSource::GetRecordCount() const
{
    return static_cast<int>(m_buffer.RecordsPerCapture);
}

int CCaptureBufferSampleSource::GetChannelCount() const
{
    return m_buffer.Channels ? m_buffer.ChannelCount : 0;
}

bool CCaptureBufferSampleSource::IsChannelDisabled(int channel) const
{
    // The range checks come first so that Channels is indexed only with a valid channel; an index
    // out of range counts as disabled.
    return channel < 0 || channel >= GetChannelCount() || m_buffer.Channels[channel].Disabled != 0;
}

double CCaptureBufferSampleSource::GetChannelRangeVolts(int channel) const
{
    return IsChannelDisabled(channel) ? 0.0 : m_buffer.Channels[channel].PeakToPeakInputRangeVolts;
}

bool CCaptureBufferSampleSource::HasPixfoldData() const
{
    return m_buffer.PixfoldPresent != 0;
}

std::uint32_t CCaptureBufferSampleSource::GetSequenceNumber() const
{
    return m_buffer.SequenceNumber;
}

double CCaptureBufferSampleSource::GetMidScaleCode() const
{
    return m_buffer.MidScaleCode;
}

double CCaptureBufferSampleSource::GetFullSpanCode() const
{
    return m_buffer.FullScaleCode;
}

int CCaptureBufferSampleSource::GetCodeShift() const
{
    return static_cast<int>(m_buffer.CodeShift);
}

int CCaptureBufferSampleSource::GetSampleStride() const
{
    return static_cast<int>(std::max<std::uint32_t>(m_buffer.SampleStride, 1));
}

std::uint32_t CCaptureBufferSampleSource::GetAvailableSamples() const
{
    return m_buffer.GetAvailableSamples();
}

const void* CCaptureBufferSampleSource::GetSamples(int record, int channel, std::uint32_t first,
                                                   std::uint32_t count)
{
    if (count == 0 || !m_reader.Open(record, channel, first, count))
        return nullptr;
    std::uint64_t n = count;
    const std::uint8_t* p = m_reader.Forward(first, n);
    // A shortened run is refused: the caller gets all count samples in one run or null.
    return p && n == count ? p : nullptr;
}
