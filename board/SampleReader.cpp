/*
 * Reads one channel's samples through spans that come straight from memory or from a window loaded
 * from the backing file. Open or OpenGroups sets the range and must succeed first. Forward and
 * Backward then clip a request and, for a file, call Load when the position lies outside the
 * current window. Read and ReadBackward repeat those calls until the run is complete, widening the
 * stored words to 16 bits. ReadBytes and ByteRun work on block offsets instead and need no opened
 * range.
 */
#include "board/SampleReader.h"

#include "board/CaptureBuffer.h"
#include "platform/VectorLoop.h"

#include <algorithm>
#include <cstring>

namespace {

template <class W>
KORVEL_VECTOR_LOOP void CopyWords(const std::uint8_t* data, std::uint64_t n, std::uint64_t stride,
                                  std::uint16_t* out)
{
    const W* p = reinterpret_cast<const W*>(data);
    // Adjacent samples get a loop of their own, free of the index multiplication.
    if (stride == 1) {
        for (std::uint64_t i = 0; i < n; ++i)
            out[i] = p[i];
    } else {
        for (std::uint64_t i = 0; i < n; ++i)
            out[i] = p[i * stride];
    }
}

// out[j] = word of sample n - 1 - j of the span.
template <class W>
KORVEL_VECTOR_LOOP void CopyWordsReversed(const std::uint8_t* data, std::uint64_t n, std::uint64_t stride,
                                          std::uint16_t* out)
{
    const W* p = reinterpret_cast<const W*>(data);
    // The pointer is to the lowest sample, as Backward returns it. With n = 3 and stride 2 the
    // words come from p[4], p[2], p[0].
    for (std::uint64_t j = 0; j < n; ++j)
        out[j] = p[(n - 1 - j) * stride];
}

} // namespace

// Sample size and file mode are taken once, here; Open refreshes just the stride and step. The
// buffer is held by reference and must outlive the reader.
CSampleReader::CSampleReader(CCaptureBuffer& buffer)
    : m_buffer(buffer), m_bytes(buffer.BytesPerSample), m_stride(buffer.SampleStride),
      m_step(static_cast<std::uint64_t>(buffer.SampleStride) * buffer.BytesPerSample),
      m_file(buffer.FileBacked != 0)
{
}

bool CSampleReader::Open(int record, int channel, std::uint64_t first, std::uint64_t count,
                         int recordsPerGroup)
{
    m_record = record;
    m_channel = channel;
    m_recordsPerGroup = recordsPerGroup;
    m_first = first;
    m_end = first + count;
    // Forgets the old window, which may hold another record or channel.
    m_chunk = nullptr;
    m_lo = m_hi = 0;
    m_base = nullptr;
    m_block = nullptr;
    // OpenGroups may have raised the stride, so it is taken from the buffer again.
    m_stride = m_buffer.SampleStride;
    m_step = static_cast<std::uint64_t>(m_stride) * m_bytes;
    if (m_bytes != 1 && m_bytes != 2)
        return false;
    if (m_file)
        return true;
    // Points at sample 0 rather than at first, because Forward and Backward count from the start
    // of the record.
    m_base = m_buffer.GetSamplePointer(record, channel, 0, recordsPerGroup);
    if (!m_base)
        return false;
    // The last sample needs its own word, not a whole step: 5 samples of 2 bytes with a step of 4
    // take 4 * 4 + 2 = 18 bytes. Testing for 0 first keeps count - 1 from wrapping.
    return count == 0 || m_buffer.IsInSampleMemory(m_base + first * m_step, (count - 1) * m_step + m_bytes);
}

bool CSampleReader::OpenGroups(int record, int channel, std::uint64_t count, std::uint64_t width)
{
    // The range is checked here, as whole groups.
    if (!Open(record, channel, 0, 0))
        return false;
    m_end = count;
    // A group is at least the channel's own word.
    m_stride = std::max<std::uint64_t>(m_stride, 1);
    m_step = m_stride * m_bytes;
    if (!m_file)
        return count == 0 || m_buffer.IsInSampleMemory(m_base, count * width);
    // LoadSamples hands out the block without reading when asked for no samples.
    m_block = m_buffer.LoadSamples(record, channel, 0, 0);
    // Bytes from the channel's block to the end of the sample block, or 0 when the block pointer
    // is null or lies outside.
    const std::uint64_t room =
        m_block && m_buffer.IsInSampleMemory(m_block, 0)
            ? m_buffer.SampleBlockSize -
                  static_cast<std::uint64_t>(m_block - static_cast<const std::uint8_t*>(m_buffer.SampleBlock))
            : 0;
    // With 1000 samples available, 4096 bytes of room and a step of 8, the window is min(1000,
    // 512) = 512 groups.
    m_groupRun =
        std::min<std::uint64_t>(std::max<std::uint32_t>(m_buffer.GetAvailableSamples(), 1), room / m_step);
    return count == 0 || m_groupRun != 0;
}

std::uint64_t CSampleReader::MaxRun() const
{
    if (!m_file)
        return m_end - m_first;
    if (m_block)
        return m_groupRun;
    // At least 1, so that a window is never empty and the read loops move on.
    return std::max<std::uint32_t>(m_buffer.GetAvailableSamples(), 1);
}

const std::uint8_t* CSampleReader::ReadBytes(std::uint64_t offset, std::uint64_t bytes,
                                             std::uint8_t* into) const
{
    if (m_file)
        return m_buffer.ReadBackingFile(into, static_cast<std::size_t>(bytes), offset) ? into : nullptr;
    const auto* block = static_cast<const std::uint8_t*>(m_buffer.SampleBlock);
    // The offset is tested before it is added, so no pointer beyond the block is formed.
    if (!block || offset > m_buffer.SampleBlockSize || !m_buffer.IsInSampleMemory(block + offset, bytes))
        return nullptr;
    return block + offset;
}

std::uint64_t CSampleReader::FileByteRun(const CCaptureBuffer& buffer)
{
    if (!buffer.SampleBlock)
        return 0;
    // 1000 available samples of 2 bytes ask for 2000 bytes; a block of 1500 cuts that to 1500.
    return std::min<std::uint64_t>(std::max<std::uint64_t>(buffer.GetAvailableSamples(), 1) *
                                       std::max<std::uint32_t>(buffer.BytesPerSample, 1),
                                   buffer.SampleBlockSize);
}

std::uint64_t CSampleReader::ByteRun(std::uint64_t offset, std::uint64_t bytes) const
{
    // Ignores offset and bytes, so the result can exceed what was asked for and the caller must
    // clip it.
    if (m_file)
        return FileByteRun(m_buffer);
    const auto* block = static_cast<const std::uint8_t*>(m_buffer.SampleBlock);
    return block && offset <= m_buffer.SampleBlockSize && m_buffer.IsInSampleMemory(block + offset, bytes)
               ? bytes
               : 0;
}

bool CSampleReader::Load(std::uint64_t lo, std::uint64_t hi)
{
    if (m_block) {
        // Whole groups, also the words after the last sample of the window.
        m_chunk = m_buffer.ReadBackingFile(m_block, static_cast<std::size_t>((hi - lo) * m_step),
                                           m_buffer.GetSampleOffset(m_record, m_channel,
                                                                    static_cast<std::uint32_t>(lo),
                                                                    m_recordsPerGroup))
                      ? m_block
                      : nullptr;
    } else {
        m_chunk = m_buffer.LoadSamples(m_record, m_channel, static_cast<std::uint32_t>(lo),
                                       static_cast<std::uint32_t>(hi - lo), m_recordsPerGroup);
    }
    if (!m_chunk) {
        // An empty window makes the next call load again.
        m_lo = m_hi = 0;
        return false;
    }
    m_lo = lo;
    m_hi = hi;
    return true;
}

const std::uint8_t* CSampleReader::Forward(std::uint64_t at, std::uint64_t& count)
{
    if (at < m_first || at >= m_end) {
        count = 0;
        return nullptr;
    }
    count = std::min(count, m_end - at);
    if (!m_file)
        return m_base + at * m_step;
    if (!m_chunk || at < m_lo || at >= m_hi) {
        // The window starts at the requested sample and runs ahead. With windows of 100 samples, a
        // call at 100 loads 100 .. 199, and a later one for 80 samples at 150 gets 50 without
        // reading.
        if (!Load(at, std::min(at + MaxRun(), m_end))) {
            count = 0;
            return nullptr;
        }
    }
    count = std::min(count, m_hi - at);
    return m_chunk + (at - m_lo) * m_step;
}

const std::uint8_t* CSampleReader::Backward(std::uint64_t last, std::uint64_t& count)
{
    if (last < m_first || last >= m_end || count == 0) {
        count = 0;
        return nullptr;
    }
    count = std::min(count, last - m_first + 1);
    if (!m_file)
        return m_base + (last + 1 - count) * m_step;
    if (!m_chunk || last < m_lo || last >= m_hi) {
        const std::uint64_t span = MaxRun();
        // The window ends at last, so a downward walk finds the samples it needs next: with a span
        // of 100, last = 250 loads 151 .. 250. Near the start it begins at m_first; comparing sums
        // keeps the unsigned subtraction from wrapping.
        if (!Load(last + 1 > m_first + span ? last + 1 - span : m_first, last + 1)) {
            count = 0;
            return nullptr;
        }
    }
    count = std::min(count, last - m_lo + 1);
    return m_chunk + (last + 1 - count - m_lo) * m_step;
}

bool CSampleReader::Read(std::uint64_t at, std::uint64_t count, std::uint16_t* words)
{
    // Compares with the room left, so a huge count cannot overflow a sum. A count of 0 passes even
    // at the end of the range.
    if (at < m_first || at > m_end || count > m_end - at)
        return false;
    for (std::uint64_t done = 0; done < count;) {
        std::uint64_t n = count - done;
        const std::uint8_t* p = Forward(at + done, n);
        if (!p)
            return false;
        if (m_bytes == 1)
            CopyWords<std::uint8_t>(p, n, m_stride, words + done);
        else
            CopyWords<std::uint16_t>(p, n, m_stride, words + done);
        // Forward may have cut n to its window, so the loop advances by what was copied. If a
        // later window fails, the words already written stay.
        done += n;
    }
    return true;
}

bool CSampleReader::ReadBackward(std::uint64_t at, std::uint64_t count, std::uint16_t* words)
{
    if (count == 0)
        return true;
    // With m_first = 3 and at = 5, up to 3 samples can be read downward.
    if (at < m_first || at >= m_end || count - 1 > at - m_first)
        return false;
    for (std::uint64_t done = 0; done < count;) {
        std::uint64_t n = count - done;
        const std::uint8_t* p = Backward(at - done, n);
        if (!p)
            return false;
        if (m_bytes == 1)
            CopyWordsReversed<std::uint8_t>(p, n, m_stride, words + done);
        else
            CopyWordsReversed<std::uint16_t>(p, n, m_stride, words + done);
        done += n;
    }
    return true;
}
