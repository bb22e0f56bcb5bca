/*
 * Counts how often each pulse width, period or edge time occurs in one record, with widths
 * measured in samples. Init must size the bins before Build can work. Build turns the displayed
 * time span into a width range, returns early if its key matches the last result, and otherwise
 * walks the record twice: once for the extremes that fix the trigger levels, once to time the
 * events between crossings.
 */
#include "analysis/Histogram.h"

#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/DisplaySettings.h"
#include "core/LogFile.h"
#include "core/MathChannelConfig.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Calls f(word) for every sample of the opened range in order; false when a span fails to load.
template <typename F> bool ForEachSample(CSampleReader& reader, std::uint64_t count, F&& f)
{
    const std::uint64_t stride = reader.Stride();
    const bool wide = reader.BytesPerSample() == 2;
    for (std::uint64_t at = 0; at < count;) {
        std::uint64_t n = count - at;
        // n goes in as the samples wanted and comes back as those available in this span, so a
        // record may take several rounds. An empty span must end the walk or it would loop
        // forever.
        const std::uint8_t* p = reader.Forward(at, n);
        if (!p || n == 0)
            return false;
        if (wide) {
            const auto* w = reinterpret_cast<const std::uint16_t*>(p);
            for (std::uint64_t i = 0; i < n; ++i)
                f(std::uint32_t{w[i * stride]});
        } else {
            for (std::uint64_t i = 0; i < n; ++i)
                f(std::uint32_t{p[i * stride]});
        }
        at += n;
    }
    return true;
}

} // namespace

CHistogram::~CHistogram()
{
    Free();
}

int CHistogram::Init(CMathChannelConfig* block, int screenWidth)
{
    if (!block) {
        LogPrintf("[189] Histogram.Init NULL math config");
        return 0;
    }
    const int w = std::max(screenWidth, 1);
    // A bin count outside a tenth of the width up to the full width is replaced in the caller's
    // config: at width 1000, 50 becomes 1000 and 200 stays.
    if (block->HistogramNumBins < w / 10 || block->HistogramNumBins > w)
        block->HistogramNumBins = w;
    try {
        // Sized for the full width rather than the current bin count, so Build can follow a
        // changed setting without allocating.
        m_Bins.assign(static_cast<std::size_t>(w), 0);
    } catch (const std::bad_alloc&) {
        LogPrintf("[120] Out of memory");
        return 0;
    }
    m_BinCount = block->HistogramNumBins;
    m_EventCount = 0;
    m_Key = Key{};
    return 1;
}

void CHistogram::Free()
{
    // Swapping with an empty vector releases the memory, which clear would keep; Build then
    // refuses until the next Init.
    std::vector<std::int32_t>().swap(m_Bins);
    m_Key = Key{};
}

int CHistogram::Build(CCaptureBuffer* buffer, int channel, int record, const CDisplayMathSettings& settings,
                      double span, double position)
{
    if (!buffer || record < 0 || record >= static_cast<int>(buffer->RecordsPerCapture) ||
        buffer->PixfoldPresent || channel < 0 || channel >= buffer->ChannelCount ||
        buffer->Channels[channel].Disabled || m_Bins.empty())
        return 0;
    const std::int64_t R = buffer->SamplesPerRecord;
    const double T = buffer->SamplesPerSecond > 0.0 ? static_cast<double>(R) / buffer->SamplesPerSecond : 0.0;
    std::int64_t first = 0;
    std::int64_t last = R;
    // first and last bound the widths to count, not positions in the record. For 1000 samples
    // lasting 1 s, a position of 0.25 and a span of 0.5 give 250 to 750.
    if (T > span) {
        first = static_cast<std::int64_t>(std::trunc(std::abs(position) * static_cast<double>(R) / T));
        last = static_cast<std::int64_t>(std::trunc((position + span) * static_cast<double>(R) / T));
    }
    const int bins = std::clamp(settings.HistogramNumBins, 1, static_cast<int>(m_Bins.size()));
    const int kind = settings.HistogramEventId;
    const Key key{buffer->SequenceNumber, record, channel, static_cast<int>(first),
                  static_cast<int>(last), kind,   bins};
    if (key == m_Key)
        return 1;

    CSampleReader reader(*buffer);
    if (!reader.Open(record, channel, 0, static_cast<std::uint64_t>(R)))
        return 0;
    // Starting from the opposite extremes makes the first sample set both.
    std::uint32_t lo = buffer->BytesPerSample == 1 ? 255u : 65535u;
    std::uint32_t hi = 0;
    if (!ForEachSample(reader, static_cast<std::uint64_t>(R), [&](std::uint32_t s) {
            lo = std::min(lo, s);
            hi = std::max(hi, s);
        }))
        return 0;

    // Rounds the bin width up so the bins cover the whole range, and moves last to match: 500
    // widths over 64 bins give w = 8 and last = first + 512. It also keeps w at least 1 for the
    // division below.
    std::int64_t w = (last - first) / bins;
    if (w <= 0 || (last - first) % bins != 0) {
        ++w;
        last = first + bins * w;
    }
    std::fill_n(m_Bins.begin(), bins, 0);
    const double range = static_cast<double>(hi) - static_cast<double>(lo);
    // Percentages run from the record's lowest code to its highest: with 50 and 250, 50 percent is
    // 150.
    auto level = [&](double percent) {
        return static_cast<std::int64_t>(lo) + static_cast<std::int64_t>(std::trunc(range * percent / 100.0));
    };
    const std::int64_t low = level(settings.HistogramLowLevelPercent);
    const std::int64_t mid = level(settings.HistogramMidLevelPercent);
    const std::int64_t high = level(settings.HistogramHighLevelPercent);

    std::int64_t n = 0;
    int events = 0;
    int crossings = 0;
    bool armed = false;
    bool started = false;
    // Widths outside the range are dropped from the bins, though their events still count.
    auto record_width = [&](std::int64_t width) {
        if (width >= first && width < last) {
            const std::int64_t bin = (width - first) / w;
            if (bin < bins)
                ++m_Bins[static_cast<std::size_t>(bin)];
        }
    };
    std::int64_t prev = -1;
    const bool ok = ForEachSample(reader, static_cast<std::uint64_t>(R), [&](std::uint32_t word) {
        const std::int64_t s = word;
        const std::int64_t p = prev;
        prev = s;
        if (p < 0)
            return; // the first sample only starts the walk
        ++n;
        // A crossing needs the previous sample strictly on the far side, so resting on the level
        // fires once. At level 100, 99 to 100 rises, 100 to 100 does nothing and 101 to 100 falls.
        const auto rises = [&](std::int64_t x) { return s >= x && x > p; };
        const auto falls = [&](std::int64_t x) { return p > x && x >= s; };
        switch (kind) {
        case 0:
        case 1:
        case 4: {
            const bool hit = kind == 0 ? rises(mid) : kind == 1 ? falls(mid) : rises(mid) || falls(mid);
            if (hit) {
                // The first crossing only starts the count. Crossings at samples 10, 30 and 45
                // record widths 20 and 15.
                if (crossings++ > 0)
                    record_width(n);
                n = 0;
            }
            break;
        }
        case 2:
        case 3: {
            // Kind 2 times the stretch above the middle level, kind 3 the stretch below it. A
            // closing edge before any opening one is ignored.
            const bool open = kind == 2 ? rises(mid) : falls(mid);
            const bool close = kind == 2 ? falls(mid) : rises(mid);
            if (!started && open) {
                n = 0;
                started = true;
            } else if (started && close) {
                record_width(n);
                ++events;
                started = false;
            }
            break;
        }
        case 5:
        case 6: {
            const bool arm = kind == 5 ? rises(low) : falls(high);
            const bool end = kind == 5 ? rises(high) : falls(low);
            if (arm) {
                n = 0;
                armed = true;
            }
            // Tested separately from arm because one step may cross both levels; that edge has
            // width 0.
            if (end) {
                record_width(armed ? n : 0);
                ++events;
                armed = false;
            }
            break;
        }
        default:
            break;
        }
    });
    if (!ok)
        return 0;
    // Intervals are one fewer than the crossings that bound them.
    if (kind == 0 || kind == 1 || kind == 4)
        events = std::max(crossings - 1, 0);
    m_BinCount = bins;
    m_Key = key;
    m_SamplesPerBin = static_cast<int>(w);
    m_SecondsPerBin =
        buffer->SamplesPerSecond > 0.0 ? static_cast<double>(w) / buffer->SamplesPerSecond : 0.0;
    m_EventCount = events;
    return 1;
}
