/*
 * Shows a warning text, a check box and an OK button, laid out in the constructor and given their
 * texts from the string resources once the dialog initialises. The tick reaches the caller through
 * m_bDontShow; the dialog itself stores it nowhere else.
 */
#include "mainwnd/CPLDUpdateReminderDlg.h"

#include "core/ResString.h"
#include "platform/ui/DataExchange.h"
#include "resources/StringIds.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>

CCPLDUpdateReminderDlg::CCPLDUpdateReminderDlg(QWidget* parent) : CHtmlHelpDialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    auto* warning = Add<QLabel>(IDC_WARNING);
    // Lets a long warning break into several lines instead of stretching the dialog.
    warning->setWordWrap(true);
    top->addWidget(warning);
    top->addWidget(Add<QCheckBox>(IDC_DONT_SHOW));
    top->addLayout(ButtonRow({platform::IDOK}));
}

void CCPLDUpdateReminderDlg::DoDataExchange(platform::DataExchange& dx)
{
    DDX_Check(dx, IDC_DONT_SHOW, m_bDontShow);
}

bool CCPLDUpdateReminderDlg::OnInitDialog()
{
    CHtmlHelpDialog::OnInitDialog();
    SetItemText(IDC_WARNING, LoadResString(sid::CpldOutOfDate));
    SetItemText(IDC_DONT_SHOW, LoadResString(sid::CpldDoNotShowAgain));
    return true;
}
