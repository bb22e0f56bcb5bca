#pragma once

#include <cstdint>

class CCaptureBuffer;

// Every reader of capture-buffer samples goes through CSampleReader: it walks a range of one
// channel's record whether the samples lie in the sample memory or in the backing file of a
// file-backed capture. In memory it hands out pointers into the memory itself (no copy); from the
// file it loads windows of at most GetAvailableSamples() samples into the channel's block through
// LoadSamples, so a span stays valid until the next call or until anything else loads into that
// block. The samples of a span lie Stride() words apart, other channels' words between them when
// the layout interleaves channels.
class CSampleReader
{
public:
    explicit CSampleReader(CCaptureBuffer& buffer);

    // Opens samples first .. first + count - 1 of the channel's record (recordsPerGroup as for
    // GetSamplePointer). False when the sample size is neither 1 nor 2 bytes or, in memory, when the
    // range does not lie inside the sample memory; a file-backed range fails at its first read.
    bool Open(int record, int channel, std::uint64_t first, std::uint64_t count, int recordsPerGroup = 0);
    // Samples 0 .. count - 1 as whole groups: a span of n samples brings all n x Stride() words
    // from its first sample on, the other channels' words of each group included, as a transfer
    // laid them out. In memory the range must hold count x width bytes (the group's bytes per
    // sample); from the file every window is read whole into the channel's block, as many samples
    // as fit it. False where Open fails and, from the file, when not one group fits the block.
    bool OpenGroups(int record, int channel, std::uint64_t count, std::uint64_t width);

    bool InMemory() const { return !m_file; }
    std::uint32_t BytesPerSample() const { return m_bytes; }
    // Words from one sample of the channel to the next.
    std::uint64_t Stride() const { return m_stride; }
    std::uint64_t First() const { return m_first; }
    std::uint64_t End() const { return m_end; }
    // The longest span Forward and Backward hand out at once.
    std::uint64_t MaxRun() const;

    // Samples at .. at + count - 1, count clipped to the range and, from the file, to the window: a
    // pointer to sample at. Null when at lies outside the range or a read fails.
    const std::uint8_t* Forward(std::uint64_t at, std::uint64_t& count);
    // Samples last - count + 1 .. last, clipped likewise: a pointer to the lowest of them.
    const std::uint8_t* Backward(std::uint64_t last, std::uint64_t& count);

    // The stored words of count samples from at upward (at, at + 1, ...) or downward (at, at - 1,
    // ...) into words. False when the run leaves the range or a read fails.
    bool Read(std::uint64_t at, std::uint64_t count, std::uint16_t* words);
    bool ReadBackward(std::uint64_t at, std::uint64_t count, std::uint16_t* words);

    // Bytes offset .. offset + bytes - 1 of the sample block as a transfer laid it out (the
    // backing file of a file-backed buffer holds the same layout): in memory a pointer into the
    // block, file-backed the bytes read into `into`. Null when in memory they lie outside the sample
    // memory, or the read fails.
    const std::uint8_t* ReadBytes(std::uint64_t offset, std::uint64_t bytes, std::uint8_t* into) const;
    // The longest run of bytes ReadBytes serves at once from the bytes of the sample block starting
    // at offset: all of them in memory when they lie inside the sample memory; file-backed what
    // the block holds of GetAvailableSamples() samples. 0 when there is no such run.
    std::uint64_t ByteRun(std::uint64_t offset, std::uint64_t bytes) const;
    // The file-backed run: GetAvailableSamples() samples, at most the whole block; 0 without one.
    static std::uint64_t FileByteRun(const CCaptureBuffer& buffer);

private:
    bool Load(std::uint64_t lo, std::uint64_t hi);

    CCaptureBuffer& m_buffer;
    int m_record = 0;
    int m_channel = 0;
    int m_recordsPerGroup = 0;
    std::uint32_t m_bytes;
    std::uint64_t m_stride;
    std::uint64_t m_step; // bytes from one sample to the next
    bool m_file;
    std::uint64_t m_first = 0;
    std::uint64_t m_end = 0;
    const std::uint8_t* m_base = nullptr; // sample 0 of the record in memory
    // The window loaded from the file: samples m_lo .. m_hi - 1 at m_chunk.
    const std::uint8_t* m_chunk = nullptr;
    std::uint8_t* m_block = nullptr; // the channel's block, windows of whole groups
    std::uint64_t m_groupRun = 0;    // the longest window of whole groups
    std::uint64_t m_lo = 0;
    std::uint64_t m_hi = 0;
};
