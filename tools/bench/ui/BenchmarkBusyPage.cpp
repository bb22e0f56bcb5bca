/*
 * Shows a running benchmark and links the page's life to it: activation starts the clock and asks
 * the sheet to start the run, and leaving stops the clock. Progress arrives through the setters
 * directly or as coded reports through ShowProgress, which maps them to the same setters. Elapsed
 * time is measured separately from progress, so it advances even when no report comes.
 */
#include "tools/bench/ui/BenchmarkBusyPage.h"

#include "platform/ui/Ids.h"
#include "tools/bench/IWizardProgress.h"
#include "tools/bench/ui/BenchmarkPropSheet.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <ctime>

CBenchmarkBusyPage::CBenchmarkBusyPage(int templateId, CBenchmarkPropSheet& sheet, const Ids& ids)
    : platform::PropertyPage(templateId), m_wizard(sheet), m_ids(ids), m_timer(new QTimer(this))
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(ids.status));
    top->addWidget(Add<QProgressBar>(ids.progress));
    top->addWidget(Add<QLabel>(ids.elapsed));
    top->addStretch(1);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { OnElapsedTimer(); });
}

CBenchmarkBusyPage::~CBenchmarkBusyPage() = default;

bool CBenchmarkBusyPage::OnSetActive()
{
    if (!platform::PropertyPage::OnSetActive())
        return false;
    Sheet()->SetWizardButtons(0);
    // Restarted along with the label on every activation, since the page can be entered again for
    // another run. The time therefore includes the work done in StartBenchmark.
    m_since.start();
    Control<QLabel>(m_ids.elapsed)->setText("00:00:00");
    m_timer->start();
    // A failed start still lets the page become active; Next is queued because changing pages in
    // the middle of an activation would nest one page change in another. The sheet is the context
    // object, so the press is dropped if the sheet is destroyed first.
    if (!m_wizard.StartBenchmark())
        QTimer::singleShot(0, Sheet(), [sheet = Sheet()] { sheet->PressButton(platform::ID_WIZNEXT); });
    return true;
}

bool CBenchmarkBusyPage::OnKillActive()
{
    m_timer->stop();
    return platform::PropertyPage::OnKillActive();
}

bool CBenchmarkBusyPage::OnQueryCancel()
{
    m_wizard.AbortBenchmark();
    // Refusing the cancel keeps the wizard open while the run winds down.
    return false;
}

void CBenchmarkBusyPage::SetProgressRange(int upper)
{
    Control<QProgressBar>(m_ids.progress)->setRange(0, upper);
}

void CBenchmarkBusyPage::SetProgressPos(int pos)
{
    Control<QProgressBar>(m_ids.progress)->setValue(pos);
}

void CBenchmarkBusyPage::StepProgress()
{
    auto* bar = Control<QProgressBar>(m_ids.progress);
    // Held at the maximum, so surplus steps leave a full bar full.
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
}

void CBenchmarkBusyPage::SetStatusText(const std::string& text)
{
    Control<QLabel>(m_ids.status)->setText(QString::fromStdString(text));
}

void CBenchmarkBusyPage::ShowProgress(int code, std::int64_t value, const std::string& text)
{
    switch (code) {
    case IWizardProgress::Range:
        // A 64-bit count above INT_MAX is cut to it, as the bar takes an int; 3,000,000,000
        // becomes 2,147,483,647.
        SetProgressRange(static_cast<int>(std::min<std::int64_t>(value, INT_MAX)));
        SetProgressPos(0);
        break;
    case IWizardProgress::Step:
        StepProgress();
        break;
    case IWizardProgress::Text:
        SetStatusText(text);
        break;
    case IWizardProgress::Position:
        SetProgressPos(static_cast<int>(value));
        break;
    default:
        break;
    }
}

void CBenchmarkBusyPage::OnElapsedTimer()
{
    // Zero before the first activation has started the clock.
    const long long s = m_since.isValid() ? m_since.elapsed() / 1000 : 0;
    // Hours within the day, minutes and seconds.
    std::tm t{};
    // Hours wrap after a day: 90,061 s is 25 h 1 min 1 s and shows as 01:01:01.
    t.tm_hour = static_cast<int>(s / 3600 % 24);
    t.tm_min = static_cast<int>(s / 60 % 60);
    t.tm_sec = static_cast<int>(s % 60);
    char text[16];
    const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S", &t);
    Control<QLabel>(m_ids.elapsed)->setText(QString::fromLatin1(text, static_cast<int>(n)));
}

bool CBenchmarkBusyPage::ElapsedTimerActive() const
{
    return m_timer->isActive();
}
