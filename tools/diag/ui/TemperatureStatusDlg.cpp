/*
 * Shows one board's power-monitor channels in a grid of read-only boxes and renews them from a
 * repeating timer. The timer and a change of board both go through the same refresh, which fills
 * the channel vector from the driver and then repaints every box from it. A failed query ends the
 * timer, and a later successful query for a newly chosen board starts it again. The alarm report
 * combines the vector left by the last refresh with an interrupt word read at that moment.
 */
#include "tools/diag/ui/TemperatureStatusDlg.h"

#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ui/WindowPosition.h"
#include "kvx/DriverQueries.h"
#include "platform/ui/Prompts.h"
#include "tools/diag/PowerMonitorView.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>

namespace {

// Silver leaves the switch and shares the final return, so a value outside the enumeration also
// gets the neutral grey.
QColor BoxColour(power_view::Colour colour)
{
    switch (colour) {
    case power_view::Colour::red:
        return QColor(255, 0, 0);
    case power_view::Colour::yellow:
        return QColor(255, 255, 0);
    case power_view::Colour::green:
        return QColor(0, 255, 0);
    case power_view::Colour::silver:
        break;
    }
    return QColor(192, 192, 192);
}

} // namespace

CTemperatureStatusDlg::CTemperatureStatusDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Board"
    head->addWidget(Add<QComboBox>(IDC_BOARD));
    head->addStretch(1);
    top->addLayout(head);
    auto* grid = new QGridLayout;
    for (int device = 0; device < 5; ++device)
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, device + 1); // "Device n"
    for (int row = 0; row < 10; ++row)
        grid->addWidget(Add<QLabel>(platform::IDC_STATIC), row + 1, 0); // "Vdd" ...
    for (int channel = 0; channel < power_view::kBoxes; ++channel) {
        auto* box = Add<QLineEdit>(power_view::BoxId(channel));
        box->setReadOnly(true);
        box->setAutoFillBackground(true);
        box->setToolTip(QString::fromStdString(power_view::TipText(nullptr)));
        // Channels run down the columns, ten to each; row 0 and column 0 hold the captions.
        // Channel 23 lands in row 23 % 10 + 1 = 4, column 23 / 10 + 1 = 3.
        grid->addWidget(box, channel % 10 + 1, channel / 10 + 1);
    }
    top->addLayout(grid);
    auto* buttons = ButtonRow({IDC_CLEAR_INT, platform::IDOK});
    top->addLayout(buttons);

    // The dialog owns the timer as its parent. Only the period is set here; ticking begins in
    // OnInitDialog.
    m_timer = new QTimer(this);
    m_timer->setInterval(kPeriod_ms);
    connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
    OnClicked(IDC_CLEAR_INT, [this] { OnClearInterrupts(); });
    connect(Control<QComboBox>(IDC_BOARD), &QComboBox::currentIndexChanged, this, [this] {
        // Index changes made before the window is visible must not query the driver; OnInitDialog
        // does the first refresh itself.
        if (isVisible())
            OnBoardChanged();
    });
}

CTemperatureStatusDlg::~CTemperatureStatusDlg() = default;

bool CTemperatureStatusDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    const CConfig& config = CConfig::Instance();
    m_boardCount = config.BoardCount;
    m_boardId = config.BoardId;
    auto* combo = Control<QComboBox>(IDC_BOARD);
    {
        // Clearing and filling the combo box moves its current index, which would otherwise reach
        // OnBoardChanged and could replace the board taken from the configuration. Both blockers
        // last until the end of this scope.
        NotifyBlocker blocker(*this);
        const QSignalBlocker quiet(combo);
        combo->clear();
        for (int b = 1; b <= m_boardCount; ++b)
            combo->addItem(QString::number(b));
        // Boards count from 1 and combo entries from 0, so board 3 is entry 2.
        combo->setCurrentIndex(m_boardId - 1);
    }
    // The result is not needed: the timer starts either way, and if the query fails again on the
    // first tick, Tick stops it.
    Refresh();
    StartTimer();
    RestoreWindowPosition(this, m_pWindowPos);
    return true;
}

// Looks the handle up afresh on each call, so a changed system or board number takes effect at the
// next query without any cached handle to renew.
void* CTemperatureStatusDlg::BoardHandle() const
{
    return kvx::get_board_by_system_id(static_cast<std::uint32_t>(CConfig::Instance().SystemId),
                                       static_cast<std::uint32_t>(m_boardId));
}

bool CTemperatureStatusDlg::Refresh()
{
    // Without the driver library the boards are simulated whatever the setting says.
    if (!UseSimulatedBoards()) {
        try {
            // If the query throws, the assignment never happens: m_channels keeps its earlier
            // contents and the early return leaves the boxes as they were.
            m_channels = kvx::get_power_monitor_channels(BoardHandle());
        } catch (const std::exception& e) {
            LogPrintf("[862] Power monitor query of board %d failed -- %s", m_boardId, e.what());
            return false;
        }
    }
    ShowChannels();
    return true;
}

void CTemperatureStatusDlg::ShowChannels()
{
    for (int channel = 0; channel < power_view::kBoxes; ++channel) {
        auto* box = Control<QLineEdit>(power_view::BoxId(channel));
        // The driver may return fewer channels than there are boxes. With 32 channels, boxes from
        // index 32 on get a null pointer and are emptied, which also wipes values left from a
        // board with more channels.
        const kvx::power_monitor_channel_t* shown =
            channel < static_cast<int>(m_channels.size()) ? &m_channels[static_cast<std::size_t>(channel)] : nullptr;
        box->setText(shown ? QString::fromStdString(power_view::ValueText(*shown)) : QString());
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, BoxColour(power_view::ColourOf(shown)));
        box->setPalette(palette);
        box->setToolTip(QString::fromStdString(power_view::TipText(shown)));
    }
}

bool CTemperatureStatusDlg::StartTimer()
{
    m_timer->start();
    return true;
}

void CTemperatureStatusDlg::Tick()
{
    // Stopping here keeps a failing board from writing the same log line every second.
    if (!Refresh())
        m_timer->stop();
}

bool CTemperatureStatusDlg::TimerActive() const
{
    return m_timer->isActive();
}

void CTemperatureStatusDlg::OnBoardChanged()
{
    const int index = Control<QComboBox>(IDC_BOARD)->currentIndex();
    // The index is -1 when nothing is selected. Index 2 while m_boardId is 3 is the board already
    // shown, so there is nothing to read.
    if (index < 0 || index + 1 == m_boardId)
        return;
    m_boardId = index + 1;
    // A running timer is left to its current period; one stopped by a failure resumes only once
    // the new board has answered.
    if (Refresh() && !TimerActive())
        StartTimer();
}

void CTemperatureStatusDlg::OnClearInterrupts()
{
    // Stays 0 on simulated boards, where the message is still built and shown.
    std::uint32_t word = 0;
    if (!UseSimulatedBoards()) {
        try {
            word = kvx::get_power_monitor_interrupts(BoardHandle());
        } catch (const std::exception& e) {
            LogPrintf("[862] Power monitor query of board %d failed -- %s", m_boardId, e.what());
            platform::AfxMessageBox(e.what(), platform::MB_OK | platform::MB_ICONERROR);
            return;
        }
    }
    platform::AfxMessageBox(power_view::AlarmText(m_channels, word), platform::MB_OK);
}

void CTemperatureStatusDlg::Close(int result)
{
    // The position is saved while the window still exists, since ending the dialog destroys it.
    SaveWindowPosition(this, m_pWindowPos);
    m_timer->stop();
    EndDialog(result);
}

void CTemperatureStatusDlg::OnOK()
{
    Close(platform::IDOK);
}

void CTemperatureStatusDlg::OnCancel()
{
    Close(platform::IDCANCEL);
}
