// The reader of FlexPro text data files as the program exports them: 18 header lines (the marker,
// the signal line with the sample count, the unit "Volts" or "LSB"), then one "time value" line
// per sample. The times give the rate and the place of the samples in their record; volts are
// scaled into the codes of the channel's range, codes are taken as they stand. Numbers are read
// as the "C" locale reads them, whatever the process's locale.
#include "analysis/ReferenceChannel.h"

#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceImportChecks.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "platform/Utf.h"
#include "platform/WinParse.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

using reference_import::ClampCode;
using reference_import::ClampCodeTo;
using reference_import::TopCode;

constexpr int kHeaderLines = 18;
// A sample line is read as a 128-character buffer reads it; the rest of a longer one comes as
// the next line.
constexpr std::size_t kMaxSampleLine = 127;
// Header lines hold paths; what is beyond this is skipped.
constexpr std::size_t kMaxHeaderLine = 4096;
constexpr std::size_t kBlockBytes = 1 << 20;

// The lines of a file as the CR LF text stream reads them (CR LF and LF end a line, a lone CR is
// a character), taken from large blocks so that a file of millions of short lines costs little
// more than its numbers: each line is a view into the block, valid until the next call.
class BlockLines
{
public:
    bool Open(const std::string& path)
    {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file) {
            m_error = errno;
            return false;
        }
        struct stat st
        {
        };
        if (::fstat(::fileno(m_file), &st) == 0 && st.st_size >= 0)
            m_size = static_cast<std::uint64_t>(st.st_size);
        m_block.reset(new char[kBlockBytes]); // not cleared: only what was read is looked at
        return true;
    }
    ~BlockLines()
    {
        if (m_file)
            std::fclose(m_file);
    }
    BlockLines() = default;
    BlockLines(const BlockLines&) = delete;
    BlockLines& operator=(const BlockLines&) = delete;

    int Error() const { return m_error; }
    // The bytes of the file after the lines read so far (as many as there may be when its size is
    // not known).
    std::uint64_t Left() const
    {
        const std::uint64_t at = m_base + m_begin;
        return m_size > at ? m_size - at : 0;
    }

    // The next line, at most maxChars characters of it with its line end counted as one; ended
    // when the line end was within them (it is not part of text). The rest of a longer line is
    // the next line. False at the end of the file or on a read error.
    bool Next(std::string_view& text, bool& ended, std::size_t maxChars)
    {
        const char* nl = Find();
        const char* begin = m_block.get() + m_begin;
        const std::size_t have = m_end - m_begin;
        if (have == 0)
            return false;
        const std::size_t upToEnd = nl ? static_cast<std::size_t>(nl - begin) : have;
        std::size_t content = upToEnd;
        if (nl && content > 0 && begin[content - 1] == '\r')
            --content; // CR LF reads as the line end
        // Bytes before characters: a line shorter than maxChars in bytes is shorter in characters.
        if (nl && (content < maxChars || platform::Utf8Length({begin, content}) < maxChars)) {
            text = {begin, content};
            ended = true;
            m_begin += upToEnd + 1;
            return true;
        }
        const std::size_t take =
            std::max<std::size_t>(platform::Utf8PrefixBytes({begin, content}, maxChars), 1);
        text = {begin, std::min(take, content)};
        ended = false;
        m_begin += text.size() ? text.size() : 1;
        return true;
    }

private:
    // The next line end in the block, reading more when the block holds none; null at the end of
    // the file, or when the block is full of one line.
    const char* Find()
    {
        for (;;) {
            const char* begin = m_block.get() + m_begin;
            if (const void* nl = std::memchr(begin, '\n', m_end - m_begin))
                return static_cast<const char*>(nl);
            if (m_eof || (m_begin == 0 && m_end == kBlockBytes))
                return nullptr;
            std::memmove(m_block.get(), begin, m_end - m_begin);
            m_base += m_begin;
            m_end -= m_begin;
            m_begin = 0;
            const std::size_t got = std::fread(m_block.get() + m_end, 1, kBlockBytes - m_end, m_file);
            m_end += got;
            if (got == 0) {
                m_eof = true;
                if (std::ferror(m_file))
                    m_error = errno ? errno : EIO;
            }
        }
    }

    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_block;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::uint64_t m_base = 0; // file offset of the block's first byte
    std::uint64_t m_size = std::numeric_limits<std::uint64_t>::max();
    bool m_eof = false;
    int m_error = 0;
};

// One header line; the rest of a longer line is dropped. False at the end of the file or on a
// read error.
bool ReadHeaderLine(BlockLines& f, std::string& text)
{
    std::string_view part;
    bool ended = false;
    if (!f.Next(part, ended, kMaxHeaderLine))
        return false;
    text.assign(part);
    while (!ended && f.Next(part, ended, kMaxHeaderLine)) {
    }
    return f.Error() == 0;
}

// The end of the run of decimal digits from q on, eight at a time where they are.
const char* SkipDigits(const char* q, const char* end)
{
    while (end - q >= 8) {
        std::uint64_t v;
        std::memcpy(&v, q, 8);
        // A byte below '0' borrows into its top bit, one above '9' carries into it.
        if (((v - 0x3030303030303030u) | (v + 0x4646464646464646u)) & 0x8080808080808080u)
            break;
        q += 8;
    }
    while (q < end && static_cast<unsigned char>(*q - '0') < 10)
        ++q;
    return q;
}

// Where a number as "%lf" reads it ends, without converting it: the usual decimal forms are
// scanned, anything else is left to the full reader. Null when there is no number.
const char* SkipReal(const char* p, const char* end)
{
    const char* q = p;
    while (q < end && (*q == ' ' || (*q >= '\t' && *q <= '\r')))
        ++q;
    if (q < end && (*q == '-' || *q == '+'))
        ++q;
    auto digit = [&](const char* at) { return at < end && *at >= '0' && *at <= '9'; };
    const bool hex = q + 1 < end && q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
    if (!hex && (digit(q) || (q < end && *q == '.' && digit(q + 1)))) {
        q = SkipDigits(q, end);
        if (q < end && *q == '.')
            q = SkipDigits(q + 1, end);
        if (q < end && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            if (e < end && (*e == '-' || *e == '+'))
                ++e;
            if (digit(e)) {
                while (digit(e))
                    ++e;
                q = e;
            }
        }
        return q;
    }
    std::size_t used = 0;
    platform::ParseDouble({p, static_cast<std::size_t>(end - p)}, &used);
    return used ? p + used : nullptr;
}

// "%lf %lf": the time and a real value.
bool ScanTwoReals(std::string_view line, double& time, double& value)
{
    std::size_t used = 0;
    time = platform::ParseDouble(line, &used);
    if (used == 0)
        return false;
    std::size_t second = 0;
    value = platform::ParseDouble(line.substr(used), &second);
    return second != 0;
}

// "%lf %lf" of a line whose time is not needed: the value.
bool ScanValue(std::string_view line, double& value)
{
    const char* end = line.data() + line.size();
    const char* t = SkipReal(line.data(), end);
    if (!t)
        return false;
    while (t < end && (*t == ' ' || (*t >= '\t' && *t <= '\r')))
        ++t;
    // The usual signed decimal at once, the rest through the full reader.
    const char* d = t < end && *t == '-' ? t + 1 : t;
    if (d < end && *d >= '0' && *d <= '9' && !(*d == '0' && d + 1 < end && (d[1] | 0x20) == 'x')) {
        const auto r = std::from_chars(t, end, value);
        if (r.ec == std::errc{} && r.ptr != t)
            return true;
    }
    std::size_t used = 0;
    value = platform::ParseDouble({t, static_cast<std::size_t>(end - t)}, &used);
    return used != 0;
}

// "%lf %ld": the time and an integer code.
bool ScanCode(std::string_view line, std::int32_t& value)
{
    const char* t = SkipReal(line.data(), line.data() + line.size());
    if (!t)
        return false;
    std::size_t used = 0;
    value = platform::ParseLong(line.substr(static_cast<std::size_t>(t - line.data())), 10, &used);
    return used != 0;
}

// How a pass over the sample lines ended.
enum class SamplesRead
{
    All,
    Unreadable, // a line did not read
    Unwritten,  // a chunk did not go to the backing file
};

// Samples 2 .. n - 1 from the file's lines after the first two codes, into out, chunk samples at
// a time: each full chunk (and the last part) goes to flush(count, samples before it). last is
// the index of the sample at which a pass failed; bad holds an unreadable line. A template over
// the word type and the line's reader, with everything in locals, so that the stores alias
// nothing the loop reads.
template <class Word, class Parse, class Flush>
SamplesRead ReadSampleLines(BlockLines& f, Word* out, const std::uint32_t (&firstCodes)[2], std::uint32_t n,
                            std::uint32_t chunk, Parse parse, Flush flush, std::uint32_t& last,
                            std::string_view& bad)
{
    std::uint32_t at = 0;
    std::uint64_t done = 0;
    std::string_view text;
    bool ended = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        last = i;
        std::uint32_t code = 0;
        if (i < 2) {
            code = firstCodes[i];
        } else {
            if (!f.Next(text, ended, kMaxSampleLine))
                text = {};
            if (!parse(text, code)) {
                bad = text;
                return SamplesRead::Unreadable;
            }
        }
        out[at] = static_cast<Word>(code);
        if (++at == chunk) {
            if (!flush(at, done))
                return SamplesRead::Unwritten;
            done += at;
            at = 0;
        }
    }
    if (at > 0 && !flush(at, done))
        return SamplesRead::Unwritten;
    return SamplesRead::All;
}

} // namespace

bool CReferenceChannel::LoadFlexProFile(const std::string& path, bool askUser)
{
    int line = 0;
    int error = 0;
    auto fail = [&] {
        LogPrintf("[200] Reference channel open file '%s' failed line at %d -- %d", path, line, error);
        FreeLocked();
        return false;
    };
    BlockLines f;
    if (!f.Open(path)) {
        error = f.Error();
        return fail();
    }
    std::string text;
    std::string_view sample;
    bool ended = false;
    auto header = [&](int number) {
        while (line < number) {
            ++line;
            text.clear();
            if (!ReadHeaderLine(f, text)) {
                error = f.Error();
                return false;
            }
        }
        return true;
    };

    if (!header(1) || text.find("FlexPro Text Data File") == std::string::npos) {
        LogPrintf("[260] Key 'FlexPro Text Data File' not found in line '%s'", LogQuote(text));
        return fail();
    }
    if (!header(3)) {
        LogPrintf("[261] Key 'Signal' not found in line '%s'", LogQuote(text));
        return fail();
    }
    const std::size_t signal = text.find("Signal");
    if (signal == std::string::npos) {
        LogPrintf("[261] Key 'Signal' not found in line '%s'", LogQuote(text));
        return fail();
    }
    const std::size_t blank = text.find(' ', signal);
    const std::int32_t count =
        blank == std::string::npos ? 0 : platform::ParseLong(std::string_view(text).substr(blank + 1));
    if (count < 16 || count > static_cast<std::int32_t>(kMaxRecordLength)) {
        LogPrintf("[262] Invalid sample count %d", count);
        return fail();
    }
    if (!header(6))
        text.clear();
    bool volts = false;
    if (text.find("Volts", 1) != std::string::npos) {
        volts = true;
    } else if (text.find("LSB", 1) == std::string::npos) {
        LogPrintf("[263] Key 'LSB' or 'Volts' not found in line '%s'", LogQuote(text));
        return fail();
    }
    if (!header(kHeaderLines))
        return fail();

    // The first two samples give the rate and the place in the record.
    double times[2] = {};
    double values[2] = {};
    for (int k = 0; k < 2; ++k) {
        ++line;
        if (!f.Next(sample, ended, kMaxSampleLine))
            sample = {};
        if (!ScanTwoReals(sample, times[k], values[k])) {
            error = f.Error();
            LogPrintf("[265] Unable to get 2 floats in line %s", LogQuote(sample));
            return fail();
        }
    }
    // In 64 bits and checked: the first sample's index and the record it implies.
    const double rate = 1.0 / (times[1] - times[0]);
    // The times are printed decimals: a product within 1e-6 of an integer is that integer (a
    // record's own export would otherwise start one sample early), others are truncated.
    const double x = times[0] * rate;
    const double p = std::fabs(x - std::round(x)) <= 1e-6 ? std::round(x) : std::trunc(x);
    const double limit = kMaxRecordLength;
    if (!(times[0] < times[1]) || !std::isfinite(rate) || !(rate > 0.0) || !(std::fabs(p) <= limit) ||
        p + count > limit) {
        LogPrintf("[266] Invalid sample times %lf %lf", times[0], times[1]);
        return fail();
    }
    const auto first = static_cast<std::int64_t>(p);
    ReferenceImportFields fields;
    if (first < 0) {
        fields.preTrigger = static_cast<std::uint32_t>(-first);
        fields.samplesPerRecord = std::max(static_cast<std::uint32_t>(count), fields.preTrigger);
        fields.first = 0;
    } else {
        fields.preTrigger = 0;
        fields.samplesPerRecord = static_cast<std::uint32_t>(first + count);
        fields.first = static_cast<std::uint32_t>(first);
    }
    fields.count = static_cast<std::uint32_t>(count);
    fields.samplesPerSecond = rate;
    fields.probe = 1.0;

    const ReferenceImportFields fromFile = fields;
    auto keepFileFields = [&] {
        fields.samplesPerRecord = fromFile.samplesPerRecord;
        fields.samplesPerSecond = fromFile.samplesPerSecond;
        fields.preTrigger = fromFile.preTrigger;
        fields.first = fromFile.first;
        fields.count = fromFile.count;
        fields.fileSize = 0;
    };
    IReferenceReaderHost* host = GetReferenceReaderHost();
    if (volts) {
        fields.bits = 16;
        fields.bytes = 2;
        fields.inputRange = m_inputRange;
        if (!TakeFields(fields)) {
            LogPrintf("[445] Can't open FlexPro samples without file parameters");
            return fail();
        }
    } else if (askUser && host) {
        fields.bits = static_cast<std::uint32_t>(std::max(host->GetMasterBitsPerSample(), 0));
        fields.bytes = (fields.bits + 7) / 8;
        fields.samplesPerSecond = std::round(rate);
        fields.mask = 97;
        if (!host->RunImportDialog(fields)) {
            FreeLocked();
            m_cancelled = 1;
            return true;
        }
        // The dialog gives bits, range and probe attenuation; the rest is the file's.
        fields.bytes = (fields.bits + 7) / 8;
        keepFileFields();
        if (!TakeFields(fields)) {
            LogPrintf("[445] Can't open FlexPro samples without file parameters");
            return fail();
        }
    } else {
        // The stored parameters, checked as the dialog would check them.
        fields.bits = m_bitsPerSample;
        fields.bytes = (m_bitsPerSample + 7) / 8;
        fields.inputRange = m_inputRange;
        fields.probe = m_probeAttenuation;
        if (!m_haveFileParams || m_bytesPerSample != fields.bytes || !TakeFields(fields)) {
            LogPrintf("[445] Can't open FlexPro samples without file parameters");
            return fail();
        }
    }
    SetScale();
    UpdateRange();
    const std::uint32_t b = m_bytesPerSample;
    const std::uint32_t n = m_sampleCount;
    // A sample line takes at least 4 bytes (two numbers and a line end; the last line may lack
    // its end). When what is left of the file cannot hold the lines after the first two, the
    // lines are read through a small buffer to the one that fails, instead of into storage for
    // the whole count; storage that would go to a backing file is not large and is had first.
    const CConfig& config = CConfig::Instance();
    const std::uint64_t perChannel = static_cast<std::uint64_t>(std::max(config.MaxAllocBytesPerChannel, 0));
    const bool toBackingFile =
        config.LimitAllocPerChannel && std::uint64_t{n} * b > perChannel && perChannel >= b;
    const bool cannotHold = !toBackingFile && f.Left() + 1 < 4 * (std::uint64_t{n} - 2);
    if (!cannotHold && !AllocateSamples(true, "[264] Alloc reference buffer %lu bytes failed",
                                        "[719] Unable to create temporary file %lu bytes."))
        return fail();

    const std::uint32_t bits = m_bitsPerSample;
    const std::uint32_t chunk = m_fileBacked ? m_chunkSamples : n;
    // trunc(min(v, P / 2) x full / P + mid): -P / 2 .. P / 2 onto the code range, as the
    // channel's display reads codes back (the clamp truncates).
    const double top = m_rangeVolts / 2.0;
    const double perVolt = m_fullScale / m_rangeVolts;
    const double mid = m_midScale;
    const double topCode = TopCode(bits);
    auto voltsCode = [top, perVolt, mid, topCode](double v) {
        return ClampCodeTo(std::min(v, top) * perVolt + mid, topCode);
    };
    const std::uint32_t firstCodes[2] = {volts ? voltsCode(values[0]) : ClampCode(values[0], bits),
                                         volts ? voltsCode(values[1]) : ClampCode(values[1], bits)};
    const bool fileBacked = m_fileBacked != 0;
    auto flush = [this, b, fileBacked](std::uint32_t count, std::uint64_t done) {
        return !fileBacked || WriteChunk(count * b, done * b);
    };
    auto voltsLine = [voltsCode](std::string_view text, std::uint32_t& code) {
        double v = 0.0;
        if (!ScanValue(text, v))
            return false;
        code = voltsCode(v);
        return true;
    };
    auto codesLine = [topCode](std::string_view text, std::uint32_t& code) {
        std::int32_t v = 0;
        if (!ScanCode(text, v))
            return false;
        code = ClampCodeTo(v, topCode);
        return true;
    };
    // Samples are stored as words or bytes; the buffer is the heap's, the mapping's or the chunk's.
    auto* words = reinterpret_cast<std::uint16_t*>(m_samples);
    std::string_view bad;
    std::uint32_t last = 0;
    SamplesRead read = SamplesRead::All;
    if (cannotHold) {
        constexpr std::uint32_t kScratch = 4096;
        std::uint16_t scratch[kScratch];
        auto drop = [](std::uint32_t, std::uint64_t) { return true; };
        read = volts ? ReadSampleLines(f, scratch, firstCodes, n, kScratch, voltsLine, drop, last, bad)
                     : ReadSampleLines(f, scratch, firstCodes, n, kScratch, codesLine, drop, last, bad);
        if (read == SamplesRead::All)
            read = SamplesRead::Unreadable; // the lines cannot all have been there
    } else if (b == 2)
        read = volts ? ReadSampleLines(f, words, firstCodes, n, chunk, voltsLine, flush, last, bad)
                     : ReadSampleLines(f, words, firstCodes, n, chunk, codesLine, flush, last, bad);
    else
        read = ReadSampleLines(f, m_samples, firstCodes, n, chunk, codesLine, flush, last, bad);
    // Sample i is on line 19 + i; the first two were read at lines 19 and 20.
    line = kHeaderLines + 1 + static_cast<int>(std::max<std::uint32_t>(last, 1));
    if (read == SamplesRead::Unreadable) {
        error = f.Error();
        LogPrintf(volts ? (fileBacked ? "[720] Unable to read 2 values in line %s"
                                      : "[267] Unable to read 2 values in line %s")
                        : (fileBacked ? "[721] Unable to read 2 values in line %s"
                                      : "[268] Unable to read 2 values in line %s"),
                  LogQuote(bad));
        return fail();
    }
    if (read == SamplesRead::Unwritten)
        return fail();
    return true;
}
