// What the capture buffer computes from its samples: searches, statistics, timestamps, the
// cursor text and packing. Every operation reads one channel of one record, from the sample
// memory or, for a file-backed capture, from its backing file, through CSampleReader.
#include "board/CaptureBuffer.h"

#include "board/CaptureBufferEnvironment.h"
#include "board/SampleReader.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "platform/Format.h"
#include "platform/VectorLoop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr int kBoardTypeKV146 = 46;
constexpr std::uint32_t kDriverSuccess = 512;
constexpr std::uint32_t kDriverEntryMissing = 533;

inline std::uint32_t WordAt(const std::uint8_t* p, std::uint32_t bytesPerSample)
{
    if (bytesPerSample == 1)
        return *p;
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Words read at a time by the searches.
constexpr std::uint64_t kRun = 1024;

// Calls fn with the words of n samples every samples apart from begin, read in runs.
template <class Fn>
bool EachWord(CSampleReader& reader, std::uint64_t begin, std::uint64_t n, std::uint64_t every, Fn&& fn)
{
    std::uint16_t words[kRun];
    // A run fetches only as far as its last picked sample. With every at 4 it holds 256 samples
    // and reads 255 * 4 + 1 = 1021 words, and the next run begins 1024 positions on. every must
    // lie in 1..kRun: 0 divides by zero, and a larger value makes perRun 0, so that j stops
    // advancing.
    const std::uint64_t perRun = kRun / every;
    for (std::uint64_t j = 0; j < n;) {
        const std::uint64_t m = std::min(perRun, n - j);
        if (!reader.Read(begin + j * every, (m - 1) * every + 1, words))
            return false;
        for (std::uint64_t k = 0; k < m; ++k)
            fn(static_cast<std::uint32_t>(words[k * every]));
        j += m;
    }
    return true;
}

// Common entry check of the searches and statistics. It tests the channel table before indexing it
// and limits the sample width to the two that the word loops handle; of the record it rules out
// only negative numbers.
bool ChannelReadable(const CCaptureBuffer& b, int channel, int record)
{
    return b.Channels && channel >= 0 && channel < b.ChannelCount && record >= 0 &&
           !b.Channels[channel].Disabled && (b.BytesPerSample == 1 || b.BytesPerSample == 2);
}

// Samples lo..hi (inclusive) of a search window, walked upward or downward.
struct Window
{
    std::uint64_t lo;
    std::uint64_t hi;
};

// Turns start and count into a window inside a record of S samples; count 0 stands for S - start
// samples in either direction. With S = 1000, a forward search from 100 over 50 covers 100..149, a
// backward one 50..99, without the start itself. Backward from 30 over 50 covers 0..30, start
// included.
bool SearchWindow(std::uint64_t S, std::uint32_t start, std::uint32_t count, bool forward, Window& w)
{
    std::uint64_t n = count;
    if (n == 0) {
        if (start > S)
            return false;
        n = S - start;
    }
    if (forward) {
        if (n == 0)
            return false;
        w = {start, static_cast<std::uint64_t>(start) + n - 1};
    } else if (start <= n) {
        w = {0, start};
    } else {
        w = {start - n, static_cast<std::uint64_t>(start) - 1};
    }
    // The window never reaches past the record.
    if (S == 0 || w.lo >= S)
        return false;
    w.hi = std::min(w.hi, S - 1);
    return w.lo <= w.hi;
}

// Volts per code step of the channel; 0 when the channel's scale is unusable.
double VoltsPerCode(const CCaptureBuffer& b, const CaptureChannel& c)
{
    const double k = c.PeakToPeakInputRangeVolts * c.ProbeAttenuation / b.FullScaleCode;
    return std::isfinite(k) && k != 0.0 ? k : 0.0;
}

// Running minimum, maximum and sums of the codes of a span, kept as offsets y from an integer
// origin near the mid-scale code so that the sums stay exact.
struct CodeSums
{
    std::int32_t minimum = std::numeric_limits<std::int32_t>::max();
    std::int32_t maximum = std::numeric_limits<std::int32_t>::min();
    std::int64_t sum = 0;
    std::uint64_t squares = 0;
    std::uint64_t count = 0;
};

// Adds one span to out, so a range may be fed in several calls: minimum and maximum continue from
// earlier spans, the sums are kept locally and added at the end. step is the distance between
// samples in words, not bytes, and data must be aligned for W.
template <class W>
KORVEL_VECTOR_LOOP void AccumulateCodes(const std::uint8_t* data, std::uint64_t n, std::uint64_t step,
                                        unsigned shift, std::int32_t origin, CodeSums& out)
{
    const W* p = reinterpret_cast<const W*>(data);
    std::int32_t mn = out.minimum;
    std::int32_t mx = out.maximum;
    std::int64_t sum = 0;
    std::uint64_t squares = 0;
    if (step == 1) {
        // Blocks short enough for 32-bit sums; a square of a 16-bit offset fits 32 bits unsigned.
        for (std::uint64_t i = 0; i < n;) {
            // Codes lie in 0..65535 and GetStatistics keeps origin in -65536..131072, so an offset
            // is at most 131072 in size and 4096 of them sum to at most 2^29, well inside 32 bits
            // signed.
            const std::uint64_t m = std::min<std::uint64_t>(n - i, 4096);
            const W* q = p + i;
            std::int32_t blockSum = 0;
            for (std::uint64_t j = 0; j < m; ++j) {
                const std::int32_t y = static_cast<std::int32_t>(q[j] >> shift) - origin;
                mn = std::min(mn, y);
                mx = std::max(mx, y);
                blockSum += y;
                // Squaring the unsigned image gives the same result for a negative offset: -3
                // becomes 2^32 - 3, whose square modulo 2^32 is 9. A signed product could
                // overflow, which is undefined.
                const auto a = static_cast<std::uint32_t>(y);
                squares += static_cast<std::uint64_t>(a * a);
            }
            sum += blockSum;
            i += m;
        }
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::int32_t y = static_cast<std::int32_t>(p[i * step] >> shift) - origin;
            mn = std::min(mn, y);
            mx = std::max(mx, y);
            sum += y;
            const auto a = static_cast<std::uint32_t>(y);
            squares += static_cast<std::uint64_t>(a * a);
        }
    }
    out.minimum = mn;
    out.maximum = mx;
    out.sum += sum;
    out.squares += squares;
    out.count += n;
}

void Accumulate(const std::uint8_t* data, std::uint32_t bytesPerSample, std::uint64_t n, std::uint64_t step,
                unsigned shift, std::int32_t origin, CodeSums& out)
{
    if (bytesPerSample == 1)
        AccumulateCodes<std::uint8_t>(data, n, step, shift, origin, out);
    else
        AccumulateCodes<std::uint16_t>(data, n, step, shift, origin, out);
}

// The minimum and maximum stored word of a span.
template <class W>
void WordRange(const std::uint8_t* data, std::uint64_t n, std::uint64_t step, std::uint32_t& mn,
               std::uint32_t& mx)
{
    // mn and mx are widened, not reset, so the caller seeds them once and passes each part of a
    // range in turn.
    const W* p = reinterpret_cast<const W*>(data);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint32_t w = p[i * step];
        mn = std::min(mn, w);
        mx = std::max(mx, w);
    }
}

// Packing in place, front to back, a block at a time: the block's words are copied aside first,
// so that its bytes may overlap them; later blocks lie behind what is written.
constexpr std::uint64_t kPackBlock = 4096;

// The index of the first of n contiguous 16-bit words that compares to target (1 equal,
// 2 greater, 3 less), n when none does: blocks of 64 are tested whole (vectorised), the block
// with a match word by word.
template <int Comparison> std::uint64_t FirstWordMatch(const std::uint16_t* words, std::uint64_t n, std::uint32_t target)
{
    constexpr std::uint64_t kBlock = 64;
    const auto hit = [target](std::uint32_t w) {
        return Comparison == 1 ? w == target : Comparison == 2 ? w > target : w < target;
    };
    std::uint64_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        // Matches are gathered without leaving the block early. After a match i still points to
        // the block's start, and the loop below finds the first matching word. That loop also
        // covers the tail: of 100 words, 0..63 are tested as a block and 64..99 singly.
        unsigned any = 0;
        for (std::uint64_t j = 0; j < kBlock; ++j)
            any |= hit(words[i + j]) ? 1u : 0u;
        if (any)
            break;
    }
    for (; i < n; ++i)
        if (hit(words[i]))
            return i;
    return n;
}

KORVEL_VECTOR_LOOP std::uint64_t FirstWordEqual(const std::uint16_t* words, std::uint64_t n, std::uint32_t target)
{
    return FirstWordMatch<1>(words, n, target);
}
KORVEL_VECTOR_LOOP std::uint64_t FirstWordAbove(const std::uint16_t* words, std::uint64_t n, std::uint32_t target)
{
    return FirstWordMatch<2>(words, n, target);
}
KORVEL_VECTOR_LOOP std::uint64_t FirstWordBelow(const std::uint16_t* words, std::uint64_t n, std::uint32_t target)
{
    return FirstWordMatch<3>(words, n, target);
}

// Keeps the upper byte of each word, so 0xABCD becomes 0xAB. The second block reads bytes
// 8192..16383 and writes 4096..8191: the output ends before the words still to be read, which is
// why the order must be front to back.
KORVEL_VECTOR_LOOP void PackHighBytes(std::uint8_t* bytes, std::uint64_t count)
{
    std::uint16_t words[kPackBlock];
    for (std::uint64_t lo = 0; lo < count; lo += kPackBlock) {
        const std::uint64_t m = std::min(kPackBlock, count - lo);
        std::memcpy(words, bytes + 2 * lo, 2 * m);
        std::uint8_t* out = bytes + lo;
        for (std::uint64_t i = 0; i < m; ++i)
            out[i] = static_cast<std::uint8_t>(words[i] >> 8);
    }
}

// Squeezes two words into three bytes, dropping the low four bits of each. The words 0x1230 and
// 0x4560 give a = 0x123 and b = 0x456, stored as 0x23, 0x61, 0x45: the middle byte holds the top
// of a in its lower half and the bottom of b in its upper half.
KORVEL_VECTOR_LOOP void PackTwelveBits(std::uint8_t* bytes, std::uint64_t pairs)
{
    std::uint16_t words[kPackBlock];
    for (std::uint64_t lo = 0; lo < pairs; lo += kPackBlock / 2) {
        const std::uint64_t m = std::min(kPackBlock / 2, pairs - lo);
        std::memcpy(words, bytes + 4 * lo, 4 * m);
        std::uint8_t* out = bytes + 3 * lo;
        for (std::uint64_t j = 0; j < m; ++j) {
            const std::uint32_t a = words[2 * j] >> 4;
            const std::uint32_t b = words[2 * j + 1] >> 4;
            out[3 * j] = static_cast<std::uint8_t>(a);
            out[3 * j + 1] = static_cast<std::uint8_t>((a >> 8) | ((b & 0xF) << 4));
            out[3 * j + 2] = static_cast<std::uint8_t>(b >> 4);
        }
    }
}

} // namespace

// Walks the window forward or backward and compares each word with the one visited before it. The
// level is converted once to a stored word, so no sample has to be converted to volts. sample is
// written only on success.
bool CCaptureBuffer::FindLevelCrossing(int channel, int record, double volts, int slope, std::int32_t& sample,
                                       std::uint32_t start, std::uint32_t count, int forward)
{
    if (!ChannelReadable(*this, channel, record))
        return false;
    Window window;
    if (!SearchWindow(SamplesPerRecord, start, count, forward != 0, window))
        return false;
    const CaptureChannel& c = Channels[channel];
    const double k = VoltsPerCode(*this, c);
    if (k == 0.0)
        return false;
    // The level as a stored word. Below code 0 or above every word nothing can cross it.
    const double code = std::trunc((volts - c.OffsetVolts * c.ProbeAttenuation) / k + MidScaleCode);
    // With a 2 V range, attenuation 1, no offset, FullScaleCode 4096 and MidScaleCode 2048, 0.5 V
    // is code 1024 + 2048 = 3072; a CodeShift of 4 makes that the word 49152.
    const double level = std::ldexp(code, static_cast<int>(CodeShift));
    // The negated comparison refuses NaN as well, and the upper bound keeps the cast below
    // defined.
    if (!(level >= 0.0) || level > static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
        return false;
    const auto L = static_cast<std::uint32_t>(level);
    // The slope means the direction in time: a backward walk looks for the opposite one.
    const bool rising = (slope != 0) == (forward != 0);

    CSampleReader reader(*this);
    const std::uint64_t total = window.hi - window.lo + 1;
    if (!reader.Open(record, channel, window.lo, total))
        return false;
    const bool up = forward != 0;
    std::uint16_t words[kRun];
    // Kept across runs, so a crossing between the last word of one run and the first of the next
    // is found.
    std::uint32_t previous = 0;
    for (std::uint64_t done = 0; done < total;) {
        const std::uint64_t n = std::min(kRun, total - done);
        const std::uint64_t at = up ? window.lo + done : window.hi - done;
        if (!(up ? reader.Read(at, n, words) : reader.ReadBackward(at, n, words)))
            return false;
        std::uint64_t j = 0;
        if (done == 0)
            previous = words[j++];
        for (; j < n; ++j) {
            const std::uint32_t current = words[j];
            // The level belongs to the side being entered. For L = 100 a rising walk matches 99 to
            // 100 but not 100 to 101, a falling one 101 to 100 but not 100 to 99.
            const bool crossed = rising ? (previous < L && L <= current) : (current <= L && L < previous);
            if (crossed) {
                const std::uint64_t i = up ? at + j : at - j;
                // The result is relative to the trigger: record index 500 with 512 pre-trigger
                // samples is reported as -12.
                sample = static_cast<std::int32_t>(static_cast<std::int64_t>(i) - PreTriggerSamples);
                return true;
            }
            previous = current;
        }
        done += n;
    }
    return false;
}

// Finds the first word in walking direction that equals (1), exceeds (2) or falls below (3) the
// target. The result is an index into the record, not relative to the trigger as in
// FindLevelCrossing. Whole stored words are compared, including the bits below CodeShift.
bool CCaptureBuffer::FindSampleCode(std::uint32_t code, int channel, int record, std::uint32_t start,
                                    std::uint32_t count, int comparison, int forward, std::uint32_t& sample)
{
    if (!ChannelReadable(*this, channel, record) || comparison < 1 || comparison > 3)
        return false;
    Window window;
    if (!SearchWindow(SamplesPerRecord, start, count, forward != 0, window))
        return false;
    // Widened before the shift so that high bits are not lost. A target above 0xFFFF goes to the
    // general walk, where no word equals or exceeds it and each one lies below it.
    const std::uint64_t target = static_cast<std::uint64_t>(code) << CodeShift;
    CSampleReader reader(*this);
    const std::uint64_t total = window.hi - window.lo + 1;
    if (!reader.Open(record, channel, window.lo, total))
        return false;
    const bool up = forward != 0;
    // Forward over contiguous 16-bit words in memory: straight over the sample memory.
    if (up && reader.InMemory() && reader.Stride() == 1 && reader.BytesPerSample() == 2 && target <= 0xFFFF) {
        const auto t = static_cast<std::uint32_t>(target);
        for (std::uint64_t at = window.lo; at <= window.hi;) {
            std::uint64_t n = window.hi - at + 1;
            const std::uint8_t* p = reader.Forward(at, n);
            // A pointer not aligned for 16-bit reads cannot be used here. The general walk then
            // starts over from window.lo, which repeats earlier runs but changes no result, as
            // they held no match.
            if (!p || n == 0 || reinterpret_cast<std::uintptr_t>(p) % alignof(std::uint16_t) != 0)
                break; // the general walk below
            const auto* run = reinterpret_cast<const std::uint16_t*>(p);
            const std::uint64_t i = comparison == 1   ? FirstWordEqual(run, n, t)
                                    : comparison == 2 ? FirstWordAbove(run, n, t)
                                                      : FirstWordBelow(run, n, t);
            if (i < n) {
                sample = static_cast<std::uint32_t>(at + i);
                return true;
            }
            at += n;
            if (at > window.hi)
                return false;
        }
    }
    std::uint16_t words[kRun];
    for (std::uint64_t done = 0; done < total;) {
        const std::uint64_t n = std::min(kRun, total - done);
        const std::uint64_t at = up ? window.lo + done : window.hi - done;
        if (!(up ? reader.Read(at, n, words) : reader.ReadBackward(at, n, words)))
            return false;
        for (std::uint64_t j = 0; j < n; ++j) {
            const std::uint32_t word = words[j];
            const bool match = comparison == 1   ? word == target
                               : comparison == 2 ? word > target
                                                 : word < target;
            if (match) {
                sample = static_cast<std::uint32_t>(up ? at + j : at - j);
                return true;
            }
        }
        done += n;
    }
    return false;
}

// Measures periods between rising crossings of the signal's midpoint in two passes: the first
// finds the lowest and highest word, the second counts. Lengths are in samples walked. A high or
// low part counts only if it lasts longer than minPhase samples, which filters short swings around
// the level.
bool CCaptureBuffer::GetCodeStatistics(int channel, int record, double& meanPeriod, std::uint32_t& periods,
                                       std::uint32_t& shortest, std::uint32_t& longest, std::uint32_t first,
                                       std::uint32_t count, std::uint32_t minPhase)
{
    if (!ChannelReadable(*this, channel, record))
        return false;
    const std::uint32_t S = SamplesPerRecord;
    if (first >= S) {
        LogPrintf("[1131] Invalid first sample %u max %u", first, S);
        return false;
    }
    if (count != 0 && static_cast<std::uint64_t>(first) + count > S) {
        LogPrintf("[1132] Invalid sample count %u max %u", count, S - first);
        return false;
    }
    std::uint64_t n = count != 0 ? count : S - first;
    const bool file = FileBacked != 0;
    // KV146 buffers in memory: every fourth sample, from the channel's own phase.
    std::uint64_t begin = first;
    std::uint64_t every = 1;
    if (!file && BoardType == kBoardTypeKV146) {
        // From first 0, channel 2 takes samples 2, 6, 10 and so on; a count of 4096 then yields
        // 1024 samples, the last at 4094.
        begin = static_cast<std::uint64_t>(first) + static_cast<std::uint64_t>(channel);
        every = 4;
        n /= 4;
    }
    // These values stand for no period found, and they also remain when reading fails later on. n
    // is 0 here when a KV146 span holds fewer than four samples, which still succeeds.
    meanPeriod = 0.0;
    periods = 0;
    shortest = 0xFFFFFFFF;
    longest = 0;
    if (n == 0)
        return true;
    // The channel's phase is not part of the range check above. For channels 0..3 the last sample
    // stays inside the record; a higher channel can push it past the end.
    const std::uint64_t lastIndex = begin + (n - 1) * every;
    if (lastIndex >= S)
        return false;

    CSampleReader reader(*this);
    if (!reader.Open(record, channel, begin, lastIndex - begin + 1))
        return false;
    std::uint32_t lowest = 0xFFFFFFFF, highest = 0;
    if (!EachWord(reader, begin, n, every, [&](std::uint32_t w) {
            lowest = std::min(lowest, w);
            highest = std::max(highest, w);
        }))
        return false;
    // Words from 100 to 201 give 100 + floor(50.5) = 150. The level is a stored word, so CodeShift
    // plays no part. A constant signal has no crossing and ends with zero periods.
    const std::uint32_t L = lowest + static_cast<std::uint32_t>(std::floor((highest - lowest) * 0.5));

    // The walk alternates between waiting for a rise and for a fall. highValid and lowValid tell
    // whether the current period has had a long enough high and low part; period counts samples
    // since the rise that opened it, phase since the last edge.
    bool waitingRising = true, highValid = false, lowValid = false;
    std::uint64_t period = 0, phase = 0, sum = 0;
    std::uint32_t count32 = 0, minimum = 0xFFFFFFFF, maximum = 0;
    std::uint32_t previous = 0;
    bool started = false;
    const bool read = EachWord(reader, begin, n, every, [&](std::uint32_t current) {
        if (!started) {
            previous = current;
            started = true;
            return;
        }
        // Memory and backing file place a sample lying exactly on the level differently.
        const bool rise = file ? (previous < L && L <= current) : (previous <= L && L < current);
        // With L = 100, the words 99, 100, 101 rise at 100 from a file and at 101 in memory; on
        // the way down, 101, 100, 99 fall at 99 from a file and at 100 in memory.
        const bool fall = file ? (current < L && L <= previous) : (L < previous && current <= L);
        if (waitingRising) {
            if (rise) {
                if (highValid) {
                    // Take rises at samples 10 and 20 with a fall at 15: phase is 5 at the fall,
                    // so a minPhase up to 4 accepts the high part, and period is 10 at the second
                    // rise. That rise closes one period and opens the next. When the low part is
                    // too short nothing is reset, so the dip is absorbed into the running period.
                    if (phase > minPhase)
                        lowValid = true;
                    if (lowValid) {
                        const auto length =
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(period, UINT32_MAX));
                        ++count32;
                        sum += period;
                        minimum = std::min(minimum, length);
                        maximum = std::max(maximum, length);
                        highValid = lowValid = false;
                        period = 0;
                    }
                } else {
                    // No long enough high part lies before this rise, so measuring starts afresh
                    // here; the first rise of the span comes this way too.
                    period = 0;
                    lowValid = false;
                }
                waitingRising = false;
                phase = 0;
            }
        } else if (fall) {
            if (phase > minPhase)
                highValid = true;
            waitingRising = true;
            phase = 0;
        }
        ++period;
        ++phase;
        previous = current;
    });
    if (!read)
        return false;
    periods = count32;
    if (count32 != 0) {
        meanPeriod = static_cast<double>(sum) / count32;
        shortest = minimum;
        longest = maximum;
    }
    return true;
}

// Gathers integer sums of the codes and converts them to volts once at the end. Pixfold data in
// memory replaces the samples altogether, and first and count are then ignored.
bool CCaptureBuffer::GetStatistics(int channel, int record, double& minimum, double& maximum, double& mean,
                                   double& rms, std::uint32_t first, std::uint32_t count)
{
    if (!ChannelReadable(*this, channel, record))
        return false;
    const std::uint64_t S = SamplesPerRecord;
    const CaptureChannel& c = Channels[channel];
    const std::uint32_t B = BytesPerSample;
    if (!std::isfinite(MidScaleCode))
        return false;
    // An origin within reach of every code keeps the 32-bit block sums from overflowing.
    const auto origin = static_cast<std::int32_t>(std::lround(std::clamp(MidScaleCode, -65536.0, 131072.0)));
    // A mid-scale code of 2047.5 is rounded to an origin of 2048 with fraction -0.5; the
    // conversion below takes the fraction out of the sums again.
    const double fraction = MidScaleCode - origin;
    CodeSums sums;

    if (PixfoldPresent && !FileBacked) {
        // The board's minimum and maximum pairs, less the last two pairs of a longer row; they lie
        // in the sample memory as a row of their own, whatever the sample stride.
        std::uint64_t n = 2ull * PixfoldPoints;
        if (PixfoldPoints > 16)
            n -= 4;
        const std::uint8_t* data = GetSamplePointer(record, channel, 0);
        if (n == 0 || !data || !IsInSampleMemory(data, (n - 1) * B + B))
            return false;
        Accumulate(data, B, n, 1, CodeShift, origin, sums);
    } else {
        if (first > S || (count != 0 && first + static_cast<std::uint64_t>(count) > S))
            return false;
        std::uint64_t n = count != 0 ? count : S - first;
        // KV146 buffers in memory: every fourth sample, from the channel's own phase.
        std::uint64_t begin = first;
        std::uint64_t every = 1;
        if (!FileBacked && BoardType == kBoardTypeKV146) {
            begin += static_cast<std::uint64_t>(channel);
            every = 4;
            n /= 4;
        }
        CSampleReader reader(*this);
        // first equal to S with count 0 passes the range check and is caught here as an empty
        // range, before n - 1 can wrap.
        if (n == 0 || !reader.Open(record, channel, begin, (n - 1) * every + 1))
            return false;
        // Spans start on a picked sample: a memory span is the whole range, file spans have every 1.
        for (std::uint64_t done = 0; done < n;) {
            std::uint64_t span = (n - done - 1) * every + 1;
            const std::uint8_t* data = reader.Forward(begin + done * every, span);
            if (!data)
                return false;
            // Forward may shorten span. Every fourth sample in a span of 1021 makes 1020 / 4 + 1 =
            // 256 picked samples, and the next span begins 1024 further on.
            const std::uint64_t part = (span - 1) / every + 1;
            Accumulate(data, B, part, reader.Stride() * every, CodeShift, origin, sums);
            done += part;
        }
    }

    const double k = c.PeakToPeakInputRangeVolts * c.ProbeAttenuation / FullScaleCode;
    const double offset = c.OffsetVolts * c.ProbeAttenuation;
    const double n = static_cast<double>(sums.count);
    // x = code - mid = y - fraction.
    const double sumX = static_cast<double>(sums.sum) - n * fraction;
    // Follows from squaring y - fraction. Codes 2047 and 2049 around 2047.5 have offsets -1 and 1:
    // squares 2, sum 0, so sumX2 = 2 + 2 * 0.25 = 2.5, the same as 0.25 + 2.25.
    const double sumX2 = static_cast<double>(sums.squares) - 2.0 * fraction * static_cast<double>(sums.sum) +
                         n * fraction * fraction;
    minimum = k * (sums.minimum - fraction) + offset;
    maximum = k * (sums.maximum - fraction) + offset;
    mean = k * sumX / n + offset;
    rms = k * std::sqrt(std::max(0.0, sumX2 / n)) + offset;
    return true;
}

// Time of a record in seconds, from one of three sources: the timestamp table, a header in front
// of the samples, or a footer extracted from the record. high and low get the raw parts and start
// as 0; 0.0 is also the result when no timestamp is available.
double CCaptureBuffer::GetRecordTimestamp(int record, std::int32_t* high, std::uint32_t* low)
{
    if (high)
        *high = 0;
    if (low)
        *low = 0;
    std::uint64_t ticks = 0;
    const std::uint64_t B = BytesPerSample;
    const std::uint64_t S = SamplesPerRecord;
    const std::uint64_t n = EnabledChannelCount > 0 ? static_cast<std::uint64_t>(EnabledChannelCount) : 0;
    if (record < 0)
        return 0.0;
    const auto r = static_cast<std::uint64_t>(record);

    if (!StreamLayout) {
        if (!RecordTimestamps || record >= RecordCapacity)
            return 0.0;
        const CaptureTimestamp& stamp = RecordTimestamps[record];
        // The tick count takes the low 8 bits of TimestampLow under TimestampHigh: 0x12 and 0x34
        // give 0x1234. low still receives the whole field.
        ticks = (static_cast<std::uint64_t>(stamp.TimestampHigh) << 8) | (stamp.TimestampLow & 0xFF);
        if (high)
            *high = static_cast<std::int32_t>(stamp.TimestampHigh);
        if (low)
            *low = stamp.TimestampLow;
    } else if (Flags & FlagRecordHeaders) {
        std::uint8_t header[16] = {};
        const CSampleReader reader(*this);
        // File-backed, no more is read than the sample memory holds of a channel; the rest of
        // the header stays zero.
        const std::uint64_t bytes = reader.InMemory() ? 16 : std::min<std::uint64_t>(16, B * SamplesInMemory);
        // Each channel's block is a 16-byte header plus B * S bytes of samples, and n blocks make
        // a record. With B = 2, S = 1000, two channels and record 3 the header lies at 2016 * 6 =
        // 12096.
        const std::uint8_t* p = reader.ReadBytes((B * S + 16) * r * n, bytes, header);
        if (!p)
            return 0.0;
        std::uint32_t word;
        std::memcpy(&word, p + 8, sizeof word);
        ticks = (static_cast<std::uint64_t>(p[12]) << 32) | word;
        if (high)
            *high = p[12];
        if (low)
            *low = word;
    } else if (Flags & FlagRecordFooters) {
        const std::uint64_t bytes = n * S * B;
        const std::uint64_t at = r * bytes;
        if (bytes == 0)
            return 0.0;
        // The driver only reads the record: in memory it gets the memory itself.
        const CSampleReader reader(*this);
        std::vector<std::uint8_t> copy(reader.InMemory() ? 0 : static_cast<std::size_t>(bytes));
        const std::uint8_t* data = reader.ReadBytes(at, bytes, copy.data());
        if (!data)
            return 0.0;
        std::uint64_t footer = 0;
        const std::uint32_t result =
            capture_buffer_env::ExtractFooter(data, static_cast<std::size_t>(bytes), footer);
        if (result == kDriverEntryMissing)
            return 0.0;
        if (result != kDriverSuccess) {
            LogPrintf("[1012] Footer Extraction failed with error code %u", result);
            return 0.0;
        }
        // Only the low 40 bits count. Dividing here and multiplying again at the end rounds down
        // to a whole tick: 1003 with 8 samples per tick gives 125 ticks, or 1000 samples. The
        // limit to 1 avoids a division by zero.
        ticks = (footer & 0xFFFFFFFFFFull) / std::max<std::uint32_t>(SamplesPerTimestampTick, 1);
        if (high)
            *high = static_cast<std::int32_t>((footer >> 32) & 0xFFFF);
        if (low)
            *low = static_cast<std::uint32_t>(footer);
    } else {
        return 0.0;
    }
    // Without a usable rate the time is 0.0, though high and low keep the raw parts set above.
    if (!(SamplesPerSecond > 0.0))
        return 0.0;
    return static_cast<double>(SamplesPerTimestampTick) * static_cast<double>(ticks) / SamplesPerSecond;
}

// Builds the text for the point under the cursor, or returns false when the trace is too far from
// it. Screen rows grow downward, so a higher value has a smaller row. text changes only on
// success.
bool CCaptureBuffer::FormatSampleValue(int boardRow, int channel, int record, double timePosition, int x,
                                       int y, int pixelsPerDivision, std::string& text)
{
    const CConfig& config = CConfig::Instance();
    if (boardRow < 0 || boardRow >= CConfig::kMaxBoards || channel < 0 ||
        channel >= CConfig::kMaxChannelsPerBoard || pixelsPerDivision <= 0 || !Channels ||
        channel >= ChannelCount || record < 0)
        return false;
    const CChannelConfig& settings = config.Boards[boardRow].Channels[channel];
    const CaptureChannel& descriptor = Channels[channel];
    const double ppd = pixelsPerDivision;
    const double plotTop = CGlobal::Instance().m_plotRect.top;
    const double position = config.ViewMode == 0   ? settings.VerticalPos
                            : config.ViewMode == 2 ? settings.MeterViewVerticalPos
                                                   : settings.SpectrumViewVerticalPos;
    const double zeroRow = plotTop + position;

    if (config.ViewMode != 0) {
        // The column's pair of screen rows, as the spectrum drawing left them.
        if (!(SpectrumPixelsPerColumn > 0.0) || !descriptor.PixfoldBlock)
            return false;
        const double column =
            std::trunc((x - static_cast<double>(SpectrumFirstPixel) + 1) / SpectrumPixelsPerColumn);
        if (!(column >= 0.0) || column >= SpectrumColumns ||
            column >= CaptureChannel::kPixfoldBlockBytes / (2 * sizeof(std::uint16_t)))
            return false;
        std::uint16_t rows[2];
        std::memcpy(rows, descriptor.PixfoldBlock + static_cast<std::size_t>(column) * sizeof rows,
                    sizeof rows);
        const int upper = std::min(rows[0], rows[1]);
        const int lower = std::max(rows[0], rows[1]);
        if (upper - y >= 4 || y - lower >= 4)
            return false;
        const auto dB = [&](double row) { return (zeroRow - row) * settings.DbPerDivision / ppd; };
        // Within the tolerance but outside the drawn rows, the nearer end of the column is
        // reported: rows 100 to 110 accept y from 97 to 113.
        const double value =
            std::clamp(dB(y), std::min(dB(lower), dB(upper)), std::max(dB(lower), dB(upper)));
        text = platform::Format("%g dB", value - settings.VerticalOffset_db);
        return true;
    }

    if (settings.Disabled || !ChannelReadable(*this, channel, record) || !(SamplesPerSecond > 0.0) ||
        !(config.SecondsPerDivision > 0.0) || !(FullScaleCode > 0.0) || settings.VoltsPerDivision == 0.0)
        return false;
    const double samplePosition = SamplesPerSecond * timePosition;
    const double nearest = std::trunc(samplePosition + 0.5);
    // The gap between the time and its nearest sample, turned into pixels. Truncation in the test
    // below lets anything under 5 pixels pass.
    const double distance =
        std::abs(samplePosition - nearest) / SamplesPerSecond * ppd / config.SecondsPerDivision;
    if (!(nearest >= 0.0) || std::trunc(distance) > 4 || nearest >= SamplesPerRecord)
        return false;
    const auto sample = static_cast<std::uint32_t>(nearest);

    // The lowest and highest word under the point.
    std::uint32_t low = 0xFFFFFFFF, high = 0;
    if (PixfoldPresent) {
        if (sample < PixfoldStartSample || PixfoldFactor == 0 || !descriptor.Samples)
            return false;
        // With factor 16 and start 0, sample 100 belongs to point 6, whose pair is words 12 and 13
        // of the record.
        const std::uint64_t point = (sample - PixfoldStartSample) / PixfoldFactor;
        if (point >= PixfoldPoints)
            return false;
        const std::uint32_t size = PixfoldBytesPerPoint == 1 ? 1 : 2;
        const std::uint8_t* pair =
            descriptor.Samples + (static_cast<std::uint64_t>(record) * SamplesPerRecord + 2 * point) * size;
        if (!IsInSampleMemory(pair, 2 * size))
            return false;
        low = WordAt(pair, size);
        high = WordAt(pair + size, size);
    } else {
        // Number of samples one pixel covers: a million per second at 1 ms and 50 pixels per
        // division is 1000 / 50 = 20. The limits guarantee at least one sample and a value the
        // cast can hold.
        const std::uint64_t perPixel = static_cast<std::uint64_t>(
            std::max(1.0, std::min(SamplesPerSecond * config.SecondsPerDivision / ppd, 4294967295.0)));
        const std::uint64_t n = std::min<std::uint64_t>(perPixel, SamplesPerRecord - sample);
        CSampleReader reader(*this);
        if (!reader.Open(record, channel, sample, n))
            return false;
        for (std::uint64_t done = 0; done < n;) {
            std::uint64_t part = n - done;
            const std::uint8_t* data = reader.Forward(sample + done, part);
            if (!data)
                return false;
            if (BytesPerSample == 1)
                WordRange<std::uint8_t>(data, part, SampleStride, low, high);
            else
                WordRange<std::uint16_t>(data, part, SampleStride, low, high);
            done += part;
        }
    }

    const double range = descriptor.PeakToPeakInputRangeVolts;
    const double atten = descriptor.ProbeAttenuation;
    // Code 0 maps to minus half the range and a code of FullScaleCode to plus half, before offset
    // and attenuation.
    const auto volts = [&](std::uint32_t word) {
        return (word >> CodeShift) / FullScaleCode * range * atten +
               (descriptor.OffsetVolts - range / 2) * atten;
    };
    const auto row = [&](double v) {
        return zeroRow - std::trunc((settings.VerticalOffset_volts + v) * ppd / settings.VoltsPerDivision);
    };
    const double lowVolts = volts(low);
    const double highVolts = volts(high);
    if (row(highVolts) - y > 4 || y - row(lowVolts) > 4)
        return false;
    // The row is turned back into volts and then held between the lowest and highest value, so the
    // text stays within the span of the samples under the point.
    const double value = (zeroRow - y) * settings.VoltsPerDivision / ppd - settings.VerticalOffset_volts;
    text =
        FormatSiValue(std::clamp(value, std::min(lowVolts, highVolts), std::max(lowVolts, highVolts)), "V");
    // The code shown is the middle of both words: 0x1000 and 0x2000 with a shift of 4 print as
    // 0180.
    if (config.ShowTooltipInSamples)
        text += platform::Format(BytesPerSample == 1 ? "  %02X" : "  %04X", ((low + high) / 2) >> CodeShift);
    return true;
}

bool CCaptureBuffer::PackSamples()
{
    const std::uint32_t mode = PackingMode();
    if (mode == 0)
        return true;
    if (mode != 1 && mode != 2) {
        LogPrintf("[1552] Unexpected data packing mode %u", mode);
        return false;
    }
    const std::uint64_t count = static_cast<std::uint64_t>(ChannelCount > 0 ? ChannelCount : 0) *
                                RecordsPerCapture * SamplesPerRecord;
    if (count == 0)
        return true;
    // Halving the block size instead of doubling count avoids overflow. The packers read two bytes
    // per sample.
    if (!SampleBlock || count > SampleBlockSize / 2)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(SampleBlock);
    std::uint64_t packed;
    if (mode == 1) {
        PackHighBytes(bytes, count);
        packed = count;
    } else {
        PackTwelveBits(bytes, count / 2);
        packed = count / 2 * 3;
    }
    // 1000 samples of 2 bytes shrink to 1000 bytes in mode 1 and 1500 in mode 2; the remainder up
    // to byte 2000 is set to zero, so no old words are left behind the packed data.
    const std::uint64_t end = count * BytesPerSample;
    if (end > packed)
        std::memset(bytes + packed, 0, static_cast<std::size_t>(std::min(end, SampleBlockSize) - packed));
    return true;
}
