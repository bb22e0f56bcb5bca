#pragma once

#include "tools/bench/CaptureChannelReader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class IWizardProgress;

// One sample (record, in record mode) that differs from the fitted sine by the limit or more.
struct DV_ENTRY
{
    std::int64_t sampleInFile = 0;
    std::uint32_t buffer = 0;
    std::uint32_t recordInBuffer = 0;
    std::uint32_t sampleInRecord = 0;
    std::uint32_t positionInBuffer = 0;
    std::uint16_t ideal = 0;
    std::uint16_t actual = 0;
    std::uint16_t error = 0;
    double errorPercent = 0;
};

struct DV_RESULTS
{
    std::int64_t samplesPerFile = 0;
    double samplesPerCycle = 0;
    std::uint16_t largestCode = 0;
    std::uint16_t smallestCode = 0;
    std::int64_t samplesCompared = 0;
    double compareTime = 0;
    double inputRange = 0;
    double channelOffset = 0;
    std::uint32_t continuous = 0;
};

// Checks one channel of a capture file that holds a recorded sine: fits an ideal sine to it
// and lists every sample (continuous files) or record mean (record files) that differs from it
// by the error limit or more. Runs on the verification wizard's worker.
class CDataVerifier
{
public:
    CDataVerifier();
    ~CDataVerifier();

    std::filesystem::path path;
    std::uint32_t errorLimit = 0; // LSB; 0: a quarter of the amplitude
    std::int32_t channel = 0;
    std::uint32_t blockSize = 16384;
    std::int64_t maxErrors = 1000;
    const std::atomic<std::uint32_t>* abortFlag = nullptr;
    IWizardProgress* progress = nullptr;
    std::vector<DV_ENTRY>* entries = nullptr;
    DV_RESULTS* results = nullptr;
    std::uint32_t progressInterval = 500;

    // 1 when the comparison reached the end of the file; 0 on failure, abort or a stop at the
    // maximum error count (ErrorText says why, except after an abort).
    int Run();
    int ReadFileHeader();
    int VerifyWords();
    int VerifyBytes();
    void Close();

    const std::string& ErrorText() const { return m_error; }
    std::int64_t Mismatches() const { return m_mismatches; }

private:
    template <class Code> int Verify();
    // Count samples of the channel from sample first on into the sample buffer; its start, or
    // null on failure.
    template <class Code> const Code* ReadSamples(std::int64_t first, std::uint32_t count);
    // The means of count records from record first on into the sample buffer; its start, or null.
    template <class Code> const Code* ReadRecordMeans(std::int64_t first, std::uint32_t count);
    template <class Code>
    bool ReadRecordStats(std::int64_t record, Code& smallest, Code& largest, Code& mean);
    template <class Code> Code* Samples() { return reinterpret_cast<Code*>(m_samples.get()); }
    int Fail(std::string text);
    void Send(int code, std::int64_t value, const std::string& text = {});

    CCaptureChannelReader m_reader;
    bool m_continuous = false;
    std::int64_t m_samplesPerFile = 0;
    std::int64_t m_recordsInFile = 0;
    std::uint32_t m_block = 0;
    std::unique_ptr<std::uint16_t[]> m_samples; // one block of samples (record means)
    std::uint32_t m_limitStored = 0;            // the limit left-aligned, once known
    std::int64_t m_mismatches = 0;
    std::string m_error;
};
