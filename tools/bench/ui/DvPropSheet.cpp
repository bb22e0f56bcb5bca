/*
 * Runs the wizard from the header check to the report. A busy page's start calls one of the two
 * Start methods, which compares the options with the last completed run and then either starts the
 * worker or goes straight on. The worker fills the result lists and the summary, then queues a
 * press of Next; the results page joins it and has the report written. The lists, the summary and
 * the last run's options pass between the threads without a lock, so the UI side joins the worker
 * before it touches them.
 */
#include "tools/bench/ui/DvPropSheet.h"

#include "board/CaptureFileHeader.h"
#include "core/LogFile.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/ui/WindowPosition.h"
#include "platform/File.h"
#include "platform/Format.h"
#include "platform/UiThreadCall.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"
#include "tools/bench/VerifyReport.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {
constexpr int kWelcome = 273, kBusy = 275, kPulseBusy = 325;
} // namespace

CDvPropSheet::CDvPropSheet(QWidget* parent)
    : CBenchmarkPropSheet(sid::DataVerificationWizard, kReportButtonId, "[1068] ShellExecute failed %u -- %d",
                          parent, sid::UnableToOpenReport),
      m_welcome(kWelcome, 1855), m_file(*this), m_busy(kBusy, *this, {1859, 1866, 1858}), m_results(*this),
      m_pmBusy(kPulseBusy, *this, {2299, 2300, 2298}), m_pmResults(*this)
{
    m_file.SetHeader(LoadResString(sid::VerifyFileTitle), LoadResString(sid::VerifyFileSubtitle));
    m_options.SetHeader(LoadResString(sid::VerifyOptionsTitle), LoadResString(sid::VerifyOptionsSubtitle));
    m_busy.SetHeader(LoadResString(sid::VerifyBusyTitle), LoadResString(sid::BenchmarkBusySubtitle));
    m_results.SetHeader(LoadResString(sid::VerifyResultsTitle), LoadResString(sid::VerifyResultsSubtitle));
    m_pmOptions.SetHeader(LoadResString(sid::VerifyOptionsTitle), LoadResString(sid::VerifyOptionsSubtitle));
    m_pmBusy.SetHeader(LoadResString(sid::VerifyBusyTitle), LoadResString(sid::BenchmarkBusySubtitle));
    m_pmResults.SetHeader(LoadResString(sid::VerifyResultsTitle), LoadResString(sid::PulseResultsSubtitle));
    AddPage(&m_welcome);
    AddPage(&m_file);
    AddPage(&m_options);
    AddPage(&m_busy);
    AddPage(&m_results);
    AddPage(&m_pmOptions);
    AddPage(&m_pmBusy);
    AddPage(&m_pmResults);
    AddPage(&m_finish);
}

// A sheet that goes stops its run first, and keeps where it was.
CDvPropSheet::~CDvPropSheet()
{
    // The abort flag has to be set before the join, or closing would wait for the run to end by
    // itself. The join has to come before the members are destroyed, since the worker writes to
    // them.
    m_abort = 1;
    JoinWorker();
    if (m_placed)
        SaveWindowPosition(this, m_pWindowPos);
}

bool CDvPropSheet::OnInitDialog()
{
    const bool result = CBenchmarkPropSheet::OnInitDialog();
    RestoreWindowPosition(this, m_pWindowPos);
    m_placed = true;
    return result;
}

void CDvPropSheet::JoinWorker()
{
    // The test allows calls before the first run and repeated calls after one.
    if (m_worker.Joinable())
        m_worker.Join();
}

void CDvPropSheet::OnWizardProgress(int code, std::int64_t value, const std::string& text)
{
    platform::CallOnUiThread([&] {
        // Any active page other than the pulse busy page sends the progress to the verification
        // one.
        CBenchmarkBusyPage& page = GetActivePage() == &m_pmBusy ? m_pmBusy : m_busy;
        page.ShowProgress(code, value, text);
    });
}

// Each failed check logs its reason and returns before a field is changed, so a rejected file
// leaves the facts and page settings of the last accepted one. Acceptance copies what the later
// pages need into them.
bool CDvPropSheet::CheckFileHeader(const std::string& path)
{
    platform::File file;
    if (!file.Open(path, platform::FileAccess::Read, platform::FileCreation::OpenExisting)) {
        LogPrintf("[1062] Unable to open file -- %u", static_cast<unsigned>(file.LastError()));
        return false;
    }
    CAPTURE_FILE_HEADER h{};
    if (file.ReadAt(&h, sizeof h, 0) != sizeof h) {
        // A short read need not set an error code, so EIO stands in when there is none.
        LogPrintf("[1063] Unable to read header -- %u",
                  static_cast<unsigned>(file.LastError() ? file.LastError() : EIO));
        return false;
    }
    std::uint32_t have = 0, expect = 0;
    // Both marks are copied into integers so that they can be compared and logged as hexadecimal
    // values.
    std::memcpy(&have, h.Magic, 4);
    std::memcpy(&expect, capture_file::kMagic, 4);
    if (have != expect) {
        LogPrintf("[1064] Invalid header have %08X expect %08X", have, expect);
        return false;
    }
    if (h.BitsPerSample < 8 || h.BitsPerSample > 16) {
        LogPrintf("[1065] Invalid bits per sample %d", static_cast<int>(h.BitsPerSample));
        return false;
    }
    m_facts.channelCount = h.ChannelCount;
    m_facts.bitsPerSample = h.BitsPerSample;
    m_facts.sampleRate = h.SamplesPerSecond;
    m_facts.continuous = (h.Flags & capture_file::FlagNoRecordInfo) != 0;
    // Rounds up to whole bytes: 8 bits take 1 byte, 12 bits take (12 + 7) / 8 = 2.
    m_facts.bytesPerSample = (h.BitsPerSample + 7) / 8;
    // The adjustment works on a copy; only the record layout is taken from it, the other facts
    // come from the header as read.
    CAPTURE_FILE_HEADER adjusted = h;
    AdjustCaptureFileHeader(&adjusted);
    m_facts.samplesPerRecord = adjusted.SamplesPerRecord;
    m_facts.recordsPerBuffer = adjusted.RecordsPerBoard;
    // The options page takes its channel range and LSB limit from these, the results page its code
    // format and column title.
    m_options.ChannelCount = h.ChannelCount;
    m_options.BitsPerSample = h.BitsPerSample;
    m_options.FileChecked = true;
    m_results.CodeWidth = m_facts.bytesPerSample;
    m_results.Continuous = m_facts.continuous;
    return true;
}

bool CDvPropSheet::StartBenchmark()
{
    // The busy page becoming active is not yet the sheet's active page: the file page's task
    // says which of the two it is.
    return m_file.Task == 1 ? StartPulseMeasurement() : StartVerification();
}

// Queues the press instead of making it at once. That lets the worker call it, as the lambda runs
// on the sheet's own thread, and lets a start method return before the page changes.
void CDvPropSheet::PressNextLater()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The user may have left the busy page before the queued call runs; Next must not be
            // pressed on some other page then.
            if (GetActivePage() == &m_busy || GetActivePage() == &m_pmBusy)
                PressButton(platform::ID_WIZNEXT);
        },
        Qt::QueuedConnection);
}

bool CDvPropSheet::ShowLastRunAgain()
{
    // Makes RunToShow return false, so the kept lists are shown without a second report, end line
    // or beep.
    m_skip = true;
    PressNextLater();
    return true;
}

// Both callers have joined the previous worker and compared the options before they get here.
// Clearing the abort flag below relies on that: an older run still going would miss its abort.
// False means that no thread could be created.
bool CDvPropSheet::StartWorker(const LastRun& wanted, std::function<RunEnd()> task)
{
    m_skip = false;
    // The lists are the new run's from here on: a failed or aborted run is never skipped later,
    // nor are its results shown again as those of the run before it.
    m_last.path.clear();
    LogPrintf("--> Begin processing");
    m_runStarted = true;
    m_abort = 0;
    m_failed = false;
    SetReportPath({});
    if (refreshDisplay)
        refreshDisplay();
    try {
        m_worker = platform::Thread("verification", [this, wanted, task = std::move(task)] {
            const RunEnd end = task();
            // Read after the task has ended, so an abort at any point of the run counts.
            const bool aborted = m_abort != 0;
            m_failed = !end.ok;
            std::string summary = end.failure;
            if (!end.found.empty()) {
                // The failure comes first and the findings on the next line; with only one of them
                // there is no line break.
                if (!summary.empty())
                    summary += "\n";
                summary += end.found;
            }
            m_summary = summary;
            // Only a run that succeeded and was not aborted may be skipped later; after any other,
            // the same options run again.
            if (end.ok && !aborted)
                m_last = wanted;
            // Has to stay last: the press leads to the results page, which needs the summary and
            // the lists finished.
            PressNextLater();
        });
    } catch (const std::system_error& e) {
        LogPrintf("[1598] Unable to create worker thread -- %d", e.code().value());
        return false;
    }
    return true;
}

bool CDvPropSheet::StartVerification()
{
    // The worker may still be writing m_last, so the join has to come before the comparison below.
    JoinWorker();
    // The key holds the limit in whole LSB, not the percentage. At 16 bits, 5 and 5.001 percent
    // both give 1638 and so count as the same options.
    const LastRun wanted{m_file.Path,
                         0,
                         m_options.ErrorLsb,
                         m_options.Channel,
                         static_cast<std::uint32_t>(m_options.BufferSize),
                         m_options.MaxErrors,
                         0};
    if (wanted == m_last)
        return ShowLastRunAgain();
    // Copied here so that the worker does not read the page's field while the user can edit it.
    const double level = m_options.ErrorLevel;
    return StartWorker(wanted, [this, wanted, level] {
        m_entries.clear();
        m_dvResults = DV_RESULTS{};
        CDataVerifier verifier;
        verifier.path = wanted.path;
        verifier.errorLimit = wanted.limit;
        // The page counts channels from 1, the verifier from 0.
        verifier.channel = wanted.channel - 1;
        // The page's size is in K samples: 64 becomes 65536. The page's upper limit of 1048576
        // gives 2^30, which still fits 32 bits.
        verifier.blockSize = wanted.bufferSize * 1024;
        verifier.maxErrors = wanted.maxErrors;
        // The verifier gets pointers to the sheet's members; they stay valid because the
        // destructor joins the worker first.
        verifier.abortFlag = &m_abort;
        verifier.progress = this;
        verifier.entries = &m_entries;
        verifier.results = &m_dvResults;
        RunEnd end;
        end.ok = verifier.Run() != 0;
        if (!end.ok)
            end.failure = verifyreport::ErrorSummary(verifier.ErrorText(), "Error: Verify failed.");
        // Not tied to success: a run that failed part way still reports what it had compared by
        // then.
        if (m_dvResults.samplesCompared > 0)
            end.found = platform::Format("%I64d of %s sample values were %.3g%% or greater from ideal\n",
                                         verifier.Mismatches(),
                                         verifyreport::CountText(m_dvResults.samplesCompared), level);
        return end;
    });
}

bool CDvPropSheet::RunToShow(CResultsListPage& page)
{
    // After the join the summary and the lists can be read without a lock. The summary is handed
    // over for a skipped run too.
    JoinWorker();
    page.SummaryText = m_summary;
    return !m_skip;
}

void CDvPropSheet::ShowVerificationResults()
{
    if (!RunToShow(m_results))
        return;
    verifyreport::VerificationRun run;
    run.file = m_file.Path;
    run.channel = m_options.Channel;
    run.errorLevel = m_options.ErrorLevel;
    run.limitLsb = m_options.ErrorLsb;
    run.bitsPerSample = m_facts.bitsPerSample;
    run.samplesPerRecord = m_facts.samplesPerRecord;
    run.sampleRate = m_facts.sampleRate;
    EndRun(sid::VerifyReportSuffix, [&](const std::filesystem::path& name) {
        return verifyreport::WriteVerification(name, run, m_dvResults, m_entries);
    });
}

void CDvPropSheet::EndRun(std::uint32_t suffixId,
                          const std::function<bool(const std::filesystem::path&)>& write)
{
    const std::filesystem::path name = verifyreport::ClaimReportName(m_file.Path, LoadResString(suffixId));
    // With no name or a failed write the report path stays empty, as StartWorker left it; the end
    // line and the beep follow in either case.
    if (!name.empty() && write(name))
        SetReportPath(name.string());
    LogPrintf("<-- End processing");
    QApplication::beep();
}

bool CDvPropSheet::StartPulseMeasurement()
{
    JoinWorker();
    // The verification options are left at 0, and task 1 keeps this key from matching a
    // verification of the same file.
    const LastRun wanted{m_file.Path, 1, 0, m_pmOptions.Channel, 0, 0, m_pmOptions.Level};
    if (wanted == m_last)
        return ShowLastRunAgain();
    return StartWorker(wanted, [this, wanted] {
        m_bins.clear();
        m_pmResultsData = PM_RESULTS{};
        CPmTask task(wanted.path, &m_abort, this, wanted.channel - 1, wanted.level, &m_bins,
                     &m_pmResultsData);
        RunEnd end;
        end.ok = task.Measure() != 0;
        if (!end.ok)
            end.failure = verifyreport::ErrorSummary(task.ErrorText(), "Error: Measurement failed.");
        // Without bins there is no mean period, so the summary gets no line of findings.
        if (!m_bins.empty()) {
            std::int64_t periods = 0;
            const double mean = verifyreport::MeanPeriod(m_bins, &periods);
            end.found = platform::Format("Signal %.4g cycles @ %s", static_cast<double>(periods),
                                         FormatSiValue(mean, "samples/cycle"));
            const double rate = m_pmResultsData.sampleRate;
            // The time and frequency need a known sample rate. A mean of 100 samples per cycle at
            // 1000000 samples per second gives 0.0001 s and 10000 Hz.
            if (rate > 0 && mean > 0)
                end.found += platform::Format(" (%s, %s)", FormatSiValue(mean / rate, "s"),
                                              FormatSiValue(rate / mean, "Hz"));
        }
        return end;
    });
}

void CDvPropSheet::ShowPulseResults()
{
    if (!RunToShow(m_pmResults))
        return;
    // The bins are sorted and completed in place, so a later skipped run finds them ready and
    // returns above.
    std::sort(m_bins.begin(), m_bins.end(),
              [](const CPmBin& a, const CPmBin& b) { return a.width < b.width; });
    std::int64_t total = 0;
    for (const CPmBin& b : m_bins)
        total += b.items;
    const double rate = m_pmResultsData.sampleRate;
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        CPmBin& b = m_bins[i];
        LogPrintf("Bin %d: width %u items %I64d", static_cast<int>(i), b.width, b.items);
        // Without a sample rate the widths are not converted to seconds.
        if (rate > 0)
            b.seconds = b.width / rate;
        // The test avoids dividing by zero. A bin with 30 of 120 items gets 30 x 100 / 120 = 25
        // percent.
        if (total >= 1)
            b.percent = b.items * 100.0 / total;
    }
    verifyreport::PulseRun run;
    run.file = m_file.Path;
    run.channel = m_pmOptions.Channel;
    EndRun(sid::PulseReportSuffix, [&](const std::filesystem::path& name) {
        return verifyreport::WritePulse(name, run, m_pmResultsData, m_bins);
    });
}

// Turns the mismatch's position in the file into the buffer, record and sample of the file's own
// layout, since the run's block size need not match it. If the layout is unknown, the entry's own
// numbers are used.
void CDvPropSheet::GoToEntry(const DV_ENTRY& entry)
{
    int buffer = static_cast<int>(entry.buffer), record = static_cast<int>(entry.recordInBuffer);
    std::uint32_t sample = entry.sampleInRecord;
    const std::uint64_t S = m_facts.samplesPerRecord, R = m_facts.recordsPerBuffer;
    if (S != 0 && R != 0) {
        const std::uint64_t p = static_cast<std::uint64_t>(entry.sampleInFile);
        // With S = 1000, R = 10 and p = 25340, a buffer holds 10000 samples: buffer 2, remainder
        // 5340, hence record 5 and sample 340, all counted from 0.
        buffer = static_cast<int>(p / (S * R));
        record = static_cast<int>(p % (S * R) / S);
        sample = static_cast<std::uint32_t>(p % (S * R) % S);
    }
    if (loadCapture)
        loadCapture(m_file.Path, buffer, record, sample);
}

bool RunDataVerificationWizard(QWidget* parent, VerificationOptions& options,
                               std::function<void(const std::string&, int, int, std::uint32_t)> loadCapture,
                               std::function<void()> refreshDisplay)
{
    CDvPropSheet sheet(parent);
    sheet.SetWindowPosition(options.windowPosition);
    sheet.loadCapture = std::move(loadCapture);
    sheet.refreshDisplay = std::move(refreshDisplay);
    CDvFilePage& file = sheet.FilePage();
    file.Path = options.path;
    file.BrowseFolder = options.folder;
    file.Task = options.task;
    CDvOptionsPage& verify = sheet.OptionsPage();
    verify.ErrorLevel = options.errorLevel;
    verify.Channel = options.channel;
    // Brings the stored size into the range the options page accepts, which also makes the
    // conversion to a signed number fit.
    verify.BufferSize =
        static_cast<std::int32_t>(std::clamp<std::uint32_t>(options.kSamplesPerBuffer, 1, 1048576));
    verify.MaxErrors = options.maxErrors;
    CPmOptionsPage& pulse = sheet.PulseOptionsPage();
    pulse.Channel = options.pulseChannel;
    // The page holds whole percent, so a stored 12.7 becomes 12.
    pulse.Level = static_cast<std::int32_t>(options.pulseLevel);
    sheet.DoModal();
    // Closing the wizard without starting a run leaves the caller's options as they were.
    if (!sheet.RunStarted())
        return false;
    options.task = file.Task;
    options.folder = file.BrowseFolder;
    options.errorLevel = verify.ErrorLevel;
    options.channel = verify.Channel;
    options.kSamplesPerBuffer = static_cast<std::uint32_t>(verify.BufferSize);
    // A negative count becomes 0 before the conversion to unsigned, which would otherwise turn it
    // into a huge one.
    options.maxErrors = static_cast<std::uint32_t>(std::max<std::int64_t>(verify.MaxErrors, 0));
    options.pulseChannel = pulse.Channel;
    options.pulseLevel = pulse.Level;
    return true;
}
