/*
 * Writes the text reports for a waveform verification and for a pulse measurement, with helpers
 * for their names, counts and error texts. Both writers work alike: they open the file through
 * Lines, put out labelled rows table by table, and close it inside the try block. An exception on
 * the way is logged and becomes a false result. The figures come from the run and result
 * structures passed in, with values such as voltages, mean period and frequency derived here.
 */
#include "tools/bench/VerifyReport.h"

#include "core/Global.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/StdioFileUTF8.h"
#include "platform/Format.h"
#include "tools/bench/BenchmarkReport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>
#include <sys/stat.h>

namespace verifyreport {

namespace {

constexpr int kLabel = 24;

// Date and time in the form of the current locale. The string is built from the returned length,
// so a text too long for the buffer gives an empty string, not undefined contents.
std::string Now()
{
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[128];
    const std::size_t n = std::strftime(text, sizeof text, "%c", &local);
    return std::string(text, n);
}

// Opens the report on construction, creating it for writing, and keeps the row layout in one
// place. Close is a separate call so that the writers can make it while their exception handler is
// still in force.
class Lines
{
public:
    explicit Lines(const std::filesystem::path& path)
        : m_file(path, CStdioFileUTF8::modeCreate | CStdioFileUTF8::modeWrite | CStdioFileUTF8::typeText)
    {
    }
    void Put(const std::string& text) { m_file.WriteString(text); }
    void Row(const std::string& label, const std::string& value)
    {
        // The width is passed as an argument for the star; shorter labels are padded to it and
        // longer ones are not cut.
        Put(platform::Format("%-*s \t%s\n", kLabel, label, value));
    }
    void Close() { m_file.Close(); }

private:
    CStdioFileUTF8 m_file;
};

} // namespace

std::string ErrorSummary(const std::string& text, const std::string& fallback)
{
    if (text.empty())
        return fallback;
    // Replaces a leading message number: "[1590] Invalid file type" becomes "Error: Invalid file
    // type", the blank after the bracket being kept. A text without such a prefix, like "Aborted",
    // is returned unchanged.
    const auto close = text.find(']', 1);
    if (text[0] == '[' && close != std::string::npos)
        return "Error:" + text.substr(close + 1);
    return text;
}

// The unit changes at powers of 1024 but the value is divided by powers of 1000. So 1024 prints as
// is, 1025 as "1.025 K", 1048576 as "1049 K" and 1048577 as "1.049 M". Negative counts take the
// first branch and print in full.
std::string CountText(std::int64_t count)
{
    const double c = static_cast<double>(count);
    if (count <= 1024)
        return platform::Format("%I64d", count);
    if (count <= 1048576)
        return platform::Format("%-.4g K", c / 1e3);
    if (count <= 1073741824)
        return platform::Format("%-.4g M", c / 1e6);
    if (count <= 1099511627776LL)
        return platform::Format("%-.4g G", c / 1e9);
    return platform::Format("%-.4g T", c / 1e12);
}

std::filesystem::path ClaimReportName(const std::filesystem::path& captureFile, const std::string& suffix)
{
    // Drops only the last extension: run.a.dat with the suffix "_v" gives the base name run.a_v in
    // the same folder. The suffix is appended with += because / would make it a path component of
    // its own.
    std::filesystem::path base = captureFile.parent_path() / captureFile.stem();
    base += suffix;
    return benchreport::ClaimFreeName(base, ".txt");
}

bool WriteVerification(const std::filesystem::path& path, const VerificationRun& run, const DV_RESULTS& r,
                       const std::vector<DV_ENTRY>& entries)
{
    try {
        Lines out(path);
        // Chooses between sample and record wording throughout the report, and decides how
        // positions in Table 3 are computed.
        const bool continuous = r.continuous != 0;
        out.Put("KorvelTech Verfication Report\n");
        out.Row("Created", Now());
        out.Put("\n");
        out.Put("Table 1. Report Summary\n");
        out.Row("File", run.file.string());
        out.Row("Channel in file", platform::Format("%d", run.channel));
        out.Put(platform::Format("%-*s \t%.3g%% (±%u lsb)\n", kLabel, "Error range", run.errorLevel,
                                 run.limitLsb));
        out.Row(continuous ? "Samples compared" : "Records compared",
                platform::Format("%I64d", r.samplesCompared));
        // Counted from the entries passed in, so it agrees with the number of rows in Table 3.
        out.Row("Error Count", platform::Format("%I64d", static_cast<std::int64_t>(entries.size())));
        out.Row("Compare time", FormatDuration(r.compareTime));
        out.Put("\n");
        out.Put("Table 2. File Information\n");
        const std::uint32_t bits = run.bitsPerSample;
        out.Row("Bits per sample", platform::Format("%u", bits));
        // Rounds up to whole bytes: 12 bits give 19 / 8 = 2, and 8 bits give 1.
        out.Row("Bytes per sample", platform::Format("%u", (bits + 7) / 8));
        out.Row("Samples per file", platform::Format("%I64d", r.samplesPerFile));
        out.Row("Samples per second", platform::Format("%g", run.sampleRate));
        // Without a known cycle length the row is left out, which also avoids dividing by zero.
        if (r.samplesPerCycle > 0) {
            if (continuous)
                out.Put(platform::Format("%-*s \t%g Hz\n", kLabel, "Signal frequency",
                                         run.sampleRate / r.samplesPerCycle));
            else
                out.Row("Records per cycle", platform::Format("%g", r.samplesPerCycle));
        }
        const double I = std::ldexp(1.0, static_cast<int>(bits) - 1) - 0.5;
        const double G = r.inputRange / 2;
        auto volts = [&](double code) { return (code - I) / I * G + r.channelOffset; };
        out.Put(platform::Format("%-*s \t%u lsb pp %s\n", kLabel, "Input range", 1u << bits,
                                 "(±" + FormatSiValue(G, "V") + ")"));
        // The offset cancels in the difference of the two voltages, so the amplitude does not
        // depend on it.
        out.Put(
            platform::Format("%-*s \t%u lsb %s\n", kLabel, "Signal amplitude",
                             static_cast<unsigned>(r.largestCode - r.smallestCode),
                             "(" + FormatSiValue(volts(r.largestCode) - volts(r.smallestCode), "Vpp") + ")"));
        // This is the midpoint between the smallest and largest codes, not a mean over the
        // samples. The integer division drops a half: codes 10 and 201 give 105.
        const unsigned average = (unsigned(r.largestCode) + r.smallestCode) / 2;
        out.Put(platform::Format("%-*s \t%u lsb %s\n", kLabel, "Signal average", average,
                                 "(" + FormatSiValue(volts(average), "V") + ")"));
        out.Put("\n");
        out.Put("Table 3. Error details\n");
        if (entries.empty()) {
            out.Put("\n");
        } else {
            // One column width for the headings and the rows below, which keeps them aligned.
            const int w = 14;
            out.Put(platform::Format("%*s \t%*s \t%*s \t%*s \t%*s \t%*s \t%*s \t%*s\n", w, "Entry", w,
                                     continuous ? "SampleInFile" : "RecordInFile", w, "Buffer", w,
                                     continuous ? "SampleInBuffer" : "RecordInBuffer", w, "Ideal_lsb", w,
                                     "Actual_lsb", w, "Error_lsb", w, "Error_%"));
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const DV_ENTRY& e = entries[i];
                // In record mode the sample position becomes a record index: sample 2500 at 1000
                // samples per record gives 2. The lower bound of 1 guards the division when no
                // record length is set.
                const std::int64_t inFile =
                    continuous ? e.sampleInFile
                               : e.sampleInFile / std::max<std::uint32_t>(run.samplesPerRecord, 1);
                // Positions are held from 0 and printed from 1. The error is actual minus ideal,
                // computed in int so that it can be negative: 127 against 130 prints -3.
                out.Put(platform::Format("%*u \t%*I64d \t%*u \t%*u \t%*u \t%*u \t%*d \t%*.3g\n", w,
                                         static_cast<unsigned>(i + 1), w, inFile + 1, w, e.buffer + 1, w,
                                         e.positionInBuffer + 1, w, unsigned(e.ideal), w, unsigned(e.actual),
                                         w, int(e.actual) - int(e.ideal), w, e.errorPercent));
            }
        }
        out.Close();
        return true;
    } catch (const std::exception& e) {
        // A report that was partly written is not removed here.
        LogPrintf("[1046] Save results failed - %s", e.what());
        return false;
    }
}

// Each width is weighted by its number of periods: three periods of 10 samples and one of 12 give
// 42 / 4 = 10.5. With no periods the mean is 0, which callers must check before dividing by it.
// The count pointer may be null.
double MeanPeriod(const std::vector<CPmBin>& bins, std::int64_t* periods)
{
    double sum = 0;
    std::int64_t n = 0;
    for (const CPmBin& b : bins) {
        sum += double(b.width) * b.items;
        n += b.items;
    }
    if (periods)
        *periods = n;
    return n ? sum / n : 0.0;
}

bool WritePulse(const std::filesystem::path& path, const PulseRun& run, const PM_RESULTS& r,
                const std::vector<CPmBin>& bins)
{
    try {
        Lines out(path);
        out.Put("Pulse Measurement Report\n");
        out.Row("Created", Now());
        out.Put(platform::Format("%-*s \t%s %s\n", kLabel, "Creator", "KorvelDSO",
                                 CGlobal::Instance().m_productVersionText));
        out.Put("\n");
        out.Put("Table 1. Report summary\n");
        out.Put(platform::Format("%-*s \t%.4g\n", kLabel, "Samples processed",
                                 static_cast<double>(r.samplesProcessed)));
        out.Row("Processing time", FormatDuration(r.processingTime));
        // A run shorter than the clock can resolve has a time of 0, and its rate is left out.
        if (r.processingTime > 0)
            out.Row("Processing rate", FormatSiValue(r.samplesProcessed / r.processingTime, "S/s"));
        out.Put(platform::Format("%-*s \t%d\n", kLabel, "Bin count", static_cast<int>(bins.size())));
        out.Put("\n");
        out.Put("Table 2. File information\n");
        out.Row("File path", run.file.string());
        struct stat st
        {
        };
        // If the file can no longer be examined, its date and size rows are missing but the report
        // is still written.
        if (::stat(run.file.c_str(), &st) == 0) {
            std::tm local{};
            localtime_r(&st.st_mtime, &local);
            char date[64], time[64];
            std::strftime(date, sizeof date, "%x", &local);
            std::strftime(time, sizeof time, "%X", &local);
            out.Row("File date", std::string(date) + " " + time);
            out.Put(platform::Format("%-*s \t%sB\n", kLabel, "File size", FormatByteCount(st.st_size)));
        }
        out.Row("Bits per sample", platform::Format("%u", r.bitsPerSample));
        out.Row("Bytes per sample", platform::Format("%u", (r.bitsPerSample + 7) / 8));
        const char* modes[] = {"Default", "1 byte/sample", "1.5 bytes/sample"};
        // The bound must match the number of names in the array; a mode outside it is printed as a
        // number.
        out.Row("Pack mode",
                r.packMode < 3 ? std::string(modes[r.packMode]) : platform::Format("%u", r.packMode));
        out.Row("Samples rate", FormatSiValue(r.sampleRate, "S/s"));
        out.Row("Samples per channel", platform::Format("%.4g", static_cast<double>(r.samplesPerChannel)));
        out.Row("Channel in file", platform::Format("%d", run.channel));
        out.Row("Channels per file", platform::Format("%d", r.channelsPerFile));
        out.Put("\n");
        std::int64_t periods = 0;
        // The mean period in samples yields both time values below: 10.5 samples at 1,000,000
        // samples per second are 10.5 microseconds, or about 95.24 kHz.
        const double mean = MeanPeriod(bins, &periods);
        out.Put("Table 3. Signal information\n");
        out.Row("Samples per cycle", platform::Format("%.4g", mean));
        out.Row("Number of cycles", platform::Format("%.4g", static_cast<double>(periods)));
        if (r.sampleRate > 0)
            out.Row("Signal period", FormatSiValue(mean / r.sampleRate, "s"));
        // An empty histogram has a mean of 0, so the frequency is skipped while the period row can
        // still show zero.
        if (mean > 0)
            out.Row("Signal frequency", FormatSiValue(r.sampleRate / mean, "Hz"));
        out.Put("\n");
        out.Put("Table 4. Histogram information\n");
        if (!bins.empty()) {
            const int w = 18;
            out.Put(platform::Format("%*s \t%*s \t%*s \t%*s \t%*s\n", w, "Bin", w, "Width(samples)", w,
                                     "Width(seconds)", w, "Frequency(cycles)", w, "Frequency(percent)"));
            // Rows follow the order of the bins as passed in. Seconds and percent are printed as
            // they stand, and CPmTask leaves both at 0, so they must be filled in before this
            // call. The percentage is formatted on its own first, so that the padding counts the
            // percent sign too.
            for (std::size_t i = 0; i < bins.size(); ++i)
                out.Put(platform::Format("%*d \t%*u \t%*s \t%*I64d \t%*s \n", w, static_cast<int>(i + 1), w,
                                         bins[i].width, w, FormatSiValue(bins[i].seconds, "s"), w,
                                         bins[i].items, w, platform::Format("%.1lf%%", bins[i].percent)));
        }
        out.Close();
        return true;
    } catch (const std::exception& e) {
        LogPrintf("[1585] Save results failed - %s", e.what());
        return false;
    }
}

} // namespace verifyreport
