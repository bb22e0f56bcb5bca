/*
 * Shows the readings of one board in a grid of read-only boxes, a column for each chip, coloured
 * by how each value stands to its limits. Refresh reads the channels and fills the boxes, then
 * UpdateColours judges the channels in the list shared with the rest of the plugin. The timer
 * repeats this until a read fails, and choosing a board starts it again. A button reads the alarm
 * state on request and reports it. Either way of closing stops the timer and stores the window's
 * corner before the window goes.
 */
#include "plugins/Voltwatch/StatusDlg.h"

#include "core/ui/WindowPosition.h"
#include "kvx/DriverEntries.h"
#include "platform/Format.h"
#include "platform/Random.h"
#include "platform/Tick.h"
#include "platform/ui/Prompts.h"
#include "plugins/Voltwatch/MonitorFormat.h"
#include "plugins/Voltwatch/PowerMonitor.h"
#include "plugins/Voltwatch/WindowTimer.h"
#include "plugins/common/PluginHost.h"
#include "plugins/common/DialogTextCatalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>

namespace {

using D = CStatusDlg;
using platform::ControlSite;

const KorvelResDialogText kDialogTexts[] = {
    {D::IDD, 0, "Status"},
    {D::IDD, ControlSite::StaticId(1), "&Board Id"},
    {D::IDD, ControlSite::StaticId(2), "Device 1"},
    {D::IDD, ControlSite::StaticId(3), "Device 2"},
    {D::IDD, ControlSite::StaticId(4), "Device 3"},
    {D::IDD, ControlSite::StaticId(5), "Device 4"},
    {D::IDD, ControlSite::StaticId(6), "Device 5"},
    {D::IDD, ControlSite::StaticId(7), "Vdd"},
    {D::IDD, ControlSite::StaticId(8), "Int.Temp"},
    {D::IDD, ControlSite::StaticId(9), "AIN1 / Ext.Temp"},
    {D::IDD, ControlSite::StaticId(10), "AIN2"},
    {D::IDD, ControlSite::StaticId(11), "AIN3"},
    {D::IDD, ControlSite::StaticId(12), "AIN4"},
    {D::IDD, ControlSite::StaticId(13), "AIN5"},
    {D::IDD, ControlSite::StaticId(14), "AIN6"},
    {D::IDD, ControlSite::StaticId(15), "AIN7"},
    {D::IDD, ControlSite::StaticId(16), "AIN8"},
    {D::IDD, D::IDC_SHOW_WARNING, "&Show warning level"},
    {D::IDD, D::IDC_CLEAR_INT, "&Clear Int."},
    {D::IDD, platform::IDOK, "Close"},
};

constexpr std::uint32_t kDriverSuccess = 512;
constexpr std::size_t kMaxTipCharacters = 79;

// What each set bit of a chip's interrupt status registers 0x00 and 0x01 means.
const char* const kStatus1Bits[8] = {
    "Internal temperature value exceeds THIGH limit.",
    "Internal temperature value exceeds TLOW limit.",
    "External temperature value exceeds THIGH limit, or AIN1 input voltage exceeds VHIGH or VLOW limits.",
    "External temperature value exceeds TLOW limit.",
    "Fault (open or short) for the external temp sensor.",
    "AIN2 voltage exceeds VHIGH or VLOW limits.",
    "AIN3 voltage exceeds VHIGH or VLOW limits.",
    "AIN4 voltage exceeds VHIGH or VLOW limits.",
};
// Only the low five bits of register 0x01 have a text; OnClearInterrupts does not look at the
// others.
const char* const kStatus2Bits[5] = {
    "AIN5 voltage exceeds VHIGH or VLOW limits.", "AIN6 voltage exceeds VHIGH or VLOW limits.",
    "AIN7 voltage exceeds VHIGH or VLOW limits.", "AIN8 voltage exceeds VHIGH or VLOW limits.",
    "VDD value exceeds VHIGH or VLOW limits.",
};

// The first characters of a UTF-8 text, never cutting a character.
std::string FirstCharacters(const std::string& text, std::size_t count)
{
    std::size_t at = 0;
    // Bytes of the form 10xxxxxx continue a character and are taken along uncounted. The first
    // three characters of "5 °C" are therefore four bytes, as the degree sign takes two.
    for (std::size_t n = 0; at < text.size() && n < count; ++n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return text.substr(0, at);
}

} // namespace

const QColor CStatusDlg::kGreen(0, 255, 0);
const QColor CStatusDlg::kYellow(255, 255, 0);
const QColor CStatusDlg::kRed(255, 0, 0);
const QColor CStatusDlg::kGrey(192, 192, 192);

const platform::TextCatalog& CStatusDlg::Texts()
{
    return DialogTextCatalog(kDialogTexts);
}

CStatusDlg::CStatusDlg(CPowerMonitor& monitor, int boardCount, int boardIndex)
    : platform::Dialog(IDD, nullptr, Texts()), m_monitor(monitor), m_boardCount(boardCount), m_board(boardIndex)
{
    auto* boardRow = new QHBoxLayout;
    boardRow->addWidget(Add<QLabel>(platform::IDC_STATIC));
    boardRow->addWidget(Add<QComboBox>(IDC_BOARD));
    boardRow->addStretch(1);

    auto* grid = new QGridLayout;
    // The labels share one id and are added in the order of the StaticId numbers in kDialogTexts:
    // the board label, the five devices, then the ten inputs. Adding one in between would shift
    // the texts after it.
    for (int chip = 0; chip < 5; ++chip)
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, chip + 1, Qt::AlignHCenter);
    for (int input = 0; input < 10; ++input)
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), input + 1, 0);
    // Box i shows channel i, ten channels to a chip. Box 23 goes to row 23 % 10 + 1 = 4 and column
    // 23 / 10 + 1 = 3, which is AIN2 of Device 3. The event filter lets the window renew a box's
    // tip just before it appears.
    for (int i = 0; i < kBoxCount; ++i) {
        auto* box = Add<QLineEdit>(BoxId(i));
        box->setReadOnly(true);
        box->setAutoFillBackground(true);
        box->installEventFilter(this);
        m_boxes[i] = box;
        grid->addWidget(box, i % 10 + 1, i / 10 + 1);
    }

    auto* top = new QVBoxLayout(this);
    top->addLayout(boardRow);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Add<QCheckBox>(IDC_SHOW_WARNING));
    buttons->addStretch(1);
    buttons->addWidget(AddButton(IDC_CLEAR_INT));
    buttons->addWidget(AddButton(platform::IDOK, true));
    top->addLayout(buttons);

    m_timer = AddWindowTimer(*this, kTimerId, [this] { OnTimer(); });
    OnChanged(IDC_BOARD, [this] { OnBoardChanged(); });
    OnClicked(IDC_SHOW_WARNING, [this] {
        // m_warning is this window's own copy; the setting changes only when CloseWindow is told
        // to store it.
        m_warning = Control<QCheckBox>(IDC_SHOW_WARNING)->isChecked() ? 1 : 0;
        UpdateColours();
    });
    OnClicked(IDC_CLEAR_INT, [this] { OnClearInterrupts(); });
}

bool CStatusDlg::OnInitDialog()
{
    platform::SRand(platform::GetTickCount());
    auto* board = Control<QComboBox>(IDC_BOARD);
    for (int i = 1; i <= m_boardCount; ++i)
        board->addItem(QString::number(i));
    board->setCurrentIndex(m_board);
    m_warning = m_monitor.Settings().ShowWarningLevel;
    Control<QCheckBox>(IDC_SHOW_WARNING)->setChecked(m_warning != 0);
    // Fills the boxes at once instead of after the first interval. The result is not needed here:
    // if the board cannot be read, the first tick finds out and stops the timer.
    Refresh();
    m_timer->start(static_cast<int>(CMonitorSettings::kStatusRefresh_ms));
    if (!m_timer->isActive())
        CPluginHost::Instance().Log("[859] SetTimer failed -- %d", EAGAIN);
    CMonitorSettings& s = m_monitor.Settings();
    CWindowPos corner{s.StatusWindowPosX, s.StatusWindowPosY, nullptr};
    RestoreWindowPosition(this, &corner);
    s.StatusWindowPosX = corner.x;
    s.StatusWindowPosY = corner.y;
    return true;
}

bool CStatusDlg::Refresh()
{
    CAdtChannelList& channels = m_monitor.Channels();
    const auto boardId = static_cast<std::uint32_t>(m_board + 1);
    const bool driver = m_monitor.BoardUsesDriverChannels(boardId);
    // A driver-listed board is read in one call, and the loop then takes each channel's actual
    // value. On other boards each channel is read by itself, and only such a read can make this
    // method return false.
    if (driver)
        channels.ReadDriverChannels(boardId);
    bool ok = true;
    for (std::size_t i = 0; i < channels.Count(); ++i) {
        const CAdtChannel& c = channels.Channel(i);
        if (c.kind == CAdtChannel::KindAbsent || c.kind == CAdtChannel::KindUnassigned)
            continue;
        double value = c.actual;
        if (!driver) {
            const auto read = channels.ReadChannelValue(boardId, i);
            // The first failure ends the pass. Boxes not reached keep their earlier text, and the
            // colours are still updated below.
            if (!read) {
                ok = false;
                break;
            }
            value = *read;
        }
        // Tested after the read, so a channel beyond the last box is still read, and its failure
        // still ends the pass.
        if (i >= static_cast<std::size_t>(kBoxCount))
            continue;
        const std::string text = c.kind == CAdtChannel::KindInternalTemperature ||
                                         c.kind == CAdtChannel::KindDiodeTemperature
                                     ? platform::Format("%.1lf °C", value)
                                 : c.kind == CAdtChannel::KindCurrent ? platform::Format("%.2lf A", value)
                                                                      : platform::Format("%.2lf V", value);
        m_boxes[i]->setText(QString::fromStdString(text));
    }
    UpdateColours();
    return ok;
}

// The first match decides: grey for a box without a readable channel, then red, then yellow, else
// green. Without the warning option, a value outside only its warning limits stays green. The
// limits are checked on the channel list, not on the text in the boxes, so toggling the option
// needs no new reading.
void CStatusDlg::UpdateColours()
{
    const CAdtChannelList& channels = m_monitor.Channels();
    for (int i = 0; i < kBoxCount; ++i) {
        const CAdtChannel& c = channels.Channel(static_cast<std::size_t>(i));
        const bool unread = static_cast<std::size_t>(i) >= channels.Count() || c.kind == CAdtChannel::KindAbsent ||
                            c.kind == CAdtChannel::KindUnassigned;
        const QColor& colour = unread                                       ? kGrey
                               : c.IsOutsideErrorLimits()                   ? kRed
                               : m_warning && c.IsOutsideWarningLimits()    ? kYellow
                                                                            : kGreen;
        QPalette palette = m_boxes[i]->palette();
        palette.setColor(QPalette::Base, colour);
        palette.setColor(QPalette::Window, colour);
        m_boxes[i]->setPalette(palette);
    }
}

void CStatusDlg::OnTimer()
{
    // A board that cannot be read is not polled further; OnBoardChanged is what starts the timer
    // again.
    if (!Refresh())
        m_timer->stop();
}

void CStatusDlg::OnBoardChanged()
{
    m_board = Control<QComboBox>(IDC_BOARD)->currentIndex();
    // Done before the timer is looked at, so the new board's values show at once, also when an
    // earlier failure had stopped the polling.
    Refresh();
    if (!m_timer->isActive())
        m_timer->start(static_cast<int>(CMonitorSettings::kStatusRefresh_ms));
}

std::string CStatusDlg::ToolTipText(int index) const
{
    return FirstCharacters(m_monitor.Channels().Channel(static_cast<std::size_t>(index)).GetToolTipText(),
                           kMaxTipCharacters);
}

bool CStatusDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        for (int i = 0; i < kBoxCount; ++i) {
            if (watched == m_boxes[i]) {
                // Asked for when shown: the limits may have changed since the last tip.
                QString text = QString::fromStdString(ToolTipText(i));
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                m_boxes[i]->setToolTip(text);
                break;
            }
        }
    }
    // The event is passed on after the tip is set, so that the box itself then shows the new text.
    return platform::Dialog::eventFilter(watched, event);
}

void CStatusDlg::Tell(const std::string& text, std::uint32_t icon)
{
    platform::MessageBox(this, text, "Power Monitor", platform::MB_OK | icon);
}

// Collects one line for each alarm and shows them in a single message. A simulated monitor returns
// without any message. A driver-listed board reports a mask of channels, while on other boards the
// two status registers of each chip are read here.
void CStatusDlg::OnClearInterrupts()
{
    m_board = Control<QComboBox>(IDC_BOARD)->currentIndex();
    m_warning = Control<QCheckBox>(IDC_SHOW_WARNING)->isChecked() ? 1 : 0;
    if (m_monitor.Simulated())
        return;
    CAdtChannelList& channels = m_monitor.Channels();
    const auto boardId = static_cast<std::uint32_t>(m_board + 1);
    std::string lines;
    if (m_monitor.BoardUsesDriverChannels(boardId)) {
        std::uint32_t mask = channels.ReadDriverAlarms(boardId);
        // Bit i of the mask stands for channel i, and the loop ends once no bits are left. A mask
        // of 0x801 has bits 0 and 11 set, which names the first channel of Device 1 and the second
        // of Device 2 (11 / 10 + 1).
        for (std::size_t i = 0; mask && i < channels.Count(); ++i, mask >>= 1) {
            if (mask & 1)
                lines += platform::Format("\nDevice %d %s value exceeds limits.", static_cast<int>(i / 10 + 1),
                                          channels.Channel(i).name);
        }
    } else {
        void* board = KorvelGetBoardBySystemID(m_monitor.SystemId(), boardId);
        if (!board) {
            Tell(platform::Format("Error: Open system Id %lu board Id %ld failed.", m_monitor.SystemId(),
                                  static_cast<std::int32_t>(boardId)),
                 platform::MB_ICONEXCLAMATION);
            return;
        }
        for (int chip = 1; chip <= channels.DeviceCount(); ++chip) {
            for (std::uint32_t reg = 0; reg <= 1; ++reg) {
                std::uint32_t value = 0;
                // Chips count from 1 and are 256 apart: register 1 of chip 2 is 0x80000201.
                const std::uint32_t number = 0x80000000u + 256u * static_cast<std::uint32_t>(chip) + reg;
                const std::uint32_t rc = KorvelReadRegister(board, number, &value, m_monitor.AccessCode());
                // One failed register ends the whole command, and the lines gathered so far are
                // not shown.
                if (rc != kDriverSuccess) {
                    Tell(platform::Format("Error: KorvelReadRegister failed -- %s", MonitorResultCodeName(rc)),
                         platform::MB_ICONEXCLAMATION);
                    return;
                }
                const char* const* texts = reg == 0 ? kStatus1Bits : kStatus2Bits;
                const int bits = reg == 0 ? 8 : 5;
                // Every set bit adds its own line. A value of 0x21 in register 0 has bits 0 and 5
                // set and reports the internal temperature above THIGH and AIN2 outside its
                // limits.
                for (int bit = 0; bit < bits; ++bit)
                    if (value & (1u << bit))
                        lines += platform::Format("\nDevice %d ", chip) + texts[bit];
            }
        }
    }
    // Each line starts with its own line break, which leaves a blank line below the heading.
    Tell(lines.empty() ? std::string("No interrupts detected.") : "The following interrupts were cleared:\n" + lines,
         platform::MB_ICONINFORMATION);
}

// The Close button passes true and keeps the warning choice; cancelling passes false and drops it.
// The corner is stored in both cases. The check box and the position have to be read before
// DestroyWindow.
void CStatusDlg::CloseWindow(bool storeWarning)
{
    m_timer->stop();
    CMonitorSettings& s = m_monitor.Settings();
    if (storeWarning)
        s.ShowWarningLevel = Control<QCheckBox>(IDC_SHOW_WARNING)->isChecked() ? 1 : 0;
    CWindowPos corner{s.StatusWindowPosX, s.StatusWindowPosY, nullptr};
    SaveWindowPosition(this, &corner);
    s.StatusWindowPosX = corner.x;
    s.StatusWindowPosY = corner.y;
    DestroyWindow();
}

void CStatusDlg::OnOK()
{
    CloseWindow(true);
}

void CStatusDlg::OnCancel()
{
    CloseWindow(false);
}
