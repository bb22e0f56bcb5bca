// The reader of FlexPro text data files as the program exports them: 18 header lines (the marker,
// the signal line with the sample count, the unit "Volts" or "LSB"), then one "time value" line
// per sample. The times give the rate and the place of the samples in their record; volts are
// scaled into the codes of the channel's range, codes are taken as they stand. Numbers are read
// as the "C" locale reads them, whatever the process's locale.
#include "analysis/ReferenceChannel.h"

#include "analysis/IReferenceReaderHost.h"
#include "analysis/SampleCodes.h"
#include "core/LogFile.h"
#include "platform/TextFile.h"
#include "platform/WinParse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr int kHeaderLines = 18;
// A sample line is read as a 128-character buffer reads it; the rest of a longer one comes as
// the next line.
constexpr std::size_t kMaxSampleLine = 127;
// Header lines hold paths; what is beyond this is skipped.
constexpr std::size_t kMaxHeaderLine = 4096;

// One header line without its end; the rest of a longer line is dropped. False at the end of the
// file or on a read error.
bool ReadHeaderLine(platform::TextFile& f, std::string& text)
{
    if (!f.ReadLinePart(text, kMaxHeaderLine))
        return false;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        return true;
    }
    std::string rest;
    while (f.ReadLinePart(rest, kMaxHeaderLine))
        if (rest.back() == '\n')
            return true;
    return f.Error() == 0;
}

std::string_view WithoutEnd(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    return line;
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

// "%lf %ld": the time and an integer code.
bool ScanRealInteger(std::string_view line, std::int32_t& value)
{
    std::size_t used = 0;
    platform::ParseDouble(line, &used);
    if (used == 0)
        return false;
    std::size_t second = 0;
    value = platform::ParseLong(line.substr(used), 10, &second);
    return second != 0;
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
    platform::TextFile f;
    if (!f.Open(path, platform::TextFile::Mode::Read)) {
        error = f.Error();
        return fail();
    }
    std::string text;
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
        LogPrintf("[260] Key 'FlexPro Text Data File' not found in line '%s'", text);
        return fail();
    }
    if (!header(3)) {
        LogPrintf("[261] Key 'Signal' not found in line '%s'", text);
        return fail();
    }
    const std::size_t signal = text.find("Signal");
    if (signal == std::string::npos) {
        LogPrintf("[261] Key 'Signal' not found in line '%s'", text);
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
        LogPrintf("[263] Key 'LSB' or 'Volts' not found in line '%s'", text);
        return fail();
    }
    if (!header(kHeaderLines))
        return fail();

    // The first two samples give the rate and the place in the record.
    double times[2] = {};
    double values[2] = {};
    for (int k = 0; k < 2; ++k) {
        ++line;
        if (!f.ReadLinePart(text, kMaxSampleLine))
            text.clear();
        if (!ScanTwoReals(text, times[k], values[k])) {
            error = f.Error();
            LogPrintf("[265] Unable to get 2 floats in line %s", WithoutEnd(text));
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
    if (!AllocateSamples(true, "[264] Alloc reference buffer %lu bytes failed",
                         "[719] Unable to create temporary file %lu bytes."))
        return fail();

    const std::uint32_t b = m_bytesPerSample;
    const std::uint32_t bits = m_bitsPerSample;
    const std::uint32_t n = m_sampleCount;
    const std::uint32_t chunk = m_fileBacked ? m_chunkSamples : n;
    const double P = m_rangeVolts;
    const double mid = m_midScale;
    const double full = m_fullScale;
    // -P / 2 .. P / 2 onto the code range, as the channel's display reads codes back.
    auto voltsCode = [&](double v) {
        return ClampCode(std::trunc(std::min(v, P / 2.0) * full / P + mid), bits);
    };
    std::uint32_t inChunk = 0;
    std::uint64_t stored = 0;
    auto put = [&](std::uint32_t code) {
        StoreCode(m_samples, b, inChunk, code);
        if (++inChunk < chunk)
            return true;
        if (m_fileBacked && !WriteChunk(inChunk * b, stored * b))
            return false;
        stored += inChunk;
        inChunk = m_fileBacked ? 0 : inChunk;
        return true;
    };
    for (int k = 0; k < 2; ++k)
        if (!put(volts ? voltsCode(values[k]) : ClampCode(values[k], bits)))
            return fail();
    const char* unreadable = volts ? (m_fileBacked ? "[720] Unable to read 2 values in line %s"
                                                   : "[267] Unable to read 2 values in line %s")
                                   : (m_fileBacked ? "[721] Unable to read 2 values in line %s"
                                                   : "[268] Unable to read 2 values in line %s");
    for (std::uint32_t i = 2; i < n; ++i) {
        ++line;
        if (!f.ReadLinePart(text, kMaxSampleLine))
            text.clear();
        std::uint32_t code = 0;
        bool ok = false;
        if (volts) {
            double t = 0.0, v = 0.0;
            ok = ScanTwoReals(text, t, v);
            code = voltsCode(v);
        } else {
            std::int32_t v = 0;
            ok = ScanRealInteger(text, v);
            code = ClampCode(v, bits);
        }
        if (!ok) {
            error = f.Error();
            LogPrintf(unreadable, WithoutEnd(text));
            return fail();
        }
        if (!put(code))
            return fail();
    }
    if (m_fileBacked && inChunk > 0 && !WriteChunk(inChunk * b, stored * b))
        return fail();
    return true;
}
