/*
 * Carries a bus benchmark from the options page through the run to the finish page. Activating the
 * busy page calls StartBenchmark, which copies the options into the run and queues OnRunBenchmark;
 * that begins the run and starts the poll timer, whose ticks step it on the UI thread. The run
 * reports back through the private view methods, and RunEnded records the report and queues the
 * move to the finish page, which fetches its contents through ShowResults.
 */
#include "tools/bench/ui/BbmPropSheet.h"

#include "core/Config.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"

#include <QApplication>
#include <QTimer>

#include <cmath>

namespace {
constexpr int kWelcome = 251, kBusy = 253, kFinish = 254;
} // namespace

CBbmPropSheet::CBbmPropSheet(IRecordingHost& host, QWidget* parent)
    : CBenchmarkPropSheet(sid::BusBenchmarkWizard, kReportButtonId, "[1148] ShellExecute failed %u -- %d",
                          parent),
      m_welcome(kWelcome, 1733), m_busy(kBusy, *this, {1850, 1743, 1744}),
      m_finish(kFinish, *this, {1745, 1747, 1915, CBbmOptionsPage::IDD}),
      m_run(host, *this, CConfig::Instance()), m_poll(new QTimer(this))
{
    m_options.SetHeader(LoadResString(sid::BbmOptionsTitle), LoadResString(sid::BenchmarkOptionsSubtitle));
    m_busy.SetHeader(LoadResString(sid::BbmBusyTitle), LoadResString(sid::BenchmarkBusySubtitle));
    AddPage(&m_welcome);
    AddPage(&m_options);
    AddPage(&m_busy);
    AddPage(&m_finish);
    m_poll->setInterval(static_cast<int>(CBusBenchmarkRun::kPollInterval_ms));
    connect(m_poll, &QTimer::timeout, this, [this] { OnPollTimer(); });
}

// A sheet that goes while its run is going stops the engine before its pages and timer go.
CBbmPropSheet::~CBbmPropSheet()
{
    m_poll->stop();
    m_run.Close();
}

bool CBbmPropSheet::StartBenchmark()
{
    // Copied at every start, so going Back, changing the options and running again uses the new
    // values.
    m_run.SamplesPerTransfer = m_options.SamplesPerTransfer;
    m_run.TransfersPerAcquisition = m_options.TransfersPerAcquisition;
    m_run.BytesPerSample = m_options.BytesPerSample;
    m_run.EnabledChannels = m_options.EnabledChannels;
    m_run.BytesPerAcquisition = m_options.BytesPerAcquisition;
    // Clears what an earlier run left, so a start that fails cannot offer the old report.
    m_finish.ShowReportButton = false;
    SetReportPath({});
    if (!m_run.StartBenchmark())
        return false;
    // Queued so that the busy page finishes its activation before the run begins. On the false
    // return above nothing is queued, and the busy page moves on by itself.
    QTimer::singleShot(0, this, [this] { OnRunBenchmark(); });
    return true;
}

void CBbmPropSheet::OnRunBenchmark()
{
    // A queued call that finds the run already going must not begin it a second time.
    if (m_run.Running())
        return;
    if (m_run.Begin())
        m_poll->start();
}

void CBbmPropSheet::OnPollTimer()
{
    if (!m_run.Step())
        m_poll->stop();
}

bool CBbmPropSheet::PollTimerActive() const
{
    return m_poll->isActive();
}

void CBbmPropSheet::AbortBenchmark()
{
    m_run.Abort();
}

void CBbmPropSheet::RunEnded()
{
    m_poll->stop();
    SetReportPath(m_run.ReportPath());
    m_finish.ShowReportButton = !m_run.ReportPath().empty();
    // The press waits for the event loop, so the page does not change inside the run's own
    // callback. The page check drops it if another page is active by then.
    QTimer::singleShot(0, this, [this] {
        if (GetActivePage() == &m_busy)
            PressButton(platform::ID_WIZNEXT);
    });
}

void CBbmPropSheet::ShowResults(CBenchmarkFinishPage& page)
{
    page.SetSentence(m_run.ResultSentence());
    const std::vector<BenchmarkRow> rows = m_run.BoardProperties();
    if (!page.AddRows(rows))
        return;
    // Without rows there is neither the end line in the log nor a beep; the sentence is still
    // shown.
    if (!rows.empty()) {
        LogPrintf("End bus benchmark");
        QApplication::beep();
    }
}

std::int32_t DefaultBenchmarkTransfers(double peakBytesPerSecond, int bytesPerSample, int channels)
{
    // Assumes transfers of 1,048,576 samples; counts below 1 are raised to 1 so the divisor cannot
    // be zero. For 400,000,000 bytes per second, 2 bytes and 1 channel, 30 s hold 5722 whole
    // transfers, which become 5700.
    const double divisor = double(std::max(bytesPerSample, 1)) * std::max(channels, 1) * 1048576.0;
    const double h = std::floor(peakBytesPerSecond * 30.0 / divisor);
    // Written as a negation so that a NaN rate also gives 500.
    if (!(h > 500))
        return 500;
    // The cap is the largest whole hundred that fits in 32 signed bits.
    return static_cast<std::int32_t>(std::min(std::floor(h / 100) * 100, 2147483600.0));
}

int RunBusBenchmarkWizard(QWidget* parent, IRecordingHost& host, const BusBenchmarkDefaults& defaults,
                          std::function<void()> configureInput)
{
    CBbmPropSheet sheet(host, parent);
    CBbmOptionsPage& options = sheet.OptionsPage();
    // The fields are set before DoModal so that the page opens with them; the typed number and its
    // unit keep the page's own defaults of 1 M.
    options.BytesPerSample = defaults.bytesPerSample;
    options.MaxSamplesPerTransfer = defaults.maxSamplesPerTransfer;
    options.TransfersPerAcquisition = defaults.transfersPerAcquisition;
    options.configureInput = std::move(configureInput);
    return sheet.DoModal();
}
