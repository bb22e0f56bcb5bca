#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CCaptureBuffer;

// The Find tool's search over the display capture buffers the engine lends: a sample position,
// a sample value, a level crossing or a pulse of a given width, over ranges of channels, records
// and samples, forward or backward, one match at a time or counting them all. Plain logic (no
// window); positions are signed 64-bit so that stepping before sample 0 or past the last is plain
// arithmetic.
namespace find {

enum Mode
{
    kTimebaseOffset = 0,
    kValueEqual,
    kValueGreater,
    kValueLess,
    kRisingEdge,
    kFallingEdge,
    kPositivePulseEqual,
    kPositivePulseGreater,
    kPositivePulseLess,
    kNegativePulseEqual,
    kNegativePulseGreater,
    kNegativePulseLess,
    kModeCount
};

inline bool UsesX(int mode)
{
    return mode == kTimebaseOffset || (mode >= kPositivePulseEqual && mode < kModeCount);
}
inline bool UsesY(int mode)
{
    return mode >= kValueEqual && mode < kModeCount;
}

// X units: samples, ns, µs, ms, seconds; Y units: Lsb (hex), mV, V.
inline constexpr int kXUnitSamples = 0;
inline constexpr int kYUnitHex = 0;
double XUnitSeconds(int unit);
double YUnitVolts(int unit);

// What to look for, parsed from the dialog's fields.
struct Criteria
{
    int mode = kTimebaseOffset;
    int unitsX = kXUnitSamples;
    int unitsY = kYUnitHex;
    std::uint64_t xSamples = 1; // X in samples
    double xValue = 0;          // X in a time unit
    std::uint64_t yCode = 0;    // Y in Lsb (hex)
    double yValue = 0;          // Y in mV or V
};

struct Position
{
    int channel = 0;
    int record = 0;
    std::int64_t sample = 0;
    bool operator==(const Position&) const = default;
};

// Inclusive ranges from 0.
struct Ranges
{
    int channelFrom = 0;
    int channelTo = 0;
    int recordFrom = 0;
    int recordTo = 0;
    std::int64_t sampleFrom = 0;
    std::int64_t sampleTo = 0;
};

// The five buttons of the dialog, by their control ids.
enum class Button
{
    First = 2171,
    Next = 2172,
    Previous = 2173,
    Last = 2176,
    Count = 2178,
};

struct Outcome
{
    enum Kind
    {
        Match,     // at, value: the match, now the last match
        NoMatches, // nothing matched since the last restart
        Counted,   // count matches over the whole range
        Declined,  // the end was reached and the user did not go on
    } kind = NoMatches;
    Position at;
    std::int64_t value = -1;
    std::uint32_t bytesPerSample = 1;
    std::uint32_t count = 0;
};

class CFindSearch
{
public:
    // buffers: the display buffers, one per board (null while none are lent); usable: the
    // engine is stopped and holds a capture.
    CFindSearch(const std::vector<CCaptureBuffer*>* buffers, bool usable, int channelsPerBoard,
                const Criteria& criteria);

    // Whether a match lies in count samples of the channel's record from start on (forward) or
    // down from start (backward); sample and value (the code at it) of the first in walk order.
    bool FindInRecord(int channel, int record, std::int64_t start, std::int64_t count, bool forward,
                      std::int64_t& sample, std::int64_t& value);

    // The search of one button from the last match (updated on a match) with the match count
    // since the last restart. At the end of the data (but with Count), continueFromStart(forward)
    // decides whether the search starts over from the other end.
    Outcome Run(Button button, const Ranges& ranges, Position& lastMatch, std::uint32_t& matchCount,
                const std::function<bool(bool forward)>& continueFromStart);

private:
    CCaptureBuffer* BufferOf(int channel, int& channelOnBoard) const;
    // The sample count X stands for in the buffer: at least 1, clamped far beyond any record.
    std::int64_t XSamples(const CCaptureBuffer& buffer) const;
    // Searches of the buffer over samples lo .. hi (inside the record) in walk order.
    bool FindCode(CCaptureBuffer& buffer, int channel, int record, std::int64_t lo, std::int64_t hi, bool forward,
                  std::int64_t& sample) const;
    bool FindEdge(CCaptureBuffer& buffer, int channel, int record, double volts, bool rising, std::int64_t lo,
                  std::int64_t hi, bool forward, std::int64_t& sample) const;
    double LevelVolts(const CCaptureBuffer& buffer, int channel) const;
    bool FindPulse(CCaptureBuffer& buffer, int channel, int record, std::int64_t start, std::int64_t count,
                   bool forward, std::int64_t& sample) const;

    const std::vector<CCaptureBuffer*>* m_buffers;
    bool m_usable;
    int m_channelsPerBoard;
    Criteria m_criteria;
};

} // namespace find
