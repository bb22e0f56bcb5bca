/*
 * Hands out writable stretches of capture samples and puts changed ones back, with one calling
 * pattern for buffers in memory and buffers backed by a file. Open or OpenBytes fixes the range
 * and step that MaxRun, Span and Store work from, and a later call to either replaces them.
 * Callers then loop: Span clips the count and may fill the block, the caller edits, and Store
 * writes the edits out before the next Span reuses the block. SpanBytes and StoreBytes use no
 * opened range, but file-backed they work in the same sample block, so store a pending span first.
 */
#include "board/SampleWriter.h"

#include "board/CaptureBuffer.h"

#include <algorithm>

// A stride of 0 counts as 1, so the step is not 0 for lack of a stride. With stride 2 and 2-byte
// samples the step is 4 bytes.
CSampleWriter::CSampleWriter(CCaptureBuffer& buffer)
    : m_buffer(buffer), m_bytes(buffer.BytesPerSample),
      m_stride(buffer.SampleStride ? buffer.SampleStride : 1), m_step(m_stride * buffer.BytesPerSample),
      m_file(buffer.FileBacked != 0)
{
}

bool CSampleWriter::Open(int record, int channel, std::uint64_t first, std::uint64_t count,
                         int recordsPerGroup)
{
    m_record = record;
    m_channel = channel;
    m_recordsPerGroup = recordsPerGroup;
    m_first = first;
    m_end = first + count;
    m_base = m_block = nullptr;
    m_room = 0;
    m_bytesRun = false;
    // Worked out again because OpenBytes leaves a stride of 1 and a group width in these two
    // fields.
    m_stride = m_buffer.SampleStride ? m_buffer.SampleStride : 1;
    m_step = m_stride * m_bytes;
    if (m_bytes != 1 && m_bytes != 2)
        return false;
    if (m_file) {
        // LoadSamples hands out the block without reading when asked for no samples.
        m_block = m_buffer.LoadSamples(record, channel, 0, 0, recordsPerGroup);
        if (!m_block || !m_buffer.IsInSampleMemory(m_block, 0))
            return false;
        // What is left of the block behind the channel's first word: a block of 4096 bytes entered
        // at byte 2 leaves 4094.
        m_room = m_buffer.SampleBlockSize -
                 static_cast<std::uint64_t>(m_block - static_cast<const std::uint8_t*>(m_buffer.SampleBlock));
        // A range with samples needs room for at least one whole step, or Span could hand out
        // nothing.
        return count == 0 || MaxRun() != 0;
    }
    m_base = m_buffer.GetSamplePointer(record, channel, 0, recordsPerGroup);
    if (!m_base)
        return false;
    // The last sample needs only its own bytes: 3 samples of 2 bytes at step 4 span 10 bytes, not
    // 12. Testing for 0 first keeps count - 1 from wrapping.
    return count == 0 || m_buffer.IsInSampleMemory(m_base + first * m_step, (count - 1) * m_step + m_bytes);
}

bool CSampleWriter::OpenBytes(int record, int channel, std::uint64_t count, std::uint64_t width)
{
    m_record = record;
    m_channel = channel;
    m_recordsPerGroup = 0;
    m_first = 0;
    m_end = count;
    m_base = m_block = nullptr;
    m_bytesRun = true;
    m_stride = 1;
    m_step = width;
    if (m_file) {
        m_block = static_cast<std::uint8_t*>(m_buffer.SampleBlock);
        m_room = m_buffer.SampleBlockSize;
        m_offset = m_buffer.GetSampleOffset(record, channel, 0);
        return count * width == 0 || (m_block && MaxRun() != 0);
    }
    m_base = m_buffer.GetSamplePointer(record, channel, 0);
    return count * width == 0 || m_buffer.IsInSampleMemory(m_base, count * width);
}

std::uint64_t CSampleWriter::MaxRun() const
{
    if (!m_file)
        return m_end - m_first;
    // A run opened with width 0 has step 0, which must not reach the division below.
    if (m_step == 0)
        return m_end - m_first;
    // An available count of 0 is raised to 1, so the room decides whether one step fits. With 4096
    // bytes of room and step 4 the limit is 1024.
    return std::min<std::uint64_t>(std::max<std::uint32_t>(m_buffer.GetAvailableSamples(), 1),
                                   m_room / m_step);
}

std::uint8_t* CSampleWriter::Span(std::uint64_t at, std::uint64_t& count, bool keep)
{
    if (at < m_first || at >= m_end) {
        count = 0;
        return nullptr;
    }
    // With the range ending at 100, asking for 20 at 90 gives 10. The caller must go on with the
    // returned count.
    count = std::min(count, m_end - at);
    if (!m_file)
        return m_base + at * m_step;
    count = std::min(count, MaxRun());
    // Store finds a sample's place in the block relative to this position, so it belongs to the
    // latest span only.
    m_spanAt = at;
    if (m_bytesRun) {
        if (count != 0 && keep &&
            !m_buffer.ReadBackingFile(m_block, static_cast<std::size_t>(count * m_step),
                                      m_offset + at * m_step)) {
            count = 0;
            return nullptr;
        }
        return m_block;
    }
    // With a stride above 1, Store writes the words between the samples too, so they must hold the
    // file's present contents even when keep is not set.
    if (count != 0 && (keep || m_stride != 1) &&
        !m_buffer.LoadSamples(m_record, m_channel, static_cast<std::uint32_t>(at),
                              static_cast<std::uint32_t>(count), m_recordsPerGroup)) {
        count = 0;
        return nullptr;
    }
    return m_block;
}

bool CSampleWriter::Store(std::uint64_t at, std::uint64_t count)
{
    if (!m_file || count == 0)
        return true;
    // The subtraction below is unsigned and would wrap for a sample before the span.
    if (at < m_spanAt)
        return false;
    if (m_bytesRun)
        return m_buffer.WriteBackingFile(m_block + (at - m_spanAt) * m_step,
                                         static_cast<std::size_t>(count * m_step), m_offset + at * m_step);
    // For a span from 100 at step 4 with 2-byte samples, storing 5 samples at 110 takes 18 bytes
    // from byte 40 of the block.
    return m_buffer.WriteBackingFile(
        m_block + (at - m_spanAt) * m_step, static_cast<std::size_t>((count - 1) * m_step + m_bytes),
        m_buffer.GetSampleOffset(m_record, m_channel, static_cast<std::uint32_t>(at), m_recordsPerGroup));
}

std::uint8_t* CSampleWriter::SpanBytes(std::uint64_t offset, std::uint64_t bytes)
{
    auto* block = static_cast<std::uint8_t*>(m_buffer.SampleBlock);
    if (!block)
        return nullptr;
    if (m_file)
        return bytes <= m_buffer.SampleBlockSize ? block : nullptr;
    // The offset is checked before it is added, so the pointer handed on does not pass the end of
    // the block.
    if (offset > m_buffer.SampleBlockSize || !m_buffer.IsInSampleMemory(block + offset, bytes))
        return nullptr;
    return block + offset;
}

bool CSampleWriter::StoreBytes(std::uint64_t offset, std::uint64_t bytes)
{
    if (!m_file)
        return true;
    return m_buffer.WriteBackingFile(m_buffer.SampleBlock, static_cast<std::size_t>(bytes), offset);
}
