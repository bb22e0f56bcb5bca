// The readers of files that are not the program's own record files: Dialdeck record files, raw
// binary samples, and numbers written one per line or separated by commas. What a file does not
// say comes from the import dialog when the load asks the user, else from the channel's stored
// file parameters. Numbers are read as the "C" locale reads them, whatever the process's locale.
#include "analysis/ReferenceChannel.h"

#include "analysis/IReferenceReaderHost.h"
#include "analysis/ReferenceImportChecks.h"
#include "analysis/SampleCodes.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/TextLineReaders.h"
#include "kvx/Electrical.h"
#include "platform/WinParse.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace {

// A text value's number: the leading number read locale-free, so "1,5" reads 1 whatever the
// user's locale.
double TextToDouble(std::string_view text)
{
    return platform::ParseDouble(text);
}

using reference_import::ClampCode;
using reference_import::FieldsUsable;
using reference_import::RangeWithinEpsilon;

// Applies to a line after trimming, while kMaxCsvEntry counts an entry's blanks as well.
constexpr std::size_t kMaxTextLine = 80;
constexpr std::size_t kMaxCsvEntry = 80;
constexpr int kDialdeckHeaderLines = 46;

bool IsSpace(unsigned char c)
{
    // The range from tab to CR covers tab, LF, vertical tab, form feed and CR. Testing the
    // characters directly keeps the process's locale out of it.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Returns a view into the caller's characters, so the result must not outlive them. Input that is
// all white space gives an empty view.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && IsSpace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Only the path's characters are lowered, so ext must be given in lower case: "RUN.TXT" matches
// ".txt" but not ".TXT".
bool EndsWithNoCase(const std::string& path, std::string_view ext)
{
    // Also keeps the index below from wrapping when the path is shorter than the extension.
    if (path.size() < ext.size())
        return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[path.size() - ext.size() + i]);
        if (std::tolower(c) != ext[i])
            return false;
    }
    return true;
}

bool FirstRangeAbove(double volts, std::uint32_t& range)
{
    for (const kvx::input_range_t r : kvx::valid_input_ranges()) {
        // Strictly greater, so a span equal to a range moves on to a later one. The first hit in
        // list order is taken, so getting the tightest fit relies on the list running from small
        // to large.
        if (kvx::input_range_pkpk_volts(r) > volts) {
            range = static_cast<std::uint32_t>(r);
            return true;
        }
    }
    return false;
}

// Matches "key = " as scanf matches the format (a blank matches any run of white space, none
// included); the text after it, or npos.
std::size_t MatchKeyEquals(std::string_view line, std::string_view key)
{
    // For "Record Size = 1024" and the key "Record Size", the 11 key characters match, the blank
    // is skipped, '=' is found at 12 and the result is 14. White space before the key is not
    // skipped, so the line must begin with it.
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < line.size() && IsSpace(static_cast<unsigned char>(line[i])))
            ++i;
    };
    for (const char k : key) {
        if (k == ' ') {
            skipSpace();
        } else {
            if (i >= line.size() || line[i] != k)
                return std::string_view::npos;
            ++i;
        }
    }
    skipSpace();
    if (i >= line.size() || line[i] != '=')
        return std::string_view::npos;
    ++i;
    skipSpace();
    return i;
}

// Leading integer after "key = "; scanf's %d and %u take a sign and wrap as they do.
bool ScanKeyNumber(std::string_view line, std::string_view key, std::int64_t& value, bool isUnsigned)
{
    // When the line ends right after '=', the position equals the line's length; the number part
    // is then empty and used stays 0, which reports failure.
    const std::size_t at = MatchKeyEquals(line, key);
    if (at == std::string_view::npos)
        return false;
    std::size_t used = 0;
    if (isUnsigned)
        value = platform::ParseULong(line.substr(at), 10, &used);
    else
        value = platform::ParseLong(line.substr(at), 10, &used);
    return used > 0;
}

struct FileCloser
{
    // unique_ptr does not call its deleter on null, so a failed fopen can be stored in a FilePtr
    // and tested there.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// One value of a number file: a line of a text file, an entry of a CSV file.
enum class Value
{
    Read,    // text holds it; ended tells whether a line end or separator followed
    End,     // the file ended before it
    TooLong, // logged
    Failed,  // a read error
};

// The lines of a plain number file through the CR LF text stream.
class LineValues
{
public:
    explicit LineValues(platform::TextFile& f) : m_file(f) {}
    Value Next(std::string& text, bool& ended)
    {
        // The limit leaves room beyond 80 characters for the line end, so a line of full length is
        // not taken for an overlong one.
        if (!m_file.ReadLinePart(text, kMaxTextLine + 3)) {
            if (m_file.Error())
                return Value::Failed;
            return Value::End;
        }
        ended = !text.empty() && text.back() == '\n';
        // No line end and more than 80 characters means that the rest of the line is still in the
        // stream. Going on would read that rest as a value of its own.
        if (!ended && text.size() > kMaxTextLine) {
            LogPrintf("[430] Text line too long");
            return Value::TooLong;
        }
        if (ended)
            text.pop_back();
        // Measured after trimming, so blanks around a number do not count towards the limit.
        if (Trim(text).size() > kMaxTextLine) {
            LogPrintf("[430] Text line too long");
            return Value::TooLong;
        }
        return Value::Read;
    }

private:
    platform::TextFile& m_file;
};

// The entries of a CSV file, split at commas and line ends.
class CsvValues
{
public:
    explicit CsvValues(platform::TextFile& f) : m_file(f) {}
    Value Next(std::string& text, bool& ended)
    {
        // m_line and m_at carry the unread remainder from one call to the next. After reopening
        // the file a new CsvValues is needed, or the old remainder would come first.
        const int r = CReferenceChannel::ReadCsvEntry(m_file, m_line, m_at, text, ended);
        return r > 0 ? Value::Read : r == 0 ? Value::End : r == -1 ? Value::TooLong : Value::Failed;
    }

private:
    platform::TextFile& m_file;
    std::string m_line;
    std::size_t m_at = 0;
};

// What differs between the two number-file readers.
struct NumberFormat
{
    // Decides two things in NumberFile::Load: whether a comma may stand as a decimal mark within a
    // value, and whether a first pass that meets the end of the file needs more than 16 values.
    bool csv;
    // These strings go to LogPrintf as formats, so each one's conversions must fit the arguments
    // at its call: an unsigned long for the line, longs for codes, doubles for voltages.
    const char* tooManyPoints;
    const char* tooManyMinus;
    const char* badCharacter;
    const char* badCount;
    const char* noParameters;
    const char* badCodes;
    const char* tooBig;
    const char* badVolts;
    const char* allocFailed;
    const char* unreadable;
    const char* summary;
};

// The strings are matched to the members by position alone; since they share one type, a swapped
// pair would compile and log the wrong message.
constexpr NumberFormat kTextFormat{false,
                                   "[431] Too many decimal points in line %lu",
                                   "[432] Too many negative signs in line %lu",
                                   "[433] Invalid character in text file at line %lu",
                                   "[434] Invalid number of samples in text file -- %lu",
                                   "[446] Can't open text file without file parameters",
                                   "[435] Invalid range of sample values -- min %ld max %ld",
                                   "[436] Sample values too big -- max %ld",
                                   "[437] Invalid range of voltages min %.3g max %.3g",
                                   "[438] Alloc reference buffer %lu bytes failed",
                                   "[439] Unable to read value in line %s",
                                   "[440] Reference channel open file '%s' failed line at %lu -- %d"};

constexpr NumberFormat kCsvFormat{true,
                                  "[1157] Too many decimal points in line %lu",
                                  "[1158] Too many negative signs in line %lu",
                                  "[1159] Invalid character in CSV file at line %lu",
                                  "[1160] Invalid number of samples in CSV file -- %lu",
                                  "[1161] Can't open CSV file without file parameters",
                                  "[1162] Invalid range of sample values -- min %ld max %ld",
                                  "[1163] Sample values too big -- max %ld",
                                  "[1164] Invalid range of voltages min %.3g max %.3g",
                                  "[1165] Alloc reference buffer %lu bytes failed",
                                  "[1166] Unable to read value in line %s",
                                  "[1167] Reference channel open CSV file '%s' failed at entry %lu -- %d"};

// A value for a "%ld" of a log line, which prints 32 bits: held to that range, so that a value
// too big for it does not print as some other number.
long LongForLog(double v)
{
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // NaN is printed as 0 and, for example, 5000000000 as 2147483647. The clamp comes before the
    // cast because converting an out-of-range double to an integer is undefined.
    return static_cast<long>(std::isnan(v) ? 0.0 : std::clamp(v, lo, hi));
}

// The host's facts, or what stands without a host.
std::uint64_t MaxSamples(const IReferenceReaderHost* host)
{
    // Both a missing host and a reported 0 mean that there is no board limit, and kMaxRecordLength
    // stands alone. Otherwise the smaller of the two applies.
    const std::uint64_t board = host ? host->GetMasterMaxSamplesPerChannel() : 0;
    return board ? std::min<std::uint64_t>(board, CReferenceChannel::kMaxRecordLength)
                 : CReferenceChannel::kMaxRecordLength;
}

} // namespace

// Returns 1 for an entry, 0 at the end of the file, -1 for an entry that is too long and -2 for a
// read error. line and at are the caller's cursor and must start as an empty string and 0. Two
// separators in a row give an empty entry, still with result 1.
int CReferenceChannel::ReadCsvEntry(platform::TextFile& file, std::string& line, std::size_t& at,
                                    std::string& text, bool& ended)
{
    text.clear();
    ended = false;
    for (;;) {
        if (at >= line.size()) {
            line.clear();
            at = 0;
            // 4096 limits one read, not a line or an entry. text is not cleared on a refill, so an
            // entry cut by the end of one part is completed from the next.
            if (!file.ReadLinePart(line, 4096)) {
                if (file.Error())
                    return -2;
                // A last entry without a separator is still delivered, with ended false. The call
                // after it returns 0.
                return text.empty() ? 0 : 1;
            }
        }
        while (at < line.size()) {
            const char c = line[at++];
            if (c == ',' || c == '\r' || c == '\n') {
                ended = true;
                return 1;
            }
            // Tested before the character is added, so 80 characters pass and the 81st fails.
            if (text.size() == kMaxCsvEntry) {
                LogPrintf("[1168] Entry too long -- max %d characters", static_cast<int>(kMaxCsvEntry));
                return -1;
            }
            text.push_back(c);
        }
    }
}

bool CReferenceChannel::ReadHeaderUInt(platform::TextFile& file, const char* key, std::uint32_t& value,
                                       std::uint32_t min, std::uint32_t max)
{
    std::string line;
    if (!file.ReadLinePart(line, 255)) {
        LogPrintf("[280] _fgetts %p failed -- %d", static_cast<const void*>(&file), file.Error());
        return false;
    }
    std::int64_t v = 0;
    if (!ScanKeyNumber(line, key, v, true)) {
        LogPrintf("[281] Key '%s' or int value not found in '%s'", key, LogQuote(Trim(line)));
        return false;
    }
    value = static_cast<std::uint32_t>(v);
    // A max below min turns the range test off. The value has already been cut to 32 bits, so -1
    // is judged as 4294967295. It is also stored before the test, so the caller must drop it when
    // the result is false.
    if (max >= min && (value < min || value > max)) {
        LogPrintf("[282] Key '%s' value %d out of range min %u max %u", key, static_cast<int>(value), min,
                  max);
        return false;
    }
    return true;
}

// Takes either the whole set or nothing: unusable fields leave the channel as it was. The dialog's
// own members, such as mask and fileSize, are not carried over.
bool CReferenceChannel::TakeFields(const ReferenceImportFields& f)
{
    if (!FieldsUsable(f))
        return false;
    m_bitsPerSample = f.bits;
    m_bytesPerSample = f.bytes;
    m_samplesPerRecord = f.samplesPerRecord;
    m_samplesPerSecond = f.samplesPerSecond;
    m_preTriggerSamples = f.preTrigger;
    m_inputRange = f.inputRange;
    m_probeAttenuation = f.probe;
    m_firstSample = f.first;
    m_sampleCount = f.count;
    return true;
}

// The counterpart of TakeFields. It lets parameters already in the channel go through the same
// FieldsUsable test as those from the dialog.
ReferenceImportFields CReferenceChannel::StoredFields() const
{
    ReferenceImportFields f;
    f.bits = m_bitsPerSample;
    f.bytes = m_bytesPerSample;
    f.samplesPerRecord = m_samplesPerRecord;
    f.samplesPerSecond = m_samplesPerSecond;
    f.preTrigger = m_preTriggerSamples;
    f.inputRange = m_inputRange;
    // The channel's range counts as given, as there is no separate mark for it among the fields
    // copied here.
    f.haveInputRange = true;
    f.probe = m_probeAttenuation;
    f.first = m_firstSample;
    f.count = m_sampleCount;
    return f;
}

// Reads a header whose entries stand on fixed lines, then the samples, either as text lines or as
// a block at the end of the file. A file without the title line goes to SniffFile with the channel
// still unchanged, which matters because its stored fields may be needed there.
bool CReferenceChannel::LoadDialdeckFile(const std::string& path, bool askUser)
{
    int line = 0;
    int error = 0;
    auto fail = [&] {
        LogPrintf("[279] Reference channel open file '%s' failed line at %d -- %d", path, line, error);
        FreeLocked();
        return false;
    };
    platform::TextFile f;
    if (!f.Open(path, platform::TextFile::Mode::Read)) {
        error = f.Error();
        return fail();
    }
    std::string text;
    line = 1;
    if (!f.ReadLinePart(text, 255) || !text.starts_with("Dialdeck File Header Ver. 1.0")) {
        f.Close();
        return SniffFile(path, askUser);
    }
    auto skipTo = [&](int last) {
        while (line < last) {
            ++line;
            if (!SkipTextLine(f))
                return false;
        }
        return true;
    };

    if (!skipTo(5))
        return fail();
    ++line;
    if (!f.ReadLinePart(text, 255)) {
        LogPrintf("[280] _fgetts %p failed -- %d", static_cast<const void*>(&f), f.Error());
        return fail();
    }
    std::int64_t fullScale = 0;
    if (!ScanKeyNumber(text, "Full Scale", fullScale, false)) {
        LogPrintf("[281] Key '%s' or int value not found in '%s'", "Full Scale", LogQuote(Trim(text)));
        return fail();
    }
    // The limits are 2^8 and 2^16, which match the 8 to 16 bits worked out from this value further
    // down.
    if (fullScale < 256 || fullScale > 65536) {
        LogPrintf("[282] Key '%s' value %d out of range min %d max %d", "Full Scale",
                  static_cast<int>(fullScale), 256, 65536);
        return fail();
    }
    if (!skipTo(18))
        return fail();
    std::uint32_t recordSize = 0;
    std::uint32_t preTrig = 0;
    std::uint32_t firstPoint = 0;
    std::uint32_t saved = 0;
    ++line;
    // The minimum of 16 is also what keeps recordSize - 16 from wrapping in the "First Point"
    // limit. With a record of 1024, the first point may be 0 to 1008, and at 1008 the count must
    // be exactly 16.
    if (!ReadHeaderUInt(f, "Record Size", recordSize, 16, kMaxRecordLength))
        return fail();
    ++line;
    if (!ReadHeaderUInt(f, "PreTrig Depth", preTrig, 0, recordSize))
        return fail();
    // The first point and the count must leave the span inside the record.
    ++line;
    if (!ReadHeaderUInt(f, "First Point", firstPoint, 0, recordSize - 16))
        return fail();
    ++line;
    if (!ReadHeaderUInt(f, "Data Points Saved", saved, 16, recordSize - firstPoint))
        return fail();
    ++line;
    if (!f.ReadLinePart(text, 255)) {
        LogPrintf("[283] _fgetts %p failed -- %d", static_cast<const void*>(&f), f.Error());
        return fail();
    }
    double rate = 0.0;
    {
        const std::size_t at = MatchKeyEquals(text, "Sample Rate");
        std::size_t used = 0;
        if (at != std::string_view::npos)
            rate = platform::ParseDouble(std::string_view(text).substr(at), &used);
        // used stays 0 both when the key is missing and when no number follows it, so one test
        // covers the two cases.
        if (used == 0) {
            LogPrintf("[284] Key '%s' or 1 value not found in '%s'", "Sample Rate", LogQuote(Trim(text)));
            return fail();
        }
    }
    ++line;
    if (!f.ReadLinePart(text, 255)) {
        error = f.Error();
        return fail();
    }
    const std::size_t eq = text.find('=');
    if ((text.find("Range A") == std::string::npos && text.find("Range B") == std::string::npos) ||
        eq == std::string::npos)
        return fail();
    const std::string_view after = std::string_view(text).substr(eq + 1);
    // The file gives the amplitude to one side of zero, while the range list is searched by
    // peak-to-peak span. "= 500 mV" gives 2 * 500 * 0.001 = 1 V.
    double span = 2.0 * platform::ParseDouble(after);
    if (after.find("mV", 1) != std::string_view::npos)
        span *= 0.001;
    std::uint32_t range = 0;
    if (!RangeWithinEpsilon(span, range)) {
        LogPrintf("No listed range with requested peak-to-peak amplitude.");
        return fail();
    }
    if (!skipTo(kDialdeckHeaderLines))
        return fail();

    std::uint32_t bits = 0;
    // Finds the fewest bits whose 2^bits reaches the full scale: 4096 gives 12, and 5000 gives 13.
    while (bits < 30 && (std::uint64_t{1} << bits) < static_cast<std::uint64_t>(fullScale))
        ++bits;
    if (bits < 8 || bits > 16) {
        LogPrintf("[290] Unsupported bits per sample %d", static_cast<int>(bits));
        return fail();
    }
    m_bitsPerSample = bits;
    // Rounds up to whole bytes: 8 bits take one byte, 9 to 16 bits take two.
    m_bytesPerSample = (bits + 7) / 8;
    m_samplesPerRecord = recordSize;
    m_samplesPerSecond = rate;
    m_preTriggerSamples = preTrig;
    m_inputRange = range;
    m_probeAttenuation = 1.0;
    m_firstSample = firstPoint;
    m_sampleCount = saved;
    SetScale();
    const bool old = CConfig::Instance().UseOldAdcCalibration;
    // Replaces the scale using the file's own full scale, which need not be a power of two, and so
    // has to follow SetScale. For 4096 the old calibration gives a middle of 2048 and a full scale
    // of 4095; the other gives 2047.5 and 4095.5.
    m_midScale = old ? static_cast<double>(fullScale / 2) : static_cast<double>(fullScale) / 2.0 - 0.5;
    m_fullScale = old ? static_cast<double>(fullScale - 1) : static_cast<double>(fullScale) - 0.5;
    // What the file cannot hold fails, or ends the text values early, before the buffer is had.
    const bool textSamples = EndsWithNoCase(path, ".txt") || EndsWithNoCase(path, ".csv");
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // A text sample takes at least one byte, so the file size is an upper limit for the count. A
    // binary file must hold the full block and the three bytes before it: 1000 samples of two
    // bytes need 2003 bytes.
    if (!ec && textSamples && size < m_sampleCount) {
        m_sampleCount = static_cast<std::uint32_t>(size);
    } else if (!ec && !textSamples && size < std::uint64_t{m_sampleCount} * m_bytesPerSample + 3) {
        LogPrintf("[486] fseek failed");
        error = EINVAL;
        return fail();
    }
    if (!AllocateSamples(false, "[277] Alloc reference buffer %u bytes failed"))
        return fail();

    const std::uint32_t b = m_bytesPerSample;
    if (textSamples) {
        for (std::uint32_t i = 0; i < m_sampleCount; ++i) {
            line = kDialdeckHeaderLines + 1 + static_cast<int>(i);
            if (!f.ReadLinePart(text, 255)) {
                error = f.Error();
                LogPrintf("[493] Read %u expected samples %u from %s", i, saved, path);
                // A clean end of file is accepted once at least 17 samples have been read, and the
                // count is cut to what was read. A read error, or an earlier end, fails the load.
                if (error == 0 && i >= 17) {
                    m_sampleCount = i;
                    return true;
                }
                return fail();
            }
            StoreCode(m_samples, b, i, static_cast<std::uint32_t>(platform::ParseInt(text)));
        }
        return true;
    }
    f.Close();
    // Opened again in binary mode, because the samples are raw bytes that a text stream could
    // alter or take for line ends.
    FilePtr raw(std::fopen(path.c_str(), "rb"));
    line = kDialdeckHeaderLines;
    if (!raw) {
        error = errno;
        return fail();
    }
    const std::int64_t block = std::int64_t{m_sampleCount} * b;
    // The block is found from the end of the file, so it does not matter how many bytes the header
    // takes. For 1000 samples of two bytes the seek goes back 2003 bytes, onto the three marker
    // bytes.
    if (std::fseek(raw.get(), -static_cast<long>(block + 3), SEEK_END) != 0) {
        error = errno;
        LogPrintf("[486] fseek failed");
        return fail();
    }
    unsigned char ends[3] = {};
    const std::size_t got = std::fread(ends, 1, 3, raw.get());
    if (got != 3) {
        LogPrintf("[487] fread wanted 3 bytes but got %ld", static_cast<long>(got));
        return fail();
    }
    // Works as a check on the position: if the count in the header does not fit the block, the
    // seek lands elsewhere and the three bytes are unlikely to match. After them the stream stands
    // on the first sample.
    if (ends[0] != 0x0A || ends[1] != 0x0A || ends[2] != 0x0A) {
        LogPrintf("[488] Expected CR CR CR but got %02x %02x %02x", ends[0], ends[1], ends[2]);
        return fail();
    }
    // With the sample size as the item size, fread counts whole samples, so a sample cut short is
    // not included in the result.
    const std::size_t samples = std::fread(m_samples, b, m_sampleCount, raw.get());
    if (samples != m_sampleCount) {
        line = kDialdeckHeaderLines + 1;
        LogPrintf("[291] Expected %ld samples but read %ld samples", static_cast<long>(m_sampleCount),
                  static_cast<long>(samples));
        return fail();
    }
    ShiftCodes(m_samples, b, m_sampleCount, m_codeShift);
    return true;
}

bool CReferenceChannel::SniffFile(const std::string& path, bool askUser)
{
    // With neither a dialog allowed nor stored parameters, no reader below could know the format.
    // This exit logs nothing and does not free the channel.
    if (!askUser && !m_haveFileParams)
        return false;
    unsigned char head[80] = {};
    std::size_t got = 0;
    int error = 0;
    if (FilePtr f{std::fopen(path.c_str(), "rb")}) {
        got = std::fread(head, 1, sizeof head, f.get());
        error = std::ferror(f.get()) ? errno : 0;
    } else {
        error = errno;
    }
    // The test needs a full head, so a file under 80 bytes is refused here, whatever it holds.
    if (got < sizeof head) {
        LogPrintf("[429] Read %d of %d bytes from %s -- %d", static_cast<int>(got), 80, path, error);
        FreeLocked();
        return false;
    }
    // The test for below 128 must come first: IsDigit and IsSpace take an unsigned char, so a unit
    // of 0x0130 would be cut to 0x30 and pass as the digit 0.
    auto textual = [](unsigned c) { return c < 128 && (IsDigit(c) || IsSpace(c) || c == ',' || c == '.'); };
    bool bytes = true;
    for (unsigned char c : head)
        bytes = bytes && textual(c);
    bool units = true;
    // The same test on 16-bit units with the low byte first: the bytes 31 00 make 0x0031, the
    // digit 1. Seen as single bytes, the 00 would fail. The head's even length keeps i + 1 inside
    // it.
    for (std::size_t i = 0; i < sizeof head; i += 2)
        units = units && textual(head[i] | (unsigned{head[i + 1]} << 8));
    return bytes || units ? LoadTextFile(path, askUser) : LoadRawFile(path, askUser);
}

// Takes the file as samples from its first byte to its last, with no header. A true result can
// also mean that the user cancelled, so the caller has to look at m_cancelled before using the
// samples.
bool CReferenceChannel::LoadRawFile(const std::string& path, bool askUser)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        LogPrintf("[441] Get file status %s failed -- %d", path, ec.value());
        FreeLocked();
        return false;
    }
    IReferenceReaderHost* host = GetReferenceReaderHost();
    if (askUser && host) {
        ReferenceImportFields f;
        const int masterBits = host->GetMasterBitsPerSample();
        const int masterBytes = host->GetMasterBytesPerSample();
        // Held at 0 or above, because a negative number would turn into a huge unsigned one.
        f.bits = static_cast<std::uint32_t>(std::max(masterBits, 0));
        f.bytes = (f.bits + 7) / 8;
        // The host's sample size is preferred, else the one derived from the bits. If both are 0
        // the proposed count is 0 and nothing is divided. A file of 2000000 bytes at two bytes a
        // sample proposes 1000000 samples.
        const std::uint64_t perSample = masterBytes > 0 ? static_cast<std::uint64_t>(masterBytes) : f.bytes;
        const std::uint64_t n = perSample ? size / perSample : 0;
        f.samplesPerRecord = f.count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(n, kMaxRecordLength));
        f.samplesPerSecond = host->GetCurrentSampleRate();
        f.preTrigger = host->GetCurrentPreTrigger();
        f.haveInputRange = RangeWithinEpsilon(8.0, f.inputRange);
        f.probe = 1.0;
        f.first = 0;
        f.fileSize = size;
        f.mask = 509;
        // Cancelling is not a failure: the result is true and m_cancelled tells it apart. The mark
        // is set after FreeLocked, so that freeing cannot clear it.
        if (!host->RunImportDialog(f)) {
            FreeLocked();
            m_cancelled = 1;
            return true;
        }
        if (!TakeFields(f)) {
            LogPrintf("[447] Can't open binary file without file parameters");
            FreeLocked();
            return false;
        }
    } else if (!m_haveFileParams || !FieldsUsable(StoredFields())) {
        LogPrintf("[447] Can't open binary file without file parameters");
        FreeLocked();
        return false;
    }
    // A stored count the file cannot hold fails before its buffer is allocated.
    if (std::uint64_t{m_sampleCount} * m_bytesPerSample > size) {
        LogPrintf("[443] Read %lu of %lu samples", static_cast<unsigned long>(size / m_bytesPerSample),
                  static_cast<unsigned long>(m_sampleCount));
        FreeLocked();
        return false;
    }
    SetScale();
    if (!AllocateSamples(false, "[442] Alloc reference buffer %lu bytes failed")) {
        FreeLocked();
        return false;
    }
    // Stays 0 when the file cannot be opened, so a failed open is reported by the same message as
    // a short read.
    std::size_t got = 0;
    if (FilePtr f{std::fopen(path.c_str(), "rb")})
        got = std::fread(m_samples, m_bytesPerSample, m_sampleCount, f.get());
    if (got != m_sampleCount) {
        LogPrintf("[443] Read %lu of %lu samples", static_cast<unsigned long>(got),
                  static_cast<unsigned long>(m_sampleCount));
        FreeLocked();
        return false;
    }
    ShiftCodes(m_samples, m_bytesPerSample, m_sampleCount, m_codeShift);
    return true;
}

// Both passes over a number file; Source yields its values.
struct CReferenceChannel::NumberFile
{
    // The first pass counts the values, finds their extremes and decides whether the file holds
    // volts or codes. The dialog or the stored fields then give the parameters, and the second
    // pass converts and stores. Two passes are needed because the buffer and the scale depend on
    // the parameters, which are proposed from the first. As in LoadRawFile, true with m_cancelled
    // set means that the user cancelled.
    template <class Source>
    static bool Load(CReferenceChannel& c, const std::string& path, bool askUser, const NumberFormat& fmt)
    {
        // Counts calls to Next, so it is a line number for text files and an entry number for CSV
        // files.
        unsigned long line = 0;
        int error = 0;
        auto fail = [&] {
            LogPrintf(fmt.summary, path, line, error);
            c.FreeLocked();
            return false;
        };
        platform::TextFile file;
        if (!file.Open(path, platform::TextFile::Mode::Read)) {
            error = file.Error();
            return fail();
        }
        IReferenceReaderHost* host = GetReferenceReaderHost();
        const std::uint64_t maxSamples = MaxSamples(host);

        // First pass: the characters, the number of values and their extremes.
        std::string text;
        bool ended = false;
        bool volts = false;
        // Starting from the infinities lets the first value set both extremes without a special
        // case.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        std::uint64_t n = 0;
        {
            // Lives only for this pass. The second pass builds its own Source, so no buffered rest
            // of the file is carried over.
            Source values(file);
            for (;;) {
                ++line;
                const Value v = values.Next(text, ended);
                if (v == Value::Failed) {
                    error = file.Error();
                    return fail();
                }
                if (v == Value::TooLong)
                    return fail();
                if (v == Value::End) {
                    if (n == 0) {
                        LogPrintf(fmt.badCount, 0UL);
                        return fail();
                    }
                    // A line end after the last value: more than 16 are needed.
                    if (!fmt.csv && n <= 16)
                        return fail();
                    break;
                }
                const std::string_view value = Trim(text);
                // An empty value counts as the end of the data, so what follows it is neither
                // checked nor counted. A file that starts with a blank line leaves n at 0 and
                // fails the count test below.
                if (value.empty())
                    break;
                int points = 0;
                int minus = 0;
                for (const char ch : value) {
                    const auto u = static_cast<unsigned char>(ch);
                    if (IsDigit(u))
                        continue;
                    // In a text file "1,5" passes as one point and marks the file as volts. In a
                    // CSV file the comma has already split the entry in two.
                    if (ch == '.' || (ch == ',' && !fmt.csv)) {
                        if (++points > 1) {
                            LogPrintf(fmt.tooManyPoints, line);
                            return fail();
                        }
                    } else if (ch == '-') {
                        if (++minus > 1) {
                            LogPrintf(fmt.tooManyMinus, line);
                            return fail();
                        }
                    } else {
                        LogPrintf(fmt.badCharacter, line);
                        return fail();
                    }
                }
                // Holds for the file as a whole: one value with a point or a minus makes them all
                // volts, so a plain "3" beside "1.5" means 3 V and not code 3.
                volts = volts || points || minus;
                const double x = TextToDouble(value);
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                ++n;
                // Without a line end or separator this was the last value, so the loop stops here
                // and does not ask for another.
                if (!ended)
                    break;
            }
        }
        // The upper limit also makes the cast of n to 32 bits below lossless.
        if (n < 16 || n > maxSamples) {
            LogPrintf(fmt.badCount, static_cast<unsigned long>(n));
            return fail();
        }

        if (askUser && host) {
            ReferenceImportFields f;
            f.samplesPerRecord = f.count = static_cast<std::uint32_t>(n);
            f.samplesPerSecond = host->GetCurrentSampleRate();
            f.preTrigger = host->GetCurrentPreTrigger();
            f.probe = 1.0;
            f.first = 0;
            f.mask = 508;
            if (!volts) {
                if (lo < 0 || hi < 0) {
                    LogPrintf(fmt.badCodes, LongForLog(lo), LongForLog(hi));
                    return fail();
                }
                // Proposes the smallest even width from 8 to 16 bits that holds the largest code:
                // 255 gives 8, 256 gives 10 and 5000 gives 14. From 65536 on none fits and f.bits
                // stays 0.
                for (std::uint32_t bits = 8; bits <= 16 && f.bits == 0; bits += 2)
                    if (std::ldexp(1.0, static_cast<int>(bits)) > hi)
                        f.bits = bits;
                if (f.bits == 0) {
                    LogPrintf(fmt.tooBig, LongForLog(hi));
                    return fail();
                }
                f.bytes = (f.bits + 7) / 8;
                f.haveInputRange = RangeWithinEpsilon(8.0, f.inputRange);
                f.mask |= 1;
            } else {
                // The span is taken as symmetric about zero, so the larger magnitude is doubled.
                // Values from -1.2 to 0.7 need 2.4 V peak to peak, and the range picked must be
                // wider than that.
                const double x = 2.0 * std::max(std::fabs(lo), std::fabs(hi));
                if (!FirstRangeAbove(x, f.inputRange)) {
                    LogPrintf(fmt.badVolts, lo, hi);
                    return fail();
                }
                f.haveInputRange = true;
                f.bits = static_cast<std::uint32_t>(std::max(host->GetMasterBitsPerSample(), 0));
                f.bytes = static_cast<std::uint32_t>(std::max(host->GetMasterBytesPerSample(), 0));
            }
            if (!host->RunImportDialog(f)) {
                c.FreeLocked();
                c.m_cancelled = 1;
                return true;
            }
            if (!c.TakeFields(f)) {
                LogPrintf(fmt.noParameters);
                return fail();
            }
        } else if (!c.m_haveFileParams || !FieldsUsable(c.StoredFields())) {
            LogPrintf(fmt.noParameters);
            return fail();
        }
        // Each value takes at least one byte of the file, so a larger count would only end
        // early after the buffer had been allocated in full.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size < c.m_sampleCount)
            c.m_sampleCount = static_cast<std::uint32_t>(size);
        c.SetScale();
        c.UpdateRange();
        if (!c.AllocateSamples(false, fmt.allocFailed))
            return fail();

        // Second pass: the codes.
        file.Close();
        // Opened anew to start again from the first value.
        if (!file.Open(path, platform::TextFile::Mode::Read)) {
            error = file.Error();
            return fail();
        }
        line = 0;
        // Codes per volt, worked out after SetScale and UpdateRange have run on the new fields.
        // The test avoids a division by zero; with a range of 0 each voltage becomes the mid-scale
        // code.
        const double perVolt = c.m_rangeVolts > 0.0 ? c.m_fullScale / c.m_rangeVolts : 0.0;
        Source values(file);
        for (std::uint32_t k = 0; k < c.m_sampleCount; ++k) {
            ++line;
            const Value v = values.Next(text, ended);
            // The requested count may exceed the values in the file. With at least 17 stored the
            // channel keeps those; an earlier end falls through to the failure below, along with
            // overlong values and read errors.
            if (v == Value::End && k > 16) {
                c.m_sampleCount = k;
                return true;
            }
            if (v != Value::Read) {
                error = file.Error();
                return fail();
            }
            const std::string_view value = Trim(text);
            std::uint32_t code = 0;
            if (volts) {
                std::size_t used = 0;
                const double x = platform::ParseDouble(value, &used);
                // Catches what the character test of the first pass lets through, such as a lone
                // "-" or ".", and an empty value.
                if (used == 0) {
                    LogPrintf(fmt.unreadable, std::string(value));
                    return fail();
                }
                // With a full scale of 4096 over 8 V, perVolt is 512; 1.5 V on a mid scale of 2048
                // gives 768 + 2048 = 2816. trunc drops the fraction and does not round.
                code = ClampCode(std::trunc(x * perVolt + c.m_midScale), c.m_bitsPerSample);
            } else {
                code = ClampCode(platform::ParseInt(value), c.m_bitsPerSample);
            }
            StoreCode(c.m_samples, c.m_bytesPerSample, k, code);
        }
        return true;
    }
};

bool CReferenceChannel::LoadTextFile(const std::string& path, bool askUser)
{
    // The value source and the format must be paired: LineValues leaves commas inside a value,
    // which is what csv = false expects.
    return NumberFile::Load<LineValues>(*this, path, askUser, kTextFormat);
}

bool CReferenceChannel::LoadCsvFile(const std::string& path, bool askUser)
{
    // CsvValues splits at commas, so it goes with the format whose csv is true. Several entries on
    // one line and one entry per line load alike.
    return NumberFile::Load<CsvValues>(*this, path, askUser, kCsvFormat);
}
