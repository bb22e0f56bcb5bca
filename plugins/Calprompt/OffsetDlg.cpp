/*
 * Asks the operator for one offset reading and checks its range. Board and Channel must be set
 * before the dialog is initialised, because OnInitDialog builds the title and prompt from them;
 * Reading then carries the number through DoDataExchange.
 */
#include "plugins/Calprompt/OffsetDlg.h"

#include "platform/ui/DataExchange.h"
#include "platform/ui/SpinButton.h"
#include "plugins/Calprompt/PluginTexts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <string>

namespace calprompt {

COffsetDlg::COffsetDlg(QWidget* parent) : platform::Dialog(IDD, parent, PluginTexts())
{
    auto* prompt = Add<QLabel>(IDC_PROMPT);
    prompt->setWordWrap(true);
    auto* grid = new QGridLayout;
    grid->addWidget(Add<QLabel>(platform::IDC_STATIC), 0, 0);
    auto* edit = Add<QLineEdit>(IDC_READING);
    Spin = Add<platform::SpinButton>(IDC_SPIN_READING);
    Spin->SetBuddy(edit);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(Spin, 0, 2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(prompt);
    top->addLayout(grid);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
}

bool COffsetDlg::OnInitDialog()
{
    platform::Dialog::OnInitDialog();
    // Both indexes count from 0: Board 1 with Channel 2 reads "board ID 2 channel C". Each becomes
    // a single character, so Board has to stay within 0 to 8.
    const char channel = static_cast<char>('A' + Channel);
    const char board = static_cast<char>('1' + Board);
    setWindowTitle(QString::fromStdString(std::string("Measure CH") + channel + " offset"));
    SetItemText(IDC_PROMPT,
                std::string("Please measure the DC voltage between the center and outer contacts on the "
                            "SMA connector of board ID ") +
                    board + " channel " + channel + ".");
    // These bounds repeat the check in DoDataExchange; change both together.
    Spin->SetRange(-10000, 10000);
    return true;
}

void COffsetDlg::DoDataExchange(platform::DataExchange& dx)
{
    platform::DDX_Text(dx, IDC_READING, Reading);
    // Checks the value the line before has just transferred, so the order matters.
    platform::DDV_MinMaxDouble(dx, Reading, -10000.0, 10000.0);
}

} // namespace calprompt
