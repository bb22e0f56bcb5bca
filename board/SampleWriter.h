#pragma once

#include <cstdint>

class CCaptureBuffer;

// The write side of CSampleReader: every code that changes capture-buffer samples in place goes
// through CSampleWriter. In memory a span is the sample memory itself and storing it costs
// nothing; for a file-backed capture a span is a window in the channel's block, read from the
// backing file first where its present contents matter, and Store puts it back in the file.
class CSampleWriter
{
public:
    explicit CSampleWriter(CCaptureBuffer& buffer);

    // Opens samples first .. first + count - 1 of the channel's record (recordsPerGroup as for
    // GetSamplePointer). False when the sample size is neither 1 nor 2 bytes, when the range does not
    // lie inside the sample memory or, file-backed, when the channel has no block to work in.
    bool Open(int record, int channel, std::uint64_t first, std::uint64_t count, int recordsPerGroup = 0);
    // Samples 0 .. count - 1 as whole groups of width bytes each, one run of bytes from the first
    // sample on as a transfer lays them out: in memory the memory itself, from the file windows at
    // the start of the sample block that Store puts back at their place in the backing file. False
    // when in memory the run does not lie inside the sample memory or, file-backed, there is none.
    bool OpenBytes(int record, int channel, std::uint64_t count, std::uint64_t width);

    bool InMemory() const { return !m_file; }
    // Words from one sample of the channel to the next.
    std::uint64_t Stride() const { return m_stride; }
    // The longest span handed out at once: the range in memory, what fits the block otherwise.
    std::uint64_t MaxRun() const;

    // Writable samples at .. at + count - 1, count clipped to the range and MaxRun. From the file
    // the span is read first when keep is set or when other channels' words lie between the
    // samples. Null when at lies outside the range or the read fails.
    std::uint8_t* Span(std::uint64_t at, std::uint64_t& count, bool keep);
    // Puts samples at .. at + count - 1 of the last span back in the backing file; true in memory.
    bool Store(std::uint64_t at, std::uint64_t count);

    // Bytes offset .. offset + bytes - 1 of the sample block as a transfer lays it out (the
    // backing file of a file-backed buffer holds the same layout), independent of Open. SpanBytes
    // hands them out to be filled: in memory the block itself, file-backed the block's start,
    // which StoreBytes then puts at offset in the backing file (bytes at most
    // CSampleReader::ByteRun). Null when in memory the bytes lie outside the sample memory or,
    // file-backed, there is no block to hold them.
    std::uint8_t* SpanBytes(std::uint64_t offset, std::uint64_t bytes);
    bool StoreBytes(std::uint64_t offset, std::uint64_t bytes);

private:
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
    std::uint8_t* m_base = nullptr;  // sample 0 of the record in memory
    std::uint8_t* m_block = nullptr; // the window of a file-backed capture
    std::uint64_t m_room = 0;        // bytes of the sample memory from m_block on
    std::uint64_t m_spanAt = 0;      // the first sample of the span in m_block
    bool m_bytesRun = false;         // opened by OpenBytes
    std::uint64_t m_offset = 0;      // in the backing file, of sample 0 of a run of bytes
};
