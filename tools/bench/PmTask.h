#pragma once

#include "tools/bench/CaptureChannelReader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class IWizardProgress;

// The periods of one length found in a file.
struct CPmBin
{
    std::uint32_t width = 0; // samples
    std::int64_t items = 0;
    double seconds = 0;
    double percent = 0;
};

struct PM_RESULTS
{
    std::uint32_t bitsPerSample = 0;
    double sampleRate = 0;
    std::int64_t samplesPerChannel = 0;
    std::int32_t channelsPerFile = 0;
    std::int64_t samplesProcessed = 0;
    double processingTime = 0;
    std::uint32_t packMode = 0;
};

// Pulse measurement: one channel of a capture file read from start to end, its periods taken
// between rising crossings of a threshold (with a falling one between them) and counted into a
// histogram of period lengths. Runs on the verification wizard's worker.
class CPmTask
{
public:
    CPmTask(std::filesystem::path path, const std::atomic<std::uint32_t>* abortFlag,
            IWizardProgress* progress, int channel, double level, std::vector<CPmBin>* bins,
            PM_RESULTS* results);
    virtual ~CPmTask();

    // Run with its time and the samples processed stored in the results; Run's result.
    int Measure();
    // 1 on success, also when aborted (the periods found are kept); 0 on a file error.
    int Run();

    const std::string& ErrorText() const { return m_error; }
    std::int64_t Periods() const { return m_periods; }
    // The threshold code of a level in percent of full scale for that sample width.
    static std::uint32_t Threshold(double level, std::uint32_t bytesPerSample);

    std::uint32_t progressInterval = 500;

private:
    template <class Code> void Scan(const std::uint8_t* first, std::uint64_t step, std::uint64_t count);
    void Fail(std::string text);
    void Send(int code, std::int64_t value, const std::string& text = {});

    std::filesystem::path m_path;
    int m_channel;
    IWizardProgress* m_progress;
    const std::atomic<std::uint32_t>* m_abortFlag;
    std::vector<CPmBin>* m_bins;
    std::string m_error;
    PM_RESULTS* m_results;
    std::int64_t m_samplesProcessed = 0;
    double m_level;
    CCaptureChannelReader m_reader;

    // The scan's state, carried from buffer to buffer.
    std::uint32_t m_threshold = 0;
    std::uint32_t m_previous = 0;
    bool m_started = false;
    bool m_armed = true;
    bool m_seenFall = false;
    std::int64_t m_lastRise = -1;
    std::int64_t m_periods = 0;
};
