/*
 * Builds captures in memory and fixes the host's settings, so that spectrum code can run without a
 * digitiser. A test writes codes through Set, which stores them shifted to the top of their
 * container, and the code under test fetches them through GetSamples, stepping by the stride. The
 * public fields let a test switch on a refusal, shorten the spans offered or count the reads
 * between calls. The host object registers itself for as long as it lives.
 */
#pragma once

#include "dsp/IAnalysisHost.h"
#include "dsp/ISampleSource.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace korvel::test {

// A capture buffer of plain arrays: records x channels of codes in 1- or 2-byte containers, each
// record's samples of one channel `stride` apart (channels interleaved when stride > 1).
class FakeSampleSource : public ISampleSource
{
public:
    FakeSampleSource(int bits, int bytes, std::uint32_t samples, int records = 1, int channels = 1)
        : bits(bits), bytes(bytes), samples(samples), records(records), channels(channels),
          disabled(channels, false), range(channels, 2.0),
          storage(std::size_t(records) * channels * samples * bytes)
    {
        // The middle lies between two codes: 12 bits give half = 2048, mid = 2047.5 and span =
        // 4095.5, with codes from 0 to 4095.
        const double half = std::ldexp(1.0, bits - 1);
        mid = half - 0.5;
        span = 2 * half - 0.5;
    }

    // Stores code k (not yet shifted) of sample s.
    void Set(int record, int channel, std::uint32_t s, unsigned k)
    {
        // A 12-bit code in 2 bytes moves up by 4, so 4095 is stored as 65520. An 8-bit code in 1
        // byte stays as it is.
        const unsigned v = k << GetCodeShift();
        unsigned char* p = &storage[Index(record, channel, s) * bytes];
        if (bytes == 1) {
            *p = static_cast<unsigned char>(v);
        } else {
            const std::uint16_t w = static_cast<std::uint16_t>(v);
            std::memcpy(p, &w, 2);
        }
    }

    int GetBitsPerSample() const override { return bits; }
    int GetBytesPerSample() const override { return bytes; }
    std::uint32_t GetSamplesPerRecord() const override { return samples; }
    int GetRecordCount() const override { return records; }
    int GetChannelCount() const override { return channels; }
    bool IsChannelDisabled(int c) const override { return disabled[c]; }
    double GetChannelRangeVolts(int c) const override { return range[c]; }
    bool HasPixfoldData() const override { return pixfold; }
    std::uint32_t GetSequenceNumber() const override { return sequence; }
    double GetMidScaleCode() const override { return mid; }
    double GetFullSpanCode() const override { return span; }
    int GetCodeShift() const override { return 8 * bytes - bits; }
    int GetSampleStride() const override { return channels; }
    // Zero means that the whole record is on offer. A smaller value makes the reader fetch the
    // record in several spans.
    std::uint32_t GetAvailableSamples() const override { return available ? available : samples; }
    const void* GetSamples(int record, int channel, std::uint32_t first, std::uint32_t count) override
    {
        // Counted before the checks, so refused reads raise the count too.
        ++reads;
        // The bound is the record length, not the available count, so a test can still fetch a
        // full record at once while the reader is held to short spans.
        if (failReads || first + count > samples) {
            return nullptr;
        }
        // Points into storage, which this object owns. The next sample of the channel is
        // GetSampleStride containers further on, not the adjacent one.
        return &storage[Index(record, channel, first) * bytes];
    }

    int bits;
    int bytes;
    std::uint32_t samples;
    int records;
    int channels;
    std::vector<bool> disabled;
    std::vector<double> range;
    bool pixfold = false;
    std::uint32_t sequence = 1;
    double mid;
    double span;
    std::uint32_t available = 0;
    bool failReads = false;
    int reads = 0;
    std::vector<unsigned char> storage;

private:
    std::size_t Index(int record, int channel, std::uint32_t s) const
    {
        // Counts containers, not bytes, so callers multiply by bytes. With 3 channels, sample 1 of
        // channel 2 in record 0 is container 5.
        return (std::size_t(record) * samples + s) * channels + channel;
    }
};

// Construction installs this object as the analysis host and destruction installs null. A copy
// would clear the registration when it died, hence the deleted copy operations.
class FakeAnalysisHost : public IAnalysisHost
{
public:
    FakeAnalysisHost() { SetAnalysisHost(this); }
    ~FakeAnalysisHost() override { SetAnalysisHost(nullptr); }
    FakeAnalysisHost(const FakeAnalysisHost&) = delete;
    FakeAnalysisHost& operator=(const FakeAnalysisHost&) = delete;

    int GetMasterBitsPerSample() const override { return masterBits; }
    bool UseOldAdcCalibration() const override { return oldAdc; }
    int GetScreenWidth() const override { return screenWidth; }
    std::uint32_t GetMaxAllocBytesPerChannel() const override { return maxAlloc; }

    int masterBits = 12;
    bool oldAdc = false;
    int screenWidth = 1920;
    std::uint32_t maxAlloc = 8388608;
};

} // namespace korvel::test
