#pragma once

#include <cstdint>
#include <vector>

class CCaptureBuffer;
class CMathChannelConfig;
struct CDisplayMathSettings;

// Counts how often each event width (samples between threshold crossings) occurs in one record of
// one channel, over the widths the displayed time window covers.
class CHistogram
{
public:
    CHistogram() = default;
    virtual ~CHistogram();

    // Allocates one bin per screen pixel; a bin count in the block below a tenth of the screen width
    // or above it becomes the width. 0 without a block or memory.
    int Init(CMathChannelConfig* block, int screenWidth);
    // 1 when the bins hold the histogram of the record; span and position are the display's time
    // span (10 divisions) and the time at its left edge, in seconds. Refusals keep the bins.
    int Build(CCaptureBuffer* buffer, int channel, int record, const CDisplayMathSettings& settings,
              double span, double position);
    void Free();

    const std::int32_t* Bins() const { return m_Bins.data(); }
    int BinCount() const { return m_BinCount; }
    int EventCount() const { return m_EventCount; }
    int SamplesPerBin() const { return m_SamplesPerBin; }
    double SecondsPerBin() const { return m_SecondsPerBin; }

private:
    struct Key
    {
        std::int64_t sequence = -1;
        int record = 0, channel = 0, first = 0, last = 0, kind = 0, bins = 0;
        bool operator==(const Key&) const = default;
    };

    int m_BinCount = 0;
    std::vector<std::int32_t> m_Bins;
    int m_EventCount = 0;
    Key m_Key;
    int m_SamplesPerBin = 0;
    double m_SecondsPerBin = 0.0;
};
