/*
 * Blinks one board's LED from a timer and mirrors the state on screen. OnInitDialog starts the
 * timer, and each tick inverts m_ledState, shows it and sends it through the board factory. A
 * failed send ends the dialog with IDCANCEL, while the user's ways out go through Finish.
 */
#include "tools/diag/ui/LedDlg.h"

#include "board/BoardFactory.h"
#include "core/ResString.h"
#include "core/ui/LedCtrl.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

CLedDlg::CLedDlg(std::uint32_t systemId, std::uint32_t boardId, CBoardFactory* factory, QWidget* parent)
    : CHtmlHelpDialog(IDD, parent), m_systemId(systemId), m_boardId(boardId), m_factory(factory)
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("System", this), 0, 0);
    auto* system = Add<QLineEdit>(IDC_SYSTEM);
    system->setReadOnly(true);
    grid->addWidget(system, 0, 1);
    grid->addWidget(new QLabel("Board", this), 1, 0);
    auto* board = Add<QLineEdit>(IDC_BOARD);
    board->setReadOnly(true);
    grid->addWidget(board, 1, 1);
    grid->addWidget(Add<CLedCtrl>(IDC_LED, IDC_LED), 0, 2, 2, 1);
    top->addLayout(grid);
    top->addLayout(ButtonRow({platform::IDOK}));
    // Owned by the dialog and only prepared here; ticks begin with the start in OnInitDialog.
    m_timer = new QTimer(this);
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CLedDlg::~CLedDlg() = default;

bool CLedDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    std::string name;
    if (m_factory)
        m_factory->GetBoardName(m_systemId, m_boardId, name);
    SetItemText(StaticId(1), FormatResString(sid::BoardNameLabel, static_cast<int>(m_boardId), name));
    SetItemText(IDC_SYSTEM, std::to_string(m_systemId));
    SetItemText(IDC_BOARD, std::to_string(m_boardId));
    m_ledState = 0;
    m_timer->start();
    return true;
}

void CLedDlg::OnTimer()
{
    // Starting from 0, the first tick at 500 ms lights the LED and the second at 1000 ms darkens
    // it.
    m_ledState = m_ledState ? 0 : 1;
    Control<CLedCtrl>(IDC_LED)->SetState(m_ledState);
    // Without a factory only the on-screen LED blinks.
    if (!m_factory || m_factory->SetLED(m_systemId, m_boardId, m_ledState))
        return;
    // Stopped before the message, or further ticks could fail while the box is open and raise more
    // boxes.
    m_timer->stop();
    platform::AfxMessageBox(LoadResString(sid::SetLedStateFailed), platform::MB_OK);
    EndDialog(platform::IDCANCEL);
}

// OK, Esc and the close box alike: a running blink stops with the LED off.
void CLedDlg::Finish(int result)
{
    if (m_timer->isActive()) {
        m_timer->stop();
        if (m_factory)
            m_factory->SetLED(m_systemId, m_boardId, 0);
    }
    EndDialog(result);
}

void CLedDlg::OnOK()
{
    Finish(platform::IDOK);
}

void CLedDlg::OnCancel()
{
    // Reports IDOK as well, so IDCANCEL from this class means that the LED could not be set.
    Finish(platform::IDOK);
}
