/*
 * Samples one channel on a timer and passes each reading to the strip chart and the log.
 * ApplySettings compares the shared settings with the values it applied last and touches only what
 * differs, so it can be called after any change; it is also what starts the timer. The chart is
 * made in OnInitDialog, which has to run before ApplySettings or a plotted sample. Destroy writes
 * the window's rectangle back to the settings, from which the next window restores it.
 */
#include "plugins/Voltwatch/ScopeDlg.h"

#include "platform/Format.h"
#include "plugins/Voltwatch/MonitorFormat.h"
#include "plugins/Voltwatch/PowerMonitor.h"
#include "plugins/Voltwatch/WindowTimer.h"
#include "plugins/Voltwatch/ScopeCtrl.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/DialogTextCatalog.h"

#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

#include <cerrno>
#include <cmath>

namespace {

const KorvelResDialogText kDialogTexts[] = {
    {CScopeDlg::IDD, 0, "Recorder History"},
    {CScopeDlg::IDD, CScopeDlg::IDC_PLACEHOLDER, ""},
};

// Where the chart sits in a new window, and the window's first size.
constexpr int kMargin = 7;
constexpr int kInitialWidth = 400, kInitialHeight = 220;

} // namespace

const platform::TextCatalog& CScopeDlg::Texts()
{
    return DialogTextCatalog(kDialogTexts);
}

CScopeDlg::CScopeDlg(CPowerMonitor& monitor) : platform::Dialog(IDD, nullptr, Texts()), m_monitor(monitor)
{
    setSizeGripEnabled(true);
    resize(kInitialWidth, kInitialHeight);
    // Never shown: it only supplies the chart's first rectangle, 386 by 206 pixels at (7, 7).
    auto* placeholder = Add<QLabel>(IDC_PLACEHOLDER);
    placeholder->setGeometry(kMargin, kMargin, kInitialWidth - 2 * kMargin, kInitialHeight - 2 * kMargin);
    placeholder->hide();
    m_timer = AddWindowTimer(*this, kTimerId, [this] { OnTimer(); });
}

bool CScopeDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    m_chart = new CScopeCtrl(this);
    m_chart->Create(Item(IDC_PLACEHOLDER)->geometry(), this);
    m_chart->SetRange(-4, 4, 2);
    m_chart->SetBackgroundColor(qRgb(0, 0, 0));
    m_chart->SetGridColor(qRgb(127, 127, 127));
    m_chart->SetPlotColor(qRgb(255, 140, 0));
    const CMonitorSettings& s = m_monitor.Settings();
    // An empty or reversed rectangle counts as no stored position. Restoring comes before
    // setFixedHeight, which freezes whatever height the window has by then.
    if (s.PositionLeft < s.PositionRight && s.PositionTop < s.PositionBottom) {
        move(s.PositionLeft, s.PositionTop);
        resize(s.PositionRight - s.PositionLeft, s.PositionBottom - s.PositionTop);
    }
    // The width may change within its bounds, the height not at all.
    setMinimumWidth(CMonitorSettings::kMinRecorderWidth);
    setMaximumWidth(CMonitorSettings::kMaxRecorderWidth);
    setFixedHeight(height());
    return true;
}

void CScopeDlg::resizeEvent(QResizeEvent* event)
{
    platform::Dialog::resizeEvent(event);
    // A resize can arrive before OnInitDialog has made the chart.
    if (!m_chart)
        return;
    // Equal margins all round.
    const QPoint corner = m_chart->geometry().topLeft();
    m_chart->setGeometry(corner.x(), corner.y(), std::max(1, width() - 2 * corner.x()),
                         std::max(1, height() - 2 * corner.y()));
}

void CScopeDlg::StopTimer()
{
    m_timer->stop();
    m_interval = 0;
}

void CScopeDlg::ApplySettings()
{
    const CMonitorSettings& s = m_monitor.Settings();
    const CAdtChannelList& channels = m_monitor.Channels();
    bool reset = false;
    if (s.UpdateInterval_ms != m_interval) {
        StopTimer();
        // A timer takes at most INT32_MAX ms (about 24 days); the file may hold more.
        if (s.UpdateInterval_ms > static_cast<std::uint32_t>(INT32_MAX)) {
            // Leaves the timer stopped and m_interval at 0, so the next call tries again. The
            // title, the scale and the visibility are not brought up to date in this case.
            CPluginHost::Instance().Log("[854] SetTimer failed -- %d", EINVAL);
            return;
        }
        m_timer->start(static_cast<int>(s.UpdateInterval_ms));
        m_interval = s.UpdateInterval_ms;
        // A division is 10 samples, so its length in seconds is ms * 10 / 1000. At 500 ms per
        // sample that is 5 s.
        m_chart->SetXUnits(QString::fromStdString(
            platform::Format("%s/Div", FormatTimePerDivision(s.UpdateInterval_ms * 0.01))));
        reset = true;
    }
    if (s.BoardIndex != m_board || s.DeviceIndex != m_device || s.ChannelIndex != m_channel ||
        s.Range_fraction != m_range) {
        const CAdtChannel& c = channels.Channel(s.RecordedChannel());
        std::string title = platform::Format(" %d-%d-%s", s.BoardIndex + 1, s.DeviceIndex + 1, c.name);
        if (!c.label.empty())
            title += "-" + c.label;
        title += " - Power Monitor";
        setWindowTitle(QString::fromStdString(title));
        // Samples of another channel must not share a trace. A new range alone keeps them, and the
        // chart redraws them at the new scale.
        if (s.BoardIndex != m_board || s.DeviceIndex != m_device || s.ChannelIndex != m_channel)
            reset = true;
        double high = 0, low = 0;
        // The channel gives high before low, while the chart takes low before high.
        if (c.GetWarningLimits(high, low))
            m_chart->SetWarningLevels(low, high);
        if (c.GetErrorLimits(high, low))
            m_chart->SetErrorLevels(low, high);
        // The scale is centred on the ideal value: 12 with a fraction of 0.1 gives 10.8 to 13.2.
        // An ideal of 0 has no size of its own, so fullScale stands in. The absolute value keeps
        // the lower end below the upper for negative rails.
        const double m = c.ideal != 0 ? std::fabs(c.ideal) : c.fullScale;
        m_chart->SetRange(c.ideal - m * s.Range_fraction, c.ideal + m * s.Range_fraction, 3);
        m_board = s.BoardIndex;
        m_device = s.DeviceIndex;
        m_channel = s.ChannelIndex;
        m_range = s.Range_fraction;
    }
    if (reset)
        m_chart->Reset();
    setVisible(s.ShowGraph == 1);
}

void CScopeDlg::OnTimer()
{
    CMonitorSettings& s = m_monitor.Settings();
    const std::size_t index = s.RecordedChannel();
    if (index >= m_monitor.Channels().Count())
        return;
    // Board ids start at 1, indices at 0. A failed read counts as 0.0, both in the chart and in
    // the log.
    const double value = m_monitor.ReadValue(static_cast<std::uint32_t>(s.BoardIndex + 1), index).value_or(0.0);
    if (s.ShowGraph == 1)
        m_chart->AppendPoint(value);
    if (s.SaveToFile == 1) {
        const CPluginHost::LocalTime t = CPluginHost::Now();
        // The first failed write switches logging off, so a file that cannot be written is not
        // tried again on every tick.
        if (!m_monitor.AppendChannelLog("%d/%02d/%02d, %02d:%02d:%02d.%03d, %g\n", t.year, t.month, t.day, t.hour,
                                        t.minute, t.second, t.millisecond, value))
            s.SaveToFile = 0;
    }
}

void CScopeDlg::OnOK()
{
    // Enter does not close the recorder.
}

void CScopeDlg::OnCancel()
{
    hide();
    // Keeps the next ApplySettings from showing the window again, and OnTimer from plotting while
    // it is hidden.
    m_monitor.Settings().ShowGraph = 0;
}

void CScopeDlg::Destroy()
{
    StopTimer();
    CMonitorSettings& s = m_monitor.Settings();
    // The frame's corner and the window's own size, as restoring takes them back.
    const QPoint corner = pos();
    s.PositionLeft = corner.x();
    s.PositionTop = corner.y();
    s.PositionRight = corner.x() + width();
    s.PositionBottom = corner.y() + height();
    DestroyWindow();
}
