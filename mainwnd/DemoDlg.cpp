/*
 * Builds a prompt with a bold message, plain labels and two radio buttons above OK and Cancel. A
 * click on a radio button writes m_nChoice at once, while the message reaches its label through
 * DoDataExchange.
 */
#include "mainwnd/DemoDlg.h"

#include "platform/ui/Beep.h"
#include "platform/ui/DataExchange.h"

#include <QBoxLayout>
#include <QLabel>
#include <QRadioButton>

CDemoDlg::CDemoDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* message = Add<QLabel>(IDC_MESSAGE);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    top->addWidget(message);
    auto* install = Add<QLabel>(platform::IDC_STATIC);
    install->setWordWrap(true);
    top->addWidget(install);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC));
    top->addWidget(Add<QRadioButton>(IDC_START_SIMULATOR));
    top->addWidget(Add<QRadioButton>(IDC_OPEN_SAMPLE));
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));

    OnClicked(IDC_START_SIMULATOR, [this] { m_nChoice = kStartSimulator; });
    OnClicked(IDC_OPEN_SAMPLE, [this] { m_nChoice = kOpenSample; });
}

void CDemoDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Text(dx, IDC_MESSAGE, m_strMessage);
}

bool CDemoDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    // A choice preset by the caller is kept: kOpenSample ticks the sample button, and a value
    // other than that ticks the simulator button, so the prompt starts with a selection.
    const int checked = m_nChoice == kOpenSample ? IDC_OPEN_SAMPLE : IDC_START_SIMULATOR;
    Control<QRadioButton>(checked)->setChecked(true);
    platform::MessageBeep(platform::kSimpleBeep);
    return true;
}
