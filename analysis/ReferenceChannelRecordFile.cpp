// The reader of the program's own record files: the text form (8-bit text, CR LF) and the binary
// form (a UTF-16LE header, LF line ends, then the raw sample bytes).
#include "analysis/ReferenceChannel.h"

#include "analysis/SampleCodes.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/TextLineReaders.h"
#include "kvx/Electrical.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <type_traits>

namespace {

// Searched for anywhere in the first line, so bytes ahead of it, such as a byte order mark, do not
// hide it. Read as 8-bit text, a UTF-16LE file has a zero byte after each of these letters, so the
// search fails there and LoadRecordFile goes on to the wide reader.
constexpr char kMarker[] = "[KorvelData]";

// True for an empty string and for a bare line end. A line holding a space or a tab is not blank,
// so it does not end the board section in ReadHeader.
bool IsBlank(const std::string& line)
{
    return line.find_first_not_of("\r\n") == std::string::npos;
}

// The first listed range whose peak-to-peak span is exactly volts; false when none.
bool ExactRange(double volts, std::uint32_t& range)
{
    for (const kvx::input_range_t r : kvx::valid_input_ranges()) {
        // Compared with ==, so a span that is off by a rounding step is refused rather than
        // matched to a neighbour.
        if (kvx::input_range_pkpk_volts(r) == volts) {
            range = static_cast<std::uint32_t>(r);
            return true;
        }
    }
    return false;
}

// What the header gives, before it becomes the channel's.
struct RecordHeader
{
    std::int32_t bits = 0;
    std::int32_t bytes = 0;
    std::uint32_t samplesPerRecord = 0;
    double samplesPerSecond = 0.0;
    std::uint32_t preTrigger = 0;
    std::uint32_t range = 0;
    double probe = 1.0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Reads the header after the marker line; line counts the lines read. The data header line is
// left in dataLine.
template <class File> bool ReadHeader(File& f, int& line, RecordHeader& h, std::string& dataLine)
{
    // The keys are expected in one fixed order, and the first mismatch returns false with line at
    // the place LoadRecordFile logs. h is filled as the lines go by, so after a failure it holds a
    // mixture of read values and defaults and must not be used.
    std::string text;
    std::int32_t version = 0;
    ++line;
    if (!ReadKeyInt(f, "File Version", version, 1, 1, 0, false))
        return false;
    // These lines have to be present and in this order, but their values are dropped; text is only
    // scratch space.
    for (const char* key : {"Creator", "Creator Version", "Creation Date", "Creation Time"}) {
        ++line;
        if (!ReadKeyString(f, key, text))
            return false;
    }
    ++line;
    if (!SkipTextLine(f))
        return false;
    ++line;
    if (!ReadTextLine(f, text))
        return false;
    // The section is optional. Without it, the line just read is already the acquisition header,
    // so it is put back for ExpectTextLine and line is not raised again.
    if (text.starts_with("[Board Information]")) {
        // The section's lines vary with the writer: everything up to its blank line.
        do {
            ++line;
            if (!ReadTextLine(f, text))
                return false;
        } while (!IsBlank(text));
        ++line;
    } else {
        f.Unread(text);
    }
    if (!ExpectTextLine(f, "[Acquisition Settings]"))
        return false;
    ++line;
    if (!ReadKeyInt(f, "Bits Per Sample", h.bits, 8, 16, 0, false))
        return false;
    ++line;
    if (!ReadKeyInt(f, "Bytes Per Sample", h.bytes, 1, 2, 0, false))
        return false;
    // 16 bits cannot live in one byte.
    if (h.bits > 8 * h.bytes)
        return false;
    ++line;
    if (!ReadKeyUInt(f, "Samples Per Record", h.samplesPerRecord, 16, CReferenceChannel::kMaxRecordLength, 0,
                     false))
        return false;
    ++line;
    if (!ReadKeyDouble(f, "Samples Per Second", h.samplesPerSecond, 0.0, 0.0, 0.0, false))
        return false;
    // Written as !(x > 0) so that a NaN rate fails too; the second test refuses infinity.
    if (!(h.samplesPerSecond > 0.0) || !std::isfinite(h.samplesPerSecond))
        return false;
    for (const char* key : {"Records Per Capture", "Trigger Delay In Samples"}) {
        ++line;
        if (!ReadKeyString(f, key, text))
            return false;
    }
    ++line;
    if (!ReadKeyUInt(f, "Pre-Trigger Samples", h.preTrigger, 0, h.samplesPerRecord, 0, false))
        return false;
    ++line;
    if (!SkipTextLine(f))
        return false;

    ++line;
    if (!ReadTextLine(f, text))
        return false;
    if (!text.starts_with("[Channel ")) {
        LogPrintf("[202] Key '%s' not found in '%s'", "[Channel ", LogQuote(text));
        return false;
    }
    std::int32_t disabled = 0;
    ++line;
    if (!ReadKeyInt(f, "Disabled", disabled, 0, -1, 0, false))
        return false;
    // NaN marks a key that was not there, since an ordinary number such as 0 could be a value in
    // the file.
    const double none = std::numeric_limits<double>::quiet_NaN();
    double span = none;
    ++line;
    if (!ReadKeyDouble(f, "Input Range (volts)", span, 0.0, 0.0, none, true))
        return false;
    // Without the plain range line, the same position must hold the peak-to-peak key instead. That
    // is why line is not raised before the second try.
    if (std::isnan(span)) {
        if (!ReadKeyDouble(f, "Peak to Peak Input Range (volts)", span, 0.0, 0.0, 0.0, false))
            return false;
    } else {
        // Math channels' files have no offset line.
        double offset = none;
        if (!ReadKeyDouble(f, "Offset (volts)", offset, 0.0, 0.0, none, true))
            return false;
        if (!std::isnan(offset))
            ++line;
    }
    if (!ExactRange(span, h.range)) {
        LogPrintf("No input range in list with requested peak-to-peak amplitude.");
        return false;
    }
    ++line;
    if (!ReadKeyDouble(f, "Probe Attenuation", h.probe, 0.0, 0.0, 0.0, false))
        return false;
    ++line;
    if (!SkipTextLine(f))
        return false;

    ++line;
    if (!ReadTextLine(f, text))
        return false;
    // The transfer section is optional as well: its header and one following line are passed over,
    // and the next line must then open the record section.
    if (text.starts_with("[Transfer ")) {
        ++line;
        if (!SkipTextLine(f))
            return false;
        ++line;
        if (!ReadTextLine(f, text))
            return false;
    }
    if (!text.starts_with("[Record ")) {
        LogPrintf("[202] Key '%s' not found in '%s'", "[Record ", LogQuote(text));
        return false;
    }
    for (const char* key : {"Timestamp High", "Timestamp Low", "Timestamp (sec)"}) {
        ++line;
        if (!ReadKeyString(f, key, text))
            return false;
    }
    ++line;
    if (!SkipTextLine(f))
        return false;
    ++line;
    if (!ExpectTextLine(f, "[Acquisition Data]"))
        return false;
    ++line;
    if (!ReadKeyUInt(f, "First Sample", h.first, 0, std::numeric_limits<std::uint32_t>::max(), 0, false))
        return false;
    // First samples count from 0, so a record of 1024 samples allows 0 to 1023.
    if (h.first >= h.samplesPerRecord) {
        LogPrintf("[256] Invalid first sample %u -- max %u", h.first, h.samplesPerRecord);
        return false;
    }
    ++line;
    if (!ReadKeyUInt(f, "Sample Count", h.count, 0, std::numeric_limits<std::uint32_t>::max(), 0, false))
        return false;
    // Added in 64 bits because the count can be as large as 4294967295, and with first at 1 a
    // 32-bit sum would wrap to 0 and pass. For a record of 1024, first 100 with count 924 just
    // fits; count 925 is refused.
    if (h.count == 0 || std::uint64_t{h.first} + h.count > h.samplesPerRecord) {
        LogPrintf("[257] Invalid sample count %u -- first %u max %u", h.count, h.first, h.samplesPerRecord);
        return false;
    }
    ++line;
    if (!SkipTextLine(f))
        return false;
    ++line;
    if (!ReadTextLine(f, dataLine))
        return false;
    // Any bracketed header is accepted here. RecordSamples::Read then tells "[Sample", which
    // starts a text list, from another header, which starts a raw block.
    return dataLine.starts_with("[");
}

} // namespace

// The sample part of a record file, in memory or through the chunk buffer.
struct CReferenceChannel::RecordSamples
{
    // Continues on the stream ReadHeader left just past dataLine, so the file must not be reopened
    // or moved in between. The channel's counts, sizes and buffer have to be set before the call.
    template <class File>
    static bool Read(CReferenceChannel& c, File& f, int& line, const std::string& dataLine)
    {
        const std::uint32_t b = c.m_bytesPerSample;
        // File-backed, m_samples holds one chunk and is reused; in memory it holds the whole span,
        // so the chunk is the full count and fills once.
        const std::uint32_t chunk = c.m_fileBacked ? c.m_chunkSamples : c.m_sampleCount;
        std::uint8_t* out = c.m_samples;
        if (dataLine.starts_with("[Sample")) {
            std::string text;
            std::uint32_t inChunk = 0;
            for (std::uint32_t k = 0; k < c.m_sampleCount; ++k) {
                ++line;
                // Each line is keyed by its sample number within the record: with a first sample
                // of 100 the keys must run 100, 101, 102. A gap or a swapped line therefore fails
                // the load.
                if (!ReadKeyString(f, std::to_string(std::uint64_t{c.m_firstSample} + k), text))
                    return false;
                // The code is the number after the first comma; what stands before the comma is
                // ignored.
                const std::size_t comma = text.find(',');
                if (comma == std::string::npos)
                    return false;
                const long code = std::strtol(text.c_str() + comma + 1, nullptr, 10);
                StoreCode(out, b, inChunk, static_cast<std::uint32_t>(code));
                // The last chunk may be short. With 2500 samples and chunks of 1000, writes happen
                // at k 999, 1999 and 2499, the last with 500 samples at sample offset 2499 + 1 -
                // 500 = 2000. In memory, nothing is written out.
                if (++inChunk == chunk || k + 1 == c.m_sampleCount) {
                    if (c.m_fileBacked && !c.WriteChunk(inChunk * b, (std::uint64_t{k} + 1 - inChunk) * b))
                        return false;
                    inChunk = 0;
                }
            }
            return true;
        }
        // Decided at compile time, so ReadBytes is not required of the 8-bit text class.
        if constexpr (std::is_same_v<File, platform::Utf16TextFile>) {
            // The block follows the header line at once, as stored.
            ++line;
            for (std::uint32_t done = 0; done < c.m_sampleCount;) {
                const std::uint32_t n = std::min(chunk, c.m_sampleCount - done);
                std::uint8_t* to = c.m_fileBacked ? out : out + std::size_t{done} * b;
                const std::size_t got = f.ReadBytes(to, std::size_t{n} * b);
                if (got != std::size_t{n} * b) {
                    LogPrintf(c.m_fileBacked ? "[718] Expected %ld samples but read %ld samples"
                                             : "[025] Expected %ld samples but read %ld samples",
                              static_cast<long>(c.m_fileBacked ? n : c.m_sampleCount),
                              static_cast<long>(got / b + (c.m_fileBacked ? 0 : done)));
                    return false;
                }
                // Shifted before WriteChunk, so the chunk file receives codes that are already
                // shifted. The text branch above stores its codes without this step.
                ShiftCodes(to, b, n, c.m_codeShift);
                if (c.m_fileBacked && !c.WriteChunk(n * b, std::uint64_t{done} * b))
                    return false;
                done += n;
            }
            return true;
        } else {
            // A text-mode file cannot carry raw sample bytes.
            return false;
        }
    }
};

// Tries the 8-bit form, then the UTF-16 form, and hands a file with neither marker to
// LoadDialdeckFile, which may pass it on to SniffFile. Once a marker is found there is no falling
// back: a bad header or bad samples fail the load.
bool CReferenceChannel::LoadRecordFile(const std::string& path, bool askUser)
{
    int line = 0;
    int error = 0;
    // Captures line and error by reference, so both must be set before the call. It returns false
    // to let an exit be written as one statement.
    auto fail = [&] {
        LogPrintf("[198] Reference channel open file '%s' failed line at %d -- %d", path, line, error);
        FreeLocked();
        return false;
    };

    RecordHeader h;
    std::string dataLine;
    bool ok = false;
    bool binary = false;
    platform::TextFile text;
    platform::Utf16TextFile wide;
    std::string first;
    if (!text.Open(path, platform::TextFile::Mode::Read)) {
        error = text.Error();
        return fail();
    }
    line = 1;
    if (ReadTextLine(text, first) && first.find(kMarker) != std::string::npos) {
        ok = ReadHeader(text, line, h, dataLine);
        error = text.Error();
    } else {
        text.Close();
        if (!wide.Open(path, platform::Utf16TextFile::Mode::Read)) {
            error = wide.Error();
            // Nothing has been read in this form, so the logged line goes back from 1 to 0.
            line = 0;
            return fail();
        }
        if (!ReadTextLine(wide, first) || first.find(kMarker) == std::string::npos) {
            wide.Close();
            // No channel field has been changed at this point, and that must stay so: the later
            // readers may take the stored fields as the file's parameters.
            return LoadDialdeckFile(path, askUser);
        }
        binary = true;
        ok = ReadHeader(wide, line, h, dataLine);
        error = wide.Error();
    }
    if (!ok)
        return fail();

    // The fields are replaced only after the whole header has been accepted.
    m_bitsPerSample = static_cast<std::uint32_t>(h.bits);
    m_bytesPerSample = static_cast<std::uint32_t>(h.bytes);
    m_samplesPerRecord = h.samplesPerRecord;
    m_samplesPerSecond = h.samplesPerSecond;
    m_preTriggerSamples = h.preTrigger;
    m_inputRange = h.range;
    m_probeAttenuation = h.probe;
    m_firstSample = h.first;
    m_sampleCount = h.count;
    SetScale();
    // A count the file cannot hold fails before its buffer is had: a text sample takes a byte
    // at least, a binary one its sample bytes.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
    // For 1000000 samples of two bytes, a binary file needs at least 2000000 bytes and a text file
    // at least 1000000. If the size cannot be had, the test is skipped and the read itself finds a
    // short file.
    const std::uint64_t least = binary ? std::uint64_t{m_sampleCount} * m_bytesPerSample : m_sampleCount;
    if (!sizeError && size < least) {
        error = EINVAL;
        return fail();
    }
    // The other readers pass false here. They index m_samples over the whole span, whereas
    // RecordSamples::Read can also work with a file-backed channel through its chunks.
    if (!AllocateSamples(true, "[196] Alloc reference buffer %lu bytes failed"))
        return fail();
    ok = binary ? RecordSamples::Read(*this, wide, line, dataLine)
                : RecordSamples::Read(*this, text, line, dataLine);
    if (!ok) {
        error = binary ? wide.Error() : text.Error();
        return fail();
    }
    return true;
}
