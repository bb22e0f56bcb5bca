/*
 * Starts a calibration and shows it running. Activation clears what the last run left, asks the
 * sheet to start and runs a one-second timer for the elapsed time; leaving the page stops that
 * timer. The progress, status and log methods update the widgets, and m_openLine carries from one
 * log line to the next whether a result is still awaited.
 */
#include "calibration/wizard/ui/CalBusyPage.h"

#include "calibration/wizard/ui/CalPropSheet.h"
#include "core/ResString.h"
#include "core/ui/LogView.h"
#include "platform/Tick.h"
#include "platform/ui/Ids.h"
#include "resources/StringIds.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

std::int64_t NowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(platform::WallClockNow().time_since_epoch())
        .count();
}

} // namespace

CCalBusyPage::CCalBusyPage(CCalPropSheet& sheet)
    : platform::PropertyPage(IDD), m_sheet(sheet), m_timer(new QTimer(this))
{
    SetHeader(LoadResString(sid::CalBusyTitle), LoadResString(sid::CalBusySubtitle));
    auto* top = new QVBoxLayout(this);
    auto* status = Add<QLabel>(IDC_STATUS);
    // Plain text keeps QLabel from taking a status with markup characters for rich text.
    status->setTextFormat(Qt::PlainText);
    top->addWidget(status);
    top->addWidget(Add<QLabel>(IDC_ELAPSED));
    top->addWidget(Add<QProgressBar>(IDC_PROGRESS));
    m_log = Add<CLogView>(IDC_LOG);
    top->addWidget(m_log, 1);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

bool CCalBusyPage::OnSetActive()
{
    platform::PropertyPage::OnSetActive();
    m_sheet.SetWizardButtons(0);
    SetItemText(IDC_STATUS, "");
    SetItemText(IDC_ELAPSED, "");
    m_log->clear();
    Control<QProgressBar>(IDC_PROGRESS)->setValue(Control<QProgressBar>(IDC_PROGRESS)->minimum());
    m_openLine = false;
    // If the run does not start, Next is posted rather than pressed at once, so the page change
    // comes after this activation has finished.
    if (!m_sheet.StartCalibration())
        platform::PostMessage(m_sheet.Handle(), platform::PSM_PRESSBUTTON, platform::PSBTN_NEXT, 0);
    m_start = NowSeconds();
    m_timer->start();
    return true;
}

bool CCalBusyPage::OnKillActive()
{
    m_timer->stop();
    return true;
}

bool CCalBusyPage::OnQueryCancel()
{
    m_sheet.AbortCalibration();
    return false;
}

void CCalBusyPage::OnTimer()
{
    // The span as a time of day: its hours wrap after 24.
    const std::time_t elapsed = static_cast<std::time_t>(std::max<std::int64_t>(0, NowSeconds() - m_start));
    // Broken down as UTC so that no time zone shifts the span: 3725 seconds show as 01:02:05. A
    // clock set back gives 0, not a negative time.
    std::tm span{};
    gmtime_r(&elapsed, &span);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &span);
    SetItemText(IDC_ELAPSED, text);
}

void CCalBusyPage::SetProgressRange(int steps)
{
    auto* bar = Control<QProgressBar>(IDC_PROGRESS);
    bar->setRange(0, std::max(steps, 0));
    bar->setValue(0);
}

void CCalBusyPage::StepProgress()
{
    auto* bar = Control<QProgressBar>(IDC_PROGRESS);
    bar->setValue(std::min(bar->value() + 1, bar->maximum()));
}

void CCalBusyPage::SetStatus(const std::string& text)
{
    SetItemText(IDC_STATUS, text);
}

void CCalBusyPage::AppendLogLine(const std::string& line)
{
    QString text = QString::fromStdString(line);
    QColor color;
    // A marker needs text behind it: "$F" alone is kept as it stands.
    if (text.size() > 2 && text[0] == '$') {
        switch (text[1].unicode()) {
        case 'F':
            color = QColor(139, 0, 0);
            break;
        case 'P':
            color = QColor(0, 100, 0);
            break;
        case 'S':
            color = QColor(128, 128, 128);
            break;
        // An unknown letter sets no colour, yet its two characters are removed all the same.
        default:
            break;
        }
        text.remove(0, 2);
    }
    const bool open = text.indexOf("...") > 0;
    // Two announcements in a row: the first got no result to close it, so the second starts with a
    // line break. "Gain..." followed by "$POK" needs none.
    if (open && m_openLine)
        text.prepend('\n');
    m_openLine = open;
    m_log->AppendColored(text, color);
}
