/*
 * Asks for a password and ends with OK only when FactoryModePasswordMatches accepts the typed
 * text. The constructor builds the masked field, OnOK checks it, and the destructor empties it.
 */
#include "tools/diag/ui/DebugOptionsDlg.h"

#include "platform/ui/Prompts.h"
#include "tools/diag/FactoryModePassword.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CDebugOptionsDlg::CDebugOptionsDlg(QWidget* parent) : platform::Dialog(IDD, parent)
{
    auto* top = new QVBoxLayout(this);
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Enter password for factory calibration mode."
    top->addWidget(Add<QLabel>(platform::IDC_STATIC)); // "Password:"
    auto* password = Add<QLineEdit>(IDC_PASSWORD);
    password->setEchoMode(QLineEdit::Password);
    top->addWidget(password);
    top->addLayout(ButtonRow({platform::IDOK, platform::IDCANCEL}));
}

CDebugOptionsDlg::~CDebugOptionsDlg()
{
    // Covers the ways out that do not pass through the successful branch of OnOK, such as Cancel.
    if (auto* password = Control<QLineEdit>(IDC_PASSWORD))
        password->clear();
}

void CDebugOptionsDlg::OnOK()
{
    auto* password = Control<QLineEdit>(IDC_PASSWORD);
    if (FactoryModePasswordMatches(password->text().toStdString())) {
        password->clear();
        platform::Dialog::OnOK();
        return;
    }
    platform::AfxMessageBox("Invalid password", platform::MB_OK);
    // The base OnOK is not called here, so the prompt stays open with the text selected for
    // retyping.
    password->setFocus();
    password->selectAll();
}
