/*
 * Adds the samples of each capture to 64-bit sums, writes the sums to files and can put the
 * accumulated waveform back into the capture buffer for display. Open loads the settings;
 * BeginAcquisition notes the run's board and channel counts, which ApplySettings needs to size the
 * accumulators. DisplayCapture then adds the records, saves and empties the sums when a set is
 * full, and decides whether the capture is shown; EndAcquisition saves what is left if saving is
 * on. The display and the files both read the same sums, record counts and sample format, the last
 * noted from accumulator 0.
 */
#include "plugins/Sumstack/Sumstack.h"

#include "acquisition/KorvelPlugin.h"
#include "board/BoardSettingsRecord.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "board/SampleWriter.h"
#include "core/ErrorText.h"
#include "platform/Format.h"
#include "platform/Utf.h"
#include "plugins/Sumstack/SumstackDlg.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/PluginSettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Builds the path of the settings file and is passed to its read and its write, so all three have
// to agree.
constexpr const char* kName = "Sumstack";
constexpr std::uint32_t kMaxRecords = 256000;
// Text and binary entries go to the file in pieces of about this size.
constexpr std::size_t kWriteBytes = 1 << 16;

using Field = CPluginSettingsField<CSumstack::Settings>;

// Adds the words of a span (stride words apart) to the sums, as stored, not shifted.
template <class W>
void AddWords(const std::uint8_t* data, std::uint64_t n, std::uint64_t stride, std::int64_t* sums)
{
    // Words are read as unsigned codes. One 16-bit word adds at most 65535, so a signed 64-bit sum
    // has room for about 1.4e14 records.
    const W* p = reinterpret_cast<const W*>(data);
    // Adjacent samples get a plain loop that a compiler can vectorize. Otherwise the words between
    // are stepped over: stride 2 reads p[0], p[2], p[4].
    if (stride == 1) {
        for (std::uint64_t i = 0; i < n; ++i)
            sums[i] += p[i];
    } else {
        for (std::uint64_t i = 0; i < n; ++i)
            sums[i] += p[i * stride];
    }
}

// Turns sums into display codes: the distance from base is scaled, clamped and put around mid.
// With 8-bit codes, mid 128, limit 127 and four records, base is 512. A sum of 612 is 100 above it
// and gives 228, or 178 at 50 percent; a sum of 712 is 200 above and stops at 255.
template <class W>
void PutCodes(std::uint8_t* data, std::uint64_t n, std::uint64_t stride, const std::int64_t* sums, std::int64_t base,
              std::int64_t mid, std::int64_t limit, int percent)
{
    W* p = reinterpret_cast<W*>(data);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::int64_t u = sums[i] - base;
        // The multiplication comes first, as percent / 100 would be 0 in integers. Division
        // truncates towards zero, so 3 and -3 at 50 percent give 1 and -1.
        if (percent != 100)
            u = u * percent / 100;
        // Without the clamp, the narrowing cast would wrap a large sum round to the other end of
        // the scale.
        const std::int64_t code = u > limit ? mid + limit : u < -limit ? mid - limit : mid + u;
        p[i * stride] = static_cast<W>(code);
    }
}

// "\n" as CR LF, for the text formats.
void AppendText(std::string& out, std::string_view text, bool crlf)
{
    for (char c : text) {
        if (c == '\n' && crlf)
            out += '\r';
        out += c;
    }
}

// The text as 16-bit little-endian units, for the header of the binary formats.
void AppendUnits(std::string& out, std::string_view text)
{
    // Shifts put the low byte first whatever the machine's own order. Neither a byte-order mark
    // nor a terminator is added.
    for (char16_t u : platform::Utf8ToUtf16(text)) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
}

} // namespace

// The fallbacks equal the defaults in Settings. DisplayMode 0 shows nothing, 1 the captures, 2 the
// accumulated waveform; FileFormat 0 and 1 are binary volts and sums, 2 and 3 the same as text.
// The header declares the array with its size, so a new setting changes both places.
const CPluginSettingsField<CSumstack::Settings> CSumstack::kSettingsTable[8] = {
    Field::Int("RecordsBeforeAccumulate", &Settings::RecordsBeforeAccumulate).Range(0, INT32_MAX).Or(0),
    Field::Int("DisplayMode", &Settings::DisplayMode).Range(0, 2).Or(2),
    Field::Int("DisplayScale_percent", &Settings::DisplayScale_percent).Range(1, 100).Or(100),
    Field::Int("RecordsBetweenDisplayUpdates", &Settings::RecordsBetweenDisplayUpdates).Range(0, INT32_MAX).Kept(),
    Field::Int("SaveAccumulatorsToFile", &Settings::SaveAccumulatorsToFile).Range(0, 1).Or(1).Flag(),
    Field::Text("Directory", &Settings::Directory).Range(1, 260).OrUserDataFolder(),
    Field::Int("FileFormat", &Settings::FileFormat).Range(0, 3).Or(2),
    Field::Int("RecordsToAccumulate", &Settings::RecordsToAccumulate).Range(0, INT32_MAX).Or(1000000),
};

// The local static is built on the first call, and the language makes that construction
// thread-safe.
CSumstack& CSumstack::Instance()
{
    static CSumstack sumstack;
    return sumstack;
}


// A newer bracketed line replaces one that has not been fetched yet. The text is held to
// PLUGIN_ERROR_TEXT_LENGTH - 1 bytes, which leaves room for the terminator in GetLastError.
void CSumstack::FailLine(const std::string& text)
{
    CPluginHost::Instance().LogLine(text);
    if (!text.empty() && text[0] == '[')
        m_lastError = text.substr(0, platform::Utf8PrefixBytes(text, PLUGIN_ERROR_TEXT_LENGTH - 1));
}

// Needs m_settingsPath, which Open sets first. The user data folder goes along for the Directory
// entry of the table.
bool CSumstack::ReadSettings()
{
    return CPluginSettingsFile::Read<Settings>(m_settingsPath, kName, kSettingsTable, m_settings,
                                               CPluginHost::Instance().UserDataFolder());
}

// Uses the same path, name and table as ReadSettings, so a field added to the table is both read
// and written.
bool CSumstack::WriteSettings() const
{
    return CPluginSettingsFile::Write<Settings>(m_settingsPath, kName, kSettingsTable, m_settings);
}

std::int32_t CSumstack::Open(const PLUGIN_OPEN_PARAMS& params)
{
    // The state of a library just loaded: the host opens it once, right after loading (a
    // library the system keeps mapped after its unload starts afresh all the same).
    *this = CSumstack();
    CPluginHost& host = CPluginHost::Instance();
    host.Open(params);
    m_settingsPath = CPluginSettingsFile::PathIn(host.UserDataFolder(), kName);
    // Set before the read, so that a folder is in place whatever the file supplies. The read's
    // result does not decide Open's.
    m_settings.Directory = host.UserDataFolder();
    ReadSettings();
    return PLUGIN_OK;
}

// Writes the settings before the host object is closed. clear() alone would keep the vector's
// capacity, hence shrink_to_fit. With m_samples at 0, AccumulateCapture refuses captures until
// ApplySettings has allocated again.
std::int32_t CSumstack::Close()
{
    WriteSettings();
    m_acc.clear();
    m_acc.shrink_to_fit();
    m_samples = 0;
    CPluginHost::Instance().Close();
    return PLUGIN_OK;
}

// Hands the error out once: the stored text is cleared after the copy, while a null pointer leaves
// it waiting. The caller's buffer must hold PLUGIN_ERROR_TEXT_LENGTH units.
std::int32_t CSumstack::GetLastError(char16_t* text)
{
    if (!text)
        return PLUGIN_FAILED;
    platform::Utf8ToUtf16Field(m_lastError, text, PLUGIN_ERROR_TEXT_LENGTH);
    m_lastError.clear();
    return PLUGIN_OK;
}

// Keeps the allocation and the file names. With recordsSeen at 0, the next record makes
// AccumulateCapture read the channel's range, offset and disabled state afresh.
void CSumstack::ClearCounts()
{
    for (Accumulator& acc : m_acc) {
        std::fill(acc.sums.begin(), acc.sums.end(), 0);
        acc.recordsSeen = 0;
        acc.recordsAccumulated = 0;
    }
}

std::int32_t CSumstack::BeginAcquisition(const PLUGIN_BEGIN_PARAMS* params)
{
    if (!params) {
        Fail("[813] NULL parameter");
        return PLUGIN_FAILED;
    }
    const auto channels = static_cast<std::int32_t>(params->ChannelsPerBoard);
    const auto boards = static_cast<std::int32_t>(params->BoardCount);
    if (channels < 1) {
        Fail("[801] Invalid channels per board %d", channels);
        return PLUGIN_FAILED;
    }
    if (boards < 1) {
        Fail("[802] Invalid board count %d", boards);
        return PLUGIN_FAILED;
    }
    // These two describe the run. The accumulators are still addressed by the m_set pair until
    // ApplySettings has allocated.
    m_channelsPerBoard = channels;
    m_boardCount = boards;
    m_displayThreshold = 0;
    // Emptied here because ApplySettings keeps the existing sums when the sizes have not changed.
    ClearCounts();
    return PLUGIN_OK;
}

std::int32_t CSumstack::ApplySettings(const BOARD_SETTINGS* settings)
{
    if (!settings) {
        Fail("[813] NULL parameter");
        return PLUGIN_FAILED;
    }
    // Widened before multiplying, so that the product cannot overflow an int. It is 0 when no run
    // has been begun since loading.
    const std::int64_t total = std::int64_t(m_boardCount) * m_channelsPerBoard;
    if (total <= 0) {
        Fail("[803] Invalid channel count %d x %d", m_channelsPerBoard, m_boardCount);
        return PLUGIN_FAILED;
    }
    const std::uint32_t S = settings->SamplesPerRecord;
    if (S == m_samples && static_cast<std::size_t>(total) == m_acc.size())
        return PLUGIN_OK;
    // Names made at the first save stay with their accumulators.
    std::vector<std::string> names;
    for (const Accumulator& acc : m_acc)
        names.push_back(acc.fileName);
    // m_samples stays 0 until each row has been allocated. After a failure below, the length check
    // in AccumulateCapture therefore refuses every capture.
    m_acc.clear();
    m_samples = 0;
    try {
        m_acc.resize(static_cast<std::size_t>(total));
    } catch (const std::bad_alloc&) {
        m_acc.clear();
        Fail("[804] Allocate accumulator %lu channels failed", static_cast<std::uint32_t>(total));
        return PLUGIN_FAILED;
    }
    for (std::size_t k = 0; k < m_acc.size(); ++k) {
        try {
            // Eight bytes per sample position: 1,000,000 samples take 8,000,000 bytes a channel.
            // If one row fails, all of them are dropped.
            m_acc[k].sums.assign(S, 0);
        } catch (const std::bad_alloc&) {
            m_acc.clear();
            Fail("[805] Allocate accumulator %lu bytes failed.", static_cast<std::uint64_t>(S) * 8);
            return PLUGIN_FAILED;
        }
        // Matched by index; accumulators past the old count stay unnamed until SaveAccumulators
        // names them.
        if (k < names.size())
            m_acc[k].fileName = names[k];
    }
    m_samples = S;
    // Stored with the allocation, since the index c + board * m_setChannelsPerBoard only fits the
    // counts it was made with.
    m_setChannelsPerBoard = m_channelsPerBoard;
    m_setBoardCount = m_boardCount;
    return PLUGIN_OK;
}

bool CSumstack::AddRecord(CCaptureBuffer& b, int record, int channel, Accumulator& acc)
{
    CSampleReader reader(b);
    const std::uint64_t S = b.SamplesPerRecord;
    if (!reader.Open(record, channel, 0, S))
        return false;
    // The record comes in pieces: n goes in as what is left and is then used as the length of the
    // piece at p, so the walk makes no assumption about piece size.
    for (std::uint64_t at = 0; at < S;) {
        std::uint64_t n = S - at;
        const std::uint8_t* p = reader.Forward(at, n);
        if (!p)
            return false;
        // The stride applies to the source only. The row of sums is packed, one per sample
        // position, so it is entered at the sample index.
        if (reader.BytesPerSample() == 1)
            AddWords<std::uint8_t>(p, n, reader.Stride(), acc.sums.data() + at);
        else
            AddWords<std::uint16_t>(p, n, reader.Stride(), acc.sums.data() + at);
        at += n;
    }
    return true;
}

bool CSumstack::AccumulateCapture(CCaptureBuffer& b)
{
    if (b.BytesPerSample != 1 && b.BytesPerSample != 2) {
        Fail("[807] Invalid bytes per sample %d\n", static_cast<std::int32_t>(b.BytesPerSample));
        return false;
    }
    // A record may be shorter than the row but not longer, because AddWords checks no bounds
    // itself. The sums past a shorter record stay as they were.
    if (b.SamplesPerRecord < 1 || b.SamplesPerRecord > m_samples) {
        Fail("[808] Invalid samples per record %u\n", b.SamplesPerRecord);
        return false;
    }
    if (b.RecordsPerCapture < 1 || b.RecordsPerCapture > kMaxRecords) {
        Fail("[809] Invalid records per capture %d\n", static_cast<std::int32_t>(b.RecordsPerCapture));
        return false;
    }
    // Compared with the allocation's board count, because the index addresses m_acc below.
    if (b.BoardIndex < 0 || b.BoardIndex >= m_setBoardCount) {
        Fail("[810] Invalid board index %d\n", b.BoardIndex);
        return false;
    }
    // Channels past the board's share of accumulators have none: never another board's.
    const int channels = std::min(b.Channels ? b.ChannelCount : 0, m_setChannelsPerBoard);
    // Held in 64 bits, so that comparing it with the unsigned recordsSeen involves no
    // signed-to-unsigned conversion.
    const std::int64_t before = m_settings.RecordsBeforeAccumulate;
    for (std::uint32_t r = 0; r < b.RecordsPerCapture; ++r) {
        bool save = false;
        for (int c = 0; c < channels; ++c) {
            // Boards lie one after the other: with 4 channels per board, channel 2 of board 1 is
            // accumulator 6.
            const std::size_t k = static_cast<std::size_t>(c + b.BoardIndex * m_setChannelsPerBoard);
            Accumulator& acc = m_acc[k];
            const CaptureChannel& ch = b.Channels[c];
            // The channel's state is taken at its first record and then held. A disabled channel
            // never raises recordsSeen, so it is looked at again with each record and joins once
            // it is enabled.
            if (acc.recordsSeen == 0) {
                // The sample format and the calibration flag are noted from accumulator 0 alone
                // and used for all of them, in Volts and in the display.
                if (k == 0) {
                    m_bits = static_cast<int>(b.BitsPerSample);
                    m_bytes = static_cast<int>(b.BytesPerSample);
                    m_method1 = (b.Flags & CCaptureBuffer::FlagOldAdcCalibration) != 0;
                }
                acc.disabled = ch.Disabled != 0;
                acc.fullScaleVolts = ch.PeakToPeakInputRangeVolts / 2.0 * ch.ProbeAttenuation;
                acc.offsetVolts = ch.OffsetVolts * ch.ProbeAttenuation;
            }
            if (acc.disabled)
                continue;
            // With RecordsBeforeAccumulate at 2, the records met at counts 0 and 1 are passed over
            // and the third is the first one added.
            if (acc.recordsSeen >= before) {
                if (!AddRecord(b, static_cast<int>(r), c, acc))
                    return false;
                ++acc.recordsAccumulated;
                // 0 turns the periodic save off; the sums then grow until the acquisition ends.
                if (m_settings.RecordsToAccumulate > 0 &&
                    acc.recordsAccumulated == static_cast<std::uint32_t>(m_settings.RecordsToAccumulate))
                    save = true;
            }
            ++acc.recordsSeen;
        }
        // Done after the channel loop, so that the board's other channels have this record in
        // their sums too before everything is written and emptied.
        if (save) {
            if (!SaveAccumulators())
                return false;
            ClearCounts();
            // The counts start again, and so does the display's.
            m_displayThreshold = 0;
        }
    }
    return true;
}

void CSumstack::WriteAccumulatedDisplay(CCaptureBuffer& b)
{
    // Samples sit in the high bits of their words. For 12 bits in 2 bytes, s is 4, mid is 2048 <<
    // 4 = 32768 and limit is 2047 << 4 = 32752.
    const int s = std::max(0, 8 * m_bytes - m_bits);
    const std::int64_t mid = (std::int64_t(1) << (std::max(m_bits, 1) - 1)) << s;
    const std::int64_t limit = ((std::int64_t(1) << (std::max(m_bits, 1) - 1)) - 1) << s;
    const int channels = std::min(b.Channels ? b.ChannelCount : 0, m_setChannelsPerBoard);
    const std::uint64_t S = b.SamplesPerRecord;
    for (int c = 0; c < channels; ++c) {
        const Accumulator& acc = m_acc[static_cast<std::size_t>(c + b.BoardIndex * m_setChannelsPerBoard)];
        if (b.Channels[c].Disabled || acc.disabled)
            continue;
        // Every added record brings one mid-scale with it, so this is where a zero signal lies.
        // The sum is not divided by the count: the trace grows with each record until it clips.
        // With no records yet, it is flat at mid-scale.
        const std::int64_t base = std::int64_t(acc.recordsAccumulated) * mid;
        CSampleWriter writer(b);
        if (!writer.Open(0, c, 0, S))
            return;
        for (std::uint64_t at = 0; at < S;) {
            std::uint64_t n = S - at;
            // Other channels' words between the samples are read first and kept.
            std::uint8_t* p = writer.Span(at, n, false);
            if (!p)
                return;
            if (b.BytesPerSample == 1)
                PutCodes<std::uint8_t>(p, n, writer.Stride(), acc.sums.data() + at, base, mid, limit,
                                       m_settings.DisplayScale_percent);
            else
                PutCodes<std::uint16_t>(p, n, writer.Stride(), acc.sums.data() + at, base, mid, limit,
                                        m_settings.DisplayScale_percent);
            // The filled span is handed back before the next one is asked for.
            if (!writer.Store(at, n))
                return;
            at += n;
        }
    }
    // Only record 0 was rewritten, so the capture is cut down to it. The early returns above leave
    // the count alone.
    b.RecordsPerCapture = 1;
}

std::int32_t CSumstack::DisplayCapture(CCaptureBuffer* buffer)
{
    if (!buffer) {
        Fail("[806] Capture buffer is NULL\n");
        return PLUGIN_FAILED;
    }
    if (!AccumulateCapture(*buffer))
        return PLUGIN_FAILED;
    // Has to follow the accumulation, since it overwrites samples of record 0 that must be added
    // first.
    if (m_settings.DisplayMode == 2)
        WriteAccumulatedDisplay(*buffer);
    // Mode 0 hides the capture, but its records have been added all the same.
    if (m_settings.DisplayMode == 0)
        return PLUGIN_NO_DISPLAY;
    // Accumulator 0 drives the display, or the first enabled one while it is disabled.
    std::int64_t seen = 0;
    for (const Accumulator& acc : m_acc) {
        if (!acc.disabled) {
            seen = acc.recordsSeen;
            break;
        }
    }
    // With 10 records between updates and one record per capture, the first capture (seen 1) is
    // shown and sets the threshold to 11, so the next one shown is the one that brings the count
    // to 11.
    if (seen >= m_displayThreshold) {
        m_displayThreshold = seen + m_settings.RecordsBetweenDisplayUpdates;
        return PLUGIN_OK;
    }
    return PLUGIN_NO_DISPLAY;
}

std::int32_t CSumstack::EndAcquisition()
{
    if (m_settings.SaveAccumulatorsToFile && !SaveAccumulators())
        return PLUGIN_FAILED;
    return PLUGIN_OK;
}

// Gives the sum of the volts over all records, not their average. Take 12 bits in 2 bytes,
// m_method1 set, two records and 1 V full scale: offset is 2 * 2048 * 16 = 65536. Two samples of
// the top code, 65520 each, sum to 131040; less the offset and shifted by 4 that is 4094, and over
// 2047 it makes 2 V.
double CSumstack::Volts(const Accumulator& acc, std::int64_t sum) const
{
    const int s = std::max(0, 8 * m_bytes - m_bits);
    const double half = std::ldexp(1.0, std::max(m_bits, 1) - 1);
    const double mid = m_method1 ? half : half - 0.5;
    const double range = m_method1 ? half - 1.0 : half - 0.5;
    const double N = acc.recordsAccumulated;
    const auto offset = static_cast<std::int64_t>(N * mid * std::ldexp(1.0, s));
    // The range offset of every record added, so that offset ranges read in their own volts.
    return static_cast<double>((sum - offset) >> s) * acc.fullScaleVolts / range + N * acc.offsetVolts;
}

bool CSumstack::WriteAccumulator(const Accumulator& acc, const std::string& path)
{
    const int format = m_settings.FileFormat;
    const bool text = format >= 2;
    // Opened for appending: later saves go to the same name and follow the earlier ones in the
    // file.
    std::FILE* file = std::fopen(path.c_str(), text ? "a" : "ab");
    if (!file) {
        Fail("[811] Open %s failed -- %s", path, ErrorText(static_cast<std::uint32_t>(errno)));
        return false;
    }
    std::string out;
    bool ok = true;
    // Writes once 65536 bytes have gathered, or whatever is left when always is set. After a short
    // write ok stays false, which stops the loop below and any further writing.
    const auto put = [&](bool always) {
        if (ok && (always || out.size() >= kWriteBytes)) {
            ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
            out.clear();
        }
    };
    // Separates the sets in a file that takes many. In the binary formats it stands as 16-bit text
    // between the 8-byte values, so a reader has to step over it.
    if (m_settings.RecordsToAccumulate > 0) {
        const std::string header = platform::Format("\n\nAccumulation %d\t Records %d\n\n", m_accumulation,
                                                    m_settings.RecordsToAccumulate);
        if (text)
            AppendText(out, header, true);
        else
            AppendUnits(out, header);
    }
    if (format == 2)
        AppendText(out, "Sample\t Volts\n", true);
    else if (format == 3)
        AppendText(out, "Sample\t Value\n", true);
    std::string line;
    for (std::size_t j = 0; j < acc.sums.size() && ok; ++j) {
        const std::int64_t sum = acc.sums[j];
        switch (format) {
        case 0: {
            const double v = Volts(acc, sum);
            // The eight bytes go out in the machine's own order.
            out.append(reinterpret_cast<const char*>(&v), sizeof v);
            break;
        }
        case 1:
            out.append(reinterpret_cast<const char*>(&sum), sizeof sum);
            break;
        case 2:
            line.clear();
            platform::FormatTo(line, "%lu\t %g\n", static_cast<std::uint32_t>(j), Volts(acc, sum));
            AppendText(out, line, true);
            break;
        default:
            line.clear();
            platform::FormatTo(line, "%lu\t %I64d\n", static_cast<std::uint32_t>(j), sum);
            AppendText(out, line, true);
            break;
        }
        put(false);
    }
    put(true);
    // Taken before fclose, which can change errno.
    const int error = errno;
    // fclose stands first in the condition, so the file is closed after a failed write too. Its
    // own failure counts, as buffered data may only be written at that point.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
    }
    if (!ok) {
        Fail("[812] fwrite failed -- %s", ErrorText(static_cast<std::uint32_t>(error ? error : errno)));
        return false;
    }
    return true;
}

bool CSumstack::SaveAccumulators()
{
    const CPluginHost& host = CPluginHost::Instance();
    const bool binary = m_settings.FileFormat < 2;
    std::string folder = m_settings.Directory;
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    // Taken once per load, so the files of all boards and channels carry the same time.
    if (!m_setTime)
        m_setTime = CPluginHost::Now();
    // Without periodic saves, the only save is the one that ends the run, and that one shows its
    // progress.
    const bool progress = m_settings.RecordsToAccumulate == 0;
    const std::u16string title = u"Sumstack";
    if (progress)
        host.Progress(PROGRESS_OPEN, reinterpret_cast<std::intptr_t>(title.c_str()));
    const auto closeProgress = [&] {
        if (progress)
            host.Progress(PROGRESS_CLOSE, 0);
    };
    const int total = static_cast<int>(m_acc.size());
    for (int b = 0; b < m_setBoardCount; ++b) {
        for (int c = 0; c < m_setChannelsPerBoard; ++c) {
            const int k = c + b * m_setChannelsPerBoard;
            Accumulator& acc = m_acc[static_cast<std::size_t>(k)];
            if (acc.disabled)
                continue;
            // An accumulator first enabled after the first save is named at its own, with the
            // set's time.
            if (acc.fileName.empty()) {
                const CPluginHost::LocalTime& t = *m_setTime;
                // Board and channel end the name: channel 1 of board 0 in a text format ends in
                // _1.B.txt. Once made, the name is kept for later saves.
                acc.fileName = platform::Format("%sSumstack_%d.%02d.%02d_%02d.%02d.%02d_%d.%c.%s", folder, t.year,
                                                t.month, t.day, t.hour, t.minute, t.second, b + 1,
                                                static_cast<char>('A' + c), binary ? "bin" : "txt");
            }
            if (progress) {
                const std::u16string text =
                    platform::Utf8ToUtf16(platform::Format("Saving accumulator %d of %d ...", k + 1, total));
                host.Progress(PROGRESS_SET_TEXT, reinterpret_cast<std::intptr_t>(text.c_str()));
                // Percent done before this file: the third of four accumulators has k = 2 and
                // shows 50.
                host.Progress(PROGRESS_SET_POS, k * 100 / total);
                std::int32_t cancelled = 0;
                bool handled = false;
                host.Progress(PROGRESS_QUERY_CANCEL, reinterpret_cast<std::intptr_t>(&cancelled), &handled);
                // A query that nobody handled ends the save just as a cancel does. Both count as
                // success, and the files written so far remain.
                if (!handled || cancelled) {
                    closeProgress();
                    ++m_accumulation;
                    return true;
                }
            }
            if (!WriteAccumulator(acc, acc.fileName)) {
                closeProgress();
                return false;
            }
            if (progress)
                host.Log("> Accumulated %lu records for Ch %d = BoardId %d Ch %c to %s", acc.recordsAccumulated,
                         k + 1, b + 1, static_cast<char>('A' + c), acc.fileName);
        }
    }
    closeProgress();
    // Numbers the header of the next set. A failed write returns before this and leaves the number
    // unchanged.
    ++m_accumulation;
    return true;
}

// Succeeds once the dialog has been shown, even if the user cancelled it.
std::int32_t CSumstack::Configure(const PLUGIN_CONFIGURE_PARAMS* params)
{
    return CSumstackDlg::Run(*this, params) ? PLUGIN_OK : PLUGIN_FAILED;
}
