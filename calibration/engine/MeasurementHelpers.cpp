/*
 * Supplies calculations that calibration steps share: choosing a test frequency whose harmonics
 * stay apart, measuring levels in captured records, and picking the sample rates and input ranges
 * a board supports. The statistics and sample functions first resolve a system channel to one
 * board's buffer through EnabledChannel, and SquareWaveLevels combines edge searches, measuring
 * windows and WaveformStats. Several functions come in pairs: one takes its buffers, board or
 * rules as arguments, the other fetches them from the global singletons and forwards.
 */
#include "calibration/engine/MeasurementHelpers.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "kvx/SampleRateCapabilities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// Rounding as the bin arithmetic has it: add one half and truncate.
std::int64_t RoundBins(double v)
{
    return static_cast<std::int64_t>(v + 0.5);
}

// Harmonics that push each other round in a loop give up after this many moves.
constexpr int kMaxCoherentRounds = 1000;

} // namespace

// Both singletons are read on each call, so a changed setting applies from the next adjustment on.
CoherentFrequencyRules CoherentFrequencyRulesFromSettings()
{
    const CCalConfig& cal = CCalConfig::Instance();
    CoherentFrequencyRules rules;
    rules.fftEntries = CConfig::Instance().FFTMaxEntries;
    rules.maxHarmonicOrder = cal.MaxHarmonicOrder;
    rules.dcLeakageBins = cal.DcLeakage_bins;
    rules.fundamentalLeakageBins = cal.FundamentalLeakage_bins;
    rules.harmonicLeakageBins = cal.HarmonicLeakage_bins;
    rules.offsetBins = cal.DynFreqOffset_bins;
    return rules;
}

int AdjustCoherentFrequency(double sampleRate, double& frequency)
{
    return AdjustCoherentFrequency(sampleRate, frequency, CoherentFrequencyRulesFromSettings());
}

// Each round checks the harmonics from order 2 upwards and stops at the first conflict. It then
// shifts the fundamental and starts over, because one shift moves all the harmonics and can undo a
// distance already reached.
int AdjustCoherentFrequency(double sampleRate, double& frequency, const CoherentFrequencyRules& rules)
{
    const int orders = rules.maxHarmonicOrder;
    // Without a harmonic to check or a usable bin width the frequency stays untouched. The negated
    // comparison also catches a NaN rate.
    if (orders <= 1 || rules.fftEntries <= 0 || !(sampleRate > 0.0)) {
        return 0;
    }
    const double binWidth = sampleRate / rules.fftEntries;
    const std::int64_t dc = rules.dcLeakageBins;
    const std::int64_t fundamental = rules.fundamentalLeakageBins;
    const std::int64_t spread = rules.harmonicLeakageBins;
    // An offset of 0 counts as upwards, like a negative one.
    const bool up = rules.offsetBins <= 0;
    std::vector<std::int64_t> harmonic;
    try {
        // Indexed directly by harmonic order, so entries 0 and 1 stay unused.
        harmonic.resize(static_cast<std::size_t>(orders) + 1);
    } catch (const std::bad_alloc&) {
        throw Tchar_exception("Alloc memory failed");
    }
    double f = frequency;
    int moved = 0;
    for (int round = 0; round < kMaxCoherentRounds; ++round) {
        const std::int64_t h = RoundBins(f / binWidth);
        std::int64_t move = 0;
        for (int i = 2; i <= orders && move == 0; ++i) {
            // Harmonics above half the rate appear mirrored. At a rate of 100 MHz and f = 30 MHz,
            // the second harmonic at 60 MHz shows at 40 MHz and the third at 90 MHz shows at 10
            // MHz.
            const double m = std::fmod(i * f, sampleRate);
            const double folded = m <= sampleRate / 2 ? m : sampleRate - m;
            const std::int64_t o = RoundBins(folded / binWidth);
            harmonic[static_cast<std::size_t>(i)] = o;
            if (o >= 0 && o < dc) {
                // With 10 DC bins and a harmonic in bin 4, the move is 6 upwards or -4 downwards.
                move = up ? dc - o : -o;
            } else if (std::llabs(o - h) < fundamental) {
                // With the fundamental in bin 100, a distance of 20 and the harmonic in bin 95,
                // the move is 25 upwards or -15 downwards.
                move = up ? h + fundamental - o : h - fundamental - o;
            } else {
                // Reads only orders below i, which this round has already written; entries left
                // over from an earlier round are not consulted.
                for (int r = 2; r < i; ++r) {
                    const std::int64_t earlier = harmonic[static_cast<std::size_t>(r)];
                    if (std::llabs(o - earlier) < spread) {
                        move = up ? earlier + spread - o : earlier - spread - o;
                        break;
                    }
                }
            }
        }
        if (move == 0) {
            break;
        }
        // The distance was measured at the folded harmonic but is applied to the fundamental.
        // Harmonic i therefore travels i times as far, or the other way when mirrored, which is
        // why one move need not settle the conflict.
        f += binWidth * static_cast<double>(move);
        moved = 1;
    }
    frequency = f;
    return moved;
}

SquareWaveWindows SquareWaveMeasuringWindows(std::int32_t first, std::int32_t second, std::int32_t halfPeriod)
{
    // Widened before subtracting, so that two extreme 32-bit positions cannot overflow.
    const std::int64_t distance = static_cast<std::int64_t>(second) - first;
    const double ratio = halfPeriod > 0 ? static_cast<double>(distance) / halfPeriod : 0.0;
    // A tenth of the distance of zero would leave spans of no samples, which read as the
    // whole record.
    if (halfPeriod <= 0 || ratio > 1.1 || ratio < 0.9 || distance < 10) {
        throw Tchar_exception("Rising and falling edges distance is not what is should be");
    }
    // Leaves out a tenth of the distance next to each edge. Edges at 200 and 1200 give w = 100, so
    // the spans start at 300 and 1300 and hold 800 samples each.
    const auto w = static_cast<std::int32_t>(distance / 10);
    return {first + w, second + w, static_cast<std::uint32_t>(8 * w)};
}

BoardChannel SplitSystemChannel(int channel, int channelsPerBoard)
{
    // Without a board size every channel counts as belonging to board 0.
    if (channelsPerBoard <= 0) {
        return {0, channel};
    }
    // With 4 channels per board, channel 5 is channel 1 of board 1. Division truncates toward
    // zero, so -1 becomes channel -1 of board 0, which EnabledChannel rejects.
    return {channel / channelsPerBoard, channel % channelsPerBoard};
}

namespace {

CCaptureBuffer& BoardBuffer(const std::vector<CCaptureBuffer*>* buffers, int board)
{
    if (!buffers) {
        throw Tchar_exception("Invalid capture buffer array");
    }
    if (board < 0 || board >= static_cast<int>(buffers->size()) ||
        !(*buffers)[static_cast<std::size_t>(board)]) {
        throw Tchar_exception("Board Capture buffer is NULL");
    }
    return *(*buffers)[static_cast<std::size_t>(board)];
}

// A system channel's capture buffer and its channel there; Tchar_exception "Channel is disabled"
// for a channel the buffer does not hold or has disabled.
struct BufferChannel
{
    // Refers to a buffer the caller's vector points to; it is not owned here and must outlive this
    // object.
    CCaptureBuffer& buffer;
    int channel;
};
BufferChannel EnabledChannel(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel)
{
    const BoardChannel at = SplitSystemChannel(channel, channelsPerBoard);
    CCaptureBuffer& buffer = BoardBuffer(buffers, at.board);
    // The range and null tests must come before the Disabled test, which indexes the channel
    // array.
    if (at.channel < 0 || at.channel >= buffer.ChannelCount || !buffer.Channels ||
        buffer.Channels[at.channel].Disabled) {
        throw Tchar_exception("Channel is disabled");
    }
    return {buffer, at.channel};
}

// A missing system or engine yields null, which BoardBuffer later turns into an exception, so the
// forwarding overloads need no check of their own.
const std::vector<CCaptureBuffer*>* EngineBuffers()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    return engine ? engine->GetCaptureBuffers() : nullptr;
}

} // namespace

int WaveformStats(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel,
                  double* minimum, double* maximum, double* mean, double* rms, int* overRange,
                  std::uint32_t first, std::uint32_t count)
{
    const auto [buffer, onBoard] = EnabledChannel(buffers, channelsPerBoard, channel);
    if (count == 0) {
        count = buffer.SamplesPerRecord;
    }
    double values[4] = {};
    if (!buffer.GetStatistics(onBoard, 0, values[0], values[1], values[2], values[3], first, count)) {
        throw Tchar_exception("Channel get waveform stats failed");
    }
    // Same order as the values were filled in, so each result reaches its own pointer.
    double* out[] = {minimum, maximum, mean, rms};
    for (int i = 0; i < 4; ++i) {
        if (out[i]) {
            *out[i] = values[i];
        }
    }
    // 4096 is bit 12, so on-board channel n is flagged in bit 12 + n; channel 2 tests 16384. The
    // flag belongs to the buffer and does not depend on first and count.
    if (overRange) {
        *overRange = (buffer.Flags & (4096u << onBoard)) != 0 ? 1 : 0;
    }
    return 1;
}

int WaveformStats(int channel, double* minimum, double* maximum, double* mean, double* rms, int* overRange,
                  std::uint32_t first, std::uint32_t count)
{
    return WaveformStats(EngineBuffers(), CConfig::Instance().ChannelsPerBoard, channel, minimum, maximum,
                         mean, rms, overRange, first, count);
}

CaptureExtremes AllRecordExtremes(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard,
                                  int channel, std::uint32_t first, std::uint32_t count)
{
    const auto [buffer, onBoard] = EnabledChannel(buffers, channelsPerBoard, channel);
    if (count == 0) {
        count = buffer.SamplesPerRecord;
    }
    CaptureExtremes extremes;
    // A record count of 0 is still read as one record.
    const std::uint32_t records = std::max<std::uint32_t>(buffer.RecordsPerCapture, 1);
    for (std::uint32_t record = 0; record < records; ++record) {
        double minimum = 0.0;
        double maximum = 0.0;
        double mean = 0.0;
        double rms = 0.0;
        if (!buffer.GetStatistics(onBoard, static_cast<int>(record), minimum, maximum, mean, rms, first,
                                  count)) {
            throw Tchar_exception("Channel get waveform stats failed");
        }
        // The first record seeds both extremes. Starting from the default 0 would report a minimum
        // of 0 V for a signal that stays between 0.2 and 0.5 V.
        extremes.minimum = record == 0 ? minimum : std::min(extremes.minimum, minimum);
        extremes.maximum = record == 0 ? maximum : std::max(extremes.maximum, maximum);
    }
    return extremes;
}

bool RecordSamples(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel,
                   std::uint32_t limit, std::vector<std::uint16_t>& samples)
{
    const auto [buffer, onBoard] = EnabledChannel(buffers, channelsPerBoard, channel);
    const std::uint32_t count = std::min(limit, buffer.SamplesPerRecord);
    // Resized before anything is read, so after a false return the vector still has count entries
    // that are not valid samples. Check the result before using them.
    samples.resize(count);
    CSampleReader reader(buffer);
    return reader.Open(0, onBoard, 0, count) && reader.Read(0, count, samples.data());
}

bool RecordSamples(int channel, std::uint32_t limit, std::vector<std::uint16_t>& samples)
{
    return RecordSamples(EngineBuffers(), CConfig::Instance().ChannelsPerBoard, channel, limit, samples);
}

void SquareWaveLevels(const std::vector<CCaptureBuffer*>* buffers, int channelsPerBoard, int channel,
                      double level, double& high, double& low, int& overRange)
{
    const BoardChannel at = SplitSystemChannel(channel, channelsPerBoard);
    CCaptureBuffer& buffer = BoardBuffer(buffers, at.board);
    // Half a period of 1 kHz is 0.0005 s, which is 50,000 samples at 100 MS/s.
    const auto halfPeriod = static_cast<std::int32_t>(std::floor(buffer.SamplesPerSecond * 0.0005));
    // The crossings come relative to the trigger point; the searches and spans take record
    // indices.
    const std::int64_t pre = buffer.PreTriggerSamples;
    std::int32_t first = 0;
    if (!buffer.FindLevelCrossing(at.channel, 0, level, 0, first, 0, 0, 1)) {
        throw Tchar_exception("Finding first edge failed");
    }
    const std::int64_t s1 = first + pre;
    std::int32_t second = 0;
    // Starts a tenth of a half period after the first edge, 5,000 samples at 100 MS/s, so a
    // recrossing caused by ringing just after that edge is not taken for the second one.
    const std::int64_t from = s1 + std::max(halfPeriod, 0) / 10;
    // A start beyond 32 bits is refused here, since the cast would wrap it to an early sample.
    if (from > 0xFFFFFFFFll ||
        !buffer.FindLevelCrossing(at.channel, 0, level, 1, second, static_cast<std::uint32_t>(from), 0, 1)) {
        throw Tchar_exception("Finding second edge failed");
    }
    const std::int64_t s2 = second + pre;
    const SquareWaveWindows w =
        SquareWaveMeasuringWindows(static_cast<std::int32_t>(s1), static_cast<std::int32_t>(s2), halfPeriod);
    double a = 0.0;
    double b = 0.0;
    int overA = 0;
    int overB = 0;
    WaveformStats(buffers, channelsPerBoard, channel, nullptr, nullptr, &a, nullptr, &overA,
                  static_cast<std::uint32_t>(w.firstStart), w.count);
    WaveformStats(buffers, channelsPerBoard, channel, nullptr, nullptr, &b, nullptr, &overB,
                  static_cast<std::uint32_t>(w.secondStart), w.count);
    // Ordering the two means makes the result independent of which span held the upper level.
    high = std::max(a, b);
    low = std::min(a, b);
    overRange = overA || overB ? 1 : 0;
}

void SquareWaveLevels(int channel, double level, double& high, double& low, int& overRange)
{
    SquareWaveLevels(EngineBuffers(), CConfig::Instance().ChannelsPerBoard, channel, level, high, low,
                     overRange);
}

double HighestSampleRate(CBoard& board, bool dualEdge, double limitMsps)
{
    const bool lowCrosstalk = board.HasBoardOption(kvx::board_option_t{kvx::low_option_t::low_crosstalk});
    // Looked up only when it is needed, because CalibrationClockFrequency throws for a model whose
    // rate has no frequency.
    const double clockLimit =
        lowCrosstalk ? CalibrationClockFrequency(static_cast<std::int32_t>(board.GetBoardType()), 0) : 0.0;
    const int channels = dualEdge ? 1 : board.GetChannelCount();
    std::vector<double> candidates;
    for (const kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids()) {
        const std::optional<double> hz = kvx::sample_rate_frequency(id);
        if (!board.IsSampleRateIdSupported(static_cast<std::int32_t>(kvx::to_c(id)), channels)) {
            continue;
        }
        // A rate without a known frequency cannot be compared with the clock, so it is dropped
        // here.
        if (lowCrosstalk && !(hz && *hz <= clockLimit)) {
            continue;
        }
        // On other boards such a rate is kept as 0; if it ends up being picked, the final check
        // throws.
        candidates.push_back(hz.value_or(0.0));
    }
    if (candidates.empty()) {
        throw Tchar_exception("Sampling rate is invalid.");
    }
    // Taking the last candidate as the fastest relies on the driver listing its rates in ascending
    // order.
    std::size_t pick = candidates.size() - 1;
    if (limitMsps * 1e6 > 0.0) {
        // With candidates of 500, 1000 and 2000 MS/s, a limit of 1200 picks 1000. A limit of 100
        // stops at index 0 and returns 500, which is above the limit.
        while (pick > 0 && candidates[pick] > limitMsps * 1e6) {
            --pick;
        }
    }
    if (!(candidates[pick] > 0.0)) {
        throw Tchar_exception("Sampling rate is invalid.");
    }
    return candidates[pick];
}

double HighestSampleRate(bool dualEdge)
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CBoard* board = system ? system->GetMasterBoard() : nullptr;
    if (!board) {
        throw Tchar_exception("Sampling rate is invalid.");
    }
    const CCalConfig& cal = CCalConfig::Instance();
    // Passing 0 switches the limit off.
    return HighestSampleRate(*board, dualEdge, cal.LimitSampleRate ? cal.MaxSampleRate_MSPS : 0.0);
}

std::vector<kvx::input_range_t> RangesForChannel(CBoard& board, kvx::impedance_t impedance,
                                                 bool impedanceOnly, bool all, std::int32_t selected)
{
    std::vector<kvx::input_range_t> ranges;
    for (const kvx::input_range_t range : kvx::valid_input_ranges()) {
        if (!board.IsInputRangeSupported(range, impedance)) {
            continue;
        }
        // This answer does not depend on the range, so a refused impedance leaves the list empty.
        // An empty list is returned without an exception.
        if (impedanceOnly && !board.AllowsImpedanceEnum(impedance)) {
            continue;
        }
        if (all || static_cast<std::int32_t>(kvx::to_c(range)) == selected) {
            ranges.push_back(range);
        }
    }
    return ranges;
}

double CalibrationClockFrequency(std::int32_t boardType, int variant)
{
    // Model 29 has two clocks and bypasses the driver lookup; any variant other than 1 gets the
    // slower one. For other models the variant has no effect.
    if (boardType == 29) {
        return variant == 1 ? 1.5e9 : 1.333e9;
    }
    const auto rate = kvu::calibration_sample_rate_id(static_cast<kvx::board_type_t>(boardType));
    const std::optional<double> hz = kvx::sample_rate_frequency(rate);
    if (!hz) {
        // This is a std::runtime_error, not the Tchar_exception thrown elsewhere here, and
        // HighestSampleRate lets it through for a low-crosstalk board.
        throw std::runtime_error("invalid sampling rate");
    }
    return *hz;
}

namespace {

// Models 31, 40 and 41 qualify regardless of revision and coupling. Model 32 qualifies only with
// coupling 1 up to revision 1.1: 0.9 and 1.1 do, 1.2 does not.
bool WideOffsetTolerance(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling)
{
    if (boardType == 31 || boardType == 40 || boardType == 41) {
        return true;
    }
    return boardType == 32 && coupling == 1 &&
           (revision.major == 0 || (revision.major == 1 && revision.minor <= 1));
}

} // namespace

double OffsetTolerance(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling)
{
    return WideOffsetTolerance(boardType, revision, coupling) ? 5.0 : 2.0;
}

// Four fifths of OffsetTolerance in both classes. Sharing WideOffsetTolerance keeps a board in the
// same class for both limits.
double OffsetTolerance2(std::int32_t boardType, kvu::version_pair_t revision, std::int32_t coupling)
{
    return WideOffsetTolerance(boardType, revision, coupling) ? 4.0 : 1.6;
}

bool HasImpedanceCorrection(double correctionOhms)
{
    // The comparison is strict: -0.02 counts as a correction, exactly 0.01 does not, and neither
    // does NaN.
    return std::fabs(correctionOhms) > 0.01;
}
