#include "sim/SimSynthesizer.h"

#include "board/CaptureBuffer.h"
#include "core/LogFile.h"
#include "platform/Random.h"
#include "platform/Tick.h"
#include "sim/SimErrorTerms.h"
#include "sim/SimSampleKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Samples between two looks at the abort flag inside a record.
constexpr std::uint32_t kAbortBlock = 4096;

} // namespace

// One channel's record: the waveform and how volts become codes.
struct CSimSynthesizer::Wave : simkernels::WaveShape
{
};

struct CSimSynthesizer::Layout
{
    std::uint64_t B = 0; // bytes per sample
    std::uint64_t S = 0; // samples per record
    std::uint64_t R = 0; // records
    std::uint64_t G = 1; // channels per record group
    std::uint64_t Hb = 0;
    double rate = 0.0;
    double P = 0.0;
    double h = 0.0;
    double s = 0.0;
    int channels = 0;
    // Position among the enabled channels, -1 when disabled.
    std::array<int, kMaxChannels> position{};
};

namespace {

using Wave = CSimSynthesizer::Wave;

// Copies samples from .. count - 1 from one period before them, where the record's earlier samples
// (history of them before dst) or this call's first period put them.
template <class Word>
void Repeat(std::uint8_t* dst, std::size_t step, std::uint64_t from, std::uint64_t count,
            std::uint64_t history, std::uint64_t period)
{
    constexpr std::size_t bytes = sizeof(Word);
    if (step != bytes) {
        for (std::uint64_t j = from; j < count; ++j)
            std::memcpy(dst + j * step, dst + j * step - period * step, bytes);
        return;
    }
    for (std::uint64_t j = from; j < count;) {
        // The nearest whole periods back that hold the rest, so that the source is still cached;
        // as many as are written when fewer.
        const std::uint64_t want = count - j;
        std::uint64_t distance = (want + period - 1) / period * period;
        if (distance > history + j)
            distance = (history + j) / period * period;
        const std::uint64_t piece = std::min(distance, want);
        std::memcpy(dst + j * bytes, dst + j * bytes - distance * bytes, piece * bytes);
        j += piece;
    }
}

// The noise-free values of one period of a channel's record, computed at its first use, for the
// noisy records: one period in the first-level cache or close to it.
struct PeriodTable
{
    static constexpr std::uint64_t kMinPeriod = 64;
    static constexpr std::uint64_t kMaxPeriod = 4096;
    bool filled = false;
    alignas(64) double values[kMaxPeriod + simkernels::kLanes];
};

// Samples n0 .. n0 + count - 1 of the wave to dst, step bytes apart. The record's history samples
// before n0 lie before dst at the same step (0 when they are not at hand); table is the record's
// period table or null; noise is the generator state, which moves on by the draws made.
using FillFn = void (*)(const Wave&, std::uint64_t, std::uint32_t, std::uint8_t*, std::size_t, std::uint64_t,
                        PeriodTable*, std::uint32_t&, bool&);

template <class Word>
void Fill(const Wave& w, std::uint64_t n0, std::uint32_t count, std::uint8_t* dst, std::size_t step,
          std::uint64_t history, PeriodTable* table, std::uint32_t& noise, bool& clipped)
{
    constexpr auto codes = sizeof(Word) == 1 ? &simkernels::Codes8 : &simkernels::Codes16;
    const bool noisy = w.noise != 0.0;
    // Without noise the codes repeat with the values: only those of the first period are computed.
    std::uint64_t computed = count;
    if (w.period != 0 && !noisy)
        computed = history >= w.period ? 0 : std::min<std::uint64_t>(count, w.period - history);
    // With noise the values come from the period table, where the record holds two periods or more.
    const bool tabled = noisy && table && w.period >= PeriodTable::kMinPeriod &&
                        w.period <= PeriodTable::kMaxPeriod && (table->filled || n0 + count >= 2 * w.period);
    if (tabled && !table->filled) {
        for (std::uint64_t p = 0; p < w.period; p += simkernels::kBlock)
            simkernels::Values(w, static_cast<double>(p),
                               static_cast<int>(std::min<std::uint64_t>(simkernels::kBlock, w.period - p)),
                               table->values + p);
        table->filled = true;
    }
    alignas(64) double v[simkernels::kBlock];
    // Room past the block for the lanes beyond a piece that ends mid-vector.
    alignas(64) double N[simkernels::kBlock + simkernels::kLanes];
    bool clip = false;
    for (std::uint64_t j = 0; j < computed; j += simkernels::kBlock) {
        const int m = static_cast<int>(std::min<std::uint64_t>(simkernels::kBlock, computed - j));
        if (noisy)
            simkernels::Noise(noise, w.noise, m, N);
        if (!tabled) {
            simkernels::Values(w, static_cast<double>(n0 + j), m, v);
            clip |= codes(w, v, noisy ? N : nullptr, m, dst + j * step, step);
            continue;
        }
        // The table's values up to the end of the period, then on from its start.
        std::uint64_t phase = (n0 + j) % w.period;
        for (int k = 0; k < m;) {
            const int piece = static_cast<int>(std::min<std::uint64_t>(m - k, w.period - phase));
            clip |= codes(w, table->values + phase, N + k, piece, dst + (j + k) * step, step);
            k += piece;
            phase = 0;
        }
    }
    if (computed < count)
        Repeat<Word>(dst, step, computed, count, history, w.period);
    clipped |= clip;
}

FillFn SelectFill(std::uint64_t bytes)
{
    return bytes == 1 ? &Fill<std::uint8_t> : &Fill<std::uint16_t>;
}

// Whether the wave has no jump a phase rounded differently could move (see WaveShape), and the
// whole period after which its noise-free values repeat (0 when they do not, or may not).
void SetRepetition(Wave& w)
{
    switch (w.function) {
    case 0:
    case 3:
        w.continuous = true;
        break;
    case 1:
        w.continuous = w.h > 0.0 && 2.0 * w.h * w.T >= 1.0 && w.d >= 2.0 * w.h && w.d + 2.0 * w.h <= 1.0;
        break;
    default:
        w.continuous = false;
        break;
    }
    w.period = 0;
    if (w.function == 4) {
        w.period = 1;
    } else if (w.T >= 1.0 && w.T <= 4294967296.0 && w.T == std::floor(w.T)) {
        // A whole phase start puts the jumps of a sawtooth on whole quotients, in every period.
        if (w.continuous || (w.function == 2 && w.phi == std::floor(w.phi)))
            w.period = static_cast<std::uint64_t>(w.T);
    }
}

void StoreWord(std::uint8_t* p, std::uint64_t bytes, std::uint32_t value)
{
    if (bytes == 1) {
        *p = static_cast<std::uint8_t>(value);
    } else {
        const auto word = static_cast<std::uint16_t>(value);
        std::memcpy(p, &word, sizeof word);
    }
}

// The address of bytes at offset from base when they lie inside the buffer's sample memory.
std::uint8_t* InSampleMemory(const CCaptureBuffer& b, std::uint8_t* base, std::uint64_t offset,
                             std::uint64_t bytes)
{
    auto* block = static_cast<std::uint8_t*>(b.SampleBlock);
    if (!block || !base || base < block)
        return nullptr;
    const auto start = static_cast<std::uint64_t>(base - block);
    if (start > b.SampleBlockSize || offset > b.SampleBlockSize - start ||
        bytes > b.SampleBlockSize - start - offset)
        return nullptr;
    return base + offset;
}

// Bytes of sample memory from p to the end of the block.
std::uint64_t RoomFrom(const CCaptureBuffer& b, const std::uint8_t* p)
{
    const auto* block = static_cast<const std::uint8_t*>(b.SampleBlock);
    if (!block || !p || p < block || static_cast<std::uint64_t>(p - block) > b.SampleBlockSize)
        return 0;
    return b.SampleBlockSize - static_cast<std::uint64_t>(p - block);
}

// Bytes from the start of the sample block (or of the backing file) to sample n of the channel
// at enabled position k in record i, and the step to the next sample.
std::uint64_t AutoDmaOffset(const CCaptureBuffer& b, std::uint64_t B, std::uint64_t S, std::uint64_t R,
                            std::uint64_t G, std::uint64_t Hb, std::uint64_t k, std::uint64_t i,
                            std::uint64_t n, std::uint64_t& step)
{
    const std::uint64_t I = B * S;
    if (b.Flags & CCaptureBuffer::FlagInterleaved) {
        step = G * B;
        return i * G * (I + Hb) + G * Hb + (k + n * G) * B;
    }
    step = B;
    if (b.Flags & CCaptureBuffer::FlagChannelMajor)
        return (G >= 2 ? I * (k * R + i) : I * i) + n * B;
    return ((G >= 2 ? k : 0) + G * i) * (I + Hb) + Hb + n * B;
}

// Record position j (0 .. G - 1) of record i: where its 16-byte header goes.
std::uint64_t AutoDmaHeaderOffset(const CCaptureBuffer& b, std::uint64_t B, std::uint64_t S, std::uint64_t G,
                                  std::uint64_t Hb, std::uint64_t j, std::uint64_t i)
{
    const std::uint64_t I = B * S;
    if (b.Flags & CCaptureBuffer::FlagInterleaved)
        return i * G * (I + Hb) + j * Hb;
    return (j + G * i) * (I + Hb);
}

void MakeHeader(std::uint8_t (&header)[16], std::int64_t t)
{
    std::memset(header, 0, sizeof header);
    const auto u = static_cast<std::uint64_t>(t);
    const auto low = static_cast<std::uint32_t>(u);
    const auto high = static_cast<std::uint32_t>((u >> 32) & 0xFFu);
    std::memcpy(header + 8, &low, 4);
    std::memcpy(header + 12, &high, 4);
}

void StoreRecordInfo(CCaptureBuffer& b, std::uint64_t record, std::int64_t t)
{
    if (!b.RecordTimestamps || record >= static_cast<std::uint64_t>(std::max(b.RecordCapacity, 0)))
        return;
    b.RecordTimestamps[record].TimestampHigh = static_cast<std::uint32_t>(t >> 8);
    b.RecordTimestamps[record].TimestampLow = static_cast<std::uint32_t>(t & 0xFF);
}

} // namespace

CSimSynthesizer::CSimSynthesizer(const Board& board, const SimSignalSnapshot& snapshot, ErrorSink* errors)
    : m_board(board), m_signals(snapshot), m_errors(errors), m_terms(GetSimErrorTerms())
{
    // Each transfer draws its noise from the capture thread's generator.
    const auto a = static_cast<std::uint32_t>(platform::Rand());
    const auto b = static_cast<std::uint32_t>(platform::Rand());
    m_noiseState = (a << 17) ^ (b << 2) ^ static_cast<std::uint32_t>(platform::Rand());
}

std::int64_t CSimSynthesizer::RecordTimestamp(std::uint32_t now, std::uint32_t startTick, double sampleRate)
{
    const double ticks = static_cast<std::uint32_t>(now - startTick) / 1000.0 * sampleRate * 0.5;
    if (!(ticks >= 0.0) || ticks >= 9.2e18)
        return 0;
    return static_cast<std::int64_t>(ticks);
}

bool CSimSynthesizer::TransferData(CCaptureBuffer& buffer)
{
    if (buffer.BitsPerSample < 8 || buffer.BitsPerSample > 16) {
        LogPrintf("[168] %d bits per sample not supported", static_cast<std::int32_t>(buffer.BitsPerSample));
        return false;
    }
    Writer writer;
    switch (m_board.TransferMethod) {
    case 0:
    case 1:
        if (m_board.TransferMethod == 1 && buffer.PixfoldPresent)
            writer = Writer::Pixfold;
        else
            writer = buffer.FileBacked ? Writer::RecordFile : Writer::RecordMemory;
        break;
    case 2:
        if ((m_board.BoardType == 16 || m_board.BoardType == 17) && buffer.EnabledChannelCount == 3) {
            const platform::FormatArg packed[] = {platform::MakeFormatArg(3u)};
            Error(561, "[1238] ReadAutoDma %u channels", platform::FormatArgList{packed, 1});
            return false;
        }
        writer = buffer.FileBacked ? Writer::AutoDmaFile : Writer::AutoDmaMemory;
        break;
    default:
        LogPrintf("[374] Unsupported transfer method %d", m_board.TransferMethod);
        return false;
    }
    // A packed stream buffer holds only the packed bytes, less than the 16-bit words the writers
    // make and PackSamples packs in place: those are made in room of the capture thread's own,
    // packed there, and the packed bytes moved into the sample memory.
    const std::uint64_t words =
        static_cast<std::uint64_t>(buffer.ChannelCount > 0 ? buffer.ChannelCount : 0) *
        buffer.RecordsPerCapture * buffer.SamplesPerRecord;
    const std::uint64_t wordBytes = words * buffer.BytesPerSample;
    if (buffer.PackingMode() == 0 || buffer.FileBacked || wordBytes <= buffer.SampleBlockSize ||
        !buffer.SampleBlock)
        return Write(writer, buffer) && buffer.PackSamples();
    thread_local std::vector<std::uint8_t> room;
    try {
        if (room.size() < wordBytes)
            room.resize(static_cast<std::size_t>(wordBytes));
    } catch (const std::bad_alloc&) {
        Fail("[1953] Simulated record %u does not fit the capture buffer", 0u);
        return false;
    }
    void* const block = buffer.SampleBlock;
    const std::uint64_t blockBytes = buffer.SampleBlockSize;
    buffer.SampleBlock = room.data();
    buffer.SampleBlockSize = wordBytes;
    const bool made = Write(writer, buffer) && buffer.PackSamples();
    buffer.SampleBlock = block;
    buffer.SampleBlockSize = blockBytes;
    if (made)
        std::memcpy(block, room.data(), static_cast<std::size_t>(blockBytes));
    return made;
}

bool CSimSynthesizer::Write(Writer writer, CCaptureBuffer& buffer)
{
    Layout layout;
    layout.B = buffer.BytesPerSample;
    if (layout.B != 1 && layout.B != 2) {
        Fail("[024] %d bytes per sample not supported", static_cast<std::int32_t>(buffer.BytesPerSample));
        return false;
    }
    layout.S = buffer.SamplesPerRecord;
    layout.R = buffer.RecordsPerCapture;
    layout.G = buffer.EnabledChannelCount > 1 ? static_cast<std::uint64_t>(buffer.EnabledChannelCount) : 1;
    layout.Hb = (buffer.Flags & CCaptureBuffer::FlagRecordHeaders) ? 16 : 0;
    layout.rate = buffer.SamplesPerSecond;
    // A trigger delay beyond the pre-trigger puts the trigger point before the record: the
    // difference is signed, so the phase at the trigger stays the same.
    layout.P = static_cast<double>(static_cast<std::int64_t>(buffer.PreTriggerSamples) -
                                   static_cast<std::int64_t>(buffer.TriggerDelaySamples)) -
               m_signals.TriggerOffset;
    const double W = m_signals.EdgeWidth;
    layout.h = W * 0.5;
    layout.s = W != 0.0 ? 1.0 / W : 0.0;
    layout.channels = std::clamp(std::min(m_board.ChannelCount, buffer.ChannelCount), 0, kMaxChannels);
    int enabled = 0;
    layout.position.fill(-1);
    for (int c = 0; c < layout.channels && buffer.Channels; ++c)
        if (!buffer.Channels[c].Disabled)
            layout.position[static_cast<std::size_t>(c)] = enabled++;
    if (!buffer.Channels)
        layout.channels = 0;

    switch (writer) {
    case Writer::AutoDmaMemory:
    case Writer::RecordMemory:
        return WriteRecords<MemoryTarget>(writer, buffer, layout);
    case Writer::AutoDmaFile:
    case Writer::RecordFile:
        return WriteRecords<FileTarget>(writer, buffer, layout);
    case Writer::Pixfold:
        return WritePixfold(buffer, layout);
    }
    return false;
}

bool CSimSynthesizer::Aborted() const
{
    return m_board.Abort && m_board.Abort->load(std::memory_order_relaxed) != 0;
}

void CSimSynthesizer::Error(std::uint32_t code, const char* format, platform::FormatArgList args)
{
    if (m_errors)
        m_errors->BoardError(code, format, args);
    else
        LogPrintfArgs(format, args);
}

bool CSimSynthesizer::PrepareWave(Writer writer, const CCaptureBuffer& buffer, const Layout& layout,
                                  int channel, std::uint32_t record, Wave& wave) const
{
    const std::size_t c = static_cast<std::size_t>(channel);
    const SimSignalSnapshot::Channel& sig = m_signals.Channels[c];
    const bool calibrated = (m_signals.DebugFlags & 0x8) != 0;

    double A = sig.AmplitudeVolts * m_terms.amplitudeFactor;
    if (calibrated)
        A *= m_board.CalGainFactor;
    if (writer == Writer::RecordMemory)
        A = A / (1.0 + sig.FrequencyHz * kTwoPi * m_board.BandwidthCoefficient);
    double* cache = m_board.AmplitudeCache ? (*m_board.AmplitudeCache)[c] : nullptr;
    // Records beyond the cache have no remembered amplitude: they take the current one.
    const bool cached = cache && record < kAmplitudeCacheEntries;
    if (m_board.EngineRunning || !cached) {
        if (sig.EnableModulation)
            A -= sig.ModulationOffsetVolts;
        if (cached)
            cache[record] = A;
    } else {
        A = cache[record];
    }

    const double T = layout.rate * sig.PeriodSeconds;
    if (!(T > 0.0) || !std::isfinite(T))
        return false;
    wave.A = A;
    wave.halfA = A / 2.0;
    wave.T = T;
    wave.P = layout.P;
    wave.phi = layout.P >= 0.0 ? std::fmod(layout.P, T) : T - std::fmod(std::fabs(layout.P), T);
    wave.h = layout.h;
    wave.s = layout.s;

    const CaptureChannel& descriptor = buffer.Channels[channel];
    const double H = descriptor.PeakToPeakInputRangeVolts / 2.0;
    const double R = descriptor.OffsetVolts;
    double O = sig.OffsetVolts + m_terms.levelOffsetVolts;
    if (calibrated)
        O += m_board.CalOffsetShift[c] * H;
    wave.O = O;

    int F = sig.Function;
    wave.d = 0.5;
    if (F == 4) {
        F = 1;
        wave.d = sig.PeriodSeconds != 0.0 ? sig.PulseWidthSeconds / sig.PeriodSeconds : 0.0;
        if (writer == Writer::RecordMemory && sig.PulsePolarity == 1)
            wave.d = 1.0 - wave.d;
    }
    wave.function = (F >= 0 && F <= 3) ? F : 4;
    wave.noise = wave.function == 4 || !m_terms.noise ? 0.0 : sig.NoiseVolts;

    const double limit = writer == Writer::AutoDmaFile ? H : H + R;
    wave.lo = -limit;
    wave.hi = limit;
    wave.mid = buffer.MidScaleCode;
    wave.scale = H > 0.0 ? (buffer.FullScaleCode - buffer.MidScaleCode) / H : 0.0;
    const std::uint32_t bits = std::clamp<std::uint32_t>(buffer.BitsPerSample, 1, 16);
    wave.maxCode = static_cast<double>((1u << bits) - 1u);
    wave.shift = buffer.CodeShift < 16 ? buffer.CodeShift : 0;
    if (wave.function == 0) {
        for (int j = 0; j < simkernels::kLanes; ++j) {
            wave.laneSin[j] = std::sin(j * kTwoPi / T);
            wave.laneCos[j] = std::cos(j * kTwoPi / T);
        }
        wave.stepSin = std::sin(simkernels::kLanes * kTwoPi / T);
        wave.stepCos = std::cos(simkernels::kLanes * kTwoPi / T);
    }
    SetRepetition(wave);
    return true;
}

// The memory writers fill the sample memory in place, in blocks of kAbortBlock samples with a
// look at the abort flag before each.
struct CSimSynthesizer::MemoryTarget
{
    static constexpr bool kAbortBeforeChunk = true;
    // A failed write leaves the noise generator where the last transfer left it.
    static constexpr bool kKeepNoiseOnFailure = false;
    // The record's samples before a chunk stay in place, for the chunks that repeat them.
    static constexpr bool kRecordAtHand = true;

    CSimSynthesizer& self;
    CCaptureBuffer& b;
    const Layout& L;
    bool autoDma;
    std::uint8_t* first = nullptr;
    std::uint64_t step = 0;

    bool PutHeader(std::uint64_t i, std::uint64_t at, const std::uint8_t (&header)[16]) const
    {
        std::uint8_t* p = InSampleMemory(b, static_cast<std::uint8_t*>(b.SampleBlock), at, sizeof header);
        if (!p) {
            self.NotFit(i);
            return false;
        }
        std::memcpy(p, header, sizeof header);
        return true;
    }

    // Places channel c (enabled position k) of record i.
    bool Begin(int c, std::uint64_t k, std::uint64_t i)
    {
        auto* block = static_cast<std::uint8_t*>(b.SampleBlock);
        step = L.B;
        if (autoDma) {
            const std::uint64_t offset = AutoDmaOffset(b, L.B, L.S, L.R, L.G, L.Hb, k, i, 0, step);
            first = InSampleMemory(b, block, offset, L.S ? (L.S - 1) * step + L.B : 0);
        } else {
            std::uint8_t* own = b.Channels[(b.Flags & CCaptureBuffer::FlagSharedBlock) ? 0 : c].Samples;
            first = InSampleMemory(b, own, i * L.S * L.B, L.S * L.B);
        }
        if (!first)
            self.NotFit(i);
        return first != nullptr;
    }
    std::uint64_t Chunk() const { return kAbortBlock; }
    std::uint8_t* Span(std::uint64_t n, std::uint64_t) const { return first + n * step; }
    bool Commit(std::uint64_t, std::uint64_t) const { return true; }
};

// The file writers make each chunk in sample memory, as much as it holds, and write it to its
// place in the backing file, looking at the abort flag after each write.
struct CSimSynthesizer::FileTarget
{
    static constexpr bool kAbortBeforeChunk = false;
    static constexpr bool kKeepNoiseOnFailure = true;
    static constexpr bool kRecordAtHand = false;

    CSimSynthesizer& self;
    CCaptureBuffer& b;
    const Layout& L;
    bool autoDma;
    bool interleaved = autoDma && (b.Flags & CCaptureBuffer::FlagInterleaved);
    bool ownScratch = autoDma && !interleaved && (b.Flags & CCaptureBuffer::FlagChannelMajor);
    std::uint8_t* scratch = nullptr;
    std::uint64_t step = 0;
    std::uint64_t chunk = 0;
    std::uint64_t groupBase = 0;
    std::uint64_t channelOffset = 0;
    std::uint64_t G = 1; // channels in a chunk

    bool PutHeader(std::uint64_t, std::uint64_t at, const std::uint8_t (&header)[16]) const
    {
        if (b.WriteBackingFile(header, sizeof header, at))
            return true;
        self.Fail("[728] Write sample file size %lu offset %I64d failed", 16u, static_cast<std::int64_t>(at));
        return false;
    }

    bool Begin(int c, std::uint64_t k, std::uint64_t i)
    {
        scratch = b.Channels[0].Samples;
        if (ownScratch && b.Channels[c].Samples)
            scratch = b.Channels[c].Samples;
        G = interleaved ? L.G : 1;
        chunk = std::min<std::uint64_t>(
            {L.S, static_cast<std::uint64_t>(b.GetAvailableSamples()), RoomFrom(b, scratch) / (G * L.B)});
        if (chunk == 0 && L.S != 0) {
            self.NotFit(i);
            return false;
        }
        step = L.B;
        const std::uint64_t base = autoDma ? AutoDmaOffset(b, L.B, L.S, L.R, L.G, L.Hb, k, i, 0, step)
                                           : L.B * (static_cast<std::uint64_t>(c) * L.R + i) * L.S;
        // In the interleaved layout a chunk spans every channel's samples of the group.
        channelOffset = interleaved ? k * L.B : 0;
        groupBase = base - channelOffset;
        return true;
    }
    std::uint64_t Chunk() const { return chunk; }
    std::uint8_t* Span(std::uint64_t n, std::uint64_t count)
    {
        const std::uint64_t at = groupBase + n * step;
        const std::uint64_t bytes = count * G * L.B;
        // Read back first, so that the other channels' samples of the chunk survive.
        if (interleaved && !b.ReadBackingFile(scratch, static_cast<std::size_t>(bytes), at)) {
            self.Fail("[727] Read sample file size %lu offset %I64d failed",
                      static_cast<std::uint32_t>(bytes), static_cast<std::int64_t>(at));
            return nullptr;
        }
        return scratch + channelOffset;
    }
    bool Commit(std::uint64_t n, std::uint64_t count)
    {
        const std::uint64_t at = groupBase + n * step;
        const std::uint64_t bytes = count * G * L.B;
        if (b.WriteBackingFile(scratch, static_cast<std::size_t>(bytes), at))
            return true;
        if (autoDma)
            self.Fail("[729] Write sample file size %lu offset %ld failed", static_cast<std::uint32_t>(bytes),
                      static_cast<std::int32_t>(at));
        else
            self.Fail("[726] Write sample file size %ld offset %I64d bytes failed",
                      static_cast<std::int32_t>(bytes), static_cast<std::int64_t>(at));
        return false;
    }
};

void CSimSynthesizer::NotFit(std::uint64_t record)
{
    Fail("[1953] Simulated record %u does not fit the capture buffer", static_cast<std::uint32_t>(record));
}

template <class Target> bool CSimSynthesizer::WriteRecords(Writer writer, CCaptureBuffer& b, const Layout& L)
{
    const bool autoDma = writer == Writer::AutoDmaMemory || writer == Writer::AutoDmaFile;
    Target target{*this, b, L, autoDma};
    std::uint32_t noise = m_noiseState;
    PeriodTable table;
    auto done = [&](bool ok) {
        if (ok || Target::kKeepNoiseOnFailure)
            m_noiseState = noise;
        return ok;
    };

    for (std::uint64_t i = 0; i < L.R; ++i) {
        if (Aborted())
            break;
        const std::int64_t t = RecordTimestamp(platform::GetTickCount(), m_board.StartTick, L.rate);
        if (autoDma) {
            if (L.Hb) {
                std::uint8_t header[16];
                MakeHeader(header, t);
                for (std::uint64_t j = 0; j < L.G; ++j) {
                    if (!target.PutHeader(i, AutoDmaHeaderOffset(b, L.B, L.S, L.G, L.Hb, j, i), header))
                        return done(false);
                }
            }
        } else {
            StoreRecordInfo(b, i, t);
        }

        for (int c = 0; c < L.channels; ++c) {
            const int k = L.position[static_cast<std::size_t>(c)];
            if (k < 0)
                continue;
            Wave wave;
            if (!PrepareWave(writer, b, L, c, static_cast<std::uint32_t>(i), wave))
                continue;
            if (!target.Begin(c, static_cast<std::uint64_t>(k), i))
                return done(false);
            const FillFn fill = SelectFill(L.B);
            table.filled = false;
            bool clipped = false;
            for (std::uint64_t n = 0; n < L.S;) {
                // Where the abort is looked at differs by form: it decides whether a record cut
                // short gets its over-range flag and the next channel its cached amplitude.
                if (Target::kAbortBeforeChunk && Aborted())
                    return done(true);
                const std::uint64_t count = std::min(target.Chunk(), L.S - n);
                std::uint8_t* span = target.Span(n, count);
                if (!span)
                    return done(false);
                fill(wave, n, static_cast<std::uint32_t>(count), span, static_cast<std::size_t>(target.step),
                     Target::kRecordAtHand ? n : 0, &table, noise, clipped);
                if (!target.Commit(n, count))
                    return done(false);
                n += count;
                if (!Target::kAbortBeforeChunk && Aborted())
                    return done(true);
            }
            if (clipped)
                b.Flags |= CCaptureBuffer::FlagOverRange0 << c;
        }
    }
    return done(true);
}

bool CSimSynthesizer::WritePixfold(CCaptureBuffer& b, const Layout& L)
{
    const std::uint32_t lowest = L.B == 1 ? 0xFFu : 0xFFFFu;
    const std::uint64_t points = b.PixfoldPoints;
    const std::uint64_t factor = std::max<std::uint32_t>(b.PixfoldFactor, 1);
    std::uint32_t noise = m_noiseState;
    PeriodTable table;
    std::uint16_t codes[kAbortBlock];
    for (std::uint64_t i = 0; i < L.R; ++i) {
        if (Aborted())
            break;
        StoreRecordInfo(b, i, RecordTimestamp(platform::GetTickCount(), m_board.StartTick, L.rate));
        for (int c = 0; c < L.channels; ++c) {
            if (L.position[static_cast<std::size_t>(c)] < 0)
                continue;
            Wave wave;
            if (!PrepareWave(Writer::Pixfold, b, L, c, static_cast<std::uint32_t>(i), wave))
                continue;
            std::uint8_t* own = b.Channels[(b.Flags & CCaptureBuffer::FlagSharedBlock) ? 0 : c].Samples;
            std::uint8_t* out = InSampleMemory(b, own, i * L.S * L.B, points * 2 * L.B);
            if (!out) {
                NotFit(i);
                return false;
            }
            const FillFn fill = SelectFill(2);
            table.filled = false;
            bool clipped = false;
            std::uint64_t n = b.PixfoldStartSample;
            for (std::uint64_t k = 0; k < points; ++k) {
                if (Aborted()) {
                    m_noiseState = noise;
                    return true;
                }
                std::uint32_t minimum = lowest;
                std::uint32_t maximum = 0;
                const std::uint64_t end = std::min(n + factor, std::max(L.S, n));
                while (n < end) {
                    const auto count =
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(kAbortBlock, end - n));
                    fill(wave, n, count, reinterpret_cast<std::uint8_t*>(codes), sizeof codes[0], 0, &table,
                         noise, clipped);
                    for (std::uint32_t j = 0; j < count; ++j) {
                        minimum = std::min<std::uint32_t>(minimum, codes[j]);
                        maximum = std::max<std::uint32_t>(maximum, codes[j]);
                    }
                    n += count;
                }
                StoreWord(out + 2 * k * L.B, L.B, minimum);
                StoreWord(out + (2 * k + 1) * L.B, L.B, maximum);
            }
            if (clipped)
                b.Flags |= CCaptureBuffer::FlagOverRange0 << c;
        }
    }
    m_noiseState = noise;
    return true;
}
