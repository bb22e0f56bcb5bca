/*
 * Fits an ideal sine to one channel of a capture file and counts the samples, or in record mode
 * the record means, that stray from it by the limit or more. Run opens the file through the
 * channel reader, sizes one block buffer and picks the 8-bit or 16-bit instance of Verify. Verify
 * takes limit and cycle length from the first block, then walks the file block by block, carrying
 * the phase across blocks and fitting it afresh after each mismatch. Both read paths overwrite the
 * same m_samples, so a block is valid only until the next read.
 */
#include "tools/bench/DataVerifier.h"

#include "core/LogFile.h"
#include "platform/Format.h"
#include "platform/Tick.h"
#include "tools/bench/IWizardProgress.h"
#include "tools/bench/VerifyReport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>

namespace {

// Filled by position, so the order must match the fields of ChannelReaderLines. The null leaves
// the bytes-per-sample check to the header check, the false makes the channel header line take
// errno alone, and the final true makes the plain read line count samples instead of bytes.
constexpr ChannelReaderLines kLines{
    "[1024] Open file failed -- %u",
    "[1026] Read KVB file header failed -- %u",
    "[1027] Invalid file type -- %08X",
    nullptr,
    "[1560] Unsupported pack mode -- %u",
    "[1029] Read channel header failed -- %u",
    false,
    "[1067] Channel %d not enabled",
    "[1031] malloc %u bytes failed -- %u",
    "[1456] malloc %u bytes failed -- %u",
    "[1559] malloc %u bytes failed -- %u",
    "[1035] Read %u samples at %I64d failed -- %u",
    "[1461] Read %u bytes at %I64d failed -- %u",
    "[1562] Read %u bytes at %I64d failed -- %u",
    true,
};

constexpr double kTwoPi = 2 * std::numbers::pi;

// What the two sample widths do differently.
template <class Code> struct Twin;
template <> struct Twin<std::uint16_t>
{
    static constexpr std::uint32_t kAutoMask = 0xFFFF;
    // Phase step, in samples, applied at the end of a cycle when a neighbouring phase fitted
    // better: a whole sample here, half a sample for one-byte codes.
    static constexpr double kCorrection = 1.0;
    static constexpr std::uint32_t kFull = 65535;
    static constexpr const char* kNoCrossing = "[1039] Zero crossing not found in %u samples";
    static constexpr const char* kMaxErrors = "[1041] Stopped at maximum error count.";
    static constexpr const char* kTooMany = "[1043] Too many samples in cycle -- %u";
    static constexpr const char* kMaxError = "Summary: Max error 0x%04X lsb (%.1lf %%%% input range)";
    static constexpr const char* kTotal = "Summary: Total %I64d  errors";
    static constexpr const char* kFrequency = "Singal frequency %g Hz";
};
template <> struct Twin<std::uint8_t>
{
    // The automatic limit passes this mask unchanged: the amplitude of byte codes is at most 127,
    // and 127 / 4 = 31 fits in six bits.
    static constexpr std::uint32_t kAutoMask = 0x3F;
    static constexpr double kCorrection = 0.5;
    static constexpr std::uint32_t kFull = 255;
    static constexpr const char* kNoCrossing = "[1034] Zero crossing not found in %u samples";
    static constexpr const char* kMaxErrors = "[1037] Stopped at maximum error count.";
    static constexpr const char* kTooMany = "[1044] Too many samples in cycle -- %u";
    static constexpr const char* kMaxError = "Summary: Max error 0x%02X lsb (%.1lf %% input range)";
    static constexpr const char* kTotal = "Summary: Total %I64d errors";
    static constexpr const char* kFrequency = "Signal frequency %g Hz";
};

// Copies by memcpy because the source is a plain byte pointer into the file block, with no promise
// of alignment for Code.
template <class Code> Code Load(const std::uint8_t* p)
{
    Code c;
    std::memcpy(&c, p, sizeof c);
    return c;
}

struct Crossings
{
    // Distances between successive crossings, so one entry fewer than there are crossings; a
    // single crossing sets first and leaves this empty.
    std::vector<std::uint32_t> cycles;
    // Index of the first crossing; -1 while there is none.
    double first = -1;
};

// Rising crossings of mid: sample i at or above it after two below.
template <class Code> Crossings FindCycles(const Code* x, std::uint32_t n, std::uint32_t mid)
{
    Crossings c;
    std::int64_t previous = -1;
    for (std::uint32_t i = 2; i < n; ++i) {
        // Asking for two samples below keeps a one-sample dip from counting twice: with mid 100
        // and samples 90, 95, 105, 98, 103 only the 105 is a crossing, since the 103 has 105 two
        // places before it.
        if (x[i] >= mid && x[i - 1] < mid && x[i - 2] < mid) {
            if (previous < 0)
                c.first = i;
            else
                c.cycles.push_back(static_cast<std::uint32_t>(i - previous));
            previous = i;
        }
    }
    return c;
}

} // namespace

CDataVerifier::CDataVerifier() = default;

CDataVerifier::~CDataVerifier()
{
    Close();
}

// Also clears the mismatch count and the error text, so both must be fetched before the next
// Close, ReadFileHeader or Run. The caller's entries vector is left alone, and a second Run
// appends to it.
void CDataVerifier::Close()
{
    m_reader.Close();
    m_samples.reset();
    m_limitStored = 0;
    m_mismatches = 0;
    m_error.clear();
}

// Returns 0, so that callers can log, keep the text and leave with one return statement. The text
// is logged before it is moved from.
int CDataVerifier::Fail(std::string text)
{
    LogPrintf("%s", text);
    m_error = std::move(text);
    return 0;
}

void CDataVerifier::Send(int code, std::int64_t value, const std::string& text)
{
    if (progress)
        progress->OnWizardProgress(code, value, text);
}

// Returns what Verify returns; any sample width other than one byte goes the two-byte way.
int CDataVerifier::Run()
{
    Close();
    Send(IWizardProgress::Range, 100);
    Send(IWizardProgress::Position, 0);
    if (!ReadFileHeader())
        return 0;
    return m_reader.BytesPerSample() == 1 ? VerifyBytes() : VerifyWords();
}

// Must succeed before VerifyWords or VerifyBytes, because it sets the totals, the mode and the
// block buffer they work with.
int CDataVerifier::ReadFileHeader()
{
    Close();
    LogPrintf("File \"%s\"", path.string());
    if (!m_reader.Open(path, channel, kLines)) {
        m_error = m_reader.Error();
        return 0;
    }
    const CAPTURE_FILE_HEADER& h = m_reader.Header();
    LogPrintf("Bits per sample = %d  Bytes per sample = %d  Sample rate = %g Sa/s",
              static_cast<int>(h.BitsPerSample), static_cast<int>(h.BytesPerSample), h.SamplesPerSecond);
    LogPrintf("Samples per record = %u  Records per buffer = %u ", h.SamplesPerRecord, h.RecordsPerBoard);
    m_recordsInFile = std::int64_t(m_reader.Buffers()) * h.RecordsPerBoard;
    m_samplesPerFile = m_recordsInFile * h.SamplesPerRecord;
    m_continuous = m_reader.Continuous();
    LogPrintf("SamplesPerFile = %I64d", m_samplesPerFile);
    LogPrintf("FileIsContinuous = %d", m_continuous ? 1 : 0);
    LogPrintf("Enabled channels = %d  Sample increment = %d", static_cast<int>(m_reader.EnabledChannels()),
              static_cast<int>(m_reader.Stride()));
    // In continuous mode a block counts samples and is at most one file buffer long; in record
    // mode it counts records and is at most the whole file. The lower bound of 1 keeps the block
    // from being empty.
    const std::uint64_t perBuffer = std::uint64_t(h.SamplesPerRecord) * h.RecordsPerBoard;
    const std::uint64_t block =
        m_continuous ? std::min<std::uint64_t>(blockSize, perBuffer)
                     : std::min<std::uint64_t>(blockSize, static_cast<std::uint64_t>(m_recordsInFile));
    m_block = static_cast<std::uint32_t>(std::max<std::uint64_t>(block, 1));
    // Used only for the failure text, where it is capped to fit the 32-bit %u.
    const std::uint64_t bytes = std::uint64_t(m_block) * h.BytesPerSample;
    try {
        // Allocated in 16-bit units for both widths; one-byte codes use the first half through
        // Samples. The contents start uninitialised, so only the entries filled by the last read
        // may be looked at.
        m_samples = std::make_unique_for_overwrite<std::uint16_t[]>(m_block);
    } catch (const std::bad_alloc&) {
        m_reader.Close();
        return Fail(platform::Format(m_continuous ? "[1031] malloc %u bytes failed -- %u"
                                                  : "[1457] malloc %u bytes failed -- %u",
                                     static_cast<unsigned>(std::min<std::uint64_t>(bytes, UINT32_MAX)),
                                     static_cast<unsigned>(ENOMEM)));
    }
    if (results) {
        results->inputRange = m_reader.ChannelHeader().InputRangeVolts;
        results->channelOffset = 0; // the file format keeps no channel offset
    }
    return 1;
}

// Walks one record by the reader's stride, which skips samples of other channels lying between.
// The 64-bit sum cannot overflow for a 32-bit count of 16-bit codes. The mean is cut, not rounded:
// 10, 11 and 13 give 34 / 3 = 11.
template <class Code>
bool CDataVerifier::ReadRecordStats(std::int64_t record, Code& smallest, Code& largest, Code& mean)
{
    const std::uint32_t R = m_reader.RecordsPerBuffer();
    if (!m_reader.LoadBuffer(static_cast<std::uint32_t>(record / R))) {
        m_error = m_reader.Error();
        return false;
    }
    const std::uint8_t* p = m_reader.Record(static_cast<std::uint32_t>(record % R));
    const std::uint64_t step = m_reader.Stride() * sizeof(Code);
    const std::uint32_t S = m_reader.SamplesPerRecord();
    Code lo = std::numeric_limits<Code>::max(), hi = 0;
    std::uint64_t sum = 0;
    for (std::uint32_t k = 0; k < S; ++k, p += step) {
        const Code x = Load<Code>(p);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
        sum += x;
    }
    smallest = lo;
    largest = hi;
    mean = static_cast<Code>(sum / S);
    return true;
}

// Turns each record into one value, so that Verify can treat a row of record means like a row of
// samples.
template <class Code> const Code* CDataVerifier::ReadRecordMeans(std::int64_t first, std::uint32_t count)
{
    Code* out = Samples<Code>();
    const unsigned shift = sizeof(Code) == 1 ? 0 : 16 - m_reader.Header().BitsPerSample;
    for (std::uint32_t i = 0; i < count; ++i) {
        Code lo, hi, mean;
        const std::int64_t r = first + i;
        if (!ReadRecordStats(r, lo, hi, mean))
            return nullptr;
        out[i] = mean;
        // Reports a wide spread inside a record in the log only; it adds no mismatch. While
        // m_limitStored is 0, as in a first block with an automatic limit, the check is off.
        if (m_limitStored != 0 && std::uint32_t(hi - lo) > m_limitStored)
            LogPrintf(sizeof(Code) == 1
                          ? "[1458] Record %I64d sample range = %02X - %02X = %02X exceeds limit %02X"
                          : "[1459] Record %I64d sample range = %04X - %04X = %04X exceeds limit %04X",
                      r, unsigned(hi >> shift), unsigned(lo >> shift), unsigned((hi - lo) >> shift),
                      unsigned(m_limitStored >> shift));
    }
    return out;
}

// Copies piece by piece, each ending at a record border. With S = 1000, 10 records per buffer,
// first = 9900 and count = 300, the first piece is 100 samples from record 9 of buffer 0, the
// second 200 from record 0 of buffer 1.
template <class Code> const Code* CDataVerifier::ReadSamples(std::int64_t first, std::uint32_t count)
{
    Code* out = Samples<Code>();
    const std::uint32_t S = m_reader.SamplesPerRecord();
    const std::uint64_t perBuffer = std::uint64_t(S) * m_reader.RecordsPerBuffer();
    const std::uint64_t step = m_reader.Stride() * sizeof(Code);
    for (std::uint32_t i = 0; i < count;) {
        const std::uint64_t p = static_cast<std::uint64_t>(first) + i;
        if (!m_reader.LoadBuffer(static_cast<std::uint32_t>(p / perBuffer))) {
            m_error = m_reader.Error();
            return nullptr;
        }
        const std::uint64_t q = p % perBuffer;
        const std::uint32_t r = static_cast<std::uint32_t>(q / S), k = static_cast<std::uint32_t>(q % S);
        const std::uint32_t n = std::min<std::uint32_t>(count - i, S - k);
        const std::uint8_t* src = m_reader.Record(r) + k * step;
        // The channel's samples lie side by side, so the piece is copied in one go; otherwise they
        // are picked out one by one.
        if (step == sizeof(Code)) {
            std::memcpy(out + i, src, n * sizeof(Code));
        } else {
            for (std::uint32_t j = 0; j < n; ++j, src += step)
                out[i + j] = Load<Code>(src);
        }
        i += n;
    }
    return out;
}

// Needs a successful ReadFileHeader on a file with two-byte samples.
int CDataVerifier::VerifyWords()
{
    return Verify<std::uint16_t>();
}

// Needs a successful ReadFileHeader on a file with one-byte samples.
int CDataVerifier::VerifyBytes()
{
    return Verify<std::uint8_t>();
}

template <class Code> int CDataVerifier::Verify()
{
    using T = Twin<Code>;
    const CAPTURE_FILE_HEADER& h = m_reader.Header();
    // Two-byte codes stay left-aligned (shifted right for display); one-byte codes as they are.
    const unsigned shift = sizeof(Code) == 1 ? 0 : 16 - h.BitsPerSample;
    // Half of full scale in stored codes, the base of all percentages here.
    const double d = sizeof(Code) == 1 ? 128.0 : 32768.0;
    const std::uint32_t S = h.SamplesPerRecord, R = h.RecordsPerBoard;
    const std::uint64_t B = std::uint64_t(S) * R;
    // Samples in continuous mode, records otherwise. Positions, cycle lengths and the compared
    // count below use the same unit.
    const std::int64_t total = m_continuous ? m_samplesPerFile : m_recordsInFile;

    // The level, the amplitude and the limit from the first block.
    auto read = [&](std::int64_t first, std::uint32_t count) {
        return m_continuous ? ReadSamples<Code>(first, count) : ReadRecordMeans<Code>(first, count);
    };
    const std::uint32_t N =
        static_cast<std::uint32_t>(std::min<std::int64_t>(m_block, std::max<std::int64_t>(total, 0)));
    // A given limit is known before the first block, whose record spreads are then checked too
    // (often the whole file is one block); an automatic one only after it.
    const std::uint32_t given = sizeof(Code) == 1 ? errorLimit & 0xFF : (errorLimit << shift) & 0xFFFF;
    // Set before the read because ReadRecordMeans checks record spreads against it. With 12-bit
    // samples the shift is 4, so a given limit of 10 is stored as 160.
    m_limitStored = given;
    // The failed read has logged its line and left it as the error text.
    const Code* x = read(0, N);
    if (!x)
        return 0;
    // Takes the midpoint and half the span of the block that x points to. The lambda sees x by
    // reference, so it serves later blocks too.
    auto levels = [&](std::uint32_t n, std::uint32_t& mid, std::uint32_t& amplitude, Code& lo, Code& hi) {
        lo = n ? *std::min_element(x, x + n) : 0;
        hi = n ? *std::max_element(x, x + n) : 0;
        mid = (std::uint32_t(lo) + hi) / 2;
        amplitude = (std::uint32_t(hi) - lo) / 2;
    };
    std::uint32_t mid = 0, amplitude = 0;
    Code smallest = 0, largest = 0;
    levels(N, mid, amplitude, smallest, largest);
    LogPrintf("First %u samples values average %u range %u", N, mid >> shift, amplitude >> shift);
    // Stays fixed for the whole run, although mid and amplitude are taken anew from each block.
    // With an amplitude of 28672 it is 7168, shown as 448 for 12-bit samples.
    const std::uint32_t limit = errorLimit ? given : (amplitude / 4) & T::kAutoMask;
    m_limitStored = limit;
    LogPrintf("Error range is %lu lsb (%.1lf%%%% input range)", static_cast<unsigned long>(limit >> shift),
              limit * 100.0 / d);

    // Samples per cycle from the rising crossings of the first block; cycles far off the mean
    // (a glitch, a partial one) are dropped, the longest one after another.
    Crossings c = FindCycles(x, N, mid);
    if (c.first >= 0)
        LogPrintf("First zero crossing at %.2lf samples", c.first);
    // Fewer than two crossings give no cycle length, and without one there is no sine to fit.
    if (c.cycles.empty())
        return Fail(platform::Format(T::kNoCrossing, N));
    double sum = 0;
    for (std::uint32_t len : c.cycles)
        sum += len;
    const double mean = sum / c.cycles.size();
    // Accepted cycle lengths, about 10% either side of the raw mean; a mean of 98.5 gives 88 to
    // 109. They are not recomputed after the outliers go, and they also judge the cycles of all
    // later blocks.
    const std::uint32_t lo = static_cast<std::uint32_t>(std::floor(0.9 * mean));
    const std::uint32_t hi = static_cast<std::uint32_t>(std::ceil(1.1 * mean));
    std::vector<std::uint32_t> cycles = c.cycles;
    // At most one short cycle is dropped, then long ones while two or more remain, so the average
    // below has at least one entry. Cycles 100, 101, 99, 100, 100, 70 have mean 95 and bounds 85
    // and 105; the 70 goes and K becomes 100.
    if (cycles.size() > 1) {
        auto shortest = std::min_element(cycles.begin(), cycles.end());
        if (*shortest < lo) {
            LogPrintf("Ignoring cycle with %lu samples", static_cast<unsigned long>(*shortest));
            cycles.erase(shortest);
        }
        while (cycles.size() >= 2) {
            auto longest = std::max_element(cycles.begin(), cycles.end());
            if (*longest <= hi)
                break;
            LogPrintf("Ignoring cycle with %lu samples", static_cast<unsigned long>(*longest));
            cycles.erase(longest);
        }
    }
    sum = 0;
    for (std::uint32_t len : cycles)
        sum += len;
    const double K = sum / cycles.size();
    LogPrintf("Average %lf samples per cycle over first %u cycles", K, static_cast<unsigned>(cycles.size()));
    // In record mode K counts records, not samples, so dividing the sample rate by it would give
    // no signal frequency.
    if (m_continuous && h.SamplesPerSecond > 0)
        LogPrintf(T::kFrequency, h.SamplesPerSecond / K);
    if (results) {
        results->samplesPerFile = m_samplesPerFile;
        results->samplesPerCycle = K;
        // Extremes of the first block only, shifted down to the sample's own bits.
        results->largestCode = static_cast<std::uint16_t>(largest >> shift);
        results->smallestCode = static_cast<std::uint16_t>(smallest >> shift);
        results->continuous = m_continuous ? 1 : 0;
    }
    // Phase advance of the ideal sine per sample, or per record in record mode.
    const double E = kTwoPi / K;
    LogPrintf("Comparing %I64d samples", total);
    const std::uint32_t started = platform::GetTickCount();
    std::int64_t compared = 0;
    std::uint32_t maxError = 0;
    // Each exit from here on goes through this, so the summary and the compare results are written
    // after failures and aborts too. In finish(Fail(...)) the failure line is logged first.
    auto finish = [&](int result) {
        const double seconds = (platform::GetTickCount() - started) / 1000.0;
        LogPrintf("Summary: Compared %I64d samples in %.3g sec", compared, seconds);
        // A run shorter than one tick gives 0 seconds and no rate.
        if (seconds > 0)
            LogPrintf("Summary: %.3g samples / sec", compared / seconds);
        LogPrintf(T::kMaxError, maxError >> shift, maxError * 100.0 / d);
        LogPrintf(T::kTotal, m_mismatches);
        if (results) {
            results->samplesCompared = compared;
            results->compareTime = seconds;
        }
        return result;
    };
    if (total < 1)
        return finish(1);

    // Reads mid and amplitude by reference, so the sine takes on the levels of each new block.
    // Adding 0.5 before the cut rounds to the nearest code.
    auto ideal = [&](double phase) {
        return static_cast<std::int32_t>(std::sin(phase) * amplitude + mid + 0.5);
    };
    std::int64_t position = 0;
    bool synchronise = true;
    bool firstBlock = true;
    double u = 0;
    std::uint32_t count = 0;
    double sumMinus = 0, sumHere = 0, sumPlus = 0;
    std::uint32_t lastReport = started;
    while (true) {
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(m_block, total - position));
        // A rest shorter than the shortest accepted cycle ends the run as a success without being
        // compared, so the compared count can stay below total.
        if (n < lo || n == 0)
            return finish(1);
        // The first block is still in the buffer from the level measurement and is not read again.
        if (!firstBlock) {
            x = read(position, n);
            if (!x)
                return finish(Fail(platform::Format("[1040] Read %u samples at %I64d failed -- %u", n,
                                                    position, m_reader.ReadError())));
            levels(n, mid, amplitude, smallest, largest);
        }
        firstBlock = false;
        std::uint32_t from = 0;
        if (synchronise) {
            std::int64_t previous = -1;
            std::int64_t anchor = -1;
            // Looks for the first rising crossing that follows another by an accepted cycle
            // length, so that a glitch does not become the anchor. The crossing test must stay the
            // same as in FindCycles.
            for (std::uint32_t i = 2; i < n && anchor < 0; ++i) {
                if (x[i] >= mid && x[i - 1] < mid && x[i - 2] < mid) {
                    if (previous >= 0 && i - previous >= lo && i - previous <= hi)
                        anchor = i;
                    previous = i;
                }
            }
            if (anchor < 0) {
                // A block no longer than one cycle may simply be too short for two crossings, so
                // this ends the run normally; a longer one without an anchor is a failure.
                if (n <= K)
                    return finish(1);
                return finish(Fail(platform::Format(
                    "[1036] Zero crossing not found in %u samples at offset %I64d samples", n, position)));
            }
            // The phase of the anchor by the best of eleven fractions of a sample.
            const std::uint32_t m = std::min<std::uint32_t>(n - static_cast<std::uint32_t>(anchor),
                                                            static_cast<std::uint32_t>(K));
            // An upper bound for the error sum, as at most K samples are summed and each is off by
            // at most full scale.
            double best = K * T::kFull, bestF = 0;
            // Ten additions of 0.1 stay just below 1.0 in binary floating point, which is why an
            // eleventh fraction of nearly 1 is tried.
            for (double f = 0; f < 1.0; f += 0.1) {
                double errorSum = 0;
                for (std::uint32_t j = 0; j < m; ++j)
                    errorSum += std::abs(std::int32_t(x[anchor + j]) - ideal((j + f) * E));
                if (errorSum < best) {
                    best = errorSum;
                    bestF = f;
                }
            }
            // Moves the phase from the anchor back to the start of the block, so that samples
            // before the anchor are compared too. With K = 100, anchor 130 and fraction 0.3 this
            // is -129.7 samples, raised by two turns to 70.3; count then starts at 70.
            u = (bestF - anchor) * E;
            while (u < 0)
                u += kTwoPi;
            count = static_cast<std::uint32_t>(K * u / kTwoPi + 0.5);
            sumMinus = sumHere = sumPlus = 0;
            synchronise = false;
        }
        // Predictions for one sample earlier, the current phase and one sample later. They are
        // recomputed for each block because the levels may have changed, while u, count and the
        // three sums carry on from the block before.
        std::int32_t iMinus = ideal(u - E), iHere = ideal(u), iPlus = ideal(u + E);
        bool restarted = false;
        for (std::uint32_t i = from; i < n; ++i) {
            const std::int32_t v = x[i];
            const std::uint32_t error = static_cast<std::uint32_t>(std::abs(v - iHere));
            sumHere += error;
            sumMinus += std::abs(v - iMinus);
            sumPlus += std::abs(v - iPlus);
            maxError = std::max(maxError, error);
            ++compared;
            // Counted whether or not the caller gave an entries vector.
            if (error >= limit) {
                ++m_mismatches;
                if (entries) {
                    DV_ENTRY e;
                    const std::int64_t p = position + i;
                    // With S = 1000 and R = 10, so B = 10000, sample 23456 lies in buffer 2 at
                    // position 3456, which is record 3, sample 456. In record mode p is a record
                    // number: 23 gives buffer 2, record 3 and first sample 23000.
                    if (m_continuous) {
                        e.sampleInFile = p;
                        e.buffer = static_cast<std::uint32_t>(p / B);
                        e.positionInBuffer = static_cast<std::uint32_t>(p % B);
                        e.recordInBuffer = e.positionInBuffer / S;
                        e.sampleInRecord = e.positionInBuffer % S;
                    } else {
                        e.sampleInFile = p * S;
                        e.buffer = static_cast<std::uint32_t>(p / R);
                        e.positionInBuffer = e.recordInBuffer = static_cast<std::uint32_t>(p % R);
                        e.sampleInRecord = 0;
                    }
                    const std::int32_t idealCode = std::clamp<std::int32_t>(iHere, 0, T::kFull);
                    e.ideal = static_cast<std::uint16_t>(idealCode >> shift);
                    e.actual = static_cast<std::uint16_t>(v >> shift);
                    e.error = static_cast<std::uint16_t>(error >> shift);
                    // Negative when the actual code lies below the ideal one; a two-byte code 8192
                    // too low gives -25.
                    e.errorPercent = (v < iHere ? -1.0 : 1.0) * error * 100.0 / d;
                    entries->push_back(e);
                }
                // A maximum of 0 or less means no stop.
                if (maxErrors > 0 && m_mismatches >= maxErrors)
                    return finish(Fail(T::kMaxErrors));
                // The next block starts just behind the bad sample and its phase is fitted anew,
                // so a jump in the signal counts once instead of at each sample after it.
                position += i + 1;
                synchronise = true;
                restarted = true;
                break;
            }
            ++count;
            u += E;
            // The cycle has run past the longest accepted length without the phase completing its
            // turn, so the fit is given up.
            if (u < kTwoPi && count > hi) {
                const std::int64_t p = position + i;
                LogPrintf("%I64d : %u : %u : %u -- Error: have %u expected %lf samples per cycle", p,
                          static_cast<unsigned>(p / B), static_cast<unsigned>(p % B / S),
                          static_cast<unsigned>(p % B % S), count, K);
                return finish(Fail(platform::Format(T::kTooMany, count)));
            }
            if (u >= kTwoPi) {
                // A cycle that is too short is only logged; the comparison goes on.
                if (count < lo) {
                    const std::int64_t p = position + i;
                    LogPrintf("%I64d : %u : %u : %u -- Error: have %u expected %lf samples per cycle", p,
                              static_cast<unsigned>(p / B), static_cast<unsigned>(p % B / S),
                              static_cast<unsigned>(p % B % S), count, K);
                }
                // The phase follows the signal by a step where a neighbour fitted better.
                if (sumMinus < sumHere)
                    u -= E * T::kCorrection;
                else if (sumPlus < sumHere)
                    u += E * T::kCorrection;
                // Each cycle is judged by its own sums. Subtracting a full turn, not setting u to
                // 0, keeps the fraction of a sample by which the cycle ended late, so a fractional
                // K does not drift.
                sumMinus = sumHere = sumPlus = 0;
                count = 0;
                u -= kTwoPi;
                // The phase may have jumped by the correction, so all three predictions are
                // computed afresh.
                iMinus = ideal(u - E);
                iHere = ideal(u);
                iPlus = ideal(u + E);
            } else {
                // Without a jump the predictions just move along by one sample, which leaves one
                // sine to compute per step.
                iMinus = iHere;
                iHere = iPlus;
                iPlus = ideal(u + E);
            }
        }
        // After a mismatch position already points behind the bad sample; adding n as well would
        // skip data.
        if (!restarted)
            position += n;
        const std::uint32_t now = platform::GetTickCount();
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
        // 0x00000100 is 512.
        if (now - lastReport >= progressInterval) {
            lastReport = now;
            Send(IWizardProgress::Position, position * 100 / total);
            Send(IWizardProgress::Text, 0,
                 platform::Format("%I64d errors in %s samples ...", m_mismatches,
                                  verifyreport::CountText(compared)));
            // Looked at only when a progress report is due, so an abort takes effect after the
            // current block and up to one interval late. The empty error text tells it apart from
            // a failure.
            if (abortFlag && abortFlag->load(std::memory_order_relaxed)) {
                LogPrintf("Aborted");
                m_error.clear();
                return finish(0);
            }
        }
        if (position >= total)
            return finish(1);
    }
}
