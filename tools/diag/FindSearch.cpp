/*
 * Searches captured records for a sample offset, a value, an edge or a pulse, forward or backward
 * over ranges of channels, records and samples. Run walks the ranges and hands each record's
 * stretch to FindInRecord, which clips it and picks the search for the mode. The searches turn the
 * criteria's units into samples, codes or volts and leave the scanning of values and edges to the
 * capture buffer. Between calls the caller keeps the last match and the match count, and Next and
 * Previous continue from them.
 */
#include "tools/diag/FindSearch.h"

#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/LogFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace find {

namespace {

// Far beyond any record, small enough that start + N stays inside 64 bits.
constexpr std::int64_t kFarSamples = std::int64_t{1} << 62;

double VoltsPerCode(const CCaptureBuffer& buffer, const CaptureChannel& c)
{
    const double k = c.PeakToPeakInputRangeVolts * c.ProbeAttenuation / buffer.FullScaleCode;
    // Zero stands for "no usable scale", for instance after a division by a zero FullScaleCode;
    // FindCode tests for it before it divides.
    return std::isfinite(k) && k != 0.0 ? k : 0.0;
}

// The buffers' searches walk a start and a count: forward lo .. hi is (lo, hi - lo + 1);
// backward the window ends below start, or at start when it begins at sample 0.
void StartAndCount(std::int64_t lo, std::int64_t hi, bool forward, std::uint32_t& start, std::uint32_t& count)
{
    // For samples 100 to 199, forward gives start 100 and count 100, backward start 200 and count
    // 100. For 0 to 199, backward gives 199 and 199.
    if (forward) {
        start = static_cast<std::uint32_t>(lo);
        count = static_cast<std::uint32_t>(hi - lo + 1);
    } else if (lo == 0) {
        start = static_cast<std::uint32_t>(hi);
        count = static_cast<std::uint32_t>(hi);
    } else {
        start = static_cast<std::uint32_t>(hi + 1);
        count = static_cast<std::uint32_t>(hi - lo + 1);
    }
}

} // namespace

double XUnitSeconds(int unit)
{
    static constexpr double kFactors[] = {1.0, 1e-9, 1e-6, 1e-3, 1.0};
    return unit >= 0 && unit < 5 ? kFactors[unit] : 1.0;
}

double YUnitVolts(int unit)
{
    return unit == 1 ? 1e-3 : 1.0;
}

// The buffer list is held by pointer, so it must outlive the search. At least one channel per
// board is assumed, which keeps the division in BufferOf from dividing by zero.
CFindSearch::CFindSearch(const std::vector<CCaptureBuffer*>* buffers, bool usable, int channelsPerBoard,
                         const Criteria& criteria)
    : m_buffers(buffers), m_usable(usable), m_channelsPerBoard(std::max(1, channelsPerBoard)), m_criteria(criteria)
{
}

CCaptureBuffer* CFindSearch::BufferOf(int channel, int& channelOnBoard) const
{
    if (!m_usable) {
        LogPrintf("[1415] Invalid state for find");
        return nullptr;
    }
    if (!m_buffers) {
        LogPrintf("[1416] Null capture buffer array");
        return nullptr;
    }
    // Channels are numbered across the boards: with two per board, channel 5 is channel 1 of board
    // 2, both counted from 0.
    const int board = channel / m_channelsPerBoard;
    channelOnBoard = channel % m_channelsPerBoard;
    CCaptureBuffer* buffer = board >= 0 && board < static_cast<int>(m_buffers->size())
                                 ? (*m_buffers)[static_cast<std::size_t>(board)]
                                 : nullptr;
    if (!buffer) {
        LogPrintf("[1417] Null capture buffer");
        return nullptr;
    }
    if (channelOnBoard >= buffer->ChannelCount || !buffer->Channels)
        return nullptr;
    return buffer;
}

std::int64_t CFindSearch::XSamples(const CCaptureBuffer& buffer) const
{
    double n;
    if (m_criteria.unitsX == kXUnitSamples)
        n = static_cast<double>(m_criteria.xSamples);
    else
        n = std::trunc(m_criteria.xValue * XUnitSeconds(m_criteria.unitsX) * buffer.SamplesPerSecond + 0.5);
    // Written as a negation so that NaN, which fails every comparison, also ends up as 1.
    if (!(n >= 1.0))
        return 1;
    // The limit is applied before the conversion, since a double too large for 64 bits has no
    // defined integer value.
    return n >= static_cast<double>(kFarSamples) ? kFarSamples : static_cast<std::int64_t>(n);
}

bool CFindSearch::FindCode(CCaptureBuffer& buffer, int channel, int record, std::int64_t lo, std::int64_t hi,
                           bool forward, std::int64_t& sample) const
{
    const int comparison = m_criteria.mode; // 1 equal, 2 greater, 3 less
    // 8 bits per sample give a highest code of 255.
    const double maxCode = std::ldexp(1.0, static_cast<int>(buffer.BitsPerSample)) - 1.0;
    double code;
    if (m_criteria.unitsY == kYUnitHex) {
        code = static_cast<double>(m_criteria.yCode);
    } else {
        const CaptureChannel& c = buffer.Channels[channel];
        const double k = VoltsPerCode(buffer, c);
        if (k == 0.0)
            return false;
        const double volts = m_criteria.yValue * YUnitVolts(m_criteria.unitsY);
        // Removes the offset, scales to codes and adds the middle code. With 1/64 volt per code,
        // no offset and a middle code of 128, 0.5 V becomes 32 + 128 = 160.
        code = std::trunc((volts - c.OffsetVolts * c.ProbeAttenuation) / k + buffer.MidScaleCode);
        if (std::isnan(code))
            return false;
    }
    // A value past the codes: every sample is on one side of it.
    if (code < 0.0 || code > maxCode) {
        // Below the lowest code every sample is greater, above the highest every sample is less.
        // The matching mode then hits the first sample of the walk, and the other modes find
        // nothing.
        const bool all = code < 0.0 ? comparison == kValueGreater : comparison == kValueLess;
        if (!all)
            return false;
        sample = forward ? lo : hi;
        return true;
    }
    std::uint32_t start;
    std::uint32_t count;
    StartAndCount(lo, hi, forward, start, count);
    std::uint32_t found = 0;
    if (!buffer.FindSampleCode(static_cast<std::uint32_t>(code), channel, record, start, count, comparison,
                               forward ? 1 : 0, found))
        return false;
    sample = found;
    return true;
}

double CFindSearch::LevelVolts(const CCaptureBuffer& buffer, int channel) const
{
    if (m_criteria.unitsY != kYUnitHex)
        return m_criteria.yValue * YUnitVolts(m_criteria.unitsY);
    const CaptureChannel& c = buffer.Channels[channel];
    // A hair above the code, so that the buffer's truncation back to a code gives it again.
    const double code = static_cast<double>(m_criteria.yCode) + 1e-6;
    // The inverse of the conversion in FindCode, so a level given as a code can be passed to the
    // crossing search, which takes volts.
    return (code - buffer.MidScaleCode) * VoltsPerCode(buffer, c) + c.OffsetVolts * c.ProbeAttenuation;
}

bool CFindSearch::FindEdge(CCaptureBuffer& buffer, int channel, int record, double volts, bool rising,
                           std::int64_t lo, std::int64_t hi, bool forward, std::int64_t& sample) const
{
    // An empty run has to stop here: its count would be zero or negative, and a negative one turns
    // into a huge unsigned number.
    if (lo > hi)
        return false;
    std::uint32_t start;
    std::uint32_t count;
    StartAndCount(lo, hi, forward, start, count);
    std::int32_t found = 0;
    if (!buffer.FindLevelCrossing(channel, record, volts, rising ? 1 : 0, found, start, count, forward ? 1 : 0))
        return false;
    // The buffer counts from the trigger, so the result can be negative. With 100 samples before
    // the trigger, -20 becomes sample 80 of the record.
    sample = static_cast<std::int64_t>(found) + buffer.PreTriggerSamples;
    // A backward walk stops at the last sample before the crossing; either way the edge is the
    // first sample past the level in time.
    if (!forward)
        ++sample;
    return true;
}

// Finds a leading edge in the walk's direction, measures to the next opposite edge, and moves on
// to another pulse until the width fits or the run ends. The result is the sample of the leading
// edge.
bool CFindSearch::FindPulse(CCaptureBuffer& buffer, int channel, int record, std::int64_t start,
                            std::int64_t count, bool forward, std::int64_t& sample) const
{
    const int mode = m_criteria.mode;
    const std::int64_t n = XSamples(buffer);
    // The wanted width must be smaller than the run, also for the "less" modes.
    if (n >= count)
        return false;
    const bool positive = mode <= kPositivePulseLess;
    // This relies on the order of the modes: equal, greater and less for positive pulses, then the
    // same three for negative ones.
    const int comparison = (mode - kPositivePulseEqual) % 3; // 0 equal, 1 greater, 2 less
    const double volts = LevelVolts(buffer, channel);
    // The run in time order.
    const std::int64_t lo = forward ? start : start - count + 1;
    const std::int64_t hi = forward ? start + count - 1 : start;
    // Leading edges in walk order; each pulse is measured forward in time to its trailing edge.
    std::int64_t s = 0;
    if (!FindEdge(buffer, channel, record, volts, positive, lo, hi, forward, s))
        return false;
    for (;;) {
        std::int64_t t = 0;
        if (!FindEdge(buffer, channel, record, volts, !positive, s, hi, true, t)) {
            // Forward no later pulse can end either; backward an earlier one still can.
            if (forward || s - 1 < lo || !FindEdge(buffer, channel, record, volts, positive, lo, s - 1, false, s))
                return false;
            continue;
        }
        // Both edge samples count: s = 100 and t = 109 give a width of 10.
        const std::int64_t width = t - s + 1;
        const bool match = comparison == 0 ? width == n : comparison == 1 ? width > n : width < n;
        if (match) {
            sample = s;
            return true;
        }
        if (forward) {
            // The forward walk resumes at the trailing edge, past the pulse just measured, and
            // ends when that edge is the last sample of the run.
            if (t >= hi)
                return false;
            if (!FindEdge(buffer, channel, record, volts, positive, t, hi, true, s))
                return false;
        } else {
            // The backward walk resumes just before the leading edge; from the edge itself it
            // could find the same pulse again.
            if (s - 1 < lo)
                return false;
            if (!FindEdge(buffer, channel, record, volts, positive, lo, s - 1, false, s))
                return false;
        }
    }
}

bool CFindSearch::FindInRecord(int channel, int record, std::int64_t start, std::int64_t count, bool forward,
                               std::int64_t& sample, std::int64_t& value)
{
    int onBoard = 0;
    CCaptureBuffer* buffer = BufferOf(channel, onBoard);
    if (!buffer || count < 1)
        return false;
    const std::int64_t samples = buffer->SamplesPerRecord;
    if (record < 0 || record >= static_cast<int>(buffer->RecordsPerCapture))
        return false;
    // The run inside the record.
    std::int64_t lo = forward ? start : start - count + 1;
    std::int64_t hi = forward ? start + count - 1 : start;
    // Backward from 50 with a count of 100 covers -49 to 50. Clipping leaves 0 to 50, and start
    // and count become 50 and 51 to match.
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min<std::int64_t>(hi, samples - 1);
    if (lo > hi)
        return false;
    start = forward ? lo : hi;
    count = hi - lo + 1;

    std::int64_t found = 0;
    bool match = false;
    switch (m_criteria.mode) {
    case kTimebaseOffset: {
        const std::int64_t n = XSamples(*buffer);
        if (n < count) {
            // The start sample counts as the first: from 100, an offset of 10 samples lands on 109
            // forward and on 91 backward.
            found = forward ? start + n - 1 : start - n + 1;
            match = true;
        }
        break;
    }
    case kValueEqual:
    case kValueGreater:
    case kValueLess:
        match = FindCode(*buffer, onBoard, record, lo, hi, forward, found);
        break;
    case kRisingEdge:
    case kFallingEdge:
        match = FindEdge(*buffer, onBoard, record, LevelVolts(*buffer, onBoard), m_criteria.mode == kRisingEdge, lo,
                         hi, forward, found);
        break;
    default:
        if (m_criteria.mode > kValueLess && m_criteria.mode < kModeCount)
            match = FindPulse(*buffer, onBoard, record, start, count, forward, found);
        break;
    }
    // The searches may return a position outside the record, as FindEdge adds one after a backward
    // walk. The outputs are left untouched unless there is a match.
    if (!match || found < 0 || found >= samples)
        return false;
    sample = found;
    // A failed read keeps the match and reports -1, which cannot be a real code because word is
    // unsigned.
    value = -1;
    CSampleReader reader(*buffer);
    std::uint16_t word = 0;
    if (reader.Open(record, onBoard, static_cast<std::uint64_t>(found), 1) &&
        reader.Read(static_cast<std::uint64_t>(found), 1, &word))
        value = word >> buffer->CodeShift;
    return true;
}

// Each turn of the loop first brings the position back into the ranges, then searches one record
// from there. A miss moves the position just outside the sample range, so the next turn carries it
// to the following record or channel.
Outcome CFindSearch::Run(Button button, const Ranges& r, Position& lastMatch, std::uint32_t& matchCount,
                         const std::function<bool(bool forward)>& continueFromStart)
{
    const bool forward = button == Button::First || button == Button::Next || button == Button::Count;
    const bool counting = button == Button::Count;
    const Position first{r.channelFrom, r.recordFrom, r.sampleFrom};
    const Position last{r.channelTo, r.recordTo, r.sampleTo};
    Position at;
    switch (button) {
    case Button::First:
    case Button::Count:
        at = first;
        matchCount = 0;
        break;
    case Button::Last:
        at = last;
        matchCount = 0;
        break;
    case Button::Next:
        at = lastMatch;
        // One sample on, so that the last match is not found again. This may leave the range,
        // which the loop puts right. matchCount is kept here, unlike for First, Last and Count.
        ++at.sample;
        break;
    case Button::Previous:
        at = lastMatch;
        --at.sample;
        break;
    }
    Outcome outcome;
    for (;;) {
        // Out of the sample range: on to the next record, and the next channel after the last.
        if (forward) {
            // The steps must run in the order sample, record, channel, as each can carry into the
            // next. With samples 0 to 999, sample 1000 of record 3 becomes sample 0 of record 4. A
            // position below the range, perhaps from a last match under other ranges, is pulled up
            // to its start.
            if (at.sample > r.sampleTo) {
                at.sample = r.sampleFrom;
                ++at.record;
            } else if (at.sample < r.sampleFrom) {
                at.sample = r.sampleFrom;
            }
            if (at.record > r.recordTo) {
                at.record = r.recordFrom;
                ++at.channel;
            } else if (at.record < r.recordFrom) {
                at.record = r.recordFrom;
            }
        } else {
            if (at.sample < r.sampleFrom) {
                at.sample = r.sampleTo;
                --at.record;
            } else if (at.sample > r.sampleTo) {
                at.sample = r.sampleTo;
            }
            if (at.record < r.recordFrom) {
                at.record = r.recordTo;
                --at.channel;
            } else if (at.record > r.recordTo) {
                at.record = r.recordTo;
            }
        }
        if (at.channel < r.channelFrom || at.channel > r.channelTo) {
            // Nothing was found since the count was last reset, so there is no point in offering
            // another pass.
            if (matchCount == 0) {
                outcome.kind = Outcome::NoMatches;
                return outcome;
            }
            if (counting) {
                outcome.kind = Outcome::Counted;
                outcome.count = matchCount;
                return outcome;
            }
            // Without a callback the search ends as declined.
            if (!continueFromStart || !continueFromStart(forward)) {
                outcome.kind = Outcome::Declined;
                return outcome;
            }
            at = forward ? first : last;
            // Starting from zero makes a fresh pass that finds nothing end in NoMatches instead of
            // asking again and again.
            matchCount = 0;
            continue;
        }
        // The stretch runs from the position, inclusive, to the far end of the sample range:
        // forward from 990 in a range up to 999 it is 10 samples.
        const std::int64_t count = forward ? r.sampleTo - at.sample + 1 : at.sample - r.sampleFrom + 1;
        std::int64_t sample = 0;
        std::int64_t value = -1;
        if (!FindInRecord(at.channel, at.record, at.sample, count, forward, sample, value)) {
            // A record that cannot be searched is treated like one without a match, so the walk
            // goes on.
            at.sample = forward ? r.sampleTo + 1 : r.sampleFrom - 1;
            continue;
        }
        ++matchCount;
        if (counting) {
            // On one sample past the match: from the match itself it would be found again.
            at.sample = sample + 1;
            continue;
        }
        // Counting never gets here, so it leaves the caller's last match where it was.
        lastMatch = {at.channel, at.record, sample};
        outcome.kind = Outcome::Match;
        outcome.at = lastMatch;
        outcome.value = value;
        int onBoard = 0;
        if (const CCaptureBuffer* buffer = m_buffers && m_usable ? BufferOf(at.channel, onBoard) : nullptr)
            outcome.bytesPerSample = buffer->BytesPerSample;
        return outcome;
    }
}

} // namespace find
