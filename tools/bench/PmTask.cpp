/*
 * Finds the periods of a signal by streaming one channel of a capture file through a threshold
 * detector and counting equal period lengths into bins. Measure wraps Run with timing and
 * exception handling; Run loads the buffers in order and hands each record to Scan. The detector's
 * state lives in members between calls to Scan, so records and buffers must arrive in file order
 * and are taken as one unbroken signal. Nothing resets that state or the counts, so one object
 * serves one measurement.
 */
#include "tools/bench/PmTask.h"

#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "tools/bench/IWizardProgress.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The texts are matched to the members of ChannelReaderLines by position, so their order must
// follow that type.
constexpr ChannelReaderLines kLines{
    "Open file failed -- %u",
    "[1589] Read KVB header failed -- %u",
    "[1590] Invalid file type -- %08X",
    "[1591] Unsupported bytes per sample -- %d",
    "[1597] Unsupported pack mode -- %u",
    "[1592] Read channel header %d failed -- %u",
    true,
    "[1593] Channel %d disabled",
    "[1594] Unable to allocated %u bytes",
    nullptr,
    nullptr,
    "[1596] Read %u bytes at %I64d failed -- %u",
};

} // namespace

CPmTask::CPmTask(std::filesystem::path path, const std::atomic<std::uint32_t>* abortFlag,
                 IWizardProgress* progress, int channel, double level, std::vector<CPmBin>* bins,
                 PM_RESULTS* results)
    : m_path(std::move(path)), m_channel(channel), m_progress(progress), m_abortFlag(abortFlag), m_bins(bins),
      m_results(results), m_level(level)
{
}

CPmTask::~CPmTask() = default;

void CPmTask::Fail(std::string text)
{
    LogPrintf("%s", text);
    m_error = std::move(text);
}

void CPmTask::Send(int code, std::int64_t value, const std::string& text)
{
    if (m_progress)
        m_progress->OnWizardProgress(code, value, text);
}

// Maps -100 to 100 percent onto the unsigned code range: for one-byte samples 0 gives 128 and 50
// gives 1.5 * 128 = 192. Other widths use the 16-bit scale. At 100 the result is 256, which no
// 8-bit sample can exceed, so no rise is found. The level must not be below -100, as the result is
// unsigned.
std::uint32_t CPmTask::Threshold(double level, std::uint32_t bytesPerSample)
{
    const double half = bytesPerSample == 1 ? 128.0 : 32768.0;
    return static_cast<std::uint32_t>((level / 100 + 1) * half);
}

int CPmTask::Measure()
{
    m_reader.Close();
    const std::uint32_t start = platform::GetTickCount();
    int result = 0;
    try {
        result = Run();
    } catch (const std::exception& e) {
        Fail(e.what());
        result = 0;
    }
    // Filled in after a failure too, so the sample count then shows how far the scan came.
    if (m_results) {
        m_results->processingTime = (platform::GetTickCount() - start) / 1000.0;
        m_results->samplesProcessed = m_samplesProcessed;
    }
    return result;
}

// Detects a rise as previous <= T < x and a fall as the reverse. With T = 128 and samples 100,
// 200, 100, 200 the rise at index 1 starts a period, the fall at 2 arms the detector again, and
// the rise at 3 counts a width of 2. The step is in bytes.
template <class Code> void CPmTask::Scan(const std::uint8_t* p, std::uint64_t step, std::uint64_t count)
{
    const std::uint32_t T = m_threshold;
    std::uint32_t previous = m_previous;
    // The very first sample is compared with itself, so it cannot count as a crossing.
    if (!m_started && count) {
        Code first;
        std::memcpy(&first, p, sizeof first);
        previous = first;
        m_started = true;
    }
    // The state lives in locals while the samples run past, so that the loop keeps it in
    // registers; only a rise after a fall (a whole period) reaches the bins.
    bool armed = m_armed, seenFall = m_seenFall;
    std::int64_t lastRise = m_lastRise;
    std::int64_t counter = m_samplesProcessed;
    for (std::uint64_t i = 0; i < count; ++i, p += step, ++counter) {
        Code code;
        std::memcpy(&code, p, sizeof code);
        const std::uint32_t x = code;
        if (armed) {
            if (previous <= T && T < x) {
                // The first rise of the file has no fall behind it and just marks where the first
                // period starts.
                if (seenFall) {
                    const auto width = static_cast<std::uint32_t>(counter - lastRise);
                    // Bins stay in the order in which their widths first appear, not sorted by
                    // width. New ones leave seconds and percent at 0.
                    auto bin = std::find_if(m_bins->begin(), m_bins->end(),
                                            [width](const CPmBin& b) { return b.width == width; });
                    if (bin != m_bins->end())
                        ++bin->items;
                    else
                        m_bins->push_back({width, 1, 0, 0});
                    ++m_periods;
                }
                armed = false;
                seenFall = false;
                lastRise = counter;
            }
        } else if (x <= T && T < previous) {
            armed = true;
            seenFall = true;
        }
        previous = x;
    }
    // Stored back so that a period reaching over the end of a record is measured whole.
    m_armed = armed;
    m_seenFall = seenFall;
    m_lastRise = lastRise;
    m_previous = previous;
    m_samplesProcessed = counter;
}

int CPmTask::Run()
{
    LogPrintf("File = %s", m_path.string());
    const std::uint32_t started = platform::GetTickCount();
    std::vector<CPmBin> ownBins;
    if (!m_bins)
        m_bins = &ownBins;
    if (!m_reader.Open(m_path, m_channel, kLines)) {
        m_error = m_reader.Error();
        return 0;
    }
    const CAPTURE_FILE_HEADER& h = m_reader.Header();
    const std::uint32_t R = m_reader.RecordsPerBuffer(), S = m_reader.SamplesPerRecord();
    const std::uint32_t buffers = m_reader.Buffers();
    if (m_results) {
        m_results->bitsPerSample = h.BitsPerSample;
        m_results->sampleRate = h.SamplesPerSecond;
        m_results->packMode = m_reader.PackMode();
        m_results->channelsPerFile = static_cast<std::int32_t>(m_reader.EnabledChannels());
        // The cast comes first so that the product is formed in 64 bits: 1000 buffers of 8,000,000
        // samples already exceed 32.
        m_results->samplesPerChannel = std::int64_t(buffers) * R * S;
    }
    m_threshold = Threshold(m_level, h.BytesPerSample);
    // Distance in bytes between neighbouring samples of this channel: a stride of 2 with two-byte
    // samples gives 4.
    const std::uint64_t step = m_reader.Stride() * h.BytesPerSample;
    std::uint32_t lastReport = platform::GetTickCount();
    bool first = true;
    for (std::uint32_t t = 0; t < buffers; ++t) {
        const std::uint32_t now = platform::GetTickCount();
        // The first pass reports at once. The abort flag is polled in this block too, so an abort
        // can wait for progressInterval and the buffer being worked on.
        if (first || now - lastReport >= progressInterval) {
            first = false;
            lastReport = now;
            Send(IWizardProgress::Position, std::int64_t(t) * 100 / buffers);
            Send(IWizardProgress::Text, 0,
                 platform::Format("Found %d signal periods in %.4g samples ...", static_cast<int>(m_periods),
                                  static_cast<double>(m_samplesProcessed)));
            if (m_abortFlag && m_abortFlag->load(std::memory_order_relaxed)) {
                // Leaves the loop but still returns 1, so the text in ErrorText() is what tells an
                // abort from a complete run.
                Fail("Aborted");
                break;
            }
        }
        if (!m_reader.LoadBuffer(t)) {
            m_error = m_reader.Error();
            return 0;
        }
        for (std::uint32_t r = 0; r < R; ++r) {
            if (h.BytesPerSample == 1)
                Scan<std::uint8_t>(m_reader.Record(r), step, S);
            else
                Scan<std::uint16_t>(m_reader.Record(r), step, S);
        }
    }
    m_reader.Close();
    const double seconds = (platform::GetTickCount() - started) / 1000.0;
    LogPrintf("Processed %s in %s (%s)", FormatSiValue(static_cast<double>(m_samplesProcessed), "S"),
              FormatDuration(seconds),
              FormatSiValue(seconds > 0 ? m_samplesProcessed / seconds : 0.0, "S/s"));
    LogPrintf("Found %I64d cycles in %d bins", m_periods, static_cast<int>(m_bins->size()));
    if (m_bins == &ownBins)
        m_bins = nullptr;
    return 1;
}
