/*
 * Writes a readable text file for each acquisition run. BeginAcquisition opens a new file,
 * ApplySettingsDump and CaptureDump append their blocks to it, and EndAcquisition closes it; the
 * two writers fail when no file is open. Each of them builds its text in a string and hands it to
 * m_dump through Put. The settings, loaded by Open, saved by Close and also changed by the dialog,
 * decide how many samples of each record are written.
 */
#include "plugins/Plugin/CaptureDump.h"

#include "acquisition/KorvelPlugin.h"
#include "board/BoardSettingsRecord.h"
#include "board/CaptureBuffer.h"
#include "board/SampleReader.h"
#include "core/ErrorText.h"
#include "kvx/Acquisition.h"
#include "platform/Format.h"
#include "plugins/Plugin/CaptureDumpDlg.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/PluginSettingsFile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kName = "Plugin";
// Text is handed to the file in pieces of about this size.
constexpr std::size_t kFlushBytes = 1 << 16;

using Field = CPluginSettingsField<CCaptureDump::Settings>;

std::string TimeText(const char* what)
{
    const CPluginHost::LocalTime t = CPluginHost::Now();
    return platform::Format("%d.%02d.%02d %02d.%02d.%02d -- %s\n\n", t.year, t.month, t.day, t.hour, t.minute,
                            t.second, what);
}

} // namespace

// The defaults 0 and 16 repeat the initialisers in Settings, so change them in both places.
const CPluginSettingsField<CCaptureDump::Settings> CCaptureDump::kSettingsTable[2] = {
    Field::Int("SaveAllSamples", &Settings::SaveAllSamples).Range(0, 1).Or(0),
    Field::AutoBase("SampleCount", &Settings::SampleCount).Or(16),
};

CCaptureDump& CCaptureDump::Instance()
{
    // Created on the first call and shared by everything in the library, so the dialog changes the
    // same settings that the dump reads.
    static CCaptureDump dump;
    return dump;
}

bool CCaptureDump::ReadSettings()
{
    return CPluginSettingsFile::Read<Settings>(m_settingsPath, kName, kSettingsTable, m_settings,
                                               CPluginHost::Instance().UserDataFolder());
}

bool CCaptureDump::WriteSettings() const
{
    return CPluginSettingsFile::Write<Settings>(m_settingsPath, kName, kSettingsTable, m_settings);
}

std::int32_t CCaptureDump::Open(const PLUGIN_OPEN_PARAMS& params)
{
    // The state of a library just loaded, also when the system kept it mapped after an unload.
    m_dump.Close();
    m_settings = Settings();
    CPluginHost& host = CPluginHost::Instance();
    // The order counts: the host receives the parameters before it is asked for the user data
    // folder, and the path must be set before ReadSettings uses it. The result of ReadSettings
    // does not decide whether the plugin opens.
    host.Open(params);
    m_settingsPath = CPluginSettingsFile::PathIn(host.UserDataFolder(), kName);
    ReadSettings();
    return PLUGIN_OK;
}

std::int32_t CCaptureDump::Close()
{
    WriteSettings();
    m_dump.Close();
    CPluginHost::Instance().Close();
    return PLUGIN_OK;
}

std::filesystem::path CCaptureDump::NewDumpPath() const
{
    const CPluginHost::LocalTime t = CPluginHost::Now();
    // The folder is put directly in front of the name, so it has to end with a separator.
    const std::string stem = platform::Format("%s%s-%d.%02d.%02d-%02d.%02d.%02d", CPluginHost::Instance().UserDataFolder(),
                                              kName, t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::filesystem::path path = stem + ".txt";
    std::error_code error;
    // With the plain name and "-2" both taken, the loop tries n = 2, then n = 3, and returns "-3".
    // The error_code overload does not throw; if the check itself fails it returns false, which
    // ends the loop with the current name.
    for (int n = 2; std::filesystem::exists(path, error); ++n)
        path = platform::Format("%s-%d.txt", stem, n);
    return path;
}

std::int32_t CCaptureDump::BeginAcquisition()
{
    // Closes the file of an earlier run that never reached EndAcquisition.
    m_dump.Close();
    m_dumpPath = NewDumpPath();
    if (!m_dump.Open(m_dumpPath, platform::TextFile::Mode::Write)) {
        const int error = m_dump.Error();
        CPluginHost::Instance().Log("Plugin: Error opening file %s -- %lu %s", m_dumpPath.string(),
                                    static_cast<std::uint32_t>(error), ErrorText(static_cast<std::uint32_t>(error)));
        return PLUGIN_FAILED;
    }
    return PLUGIN_OK;
}

std::int32_t CCaptureDump::EndAcquisition()
{
    m_dump.Close();
    return PLUGIN_OK;
}

bool CCaptureDump::Put(const std::string& text)
{
    return m_dump.WriteString(text);
}

// Gathers the whole block in memory and writes it with one Put. If the sample rate lookup throws,
// nothing of the block has reached the file. The null check comes first, so a missing record is
// logged even when no file is open.
std::int32_t CCaptureDump::ApplySettingsDump(const BOARD_SETTINGS* s)
{
    const CPluginHost& host = CPluginHost::Instance();
    if (!s) {
        host.Log("Plugin: pBoardSettings is NULL\n");
        return PLUGIN_FAILED;
    }
    if (!m_dump.IsOpen())
        return PLUGIN_FAILED;
    const auto fail = [&] {
        const int error = m_dump.Error();
        host.Log("Plugin: ProcessBoardSettings failed -- 0x%x %s\n", static_cast<std::uint32_t>(error),
                 ErrorText(static_cast<std::uint32_t>(error)));
        return PLUGIN_FAILED;
    };
    std::string text = TimeText("ApplySettings");
    // Each format must hold exactly one conversion for an unsigned 32-bit value, as that is the
    // only argument passed.
    const auto line = [&text](const char* format, std::uint32_t value) { platform::FormatTo(text, format, value); };
    line("SamplesPerRecord = %u\n", s->SamplesPerRecord);
    line("RecordsPerCapture = %u\n", s->RecordsPerCapture);
    line("PreTriggerSamples = %u\n", s->PreTriggerSamples);
    line("ClockSourceID = %u\n", s->ClockSourceID);
    line("ClockEdgeID = %u\n", s->ClockEdgeID);
    if (!s->HasSampleClock) {
        // An external clock: the settings hold no rate to name.
        Put(text);
        return fail();
    }
    // Throws "Invalid frequency" for a rate without an identifier; the entry answers that.
    line("SampleRateID = %u\n", kvx::to_c(kvx::sample_rate_id_from_frequency(s->SampleClockHz)));
    line("Decimation = %u\n", s->Decimation);
    line("ChAInputRangeID = %u\n", s->ChAInputRangeID);
    line("ChAInputCouplingID = %u\n", s->ChAInputCouplingID);
    line("ChAInputImpedenceID = %u\n", s->ChAInputImpedenceID);
    line("ChBInputRangeID = %u\n", s->ChBInputRangeID);
    line("ChBInputCouplingID = %u\n", s->ChBInputCouplingID);
    line("ChBInputImpedenceID = %u\n", s->ChBInputImpedenceID);
    line("TrigOperationID = %u\n", s->TrigOperationID);
    line("TrigEngine1ID = %u\n", s->TrigEngine1ID);
    line("TrigEngine1SourceID = %u\n", s->TrigEngine1SourceID);
    line("TrigEngine1SlopeID = %u\n", s->TrigEngine1SlopeID);
    line("TrigEngine1Level = %u\n", s->TrigEngine1Level);
    line("TrigEngine2ID = %u\n", s->TrigEngine2ID);
    line("TrigEngine2SourceID = %u\n", s->TrigEngine2SourceID);
    line("TrigEngine2SlopeID = %u\n", s->TrigEngine2SlopeID);
    line("TrigEngine2Level = %u\n", s->TrigEngine2Level);
    line("ExtTrigRangeID = %u\n", s->ExtTrigRangeID);
    line("ExtTrigCouplingID = %u\n", s->ExtTrigCouplingID);
    line("TrigDelaySamples = %u\n", s->TrigDelaySamples);
    text += '\n';
    return Put(text) ? PLUGIN_OK : fail();
}

// Writes the capture's settings, then for each record its timestamp and the samples of each
// channel. Text collects in one string that is passed on in pieces, so a long capture is never
// held in memory as a whole.
std::int32_t CCaptureDump::CaptureDump(CCaptureBuffer* buffer)
{
    if (!buffer) {
        CPluginHost::Instance().Log("Plugin: pCaptureBuffer is NULL\n");
        return PLUGIN_FAILED;
    }
    if (!m_dump.IsOpen())
        return PLUGIN_FAILED;
    CCaptureBuffer& b = *buffer;
    std::string text = TimeText("DisplayCapture");
    bool written = true;
    // Without "always", text goes out only once it has reached 65536 bytes. After a failed write
    // the flag stays false, so later calls write nothing and keep reporting the failure.
    const auto flush = [&](bool always) {
        if (written && (always || text.size() >= kFlushBytes)) {
            written = Put(text);
            text.clear();
        }
        return written;
    };
    const auto failWrite = [&] {
        // Fetched before the Put below, whose own write could change the error.
        const int error = m_dump.Error();
        Put(platform::Format("ProcessCaptureBuffer failed -- 0x%x %s\n", static_cast<std::uint32_t>(error),
                             ErrorText(static_cast<std::uint32_t>(error))));
        return PLUGIN_FAILED;
    };

    platform::FormatTo(text, "[ Acquistion Settings ]\nBitsPerSample = %d\nSamplesPerSecond = %.4lf\n",
                       static_cast<std::int32_t>(b.BitsPerSample), b.SamplesPerSecond);
    platform::FormatTo(text, "BytesPerSample = %d\nSamplesPerRecord = %u\nRecordsPerCapture = %d\n",
                       static_cast<std::int32_t>(b.BytesPerSample), b.SamplesPerRecord,
                       static_cast<std::int32_t>(b.RecordsPerCapture));
    platform::FormatTo(text, "TriggerDelaySamples = %d\nPreTriggerSamples = %u\n\n",
                       static_cast<std::int32_t>(b.TriggerDelaySamples), b.PreTriggerSamples);
    // A missing channel array counts as no channels: the records still get their timestamps but no
    // samples.
    const int channels = b.Channels ? b.ChannelCount : 0;
    for (int c = 0; c < channels; ++c) {
        const CaptureChannel& ch = b.Channels[c];
        platform::FormatTo(text, "[ Channel %c Settings ]\nDisabled = %d\nPeakToPeakInputRangeVolts = %.4lf\n",
                           static_cast<char>('A' + c), static_cast<std::int32_t>(ch.Disabled),
                           ch.PeakToPeakInputRangeVolts);
        platform::FormatTo(text, "OffsetVolts = %.4lf\nProbeAttenuation = %g\n\n", ch.OffsetVolts, ch.ProbeAttenuation);
    }
    // Forces the settings out before any sample is read, so they are in the file even if the
    // reader fails later.
    if (!flush(true))
        return failWrite();

    const int bits = static_cast<int>(b.BitsPerSample);
    // Samples sit in the upper bits of their storage. With 12 bits in 2 bytes the shift is 16 - 12
    // = 4, so 0x8000 becomes code 2048. The lower bound of 0 matters because a negative shift is
    // undefined.
    const int shift = std::max(0, 8 * static_cast<int>(b.BytesPerSample) - bits);
    const double half = std::ldexp(1.0, std::max(bits, 1) - 1);
    const bool method1 = (b.Flags & CCaptureBuffer::FlagOldAdcCalibration) != 0;
    // The two ways of mapping codes to the input range, shown for 12 bits, where half is 2048.
    // With the flag, the middle is 2048 and the range 2047, so codes 1 and 4095 are the two ends.
    // Without it both are 2047.5, so codes 0 and 4095 are the ends and zero lies between 2047 and
    // 2048.
    const double mid = method1 ? half : half - 0.5;
    const double range = method1 ? half - 1.0 : half - 0.5;
    const std::uint32_t S = b.SamplesPerRecord;
    // Never more than the record holds: with 1024 samples per record and a count of 16, n is 16
    // and the rest is reported as "1008 more samples". Fixed once here, so all records of this
    // capture use the same number.
    const std::uint32_t n = m_settings.SaveAllSamples == 1 ? S : std::min(S, m_settings.SampleCount);
    const bool singleBlock = (b.Flags & CCaptureBuffer::FlagStreaming) != 0;

    CSampleReader reader(b);
    // The samples are read in blocks of at most 4096: n = 10000 gives 4096, 4096 and 1808. The
    // lower bound of 1 keeps the buffer from being empty when n is 0.
    std::vector<std::uint16_t> words(std::min<std::uint32_t>(std::max<std::uint32_t>(n, 1), 4096));
    for (std::uint32_t r = 0; r < b.RecordsPerCapture; ++r) {
        platform::FormatTo(text, "[ Record %d Timestamp ]\n", static_cast<std::int32_t>(r));
        bool known = true;
        std::uint64_t ticks = 0;
        std::uint32_t high = 0, low = 0;
        if (singleBlock) {
            if (b.Flags & CCaptureBuffer::FlagRecordHeaders) {
                const std::uint64_t B = b.BytesPerSample;
                const std::uint64_t enabled = b.EnabledChannelCount > 0 ? std::uint64_t(b.EnabledChannelCount) : 0;
                std::uint8_t header[16] = {};
                const std::uint64_t bytes =
                    reader.InMemory() ? 16 : std::min<std::uint64_t>(16, B * b.SamplesInMemory);
                // Each enabled channel's record carries 16 extra bytes for its header, and all
                // channels of one record come before the next record. With 2-byte samples, 1024
                // per record, 2 channels and r = 3, the offset is (2048 + 16) x 3 x 2 = 12384. The
                // factors are 64 bits wide, so long captures do not overflow.
                const std::uint8_t* p = reader.ReadBytes((B * S + 16) * r * enabled, bytes, header);
                if (p) {
                    std::uint32_t word = 0;
                    // The timestamp has 40 bits: the word at byte 8 is the lower part and byte 12
                    // the top eight bits. High 1 and low 5 give 4294967301 ticks. The copy avoids
                    // an unaligned read.
                    std::memcpy(&word, p + 8, sizeof word);
                    high = p[12];
                    low = word;
                    ticks = (std::uint64_t(high) << 32) | word;
                } else {
                    known = false;
                }
            }
        } else if (b.RecordTimestamps && static_cast<std::int32_t>(r) < b.RecordCapacity) {
            high = b.RecordTimestamps[r].TimestampHigh;
            low = b.RecordTimestamps[r].TimestampLow;
            // Here only the low eight bits of the lower part count: high 2 and low 0x105 give 2 x
            // 256 + 5 = 517 ticks. The line below still prints both parts as they are stored.
            ticks = (std::uint64_t(high) << 8) | (low & 0xFF);
        } else {
            known = false;
        }
        if (known) {
            // Ticks are turned into samples and then divided by the rate: 1000 ticks of 2 samples
            // at 1000000 samples per second are 0.002 s. A rate that is not positive gives 0
            // instead of a division by zero.
            const double seconds =
                b.SamplesPerSecond > 0.0 ? double(ticks) * b.SamplesPerTimestampTick / b.SamplesPerSecond : 0.0;
            platform::FormatTo(text, "%d = %lf sec (%u, %u)\n\n", static_cast<std::int32_t>(r), seconds, high, low);
        } else {
            text += "Unknown\n\n";
        }
        for (int c = 0; c < channels; ++c) {
            const CaptureChannel& ch = b.Channels[c];
            platform::FormatTo(text, "[ Record %d Channel %c Data ]\n", static_cast<std::int32_t>(r),
                               static_cast<char>('A' + c));
            // A disabled channel keeps its heading, so the layout is the same for each record, and
            // the reader is not opened for it.
            if (ch.Disabled) {
                text += "Channel disabled\n\n";
                continue;
            }
            // The same volts for samples in memory and in the backing file, linear also for an
            // offset range: ((k - m) / h x R / 2 + O) x P.
            const double scale = ch.PeakToPeakInputRangeVolts / 2.0 / range;
            if (!reader.Open(static_cast<int>(r), c, 0, n))
                return PLUGIN_FAILED;
            for (std::uint32_t at = 0; at < n;) {
                const std::uint32_t count = std::min<std::uint32_t>(n - at, static_cast<std::uint32_t>(words.size()));
                if (!reader.Read(at, count, words.data()))
                    return PLUGIN_FAILED;
                for (std::uint32_t i = 0; i < count; ++i) {
                    const int k = words[i] >> shift;
                    // With 12 bits, the flag clear, a 2 V peak-to-peak range, an offset of 0.5 V
                    // and a probe factor of 10, code 4095 gives (1 + 0.5) x 10 = 15 volts.
                    const double volts = ((k - mid) * scale + ch.OffsetVolts) * ch.ProbeAttenuation;
                    platform::FormatTo(text, "Sample %u = %d = %.9f volts\n", at + i, k, volts);
                }
                at += count;
                // Checked after each block as well as after each channel, so that one very long
                // record does not pile up in memory.
                if (!flush(false))
                    return failWrite();
            }
            if (n < S)
                platform::FormatTo(text, "%u more samples ...\n", S - n);
            text += '\n';
            if (!flush(false))
                return failWrite();
        }
    }
    // Writes what is left below the flush size; without this the end of the capture would be
    // missing.
    return flush(true) ? PLUGIN_OK : failWrite();
}

std::int32_t CCaptureDump::Configure(const PLUGIN_CONFIGURE_PARAMS* params)
{
    // Success means that the dialog could be shown, also when the user cancelled it.
    return CCaptureDumpDlg::Run(*this, params) ? PLUGIN_OK : PLUGIN_FAILED;
}
